/*
 * Builds small lists of classified messages and checks what the grouping code makes of them: one
 * card per sender, its fields, its place among the cards and the reply it suggests. The pure tests
 * go from Recu through fil to detail::cartes and need no stored data. The tests on PistesBase
 * first store settings, unsubscriptions and incoming messages, then query, because pistes,
 * reponse_suggeree and stop_douteux take their context from what is stored.
 */
#include "radar/pistes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/radar/base_radar.h"

namespace orva::radar {
namespace {

const std::string A = "+2250707070707";
const std::string B = "+2250505050505";
const std::string C = "+2250101010101";

// Compact input for one message. The default values let a case name only what it tests: {1, A,
// "perso", "tiede"} is neither answered nor handled, and its reason is the literal "raison", which
// a later test relies on.
struct Recu {
  std::int64_t id;
  std::string msisdn, categorie, chaleur;
  std::string raison = "raison";
  bool repondu = false;
  bool traite = false;
};

// Le fil tel que entrants_classes le rend : du plus récent (id le plus grand) au plus ancien.
std::vector<EntrantClasse> fil(std::vector<Recu> recus) {
  std::sort(recus.begin(), recus.end(), [](const Recu& a, const Recu& b) { return a.id > b.id; });
  std::vector<EntrantClasse> v;
  for (const auto& r : recus) {
    EntrantClasse e;
    e.id = r.id;
    e.msisdn = r.msisdn;
    e.numero = r.msisdn;
    e.nom = "Nom " + r.msisdn;
    e.corps = "message " + std::to_string(r.id);
    // The id doubles as the minute, so a larger id also means a later time: id 3 gives 10:03. The
    // zero padding keeps one-digit ids at the right width, and ids must stay below 60 to remain
    // valid minutes.
    e.recu_le =
        "2026-06-01T10:" + std::string(r.id < 10 ? "0" : "") + std::to_string(r.id) + ":00+00:00";
    e.repondu = r.repondu;
    e.traite = r.traite;
    // The label is looked up from the category with the same function the radar uses, so a case
    // cannot pair a category with the wrong label.
    e.classement = {r.categorie, std::string(libelle_categorie(r.categorie)), r.chaleur, r.raison};
    v.push_back(std::move(e));
  }
  return v;
}

// Runs the grouping with an empty first argument, so nothing but the messages influences the
// cards. The ordered JSON type keeps fields in insertion order, which the tests on key order and
// on dump() need.
nlohmann::ordered_json cartes(const std::vector<Recu>& recus) {
  const auto v = fil(recus);
  auto j = nlohmann::ordered_json::array();
  for (const auto& p : detail::cartes({}, v)) j.push_back(p.json());
  return j;
}

// Reduces the cards to their senders, in card order, so that a sorting case can be compared with a
// plain list.
std::vector<std::string> numeros(const nlohmann::ordered_json& cartes) {
  std::vector<std::string> v;
  for (const auto& c : cartes) v.push_back(c["msisdn"]);
  return v;
}

TEST(Pistes, UneCarteParCorrespondant) {
  // Tiède, chaud, tiède : la carte est chaude, datée du troisième message.
  auto j = cartes({{1, A, "prospect", "tiede"},
                   {2, A, "prospect", "chaud", "question"},
                   {3, A, "prospect", "tiede"}});
  ASSERT_EQ(j.size(), 1u);
  const auto& c = j[0];
  std::vector<std::string> cles;
  // Iteration follows insertion order here, so the comparison below fails on a moved key as well
  // as on a missing or extra one.
  for (const auto& [k, v] : c.items()) cles.push_back(k);
  EXPECT_EQ(cles,
            (std::vector<std::string>{"msisdn", "numero", "nom", "ville", "campagne", "categorie",
                                      "libelle", "chaleur", "raison", "messages", "nb",
                                      "dernier_le", "repondu", "desabonne", "suggestion"}));
  EXPECT_EQ(c["chaleur"], "chaud");
  // Heat and reason both come from message 2, the hottest, while the date below comes from message
  // 3, the latest.
  EXPECT_EQ(c["raison"], "question");
  EXPECT_EQ(c["nb"], 3);
  EXPECT_EQ(c["dernier_le"], "2026-06-01T10:03:00+00:00");
  EXPECT_EQ(c["libelle"], "Prospect — a répondu à une campagne");
  EXPECT_EQ(c["messages"][0].dump(),
            R"({"id":1,"corps":"message 1","recu_le":"2026-06-01T10:01:00+00:00"})");
}

TEST(Pistes, PlusChaudEtDerniers) {
  // Deux urgents : la raison du premier.
  auto j = cartes({{1, A, "client", "urgent", "premier"}, {2, A, "client", "urgent", "second"}});
  EXPECT_EQ(j[0]["raison"], "premier");
  // Six messages : les quatre derniers, du plus ancien au plus récent.
  std::vector<Recu> six;
  // Ids 1 to 6 share one sender. The card must count all six but carry only 3, 4, 5 and 6, so nb
  // cannot be derived from the length of messages.
  for (int i = 1; i <= 6; ++i) six.push_back({i, B, "contact", "tiede"});
  j = cartes(six);
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0]["nb"], 6);
  std::vector<std::int64_t> ids;
  for (const auto& m : j[0]["messages"]) ids.push_back(m["id"]);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{3, 4, 5, 6}));
}

// A card needs at least one message that is unhandled and worth following. Handled messages count
// for nothing, even urgent ones, and the cold service, stop and interne messages open no card.
TEST(Pistes, SansCarte) {
  EXPECT_TRUE(cartes({}).empty());
  EXPECT_TRUE(cartes({{1, A, "prospect", "chaud", "r", false, true},
                      {2, A, "perso", "urgent", "r", false, true}})
                  .empty());
  EXPECT_TRUE(
      cartes({{1, A, "service", "froid"}, {2, A, "stop", "froid"}, {3, B, "interne", "froid"}})
          .empty());
  // Un message traité n'empêche pas la carte des autres.
  EXPECT_EQ(
      cartes({{1, A, "perso", "urgent", "r", false, true}, {2, A, "perso", "tiede"}})[0]["nb"], 1);
}

TEST(Pistes, OrdreDesCartes) {
  struct Cas {
    std::string nom;
    std::vector<Recu> recus;
    std::vector<std::string> attendu;
  };
  // Each case isolates one sort criterion, in order of priority: unanswered first, then heat, then
  // category, then recency, then thread order. In the first, A is urgent but answered, so the
  // lukewarm B passes in front. In the third, B is more recent, yet A wins on category because the
  // heat is equal.
  const std::vector<Cas> cas{
      {"répondu urgent après non répondu tiède",
       {{1, A, "perso", "urgent", "r", true}, {2, B, "perso", "tiede"}},
       {B, A}},
      {"chaleur d'abord",
       {{1, A, "perso", "tiede"}, {2, B, "perso", "chaud"}, {3, C, "perso", "urgent"}},
       {C, B, A}},
      {"entre deux chauds, le prospect avant le client plus récent",
       {{1, A, "prospect", "chaud"}, {2, B, "client", "chaud"}},
       {A, B}},
      {"puis le plus récent d'abord",
       {{1, A, "contact", "tiede"}, {2, B, "perso", "tiede"}},
       {B, A}},
      {"égalité complète : ordre du fil",
       {{5, A, "perso", "tiede"}, {5, B, "perso", "tiede"}},
       {A, B}},
  };
  for (const auto& c : cas) EXPECT_EQ(numeros(cartes(c.recus)), c.attendu) << c.nom;
}

TEST(Pistes, ReponseSuggeree) {
  struct Cas {
    // Filled by position: the first string is the name introduced after "ici", the second the
    // phone number closing the message, the third the address shown in parentheses.
    detail::Signature s;
    std::string categorie, niveau, raison, attendu;
  };
  // The reason takes part in choosing the text: with perso and tiede, this one yields the
  // introduction, whereas the urgent level overrides it in the last case.
  const std::string inconnu = "Ne vous a pas reconnu : présentez-vous";
  const std::string accuse = "Accusé de réception ou remerciement";
  // Expected texts carry no accents, so "Élodie" becomes "Elodie". Without a name but with an
  // address the sender is "nous (orva.ci)"; with neither, the introduction is dropped. The
  // acknowledgement ends with the phone number, or with "repondez ici" when there is none.
  const std::vector<Cas> cas{
      {{"Élodie Couture", "", ""},
       "perso",
       "tiede",
       inconnu,
       "Bonjour, ici Elodie Couture. Nous vous avons ecrit au sujet de nos services. Puis-je vous "
       "appeler pour vous les presenter ?"},
      {{"", "", "orva.ci"},
       "perso",
       "tiede",
       inconnu,
       "Bonjour, ici nous (orva.ci). Nous vous avons ecrit au sujet de nos services. Puis-je vous "
       "appeler pour vous les presenter ?"},
      {{"", "", ""},
       "contact",
       "tiede",
       accuse,
       "Bonjour. Bien recu, merci. A votre disposition : repondez ici."},
      {{"", "0707070707", ""},
       "client",
       "chaud",
       "Pose une question ou propose un rendez-vous",
       "Bonjour. Bien recu, merci. A votre disposition : 0707070707"},
      {{"Boutique", "0707070707", ""},
       "client",
       "urgent",
       "x",
       "Bonjour, ici Boutique. Bien recu, je m'en occupe personnellement et je vous rappelle "
       "aujourd'hui. Toutes nos excuses pour l'attente. 0707070707"},
      {{"", "", ""},
       "prospect",
       "chaud",
       "Répond oui à votre offre",
       "Bonjour. Merci pour votre reponse ! Je vous appelle aujourd'hui pour en parler."},
      // Urgent passe avant « pas reconnu ».
      {{"", "", ""},
       "perso",
       "urgent",
       inconnu,
       "Bonjour. Bien recu, je m'en occupe personnellement et je vous rappelle aujourd'hui. "
       "Toutes nos excuses pour l'attente."},
  };
  for (const auto& c : cas)
    EXPECT_EQ(detail::reponse_suggeree(c.s, c.categorie, c.niveau, c.raison), c.attendu)
        << c.categorie << " " << c.niveau << " " << c.raison;
}

class PistesBase : public test::BaseRadar {};

TEST_F(PistesBase, ReglagesLusEtNettoyes) {
  // The surrounding spaces and the accents must both be gone from the reply: "  Café Ébène " comes
  // out as "Cafe Ebene".
  reglage("societe_nom", "  Café Ébène ");
  reglage("societe_telephone", " 0707070707 ");
  reglage("societe_site", "");
  EXPECT_EQ(reponse_suggeree("prospect", "chaud", "x"),
            "Bonjour, ici Cafe Ebene. Merci pour votre reponse ! Je vous appelle aujourd'hui pour "
            "en parler. 0707070707");
  // La suggestion de chaque carte suit les mêmes réglages.
  auto j = json(pistes(fil({{1, A, "prospect", "chaud"}})));
  // The third argument must be "raison", the default of Recu, otherwise the two suggestions would
  // be built from different reasons.
  EXPECT_EQ(j[0]["suggestion"], reponse_suggeree("prospect", "chaud", "raison"));
}

TEST_F(PistesBase, StopDouteux) {
  // Code court d'opérateur : toujours douteux, la règle actuelle ne désabonne jamais un tel
  // expéditeur.
  desabonne("7070", "sms", "2026-01-03T00:00:00+00:00");
  entrant("7070", "Envoyez STOP au 7070 pour ne plus recevoir nos offres",
          "2026-01-03T00:00:00+00:00", true, "desabonnement");
  // Un vrai STOP : pas douteux.
  desabonne(A);
  entrant(A, "STOP", "2026-01-02T00:00:00+00:00", true, "desabonnement");
  // Un texte que l'ancienne règle a pris : douteux, avec le premier texte et le compte.
  desabonne(B, "sms", "2026-01-04T00:00:00+00:00");
  // 170 characters, to show that the listed text is cut at 160.
  entrant(B, std::string(170, 'a'), "2026-01-04T00:00:00+00:00", true, "desabonnement");
  entrant(B, "Merci pour l'info", "2026-01-05T00:00:00+00:00", true, "desabonnement");
  // Stored without the unsubscription marking, so it does not enter the count: nb stays at 2 for
  // B.
  entrant(B, "Bonjour", "2026-01-06T00:00:00+00:00");
  // Inscrit depuis la console : jamais listé.
  desabonne(C, "console");
  entrant(C, "Merci", "2026-01-02T00:00:00+00:00", true, "desabonnement");
  // Inscrit par SMS mais sans message gardé : ignoré.
  desabonne("+2250202020202");

  auto j = json(stop_douteux());
  // Five numbers were unsubscribed and two remain: the short code and B. The size is asserted
  // first because the lines below index both entries.
  ASSERT_EQ(j.size(), 2u) << j.dump();
  EXPECT_EQ(
      j[0].dump(),
      R"({"msisdn":"7070","numero":"7070","corps":"Envoyez STOP au 7070 pour ne plus recevoir nos offres","nb":1,"cree_le":"2026-01-03T00:00:00+00:00","nature":"operateur"})");
  EXPECT_EQ(j[1]["msisdn"], B);
  EXPECT_EQ(j[1]["numero"], "05 05 05 05 05");
  EXPECT_EQ(j[1]["corps"], std::string(160, 'a'));
  EXPECT_EQ(j[1]["nb"], 2);
  EXPECT_EQ(j[1]["nature"], "personne");
}

// Les demandes d'arrêt à moitié dites restent au registre et au radar, d'où un clic les
// rétablit ; celles en toutes lettres ne sont plus douteuses.
TEST_F(PistesBase, StopDouteuxEnFrancais) {
  struct Cas {
    std::string msisdn, corps;
    bool douteux;
  } cas[] = {
      {"+2250707070701", "Vous envoyez trop", true},
      {"+2250707070702", "Arrêtez ça", true},
      {"+2250707070703", "trop de messages", true},
      {"+2250707070704", "Arrêtez de m'envoyer vos messages", false},
      {"+2250707070705", "svp retirez moi", false},
      {"+2250707070706", "ne m envoyez plus", false},
      // Pris par une règle plus lâche qu'aujourd'hui : ni net ni douteux, toujours listé.
      {"+2250707070707", "Ne vous arrêtez pas, vos promos sont top", true},
  };
  // Every message gets the same date, so the dates cannot explain the expected order, which is
  // that of the table.
  for (const auto& c : cas) {
    desabonne(c.msisdn);
    entrant(c.msisdn, c.corps, "2026-01-02T00:00:00+00:00", true, "desabonnement");
  }
  std::vector<std::string> listes, attendus;
  for (const auto& d : stop_douteux()) listes.push_back(d.corps);
  for (const auto& c : cas)
    if (c.douteux) attendus.push_back(c.corps);
  EXPECT_EQ(listes, attendus);
}

}  // namespace
}  // namespace orva::radar
