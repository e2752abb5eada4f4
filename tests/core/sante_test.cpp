// Santé des téléphones : table des alertes sur une horloge fixée, épisodes
// journalisés une fois, et la même règle lue dans une vraie base.
#include "core/sante.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/base.h"
#include "core/socle/stockage.h"
#include "tests/support/dossier_temporaire.h"

namespace orva {
namespace {

// The result of parse_iso is dereferenced unchecked, so texte must be a valid date.
Instant t(std::string_view texte) { return *parse_iso(texte); }

// Un téléphone actif, vu il y a 5 minutes, qui détient 2 messages et dont les
// comptes rendus sont bons.
SanteTelephone tel_sain() {
  SanteTelephone s;
  s.id = 3;
  s.nom = "Tecno";
  s.derniere_vue = t("2026-12-15T11:55:00Z");
  s.en_cours = 2;
  for (int i = 0; i < 10; ++i) s.rapports.emplace_back(StatutMessage::livre, "");
  return s;
}

std::vector<std::pair<StatutMessage, std::string>> echecs(
    int n, std::string erreur = "Crédit insuffisant") {
  return std::vector<std::pair<StatutMessage, std::string>>(n, {StatutMessage::echec, erreur});
}

TEST(Sante, TableDesAlertes) {
  struct Cas {
    std::string nom;
    std::function<void(SanteTelephone&)> changer;
    std::vector<std::string> attendues;  // textes
  };
  const std::string muet_detient =
      "« Tecno » ne donne plus de nouvelles depuis 10 min (dernier contact le "
      "15/12/2026 à 11:49) alors qu'il "
      "détient 2 message(s) : vérifiez qu'il est allumé, connecté au réseau et "
      "que l'application ORVA SMS "
      "Passerelle est ouverte.";
  const std::string echec_credit =
      "« Tecno » : ses 10 derniers SMS ont tous échoué (dernière erreur : « "
      "Crédit insuffisant »). Vérifiez le "
      "crédit, le forfait SMS et la carte SIM du téléphone.";
  const std::vector<Cas> cas = {
      {"sain", [](SanteTelephone&) {}, {}},
      {"muet depuis exactement 10 minutes : pas encore",
       [](SanteTelephone& s) { s.derniere_vue = t("2026-12-15T11:50:00Z"); },
       {}},
      {"muet depuis 10 min 1 s en détenant des messages",
       [](SanteTelephone& s) { s.derniere_vue = t("2026-12-15T11:49:59Z"); },
       {muet_detient}},
      {"muet alors que des messages l'attendent",
       [](SanteTelephone& s) {
         s.derniere_vue = t("2026-12-15T09:30:00Z");
         s.en_cours = 0;
         s.peut_prendre = true;
       },
       {"« Tecno » ne donne plus de nouvelles depuis 2 h 30 min (dernier "
        "contact le 15/12/2026 à 09:30) alors "
        "que des messages l'attendent : vérifiez qu'il est allumé, connecté au "
        "réseau et que l'application ORVA "
        "SMS Passerelle est ouverte."}},
      {"muet sans rien à faire : rien à dire",
       [](SanteTelephone& s) {
         s.derniere_vue = t("2026-12-10T09:30:00Z");
         s.en_cours = 0;
       },
       {}},
      {"jamais vu : pas encore appairé", [](SanteTelephone& s) { s.derniere_vue.reset(); }, {}},
      {"désactivé",
       [](SanteTelephone& s) {
         s.derniere_vue = t("2026-12-10T09:30:00Z");
         s.actif = false;
         s.rapports = echecs(10);
       },
       {}},
      {"dix échecs", [](SanteTelephone& s) { s.rapports = echecs(10); }, {echec_credit}},
      {"neuf échecs seulement", [](SanteTelephone& s) { s.rapports = echecs(9); }, {}},
      {"dix échecs puis un envoi réussi",
       [](SanteTelephone& s) {
         s.rapports = echecs(10);
         s.rapports.insert(s.rapports.begin(), {StatutMessage::envoye, ""});
       },
       {}},
      {"erreur non notée",
       [](SanteTelephone& s) { s.rapports = echecs(10, ""); },
       {"« Tecno » : ses 10 derniers SMS ont tous échoué. Vérifiez le crédit, "
        "le forfait SMS et la carte SIM du "
        "téléphone."}},
      {"muet et en échec",
       [](SanteTelephone& s) {
         s.derniere_vue = t("2026-12-15T11:49:59Z");
         s.rapports = echecs(10);
       },
       {muet_detient, echec_credit}},
  };
  for (const auto& c : cas) {
    SanteTelephone s = tel_sain();
    c.changer(s);
    std::vector<std::string> textes;
    for (const auto& a : alertes_telephones({s}, t("2026-12-15T12:00:00Z")))
      textes.push_back(a.texte);
    EXPECT_EQ(textes, c.attendues) << c.nom;
  }
}

// suivre_episodes works from the state it is given: the ouverts returned by one call is handed to
// the next, and that is how a known episode is told from a new one.
TEST(Sante, UnEvenementParEpisode) {
  const std::map<std::int64_t, std::string> noms = {{3, "Tecno"}, {4, "Itel"}};
  const AlerteTelephone muet{3, TypeAlerte::muet, "muet depuis 11 min"};
  const AlerteTelephone muet_plus_tard{3, TypeAlerte::muet, "muet depuis 12 min"};
  const AlerteTelephone echecs_itel{4, TypeAlerte::echecs, "échecs"};

  auto s1 = suivre_episodes({muet}, {}, noms);
  EXPECT_EQ(s1.a_journaliser, (std::vector<std::pair<std::string, std::string>>{
                                  {"telephone_alerte", "muet depuis 11 min"}}));
  // Le même épisode, texte changé : rien de plus, le texte d'ouverture reste.
  auto s2 = suivre_episodes({muet_plus_tard, echecs_itel}, s1.ouverts, noms);
  EXPECT_EQ(s2.a_journaliser,
            (std::vector<std::pair<std::string, std::string>>{{"telephone_alerte", "échecs"}}));
  // Open episodes are keyed by phone id and alert type, here "3:muet", so one phone can have an
  // episode of each type.
  EXPECT_EQ(s2.ouverts.at("3:muet"), "muet depuis 11 min");
  // Fin des deux épisodes : chacun rétabli une fois ; un téléphone supprimé se
  // tait.
  auto s3 = suivre_episodes({}, s2.ouverts, {{3, "Tecno"}});
  // Phone 4 is missing from the names given to this call, which stands for its deletion. Its
  // episode closes without an event, while phone 3 gets its recovery message.
  EXPECT_EQ(s3.a_journaliser,
            (std::vector<std::pair<std::string, std::string>>{
                {"telephone_retabli", "« Tecno » donne de nouveau des nouvelles."}}));
  // Both episodes are gone from the state, so the next call has nothing left to announce.
  EXPECT_TRUE(s3.ouverts.empty());
  EXPECT_TRUE(suivre_episodes({}, s3.ouverts, noms).a_journaliser.empty());
  // Un nouvel épisode après la fin du premier est journalisé de nouveau.
  EXPECT_EQ(suivre_episodes({muet}, s3.ouverts, noms).a_journaliser.size(), 1u);
}

class SanteBase : public test::AvecBase {};

// Dans une vraie base : les messages détenus, la file des campagnes actives et
// les comptes rendus décident ; la surveillance répétée ne journalise qu'une
// fois.
TEST_F(SanteBase, SurveillanceJournaliseUneFoisParEpisode) {
  // At midday Tecno has been silent for an hour and Itel for one minute, so only Tecno can count
  // as silent.
  executer(
      "INSERT INTO passerelles (id, nom, jeton, derniere_vue, cree_le) VALUES "
      "(1, 'Tecno', 'GW-a', '2026-12-15T11:00:00+00:00', '2026-12-01'), "
      "(2, 'Itel', 'GW-b', '2026-12-15T11:59:00+00:00', '2026-12-01')");
  // The campaign is active and uses the passerelle channel, so a message queued in it later can
  // count as work waiting for the phones.
  executer(
      "INSERT INTO campagnes (id, nom, corps, statut, canal, cree_le) "
      "VALUES (1, 'Promo', 'x', 'active', "
      "'passerelle', '2026-12-01')");
  // Itel : dix échecs, dont un onzième « sans réponse » plus récent qui ne
  // compte pas.
  for (int i = 0; i < 10; ++i)
    executer(
        "INSERT INTO messages (campagne_id, msisdn, corps, statut, "
        "passerelle_id, reserve_le, erreur, cree_le) "
        "VALUES (1, '+1', 'x', 'echec', 2, ?, 'SIM bloquée', '2026-12-01')",
        {"2026-12-15T10:0" + std::to_string(i) + ":00+00:00"});
  executer(
      "INSERT INTO messages (campagne_id, msisdn, corps, statut, "
      "passerelle_id, reserve_le, erreur, cree_le) "
      "VALUES (1, '+1', 'x', 'echec', 2, '2026-12-15T11:00:00+00:00', "
      "'Aucune réponse de la passerelle', "
      "'2026-12-01')");
  const Instant midi = t("2026-12-15T12:00:00Z");
  // Rien n'attend encore les téléphones : Tecno, muet, n'a rien à faire.
  auto alertes = alertes_telephones(lire_sante_telephones(midi), midi);
  // Stops the test here if the count is wrong, before alertes[0] is read.
  ASSERT_EQ(alertes.size(), 1u);
  EXPECT_EQ(alertes[0].id, 2);
  EXPECT_EQ(alertes[0].type, TypeAlerte::echecs);

  // This message belongs to no phone yet. Tecno still holds nothing but could now take it, so its
  // silence becomes an alert.
  executer(
      "INSERT INTO messages (campagne_id, msisdn, corps, statut, cree_le) "
      "VALUES (1, '+2', 'x', 'en_attente', "
      "'2026-12-01')");
  // Counts alerts only. Recoveries are logged under another type and do not change this number.
  const auto compter = [&] {
    return entier("SELECT COUNT(*) FROM evenements WHERE type = 'telephone_alerte'");
  };
  surveiller_telephones(midi);
  // One event for Tecno's silence and one for Itel's failures.
  EXPECT_EQ(compter(), 2);
  // Thirty seconds later both episodes are still open. Only the time is passed in, so the open
  // episodes are remembered between calls.
  surveiller_telephones(t("2026-12-15T12:00:30Z"));
  EXPECT_EQ(compter(), 2);

  // A contact ten seconds before the next check ends Tecno's silence.
  executer(
      "UPDATE passerelles SET derniere_vue = '2026-12-15T12:00:50+00:00' "
      "WHERE id = 1");
  surveiller_telephones(t("2026-12-15T12:01:00Z"));
  EXPECT_EQ(entier("SELECT COUNT(*) FROM evenements WHERE type = "
                   "'telephone_retabli' AND detail = ?",
                   {"« Tecno » donne de nouveau des nouvelles."}),
            1);
  // Itel is still failing within the same episode, so no third alert is added.
  EXPECT_EQ(compter(), 2);
}

// Les derniers comptes rendus d'un téléphone viennent de l'index de ses réservations, dans son
// ordre : ni relecture de tous les messages envoyés, ni tri.
TEST_F(SanteBase, ComptesRendusLusParLIndexDuTelephone) {
  auto con = db();
  std::string plan;
  for (const auto& l : con->lignes("EXPLAIN QUERY PLAN " + std::string(SQL_RAPPORTS),
                                   {2, "Aucune réponse de la passerelle", 10}))
    plan += l.texte("detail") + "\n";
  EXPECT_NE(plan.find("USING INDEX idx_messages_passerelle (passerelle_id=?)"), std::string::npos)
      << plan;
  EXPECT_EQ(plan.find("SCAN messages"), std::string::npos) << plan;
  EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
}

// Une base d'avant ces index les reçoit au démarrage, messages déjà là compris.
TEST_F(SanteBase, IndexAjoutesAuDemarrageDUneBaseExistante) {
  executer("DROP INDEX idx_messages_passerelle");
  executer("DROP INDEX idx_messages_echecs");
  init_db();
  for (const std::string nom : {"idx_messages_passerelle", "idx_messages_echecs"})
    EXPECT_EQ(entier("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = ?", {nom}),
              1)
        << nom;
}

}  // namespace
}  // namespace orva
