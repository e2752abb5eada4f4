// Désabonnements : reconnaissance des demandes STOP et registre.
#include "core/desabonnes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/horloge.h"
#include "tests/support/dossier_temporaire.h"

namespace orva {
namespace {

using test::AvecBase;

// Checks how a STOP request is recognised and what recording it changes. est_demande_stop judges
// the text and, if given, the sender; the first test runs it on a table without any database. The
// other tests call desabonner on a real database and read back the register, the contact, the
// waiting messages and the event log. The two halves are not chained here: no test passes a
// recognised message on to desabonner.
TEST(Desabonnes, DemandeStop) {
  struct Cas {
    std::string texte;
    std::optional<std::string> expediteur;
    bool attendu;
  };
  const std::vector<Cas> cas = {
      {"STOP", std::nullopt, true},                                  // premier mot
      {"Stop.", std::nullopt, true},                                 // premier mot
      {"stop svp", std::nullopt, true},                              // premier mot
      {"ARRÊT", std::nullopt, true},                                 // premier mot, sans accent
      {"désabonnement", std::nullopt, true},                         // premier mot
      {"Merci, ne m'envoyez plus rien", std::nullopt, true},         // tournure, toute longueur
      {"Retirez-moi de votre liste", std::nullopt, true},            // tournure « retirez moi »
      {"je veux me desinscrire", std::nullopt, true},                // racine, 8 mots au plus
      {"je veux vraiment me desinscrire de cette liste tout de suite", std::nullopt, false},  // > 8 mots
      {"Je ne recevrai plus rien de vous", std::nullopt, false},     // aucune règle
      {"je n'ai plus de messages", std::nullopt, true},              // tournure « plus de messages »
      {"merci mais je ne veux plus, stop", std::nullopt, true},      // mot d'arrêt dans un message court
      {"bonjour je voudrais savoir comment faire pour vous dire stop", std::nullopt, false},
      {"Bonjour, pouvez-vous supprimez mon numéro de votre fichier clients svp merci", std::nullopt, true},
      {"UNSUBSCRIBE me", std::nullopt, true},
      {"je me suis desabonnee hier", std::nullopt, true},           // racine « desabonn »
      {"stopper", std::nullopt, false},                              // mot entier, pas un début
      {"12 34 56 !!", std::nullopt, false},                          // ni lettre ni mot
      {"", std::nullopt, false},
      {"STOP", "MTN", false},                                        // nom d'opérateur
      {"STOP", "1234", false},                                       // code court
      {"STOP", "", false},                                           // expéditeur vide
      {"STOP", "+2250707070707", true},                              // vrai numéro mobile
      {"STOP", "07 07 07 07 07", true},
  };
  for (const auto& c : cas) {
    // An absent sender and an empty one are different cases: nullopt lets the text decide alone,
    // while "" is refused like a short code. The view points into c.expediteur, which outlives the
    // call.
    std::optional<std::string_view> exp;
    if (c.expediteur) exp = *c.expediteur;
    EXPECT_EQ(est_demande_stop(c.texte, exp), c.attendu) << c.texte << " / " << c.expediteur.value_or("(aucun)");
  }
  // The table depends on this limit: "merci mais je ne veux plus, stop" has 7 words and is
  // accepted, while the sentence ending in "dire stop" has 10 and is not. Changing the constant
  // means going through the long cases again.
  EXPECT_EQ(STOP_MOTS_MAX, 8u);
}

// Inserts campaigns and messages directly in SQL, so that a test can put a message in whatever
// status it needs without going through a sending.
class DesabonnesBase : public AvecBase {
 protected:
  // Returns the new id, which message needs to attach its row to a campaign.
  std::int64_t campagne(const std::string& nom) {
    auto con = db();
    con->executer("INSERT INTO campagnes (nom, corps, cree_le) VALUES (?, 'x', ?)", {nom, now_iso()});
    return con->dernier_id();
  }
  std::int64_t message(std::int64_t cid, const std::string& msisdn, const std::string& statut) {
    auto con = db();
    con->executer("INSERT INTO messages (campagne_id, msisdn, corps, statut, cree_le) VALUES (?, ?, 'x', ?, ?)",
                  {cid, msisdn, statut, now_iso()});
    return con->dernier_id();
  }
  // Callers dereference the result without checking it, so they must query a row that the test has
  // surely created.
  std::optional<Ligne> ligne(const std::string& sql, const Params& p = {}) {
    auto con = db();
    return con->ligne(sql, p);
  }
};

TEST_F(DesabonnesBase, DesabonnerBloqueLesMessagesEnAttente) {
  {
    auto con = db();
    con->executer("INSERT INTO contacts (msisdn, cree_le) VALUES ('+2250707070707', ?)", {now_iso()});
  }
  const auto c1 = campagne("A"), c2 = campagne("B");
  // Five messages separate the conditions: two waiting in different campaigns, one in progress and
  // one sent for the same number, and one waiting for another number. Only the first two may
  // change, which shows that the block crosses campaigns but depends on both status and number.
  const auto m1 = message(c1, "+2250707070707", "en_attente");
  const auto m2 = message(c2, "+2250707070707", "en_attente");
  const auto m3 = message(c2, "+2250707070707", "en_cours");
  const auto m4 = message(c1, "+2250707070707", "envoye");
  const auto m5 = message(c1, "+2250505050505", "en_attente");

  // The number is written with spaces while the messages hold +2250707070707, so they are found
  // only if desabonner normalises it first. The reason and origin are left out, and the checks on
  // the register below pin their defaults.
  desabonner("07 07 07 07 07");

  struct Cas {
    std::int64_t id;
    std::string statut, erreur;
  };
  for (const auto& c : std::vector<Cas>{{m1, "bloque", "Contact désabonné"},
                                        {m2, "bloque", "Contact désabonné"},
                                        {m3, "en_cours", ""},
                                        {m4, "envoye", ""},
                                        {m5, "en_attente", ""}}) {
    auto m = ligne("SELECT statut, erreur FROM messages WHERE id = ?", {c.id});
    EXPECT_EQ(m->texte("statut"), c.statut) << c.id;
    EXPECT_EQ(m->texte("erreur"), c.erreur) << c.id;
  }
  // The query has no WHERE clause because the test inserted a single contact.
  EXPECT_EQ(ligne("SELECT opt_in FROM contacts")->entier("opt_in"), 0);
  auto r = ligne("SELECT * FROM desabonnes");
  EXPECT_EQ(r->texte("msisdn"), "+2250707070707");
  EXPECT_EQ(r->texte("motif"), "STOP reçu par SMS");
  EXPECT_EQ(r->texte("origine"), "sms");
  EXPECT_TRUE(est_desabonne("+2250707070707"));
  EXPECT_FALSE(est_desabonne("0707070707"));  // comparaison exacte
}

TEST_F(DesabonnesBase, DeuxiemeInscriptionGardeLaPremiere) {
  desabonner("0707070707", "Ajout manuel", "console");
  {
    auto con = db();
    // The date is moved far into the past so that a rewrite by the second call would show. With
    // two calls in the same second, an unchanged date would prove nothing.
    con->executer("UPDATE desabonnes SET cree_le = '2020-01-01T00:00:00+00:00'");
  }
  // The same number in its international form and with another reason: it must meet the existing
  // entry and leave its reason and date as they were.
  desabonner("+2250707070707", "Désabonné manuellement", "console");
  auto r = ligne("SELECT * FROM desabonnes");
  EXPECT_EQ(r->texte("motif"), "Ajout manuel");
  EXPECT_EQ(r->texte("cree_le"), "2020-01-01T00:00:00+00:00");
  auto con = db();
  auto evts = con->lignes("SELECT detail FROM evenements WHERE type = 'desabonnement' ORDER BY id");
  // The register keeps one entry but the log keeps both calls, each with its own reason, so the
  // second request leaves a trace even though it changes nothing in the register.
  ASSERT_EQ(evts.size(), 2u);
  EXPECT_EQ(evts[0].texte("detail"), "+2250707070707 — Ajout manuel");
  EXPECT_EQ(evts[1].texte("detail"), "+2250707070707 — Désabonné manuellement");
}

TEST_F(DesabonnesBase, TexteNonValideGardeTelQuel) {
  // This sender name cannot be normalised as a number, so it is stored as received instead of
  // being refused. Lookup is then exact, including case: "orangeinfo" is not found.
  desabonner("ORANGEINFO");
  EXPECT_TRUE(est_desabonne("ORANGEINFO"));
  EXPECT_FALSE(est_desabonne("orangeinfo"));
  auto con = db();
  // Comparing the whole set also proves that no second form of the name was stored beside the
  // first.
  EXPECT_EQ(registre_desabonnes(*con), (std::unordered_set<std::string>{"ORANGEINFO"}));
}

}  // namespace
}  // namespace orva
