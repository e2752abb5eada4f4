/*
 * Exercises the replay of a campaign, which squeezes sends, deliveries, failures and replies onto
 * a short time axis, and the feed of events that follow a given id. The database tests fill the
 * tables through the fixture's helpers, call rejeu or evenements_depuis, then check the JSON or
 * the ids that come back. Dates are offsets from one fixed start, so the expected positions can be
 * worked out by hand. Objects compared as dumped text also pin the order of their keys, because
 * ordered_json keeps insertion order.
 */
#include "radar/direct.h"
#include "radar/direct_details.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base.h"
#include "core/socle/horloge.h"
#include "tests/radar/base_radar.h"

namespace orva::radar {
namespace {

using namespace std::chrono;
using nlohmann::ordered_json;

const std::string A = "+2250707070707";
const std::string B = "+2250505050505";
const std::string C = "+2250101010101";

// A fixed start keeps the expected dates and positions identical from one run to the next; a()
// turns an offset from it into the stored text form.
const sys_seconds DEBUT = sys_days(year{2026} / 6 / 1) + hours(9);
std::string a(seconds s) { return iso(DEBUT + s); }

std::vector<double> temps(const ordered_json& r) {
  std::vector<double> v;
  for (const auto& e : r["evenements"]) v.push_back(e["t"]);
  return v;
}
// Joins the one-letter kinds in the order of the replay, so one string checks both which events
// are present and their sequence: e for a send, l a delivery, x a failure, s an unsubscription, r
// a reply.
std::string sortes(const ordered_json& r) {
  std::string s;
  for (const auto& e : r["evenements"]) s += e["k"].get<std::string>();
  return s;
}

TEST(Rejeu, PlusJours) {
  struct Cas {
    std::string iso;
    int jours;
    std::string attendu;
  };
  // The result is written in UTC: 10:00 at +02:00 is 08:00 UTC, hence 08:00 three days later.
  // February 2026 has 28 days, so the 27th plus 3 lands on 2 March. Text that is not a date comes
  // back unchanged.
  const std::vector<Cas> cas{
      {"2026-06-01T10:00:00+00:00", 3, "2026-06-04T10:00:00+00:00"},
      {"2026-02-27T23:30:00+00:00", 3, "2026-03-02T23:30:00+00:00"},
      {"2026-06-01T10:00:00+02:00", 3, "2026-06-04T08:00:00+00:00"},
      {"pas une date", 3, "pas une date"},
      {"", 3, ""},
  };
  for (const auto& c : cas) EXPECT_EQ(detail::plus_jours(c.iso, c.jours), c.attendu) << c.iso;
}

class Direct : public test::BaseRadar {};

TEST_F(Direct, TroisEnvoisUneMinuteDEcart) {
  const auto cid = campagne("Soldes");
  contact(A, "Bouaké", "Maquis Chez Tantie");
  for (int i = 0; i < 3; ++i) message(cid, A, "livre", a(minutes(i)), a(minutes(i) + seconds(10)));
  const auto r = rejeu(cid).json();
  EXPECT_EQ(sortes(r), "elelel");
  // The real span is 130 s, from the first send to the last delivery, and is scaled to 75. A
  // delivery at 10 s lands at 10 × 75 / 130 = 5.77, the second send at 60 s lands at 34.62, and
  // the last delivery at 130 s lands exactly on 75.
  EXPECT_EQ(temps(r), (std::vector<double>{0, 5.77, 34.62, 40.38, 69.23, 75}));
  EXPECT_EQ(r["duree"], 75.0);
  EXPECT_EQ(r["total"], 3);
  EXPECT_EQ(r["debut"], a(seconds(0)));
  EXPECT_EQ(r["fin"], a(minutes(2) + seconds(10)));
  EXPECT_EQ(r["evenements"][1].dump(),
            R"({"t":5.77,"k":"l","v":"bouake","n":"Maquis Chez Tantie","h":"2026-06-01T09:00"})");
  std::vector<std::string> ordre;
  for (const auto& [k, _] : r.items()) ordre.push_back(k);
  EXPECT_EQ(ordre, (std::vector<std::string>{"evenements", "duree", "debut", "fin", "total"}));
}

TEST_F(Direct, HorlogeComprimee) {
  struct Cas {
    std::string nom;
    std::vector<seconds> envois;  // sans accusé de réception
    std::vector<double> attendu;
    double duree;
  };
  // In the first case both gaps weigh 240 s, the ten hours being capped, so the middle send falls
  // halfway, at 37.5. In the other two the span is zero: positions and duration must be 0 rather
  // than the result of a division by zero.
  const std::vector<Cas> cas{
      {"une nuit de 10 heures compte 240 s",
       {seconds(0), hours(10), hours(10) + seconds(240)},
       {0, 37.5, 75},
       75.0},
      {"un seul envoi", {seconds(0)}, {0}, 0.0},
      {"deux envois à la même seconde", {seconds(0), seconds(0)}, {0, 0}, 0.0},
  };
  for (const auto& c : cas) {
    const auto cid = campagne(c.nom);
    for (auto s : c.envois) message(cid, A, "envoye", a(s));
    const auto r = rejeu(cid).json();
    EXPECT_EQ(temps(r), c.attendu) << c.nom;
    EXPECT_EQ(r["duree"], c.duree) << c.nom;
    // In nlohmann's comparison 0 equals 0.0, so the type is checked separately to keep the
    // duration a decimal in the JSON.
    EXPECT_TRUE(r["duree"].is_number_float()) << c.nom;
    EXPECT_EQ(r["total"], c.envois.size()) << c.nom;
  }
}

TEST_F(Direct, LivreEchecEtVide) {
  const auto cid = campagne("Soldes");
  // Livré puis déclaré en échec : la livraison ; échec sans livraison : un échec à l'envoi.
  message(cid, A, "echec", a(seconds(0)), a(seconds(30)));
  message(cid, B, "echec", a(seconds(60)));
  // This message has no send date, so it yields no event and is left out of the total of 2.
  message(cid, C, "en_attente");
  const auto r = rejeu(cid).json();
  // A gives "el" at 0 and 30 s. B gives "ex" from its single date, the send coming before its
  // failure.
  EXPECT_EQ(sortes(r), "elex");
  EXPECT_EQ(r["total"], 2);
  // Personne ne connaît ces numéros : la ville de départ, sans nom.
  for (const auto& e : r["evenements"]) {
    EXPECT_EQ(e["v"], "abidjan");
    EXPECT_EQ(e["n"], "");
  }

  // An id that matches no campaign gives an empty replay with null bounds, not an error.
  const auto vide = rejeu(cid + 100).json();
  EXPECT_EQ(vide.dump(), R"({"evenements":[],"duree":0.0,"debut":null,"fin":null,"total":0})");
  // Sans campagne, ou avec 0 : tout l'historique.
  EXPECT_EQ(rejeu().json()["total"], 2);
  EXPECT_EQ(rejeu(0).json()["total"], 2);
}

TEST_F(Direct, ReponsesDansLeRejeu) {
  reglage("societe_ville", "Daloa");
  const auto soldes = campagne("Soldes");
  const auto autre = campagne("Autre");
  contact(A, "Korhogo", "", true, "Awa");
  message(soldes, A, "envoye", a(seconds(0)));
  message(soldes, B, "envoye", a(seconds(60)));
  message(autre, C, "envoye", a(seconds(0)));
  // Réponses d'un destinataire : 2 jours après le dernier envoi oui, 4 jours non.
  entrant(A, "Combien ça coûte ?", a(days(2)));
  entrant(A, "Toujours là ?", a(days(4)));
  // Un désabonnement, quel qu'en soit le texte, se lit « STOP ».
  entrant(B, "stop svp", a(seconds(90)));
  // Un prospect d'une autre campagne, jamais touché par celle-ci.
  entrant(C, "Je suis intéressé", a(seconds(120)));
  // Une réponse avant le premier envoi à ce numéro n'en est pas une.
  entrant(B, "Bonjour", a(seconds(30)));

  const auto r = rejeu(soldes).json();
  // Of the five incoming messages only two remain: B's unsubscription at 90 s and A's reply at two
  // days.
  EXPECT_EQ(sortes(r), "eesr");
  const auto& s = r["evenements"][2];
  EXPECT_EQ(s["x"], "STOP");
  EXPECT_EQ(s["v"], "daloa");  // ville de l'entreprise
  // B has no contact record here, so the reply shows the number in its local form, whereas sends
  // to unknown numbers carry an empty name.
  EXPECT_EQ(s["n"], "05 05 05 05 05");
  const auto& rep = r["evenements"][3];
  EXPECT_EQ(
      rep.dump(),
      R"({"t":75.0,"k":"r","v":"korhogo","n":"Awa","h":"2026-06-03T09:00","x":"Combien ça coûte ?"})");
  // The total counts the two sends, not the replies, yet the end date does follow the last reply.
  EXPECT_EQ(r["total"], 2);
  EXPECT_EQ(r["fin"], a(days(2)));
}

TEST_F(Direct, TexteDeReponseCoupe) {
  const auto cid = campagne("Soldes");
  message(cid, A, "envoye", a(seconds(0)));
  // The text is 308 bytes long, all ASCII, so the limit of 180 reads the same in bytes and in
  // characters.
  entrant(A, "Combien " + std::string(300, 'e'), a(seconds(10)));
  const auto r = rejeu(cid).json();
  ASSERT_EQ(sortes(r), "er");
  EXPECT_EQ(r["evenements"][1]["x"].get<std::string>().size(), 180u);
}

// Les réponses sont classées dans un autre fil pendant la lecture des envois : une erreur de
// base de ce côté arrive à l'appelant, et l'appel suivant, la base réparée, aboutit.
TEST_F(Direct, ErreurDuClassementDesReponsesArriveALAppelant) {
  const auto cid = campagne("Soldes");
  message(cid, A, "envoye", a(seconds(0)));
  entrant(A, "Combien ?", a(seconds(10)));
  executer("DROP TABLE entrants");
  EXPECT_THROW(rejeu(cid).json(), ErreurBase);
  init_db();  // recrée la table, vide
  // The recreated table has lost the reply, which leaves the send alone.
  EXPECT_EQ(sortes(rejeu(cid).json()), "e");
}

TEST_F(Direct, EvenementsDepuis) {
  const auto cid = campagne("Soldes");
  contact(A, "Cocody Angré", "Boutique Élodie");
  contact(B, "Nulle part");
  const auto ma = message(cid, A, "livre", a(seconds(0)), a(seconds(5)));
  const auto mb = message(cid, B, "echec", a(seconds(0)));
  const auto e1 = evenement("envoye", ma, a(seconds(0)));
  // These three kinds must not come out of the feed, even the notification that is tied to a real
  // message.
  evenement("campagne_preparee", std::nullopt);
  evenement("notification", ma);
  evenement("desabonnement", std::nullopt);
  const auto e2 = evenement("livre", ma, a(seconds(5)));
  const auto e3 = evenement("echec", mb, a(seconds(6)));
  const auto e4 = evenement("envoye", 99999, a(seconds(7)));  // message disparu

  auto j = json(evenements_depuis(0));
  ASSERT_EQ(j.size(), 4u) << j.dump();
  EXPECT_EQ(
      j[0].dump(),
      R"({"id":)" + std::to_string(e1) +
          R"(,"type":"envoye","le":"2026-06-01T09:00:00+00:00","ville":"cocody","nom":"Boutique Élodie"})");
  EXPECT_EQ(j[1]["id"], e2);
  EXPECT_EQ(j[2]["id"], e3);
  EXPECT_EQ(j[2]["ville"], "abidjan");  // ville inconnue : départ
  EXPECT_EQ(j[3]["id"], e4);
  EXPECT_EQ(j[3]["ville"], "abidjan");
  EXPECT_EQ(j[3]["nom"], "");

  struct Cas {
    std::int64_t depuis, limite;
    std::vector<std::int64_t> attendu;
  };
  // The starting id is excluded. Three filtered rows lie between e1 and e2, so a limit of 2 giving
  // both shows that it counts the events kept, not the rows read. A limit of -1 must return
  // nothing, although SQLite reads LIMIT -1 as unlimited.
  const std::vector<Cas> cas{
      {e1, 200, {e2, e3, e4}}, {0, 2, {e1, e2}}, {e4, 200, {}},
      {e4 + 1000, 200, {}},    {0, -1, {}},  // jamais « sans limite »
  };
  for (const auto& c : cas) {
    std::vector<std::int64_t> ids;
    for (const auto& e : evenements_depuis(c.depuis, c.limite)) ids.push_back(e.id);
    EXPECT_EQ(ids, c.attendu) << c.depuis << " " << c.limite;
  }
  // Au plus 200 par appel, même si l'on en demande davantage.
  for (int i = 0; i < 250; ++i) evenement("livre", ma, a(seconds(10 + i)));
  // There are 254 matching events by now, 4 from before and 250 added, so the cap is what stops
  // both calls at 200.
  EXPECT_EQ(evenements_depuis(0, 1000).size(), 200u);
  EXPECT_EQ(evenements_depuis(0).size(), 200u);
}

}  // namespace
}  // namespace orva::radar
