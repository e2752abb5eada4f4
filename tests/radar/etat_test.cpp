/*
 * Exercises the state of the radar: gateway, key figures, map, daily history, campaigns and
 * received messages, gathered by etat into one JSON object. Most tests fill the database through
 * the fixture's helpers, call etat with a fixed present moment and compare parts of the JSON. One
 * test goes further and, after a series of changes, compares the state with Recompte, a slow count
 * made straight from the contacts and messages tables. In that path recompter reads SQL, lu_dans
 * reads the JSON into the same structure, and comparer sets the two side by side. Others break the
 * database and check that errors reach the caller.
 */
#include "radar/etat.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/base.h"
#include "core/campagnes.h"
#include "core/contacts.h"
#include "core/envoi.h"
#include "core/socle/horloge.h"
#include "radar/villes.h"
#include "tests/radar/base_radar.h"

namespace orva::radar {
namespace {

using namespace std::chrono;
using nlohmann::ordered_json;

const std::string A = "+2250707070707";
const std::string B = "+2250505050505";
const std::string C = "+2250101010101";
const std::string D = "+2250102030405";

// The present moment is passed to etat, not read from the clock, so ages and the 45-day period
// stay the same on every run. Noon leaves room on both sides for dates of the same day.
const sys_seconds MAINTENANT = sys_days(year{2026} / 6 / 30) + hours(12);
Instant maintenant() { return Instant{MAINTENANT}; }
std::string il_y_a(seconds s) { return iso(MAINTENANT - s); }

// Returns the keys in the order they were written, which ordered_json preserves; comparing with a
// list therefore checks both the presence and the order of the fields.
std::vector<std::string> cles(const ordered_json& o) {
  std::vector<std::string> v;
  for (const auto& [k, _] : o.items()) v.push_back(k);
  return v;
}

class Etat : public test::BaseRadar {};

TEST_F(Etat, BaseVide) {
  const auto j = etat(120, maintenant()).json();
  EXPECT_EQ(cles(j),
            (std::vector<std::string>{"kpi", "passerelle", "carte", "historique", "pistes", "fil",
                                      "repartition", "bruit", "stop_douteux", "campagnes", "voix",
                                      "societe", "pays", "horodatage"}));
  EXPECT_EQ(cles(j["kpi"]), (std::vector<std::string>{
                                "contacts", "joignables", "livres", "traites", "taux_livraison",
                                "en_file", "campagnes_actives", "dernier_evenement",
                                "dernier_entrant", "entrants", "reponses_prospects", "a_traiter",
                                "chaudes", "vrais_stop", "bruit", "delai_reponse_min"}));
  // With nothing processed the rate must be 0.0, still a decimal, rather than the result of
  // dividing by zero. The median delay has no such neutral value and stays null.
  EXPECT_TRUE(j["kpi"]["taux_livraison"].is_number_float());
  EXPECT_EQ(j["kpi"]["taux_livraison"], 0.0);
  EXPECT_TRUE(j["kpi"]["delai_reponse_min"].is_null());
  // Without a gateway the object holds this single key, so a reader must test it before looking at
  // the others.
  EXPECT_EQ(j["passerelle"].dump(), R"({"presente":false})");
  EXPECT_EQ(cles(j["carte"]),
            (std::vector<std::string>{"villes", "inconnues", "contour", "cadre_abidjan", "siege",
                                      "siege_cle", "siege_abidjan", "abidjan"}));
  EXPECT_EQ(j["carte"]["contour"].size(), 46u);
  EXPECT_EQ(j["carte"]["contour"][0].dump(), "[-2.856,4.994]");
  EXPECT_EQ(j["carte"]["cadre_abidjan"].dump(),
            R"({"lat_min":5.18,"lat_max":5.56,"lon_min":-4.32,"lon_max":-3.68})");
  EXPECT_EQ(j["carte"]["siege_cle"], "abidjan");
  EXPECT_EQ(j["carte"]["siege"].dump(), "[5.345,-4.012]");
  EXPECT_EQ(j["carte"]["siege_abidjan"], true);
  EXPECT_EQ(j["carte"]["inconnues"].dump(), R"({"contacts":0,"livres":0})");
  // 45 jours à zéro, le dernier aujourd'hui.
  ASSERT_EQ(j["historique"].size(), 45u);
  // The period includes today: 15 days from 17 to 31 May plus 30 days of June make 45, so index 44
  // is 30 June.
  EXPECT_EQ(j["historique"][0].dump(), R"({"jour":"2026-05-17","envoyes":0,"livres":0})");
  EXPECT_EQ(j["historique"][44]["jour"], "2026-06-30");
  for (const auto& h : j["historique"]) EXPECT_EQ(h["envoyes"], 0) << h["jour"];
  EXPECT_TRUE(j["repartition"].is_object());
  EXPECT_TRUE(j["repartition"].empty());
  for (const char* liste : {"pistes", "fil", "bruit", "stop_douteux", "campagnes"}) {
    EXPECT_TRUE(j[liste].is_array()) << liste;
    EXPECT_TRUE(j[liste].empty()) << liste;
  }
  EXPECT_EQ(cles(j["voix"]), (std::vector<std::string>{"serveur_possible", "active"}));
  EXPECT_EQ(j["voix"]["active"], false);
  EXPECT_EQ(j["pays"], "CI");
  EXPECT_EQ(j["horodatage"], "2026-06-30T12:00:00+00:00");
}

TEST_F(Etat, Passerelle) {
  struct Cas {
    std::optional<std::string> derniere_vue;
    bool vivante;
    ordered_json age_s;
  };
  // The limit is inclusive: seen 120 s ago is alive, 121 s is not. A missing or empty date means
  // never seen, so the age is null and not zero.
  const std::vector<Cas> cas{
      {il_y_a(seconds(120)), true, 120},
      {il_y_a(seconds(121)), false, 121},
      {std::nullopt, false, nullptr},
      {"", false, nullptr},
  };
  for (const auto& c : cas) {
    {
      // The previous case's gateways must go, or they would compete with the one being tested. The
      // inner block releases the connection before the helpers write.
      auto con = db();
      con->executer("DELETE FROM passerelles");
    }
    passerelle("Tecno", c.derniere_vue);
    // This gateway was seen more recently than any in the cases but is inactive, so the name check
    // below fails if the choice rests on the date alone.
    passerelle("Éteint", il_y_a(seconds(1)), /*actif=*/false);
    const auto p = etat(120, maintenant()).json()["passerelle"];
    const std::string vue = c.derniere_vue.value_or("(jamais)");
    EXPECT_EQ(cles(p), (std::vector<std::string>{"presente", "nom", "appareil", "batterie",
                                                 "vivante", "derniere_vue", "age_s", "envoyes_jour",
                                                 "quota_jour", "debit_heure", "debit_max"}))
        << vue;
    EXPECT_EQ(p["nom"], "Tecno") << vue;
    EXPECT_EQ(p["vivante"], c.vivante) << vue;
    EXPECT_EQ(p["age_s"], c.age_s) << vue;
    // An empty date is stored text, but it must come out as null, just like an absent one.
    EXPECT_EQ(p["derniere_vue"].is_null(), !c.derniere_vue || c.derniere_vue->empty()) << vue;
    EXPECT_EQ(p["batterie"], 57);
    EXPECT_EQ(p["quota_jour"], 500);
    EXPECT_EQ(p["debit_max"], 60);
  }
}

TEST_F(Etat, ChiffresEtHistorique) {
  const auto cid = campagne("Soldes", 0, "active");
  campagne("Brouillon", 0, "brouillon");
  message(cid, A, "livre", il_y_a(minutes(30)), il_y_a(minutes(29)));
  message(cid, B, "livre", "2026-06-01T08:00:00+00:00", "2026-06-02T08:00:00+00:00");
  message(cid, C, "envoye", il_y_a(minutes(61)));
  // The failure has no send date: it counts among the processed messages but not among the
  // campaign's sends.
  message(cid, D, "echec");
  message(cid, D, "en_attente");
  message(cid, D, "en_cours");
  // A blocked message is neither queued nor processed, so it must change none of the figures
  // below.
  message(cid, D, "bloque");
  message(cid, D, "livre", "2026-05-16T23:59:59+00:00", "2026-05-17T00:00:00+00:00");
  passerelle("Tecno", il_y_a(seconds(5)));
  evenement("notification", std::nullopt);
  const auto dernier = evenement("envoye", std::nullopt);

  const auto j = etat(120, maintenant()).json();
  const auto& k = j["kpi"];
  EXPECT_EQ(k["livres"], 3);
  // Three delivered, one sent and one failed make 5, and 3 / 5 gives the rate of 60.0.
  EXPECT_EQ(k["traites"], 5);
  EXPECT_EQ(k["taux_livraison"], 60.0);
  EXPECT_EQ(k["en_file"], 2);
  EXPECT_EQ(k["campagnes_actives"], 1);
  // The last event is given by its id, here that of the second one inserted.
  EXPECT_EQ(k["dernier_evenement"], dernier);
  EXPECT_EQ(j["passerelle"]["debit_heure"], 1);  // 30 minutes oui, 61 minutes non

  std::map<std::string, std::pair<int, int>> jours;
  for (const auto& h : j["historique"]) jours[h["jour"]] = {h["envoyes"], h["livres"]};
  EXPECT_EQ(jours["2026-05-17"], std::make_pair(0, 1));  // envoyé la veille de la période
  // Sends and deliveries are each filed under their own date: B's message is sent on 1 June and
  // delivered on the 2nd, so it appears on two days.
  EXPECT_EQ(jours["2026-06-01"], std::make_pair(1, 0));
  EXPECT_EQ(jours["2026-06-02"], std::make_pair(0, 1));
  EXPECT_EQ(jours["2026-06-30"], std::make_pair(2, 1));
  // The four sends are the messages that have a send date, including the one of 16 May, which
  // falls before the history. The draft campaign has no sends and is not listed.
  EXPECT_EQ(j["campagnes"].dump(),
            R"([{"id":1,"nom":"Soldes","statut":"active","envoyes":4,"service":false}])");
}

// La file du radar est celle du tableau de bord : les messages d'un brouillon, d'une campagne
// en pause ou close ne partiront pas et ne sont pas « en file ».
TEST_F(Etat, FileDesSeulesCampagnesActives) {
  const std::pair<const char*, std::int64_t> cas[] = {
      {"active", 2}, {"brouillon", 0}, {"pause", 0}, {"terminee", 0}, {"annulee", 0}};
  for (const auto& [statut, attendu] : cas) {
    {
      auto con = db();
      // The messages carry a campaign id, so they are removed before the campaigns they belong to.
      con->executer("DELETE FROM messages");
      con->executer("DELETE FROM campagnes");
    }
    const auto cid = campagne("Soldes", 0, statut);
    message(cid, A, "en_attente");
    message(cid, B, "en_cours");
    // A delivered message is no longer queued: it keeps the active case at 2 rather than 3.
    message(cid, C, "livre", il_y_a(minutes(3)), il_y_a(minutes(2)));
    EXPECT_EQ(etat(120, maintenant()).json()["kpi"]["en_file"], attendu) << statut;
  }
}

// Chaque envoi compte une fois dans sa campagne et, s'il tombe dans la période, une fois
// dans son jour, quelle que soit la campagne ; avant la période, après aujourd'hui ou à
// la seconde près d'un changement de jour.
TEST_F(Etat, EnvoisParCampagneEtParJour) {
  const auto ancienne = campagne("Ancienne");  // tout avant la période
  const auto longue = campagne("Longue");      // avant, pendant et après
  const auto courte = campagne("Courte", 10);  // un seul jour
  campagne("Muette");                          // rien d'envoyé
  struct Envoi {
    std::int64_t campagne;
    const char* envoye_le;
    const char* statut;
  };
  // The dates sit on either side of midnight, on the first day of the period and on the day after
  // today. The send of 30 June at 23:59:59 is later than the noon used as the present, yet still
  // belongs to today.
  const Envoi envois[] = {
      {ancienne, "2026-04-01T10:00:00+00:00", "livre"},
      {ancienne, "2026-05-16T23:59:59+00:00", "echec"},
      {longue, "2026-05-10T08:00:00+00:00", "envoye"},
      {longue, "2026-05-17T00:00:00+00:00", "envoye"},
      {longue, "2026-06-01T23:59:59+00:00", "echec"},
      {longue, "2026-06-02T00:00:00+00:00", "livre"},
      {longue, "2026-06-30T23:59:59+00:00", "envoye"},
      {longue, "2026-07-01T00:00:00+00:00", "envoye"},  // demain : hors de l'historique
      {courte, "2026-06-01T12:00:00+00:00", "livre"},
      {courte, "2026-06-01T13:00:00+00:00", "livre"},
  };
  int n = 0;
  // Starting at 10 keeps the suffix at two digits for the ten sends, so the numbers are distinct
  // and equally long.
  for (const auto& e : envois)
    message(e.campagne, "+22507000000" + std::to_string(10 + n++), e.statut, e.envoye_le);
  message(longue, A, "en_attente");  // jamais envoyé

  const auto j = etat(120, maintenant()).json();
  // Campaigns come newest id first, and their counts ignore the period: Longue keeps its 6 sends
  // though only 4 fall within the history. Muette, with none, is absent.
  EXPECT_EQ(j["campagnes"].dump(),
            R"([{"id":3,"nom":"Courte","statut":"terminee","envoyes":2,"service":true},)"
            R"({"id":2,"nom":"Longue","statut":"terminee","envoyes":6,"service":false},)"
            R"({"id":1,"nom":"Ancienne","statut":"terminee","envoyes":2,"service":false}])");
  std::map<std::string, std::int64_t> envoyes;
  std::int64_t total = 0;
  for (const auto& h : j["historique"]) {
    total += h["envoyes"].get<std::int64_t>();
    if (h["envoyes"] != 0) envoyes[h["jour"]] = h["envoyes"];
  }
  // Six of the ten sends fall in the period, four from Longue and two from Courte. The sum covers
  // all the days, so a send counted twice would show here even if it landed on an unexpected day.
  EXPECT_EQ(total, 6);
  EXPECT_EQ(envoyes,
            (std::map<std::string, std::int64_t>{
                {"2026-05-17", 1}, {"2026-06-01", 3}, {"2026-06-02", 1}, {"2026-06-30", 1}}));
}

TEST_F(Etat, CarteParOrthographe) {
  const auto cid = campagne("Soldes");
  int n = 0;
  auto numero = [&] { return "+22507000001" + std::to_string(10 + n++); };
  // The first of these three has not given consent, which makes the single gap between contacts
  // and reachable contacts, 15 against 14.
  for (int i = 0; i < 3; ++i) contact(numero(), "Abidjan", "", i != 0);
  std::vector<std::string> abidjan_maj;
  // Five contacts against three make the capitals the most used spelling, so the city must be
  // shown under that name.
  for (int i = 0; i < 5; ++i)
    abidjan_maj.push_back(numero()), contact(abidjan_maj.back(), "ABIDJAN");
  for (int i = 0; i < 4; ++i) contact(numero(), "Bouaké");
  for (int i = 0; i < 2; ++i) contact(numero(), "");
  const std::string perdu = numero();
  contact(perdu, "Nulle part");
  message(cid, abidjan_maj[0], "livre", il_y_a(hours(2)), il_y_a(hours(1)));
  // Same recipient on purpose: the map counts delivered messages, not the contacts who received
  // them, so Abidjan gets 2.
  message(cid, abidjan_maj[0], "livre", il_y_a(hours(2)), il_y_a(hours(1)));
  message(cid, abidjan_maj[1], "envoye", il_y_a(hours(2)));
  message(cid, perdu, "livre", il_y_a(hours(2)), il_y_a(hours(1)));
  message(cid, "+2250909090909", "livre", il_y_a(hours(2)), il_y_a(hours(1)));  // pas un contact

  const auto j = etat(120, maintenant()).json();
  EXPECT_EQ(j["kpi"]["contacts"], 15);
  EXPECT_EQ(j["kpi"]["joignables"], 14);
  const auto& villes = j["carte"]["villes"];
  ASSERT_EQ(villes.size(), 2u) << villes.dump();
  // The two spellings merge under one key: 3 + 5 contacts, of whom 7 are reachable.
  EXPECT_EQ(
      villes[0].dump(),
      R"({"cle":"abidjan","nom":"ABIDJAN","contacts":8,"livres":2,"joignables":7,"lat":5.345,"lon":-4.012,"abidjan":true})");
  EXPECT_EQ(villes[1]["cle"], "bouake");
  EXPECT_EQ(villes[1]["nom"], "Bouaké");
  EXPECT_EQ(villes[1]["abidjan"], false);
  // The unknown places gather the two empty cities and "Nulle part". The delivery to a number
  // outside the contacts goes nowhere on the map, so only one is counted.
  EXPECT_EQ(j["carte"]["inconnues"].dump(), R"({"contacts":3,"livres":1})");
  // La plupart des contacts sont à Abidjan : départ d'Abidjan.
  EXPECT_EQ(j["carte"]["siege_cle"], "abidjan");
}

// Des centaines d'orthographes, saisies dans le désordre des numéros : chacune garde ses
// contacts et ses livrés.
TEST_F(Etat, CarteAvecBeaucoupDOrthographes) {
  const auto cid = campagne("Soldes");
  const char* const bouake[] = {"Bouaké", "BOUAKE", "Bouake"};
  auto numero = [](int i) { return "+2250700" + std::to_string(100000 + i); };
  for (int i = 0; i < 600; ++i) {
    // 7919 and 600 share no factor, so n takes each value from 0 to 599 exactly once: i = 1 gives
    // 119, i = 2 gives 238. A repeated number would lower the contact count.
    const int n = (i * 7919) % 600;  // numéros dans un autre ordre que les orthographes
    // Even values of i share the three spellings of Bouaké, 100 contacts each; the 300 odd ones
    // each get a place name of their own that cannot be located.
    contact(numero(n), i % 2 == 0 ? bouake[i % 3] : "Quartier " + std::to_string(i));
    // Multiples of 4 are even, so all 150 deliveries belong to Bouaké and the unknown places must
    // show none.
    if (i % 4 == 0) message(cid, numero(n), "livre", il_y_a(hours(2)), il_y_a(hours(1)));
  }

  const auto j = etat(120, maintenant()).json();
  const auto& villes = j["carte"]["villes"];
  ASSERT_EQ(villes.size(), 1u) << villes.dump();
  EXPECT_EQ(villes[0]["cle"], "bouake");
  EXPECT_EQ(villes[0]["contacts"], 300);
  EXPECT_EQ(villes[0]["livres"], 150);
  EXPECT_EQ(villes[0]["nom"],
            "BOUAKE");  // 100 contacts chacune : la première dans l'ordre du texte
  EXPECT_EQ(j["carte"]["inconnues"].dump(), R"({"contacts":300,"livres":0})");
  EXPECT_EQ(j["kpi"]["contacts"], 600);
}

// Une ligne fixe ne reçoit pas de SMS : la carte et les chiffres la comptent parmi les
// contacts, jamais parmi les joignables.
TEST_F(Etat, LignesFixesHorsDesJoignables) {
  struct Cas {
    std::string numero, ville;
  };
  const Cas cas[] = {
      {"07 07 07 07 01", "Cocody"}, {"27 22 44 55 66", "Cocody"}, {"25 22 44 55 66", "Cocody"},
      {"05 05 05 05 01", "Bouaké"}, {"21 22 44 55 66", "Bouaké"}, {"+33612345678", "Bouaké"},
  };
  for (const auto& k : cas) upsert_contact(normaliser_numero(k.numero), {{"ville", k.ville}});
  const auto j = etat(120, maintenant()).json();
  EXPECT_EQ(j["kpi"]["contacts"], 6);
  // The three reachable numbers are the two local mobiles and the foreign one: a number from
  // abroad is not treated as a landline.
  EXPECT_EQ(j["kpi"]["joignables"], 3);
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> par_ville;
  for (const auto& v : j["carte"]["villes"]) par_ville[v["cle"]] = {v["contacts"], v["joignables"]};
  EXPECT_EQ(par_ville["cocody"], std::make_pair(std::int64_t{3}, std::int64_t{1}))
      << j["carte"].dump();
  EXPECT_EQ(par_ville["bouake"], std::make_pair(std::int64_t{3}, std::int64_t{2}))
      << j["carte"].dump();
}

// Ce que la carte, l'historique, les campagnes et les chiffres clés valent, recompté à part
// comme l'état les lisait avant que la base ne tienne leurs comptes : tout le carnet et tous
// les messages, rapprochés par numéro, et une date comparée à chaque jour.
struct Recompte {
  // clé de la ville → (orthographe la plus employée, contacts, livrés, joignables)
  std::map<std::string, std::tuple<std::string, std::int64_t, std::int64_t, std::int64_t>> villes;
  // Contacts whose city is empty or cannot be located, with the deliveries they received.
  std::pair<std::int64_t, std::int64_t> inconnues;  // contacts, livrés
  std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>
      historique;                                                // jour, envoyés, livrés
  std::vector<std::pair<std::int64_t, std::int64_t>> campagnes;  // id, envoyés
  std::int64_t contacts = 0, joignables = 0, livres = 0, traites = 0;
};

// Builds the reference by reading the contacts and messages tables only. It must not use the
// counts the database maintains, or both sides of the comparison could share the same error.
Recompte recompter() {
  Recompte r;
  auto con = db();
  std::map<std::string, std::int64_t> nom_contacts;
  // One row per spelling, with a null city merged into the empty one. The subquery joins on the
  // number, so deliveries to numbers outside the contacts are dropped. "IS NOT 1" also keeps
  // contacts whose landline flag is null. The order by text settles ties further down.
  for (const auto& l :
       con->lignes("SELECT COALESCE(c.ville, '') AS ville, COUNT(*) AS contacts, "
                   "  SUM(c.opt_in = 1 AND c.fixe IS NOT 1) AS joignables, "
                   "  (SELECT COUNT(*) FROM messages m JOIN contacts d ON d.msisdn = m.msisdn "
                   "   WHERE m.statut = 'livre' AND COALESCE(d.ville, '') = COALESCE(c.ville, '')) "
                   "AS livres "
                   "FROM contacts c GROUP BY 1 ORDER BY 1")) {
    const std::string ville = l.texte("ville");
    const auto cle = localiser(ville);
    if (!cle) {
      r.inconnues.first += l.entier("contacts");
      r.inconnues.second += l.entier("livres");
      // A place that cannot be located must not create an entry in the map, so the row stops here.
      continue;
    }
    // The first access creates the entry with zero counts; the references then let several
    // spellings add up in the same city.
    auto& [nom, contacts, livres, joignables] = r.villes[std::string(*cle)];
    // The comparison is strict and the rows arrive in text order, so between equally used
    // spellings the first one keeps the name. With "greater or equal" the last would win and
    // differ from the state.
    if (l.entier("contacts") > nom_contacts[std::string(*cle)]) {
      nom = ville;
      nom_contacts[std::string(*cle)] = l.entier("contacts");
    }
    contacts += l.entier("contacts");
    livres += l.entier("livres");
    joignables += l.entier("joignables");
  }
  // Today is day 45, so the first day is 44 days back; 45 would shift the whole period.
  const sys_days premier = floor<days>(MAINTENANT) - days(44);
  for (int i = 0; i < 45; ++i) {
    const std::string debut = iso(sys_seconds(premier + days(i))).substr(0, 10);
    const std::string fin = iso(sys_seconds(premier + days(i + 1))).substr(0, 10);
    // Dates are compared as text. A bare day such as "2026-06-01" sorts before
    // "2026-06-01T00:00:00+00:00", so midnight falls in its own day, and the excluded upper bound
    // keeps the next midnight out.
    r.historique.emplace_back(
        debut,
        con->entier("SELECT COUNT(*) FROM messages WHERE envoye_le >= ? AND envoye_le < ?",
                    {debut, fin}),
        con->entier("SELECT COUNT(*) FROM messages WHERE livre_le >= ? AND livre_le < ?",
                    {debut, fin}));
  }
  // The inner join and the date filter leave out campaigns without a send, and the descending id
  // is the order the state must follow.
  for (const auto& l : con->lignes(
           "SELECT c.id, COUNT(*) AS n FROM campagnes c JOIN messages m ON m.campagne_id = c.id "
           "WHERE m.envoye_le IS NOT NULL GROUP BY c.id ORDER BY c.id DESC"))
    r.campagnes.emplace_back(l.entier("id"), l.entier("n"));
  r.contacts = con->entier("SELECT COUNT(*) FROM contacts");
  r.joignables = con->entier("SELECT COUNT(*) FROM contacts WHERE opt_in = 1 AND fixe IS NOT 1");
  r.livres = con->entier("SELECT COUNT(*) FROM messages WHERE statut = 'livre'");
  r.traites =
      con->entier("SELECT COUNT(*) FROM messages WHERE statut IN ('livre', 'envoye', 'echec')");
  return r;
}

// Puts the JSON into the same structure as the reference, so that comparer can set them against
// each other field by field.
Recompte lu_dans(const ordered_json& j) {
  Recompte r;
  // The cities end up in a map sorted by key, which loses their order in the JSON. It is therefore
  // checked during the reading: counts may be equal but must not rise, and the largest integer
  // lets the first city through.
  std::int64_t precedent = INT64_MAX;
  for (const auto& v : j["carte"]["villes"]) {
    r.villes[v["cle"]] = {v["nom"], v["contacts"], v["livres"], v["joignables"]};
    EXPECT_LE(v["contacts"].get<std::int64_t>(), precedent) << "villes rangées par contacts";
    precedent = v["contacts"];
  }
  r.inconnues = {j["carte"]["inconnues"]["contacts"], j["carte"]["inconnues"]["livres"]};
  for (const auto& h : j["historique"])
    r.historique.emplace_back(h["jour"], h["envoyes"], h["livres"]);
  for (const auto& c : j["campagnes"]) r.campagnes.emplace_back(c["id"], c["envoyes"]);
  r.contacts = j["kpi"]["contacts"];
  r.joignables = j["kpi"]["joignables"];
  r.livres = j["kpi"]["livres"];
  r.traites = j["kpi"]["traites"];
  return r;
}

// Expects the state to equal the recount at the time of the call. The trace names the change just
// made, without which a failure inside the loop could not be placed.
void comparer(const std::string& apres) {
  SCOPED_TRACE("après : " + apres);
  const Recompte attendu = recompter();
  const Recompte lu = lu_dans(etat(120, maintenant()).json());
  EXPECT_EQ(lu.villes, attendu.villes);
  EXPECT_EQ(lu.inconnues, attendu.inconnues);
  EXPECT_EQ(lu.historique, attendu.historique);
  EXPECT_EQ(lu.campagnes, attendu.campagnes);
  EXPECT_EQ(std::tie(lu.contacts, lu.joignables, lu.livres, lu.traites),
            std::tie(attendu.contacts, attendu.joignables, attendu.livres, attendu.traites));
}

// La carte, l'historique et les campagnes viennent des comptes que la base tient : après chaque
// sorte de changement, ils valent le recompte de tout le carnet et de tous les messages.
TEST_F(Etat, CarteEtHistoriqueEgauxAuRecompteApresChaqueChangement) {
  // Soldes holds most of the deliveries and is deleted last; Muette never gets a message and must
  // stay out of the list on both sides.
  const auto soldes = campagne("Soldes");
  const auto rentree = campagne("Rentrée", 0, "active");
  const auto muette = campagne("Muette");
  (void)muette;
  struct Contact {
    std::string numero, ville;
    bool accord;
  };
  const Contact carnet[] = {
      {A, "Cocody", true},
      {B, "COCODY", true},
      {C, "cocody", false},
      {D, "Bouaké", true},
      {"+2250700000001", "Nulle part", true},
      {"+2250700000002", "", true},
      {"+2250700000003", "Yopougon", true},
  };
  for (const auto& c : carnet) contact(c.numero, c.ville, "", c.accord);
  upsert_contact(normaliser_numero("27 22 44 55 66"), {{"ville", "Cocody"}});  // ligne fixe
  struct Message {
    std::int64_t campagne;
    std::string numero, statut;
    std::optional<std::string> envoye_le, livre_le;
  };
  // The positions in this list matter: the changes below refer to messages by index through ids,
  // so a row added in the middle would make them act on another message.
  const Message messages[] = {
      {soldes, A, "livre", il_y_a(days(2)), il_y_a(days(1))},
      {soldes, A, "livre", il_y_a(days(50)), il_y_a(days(50))},  // avant la période
      {soldes, B, "livre", il_y_a(hours(30)), il_y_a(hours(2))},
      {soldes, D, "envoye", il_y_a(days(3)), std::nullopt},
      {soldes, "+2250700000001", "livre", il_y_a(days(4)), il_y_a(days(4))},
      {soldes, "+2250909090909", "livre", il_y_a(days(4)), il_y_a(days(4))},  // hors du carnet
      {rentree, C, "echec", il_y_a(days(1)), std::nullopt},  // échec après l'envoi
      {rentree, "+2250700000003", "envoye", il_y_a(hours(1)), std::nullopt},
      {rentree, "+2250700000002", "en_attente", std::nullopt, std::nullopt},
      {rentree, D, "livre", iso(MAINTENANT + hours(13)), iso(MAINTENANT + hours(14))},  // demain
  };
  std::vector<std::int64_t> ids;
  for (const auto& m : messages)
    ids.push_back(message(m.campagne, m.numero, m.statut, m.envoye_le, m.livre_le));
  // Looks the id up when the change runs, not when the list is built, since contacts are
  // renumbered, deleted and recreated along the way.
  auto id_contact = [](const std::string& numero) {
    return entier("SELECT id FROM contacts WHERE msisdn = ?", {numero});
  };

  struct Changement {
    const char* nom;
    std::function<void()> faire;
  };
  // The changes build on one another in this order. The first does nothing, so that the starting
  // data are compared before anything moves; the deletion of the campaign comes last because
  // earlier steps use its messages.
  const Changement changements[] = {
      {"le carnet et les messages de départ", [] {}},
      {"ville d'un contact changée depuis sa fiche",
       [&] {
         modifier_contact(id_contact(B), B, {{"ville", "Yopougon"}});
       }},
      {"ville d'un contact vidée",
       [&] {
         modifier_contact(id_contact(A), A, {{"ville", ""}});
       }},
      {"numéro d'un contact changé",
       [&] {
         // The new number already has a delivered message, the one sent outside the contacts. Once
         // the contact takes that number, this delivery must start to count for Bouaké.
         modifier_contact(id_contact(D), "+2250909090909", {{"ville", "Bouaké"}});
       }},
      {"accord retiré", [&] { executer("UPDATE contacts SET opt_in = 0 WHERE msisdn = ?", {B}); }},
      {"livraison rapportée",
       [&] {
         // Message 7 was sent an hour ago; it gains a delivery, which must reach its city, today's
         // history and the key figures.
         enregistrer_statut(ids[7], StatutMessage::livre, "", iso(MAINTENANT - minutes(10)),
                            maintenant());
       }},
      {"envoi d'un message en file",
       [&] {
         // Message 8 was queued without a send date; receiving one makes it enter both the history
         // and its campaign's count.
         enregistrer_statut(ids[8], StatutMessage::envoye, "", iso(MAINTENANT - minutes(5)),
                            maintenant());
       }},
      {"message livré supprimé", [&] { executer("DELETE FROM messages WHERE id = ?", {ids[2]}); }},
      {"contact supprimé", [&] { supprimer_contact(id_contact("+2250700000001")); }},
      {"contact recréé, ses livrés retrouvés", [&] { contact("+2250700000001", "Abidjan"); }},
      {"campagne supprimée", [&] { supprimer_campagne(soldes); }},
  };
  for (const auto& c : changements) {
    // The comparison follows each change at once, so a count that drifts is caught at the step
    // that caused it and cannot be masked by a later one.
    c.faire();
    comparer(c.nom);
  }
}

// Les lectures se font sur deux connexions dans deux fils : une erreur de base de l'un ou de
// l'autre côté arrive à l'appelant, et l'appel suivant, la base réparée, aboutit.
TEST_F(Etat, ErreurDeBaseDeChaqueCoteArriveALAppelant) {
  const auto cid = campagne("Soldes");
  contact(A, "Cocody");
  message(cid, A, "livre", il_y_a(hours(2)), il_y_a(hours(1)));
  entrant(A, "Combien ?", il_y_a(minutes(30)));
  // Each entry removes a table that a different part of the state reads, so that the failure
  // arises in turn on different reads.
  const char* const pannes[] = {
      // La carte, avec les déclencheurs qui tiennent ses comptes : la mise à jour suivante
      // corrige des lignes fixes, ce qui passerait par eux.
      "DROP TRIGGER villes_contacts_ajout; DROP TRIGGER villes_contacts_retrait; "
      "DROP TRIGGER villes_contacts_changement; DROP TRIGGER villes_livres_ajout; "
      "DROP TRIGGER villes_livres_retrait; DROP TRIGGER villes_livres_changement; "
      "DROP TABLE villes_contacts",
      "DROP TABLE entrants",       // les messages reçus
      "DROP TABLE desabonnes",     // les désabonnements douteux
      "DROP TABLE activite_jour",  // l'historique des envois
  };
  for (const char* panne : pannes) {
    SCOPED_TRACE(panne);
    db()->script(panne);
    EXPECT_THROW(etat(120, maintenant()).json(), ErreurBase);
    init_db();  // recrée ce qui manque
    // The contacts table is never dropped, so the single contact must still be there after the
    // repair. The same database serves the next failure, which therefore starts from a working
    // state.
    EXPECT_EQ(etat(120, maintenant()).json()["kpi"]["contacts"], 1);
  }
}

TEST(EtatMediane, MilieuHautArrondiAuPair) {
  struct Cas {
    std::vector<double> delais;
    std::optional<std::int64_t> attendu;
  };
  // The values are sorted first and, for an even number, the upper of the two middle ones is
  // taken, not their average: 3, 10, 12, 30 gives 12, not 11. Halves round to the even integer, so
  // 2.5 gives 2 and 3.5 gives 4. An empty list has no median.
  const std::vector<Cas> cas{
      {{30, 3, 12, 10}, 12}, {{}, std::nullopt}, {{7}, 7}, {{2.5}, 2}, {{3.5}, 4},
      {{1, 2}, 2},           {{0.4, 9, 0.6}, 1},
  };
  for (const auto& c : cas)
    EXPECT_EQ(detail::mediane_minutes(c.delais), c.attendu) << c.delais.size();
}

TEST_F(Etat, RecuEtPistes) {
  const auto soldes = campagne("Soldes");
  const auto service = campagne("Notifications", 10);
  // Quatre prospects qui répondent après 3, 10, 12 et 30 minutes.
  const std::vector<std::pair<std::string, int>> prospects{{A, 3}, {B, 10}, {C, 12}, {D, 30}};
  for (const auto& [n, minutes_] : prospects) {
    message(soldes, n, "livre", "2026-06-29T09:00:00+00:00", "2026-06-29T09:00:10+00:00");
    // Only A asks a question, which is what sets A apart as the one hot lead below.
    entrant(n, minutes_ == 3 ? "Combien ça coûte ?" : "Merci",
            iso(sys_days(year{2026} / 6 / 29) + hours(9) + minutes(minutes_)));
  }
  // Une seconde réponse plus tardive ne change pas le délai de A.
  entrant(A, "Je passe demain", "2026-06-29T15:00:00+00:00");
  // Une réponse de service après la dernière réponse de B : B est répondu.
  message(service, B, "en_attente");
  {
    auto con = db();
    // The creation date is set by hand because the order matters: B last wrote on 29 June, and the
    // service message only counts as an answer if it was created afterwards.
    con->executer("UPDATE messages SET cree_le = '2026-06-30T08:00:00+00:00' WHERE campagne_id = ?",
                  {service});
  }
  // Du bruit d'opérateur : deux messages d'OrangeMoney, un d'un code court.
  entrant("OrangeMoney", "Votre solde est de 5000 F", "2026-06-29T10:00:00+00:00");
  entrant("7070", "Info promo", "2026-06-29T10:05:00+00:00");
  entrant("OrangeMoney", "Bienvenue", "2026-06-29T10:10:00+00:00");
  // This number received no campaign message, yet its STOP counts as a genuine unsubscription and
  // not as a prospect's reply.
  entrant("+2250102030499", "STOP", "2026-06-29T10:15:00+00:00");

  const auto j = etat(120, maintenant()).json();
  const auto& k = j["kpi"];
  EXPECT_EQ(k["entrants"], 9);
  // Prospects are counted once each, so A's second message does not add to the 4, whereas the
  // breakdown below counts messages and gives 5.
  EXPECT_EQ(k["reponses_prospects"], 4);
  EXPECT_EQ(k["delai_reponse_min"], 12);
  // A, C and D are still waiting. The message to B is only queued, but that is enough to count B
  // as answered.
  EXPECT_EQ(k["a_traiter"], 3);
  EXPECT_EQ(k["chaudes"], 1);  // A : question
  EXPECT_EQ(k["vrais_stop"], 1);
  EXPECT_EQ(k["bruit"], 3);
  EXPECT_EQ(j["repartition"].dump(), R"({"stop":1,"service":3,"prospect":5})");
  ASSERT_EQ(j["pistes"].size(), 4u);
  EXPECT_EQ(j["pistes"][0]["msisdn"], A);
  EXPECT_EQ(j["pistes"][3]["msisdn"], B);  // répondu : en dernier
  EXPECT_EQ(j["fil"].size(), 9u);
  // The STOP comes first though A's second reply bears a later time, 15:00 against 10:15: it was
  // the last one inserted.
  EXPECT_EQ(j["fil"][0]["corps"], "STOP");
  // The list groups noise by sender, so three messages make two rows; the first shows its count,
  // its latest date and the text of its latest message.
  ASSERT_EQ(j["bruit"].size(), 2u);
  EXPECT_EQ(
      j["bruit"][0].dump(),
      R"j({"expediteur":"OrangeMoney","nb":2,"dernier_le":"2026-06-29T10:10:00+00:00","raison":"Expéditeur non joignable (code court ou nom)","apercu":"Bienvenue","masque":false})j");
  EXPECT_EQ(j["bruit"][1]["expediteur"], "7070");
}

}  // namespace
}  // namespace orva::radar
