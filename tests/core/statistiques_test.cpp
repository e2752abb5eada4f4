/*
 * Checks the percentages, the per-campaign counts and the dashboard counts against rows inserted
 * directly in a database. The percentage tests need no database; the others go through one fixture
 * whose helpers add a campaign, then messages tied to its id. The clock is passed to the dashboard
 * as an argument, so the day's counts depend on fixed instants and not on the date of the run. The
 * last test looks at query plans instead of results, to keep the dashboard off full reads of the
 * messages table.
 */
#include "core/statistiques.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "core/contacts.h"
#include "core/socle/horloge.h"
#include "core/socle/stockage.h"
#include "tests/support/dossier_temporaire.h"

namespace orva {
namespace {

// The fixed "now" of most dashboard tests. HIER falls on the UTC day before it and CE_MATIN on the
// same UTC day, three hours earlier.
const Instant MIDI = *parse_iso("2024-05-15T12:00:00+00:00");
const std::string HIER = "2024-05-14T18:00:00+00:00";
const std::string CE_MATIN = "2024-05-15T09:00:00+00:00";

// A zero divisor gives 0.0, even for 3/0. The ties matter because 0.15 has no exact double:
// printing that double with one decimal would give 0.1, whereas 3/2000 must give 0.2.
TEST(Pourcentage, ArrondiAuDixiemeMoitieAuPair) {
  struct Cas {
    std::int64_t a, b;
    double attendu;
  } cas[] = {
      {1, 8, 12.5},    {2, 3, 66.7}, {1, 3, 33.3},    {0, 5, 0.0}, {5, 5, 100.0},
      {0, 0, 0.0},     {3, 0, 0.0},  {49, 400, 12.2},  // 12,25 exactement : vers le pair
      {51, 400, 12.8},                                 // 12,75 exactement : vers le pair
      {1, 2000, 0.0},                                  // 0,05 exactement : vers le pair (0,0)
      {3, 2000, 0.2},                                  // 0,15 exactement : vers le pair (0,2)
      {1, 7, 14.3},
  };
  for (const auto& c : cas) EXPECT_DOUBLE_EQ(pourcentage(c.a, c.b), c.attendu) << c.a << "/" << c.b;
}

// Les pages écrivent « 12,5 » devant leur propre « % », les chiffres en direct « 12,5 % » : même
// arrondi, avec ou sans le signe, pour chaque pourcentage que rend pourcentage().
TEST(Pourcentage, AfficheALaFrancaiseAvecOuSansSigne) {
  // The sign is preceded by a no-break space, so the number and its % cannot be split at a line
  // end; an ordinary space here would fail the comparison.
  const std::string nb = "\u00a0";
  struct Cas {
    std::int64_t a, b;
    std::string sans;
  } cas[] = {
      {1, 8, "12,5"}, {2, 3, "66,7"},   {5, 5, "100"},  {0, 0, "0"},
      {1, 2000, "0"}, {3, 2000, "0,2"}, {1, 7, "14,3"}, {999, 1000, "99,9"},
  };
  // A zero decimal is dropped: 5/5 is written 100 and 1/2000, rounded to 0.0, is written 0.
  // 999/1000 stays 99,9 and does not reach 100.
  for (const auto& c : cas) {
    const double v = pourcentage(c.a, c.b);
    EXPECT_EQ(pourcent_fr(v, SignePourcent::sans), c.sans) << c.a << "/" << c.b;
    EXPECT_EQ(pourcent_fr(v), c.sans + nb + "%") << c.a << "/" << c.b;
  }
}

// Fixture for the database tests. Its helpers write rows by plain SQL, so a test can set up states
// and dates without going through the sending code.
class Statistiques : public test::AvecBase {
 protected:
  // Returns the new row's id, read from the same connection that did the insert; message() needs
  // it to attach rows to the campaign.
  std::int64_t campagne(const std::string& statut = "active") {
    auto con = db();
    con->executer(
        "INSERT INTO campagnes (nom, corps, statut, cree_le) VALUES ('C', 'Bonjour', ?, ?)",
        {statut, iso(MIDI)});
    return con->dernier_id();
  }
  // The status and the dates are independent: nothing here fills envoye_le for a message marked
  // envoye, so a test on the day's counts must pass the dates itself. An absent date is passed on
  // as nullopt.
  void message(std::int64_t cid, const std::string& statut, std::int64_t parts = 1,
               std::optional<std::string> envoye_le = std::nullopt,
               std::optional<std::string> livre_le = std::nullopt,
               const std::string& cree_le = CE_MATIN) {
    auto con = db();
    con->executer(
        "INSERT INTO messages (campagne_id, msisdn, corps, parts, statut, envoye_le, livre_le, "
        "cree_le) VALUES (?, '+2250707070707', 'x', ?, ?, ?, ?, ?)",
        {cid, parts, statut, envoye_le, livre_le, cree_le});
  }
};

// Progression is traites over total, and traites covers envoye, livre and echec: with one envoye,
// one echec and one en_attente it is 2/3, so 66.7. Blocked messages count in the total but not as
// processed, so a campaign with only those stays at 0.0. The JSON is compared as text, which also
// fixes the order of its keys and the form of its numbers.
TEST_F(Statistiques, ExemplesDeCampagnes) {
  struct Cas {
    std::string nom;
    std::map<std::string, int> messages;  // statut -> nombre
    std::string attendu;
  } cas[] = {
      {"1 livre, 7 en file",
       {{"livre", 1}, {"en_attente", 7}},
       R"({"en_attente":7,"en_cours":0,"envoye":0,"livre":1,"echec":0,"bloque":0,"total":8,)"
       R"("parts":16,"traites":1,"progression":12.5,"taux_livraison":100.0})"},
      {"1 envoye, 1 echec, 1 en file",
       {{"envoye", 1}, {"echec", 1}, {"en_attente", 1}},
       R"({"en_attente":1,"en_cours":0,"envoye":1,"livre":0,"echec":1,"bloque":0,"total":3,)"
       R"("parts":6,"traites":2,"progression":66.7,"taux_livraison":0.0})"},
      {"tout bloque",
       {{"bloque", 4}},
       R"({"en_attente":0,"en_cours":0,"envoye":0,"livre":0,"echec":0,"bloque":4,"total":4,)"
       R"("parts":8,"traites":0,"progression":0.0,"taux_livraison":0.0})"},
      {"sans message",
       {},
       R"({"en_attente":0,"en_cours":0,"envoye":0,"livre":0,"echec":0,"bloque":0,"total":0,)"
       R"("parts":0,"traites":0,"progression":0.0,"taux_livraison":0.0})"},
      {"en cours compte au total seulement",
       {{"en_cours", 2}, {"livre", 2}},
       R"({"en_attente":0,"en_cours":2,"envoye":0,"livre":2,"echec":0,"bloque":0,"total":4,)"
       R"("parts":8,"traites":2,"progression":50.0,"taux_livraison":100.0})"},
  };
  for (const auto& c : cas) {
    const auto cid = campagne();
    // Two parts per message keep the sum of parts distinct from the number of messages: 1 livre
    // and 7 en_attente give total 8 but parts 16. Campaigns from earlier cases stay in the
    // database, so the counts must also be limited to cid.
    for (const auto& [statut, n] : c.messages)
      for (int i = 0; i < n; ++i) message(cid, statut, 2);
    EXPECT_EQ(stats_campagne(cid).json().dump(), c.attendu) << c.nom;
  }
  // An id with no campaign gives zero counts, not an exception.
  EXPECT_EQ(stats_campagne(999999).total, 0);
}

TEST_F(Statistiques, TableauDeBord) {
  {
    // The inner block lets go of this connection before the helpers below ask for their own.
    auto con = db();
    con->executer("INSERT INTO contacts (msisdn, opt_in, cree_le) VALUES ('+2250101010101', 1, ?)",
                  {iso(MIDI)});
    con->executer("INSERT INTO contacts (msisdn, opt_in, cree_le) VALUES ('+2250101010102', 0, ?)",
                  {iso(MIDI)});
    con->executer("INSERT INTO listes (nom, cree_le) VALUES ('Clients', ?)", {iso(MIDI)});
    con->executer("INSERT INTO desabonnes (msisdn, cree_le) VALUES ('+2250101010102', ?)",
                  {iso(MIDI)});
    con->executer("INSERT INTO passerelles (nom, jeton, actif, cree_le) VALUES ('A', 'a', 1, ?)",
                  {iso(MIDI)});
    con->executer("INSERT INTO passerelles (nom, jeton, actif, cree_le) VALUES ('B', 'b', 0, ?)",
                  {iso(MIDI)});
  }
  const auto active = campagne("active");
  const auto finie = campagne("terminee");
  message(active, "en_attente");
  message(active, "en_cours");
  message(active, "envoye", 1, CE_MATIN);
  // Envoyé hier, livré aujourd'hui : livré du jour, pas envoyé du jour.
  message(finie, "livre", 1, HIER, CE_MATIN, HIER);
  // Mis en file hier, échoué aujourd'hui : pas un échec du jour.
  message(finie, "echec", 1, std::nullopt, std::nullopt, HIER);
  message(finie, "echec", 1, std::nullopt, std::nullopt, CE_MATIN);
  // Envoyé aujourd'hui puis échoué : compte parmi les envoyés du jour.
  message(finie, "echec", 1, CE_MATIN, std::nullopt, CE_MATIN);

  // Each count has a row that must stay out: the contact with opt_in 0 is not joignable, the
  // inactive gateway is not counted, and the finished campaign is not active. envoyes_jour is 2,
  // from the envoye message and the echec one sent this morning; echecs_jour is 2 because failures
  // are dated by cree_le.
  const nlohmann::ordered_json attendu = {
      {"contacts", 2},          {"joignables", 1},  {"listes", 1},       {"desabonnes", 1},
      {"campagnes_actives", 1}, {"en_file", 2},     {"envoyes_jour", 2}, {"livres_jour", 1},
      {"echecs_jour", 2},       {"passerelles", 1},
  };
  EXPECT_EQ(tableau_de_bord(MIDI).json().dump(), attendu.dump());
}

// Joignables : l'accord donné et un numéro qui reçoit les SMS. Les lignes fixes restent
// comptées parmi les contacts.
TEST_F(Statistiques, LignesFixesHorsDesJoignables) {
  struct Cas {
    std::string nom;
    std::vector<std::string> numeros;
    std::int64_t contacts, joignables;
  };
  const std::vector<Cas> cas = {
      {"un fixe parmi deux mobiles", {"0707070707", "27 22 44 55 66", "0505050505"}, 3, 2},
      {"trois fixes", {"2722445566", "2522445566", "2122445566"}, 3, 0},
      {"mobile et numéro étranger", {"0707070707", "+33612345678"}, 2, 2},
  };
  for (const auto& k : cas) {
    // The dashboard counts the whole contacts table, so contacts left from the previous case would
    // be added to this one.
    executer("DELETE FROM contacts");
    for (const auto& n : k.numeros) upsert_contact(normaliser_numero(n));
    const auto t = tableau_de_bord(MIDI);
    EXPECT_EQ(t.contacts, k.contacts) << k.nom;
    EXPECT_EQ(t.joignables, k.joignables) << k.nom;
  }
}

TEST_F(Statistiques, FileDesSeulesCampagnesQuiPeuventEnvoyer) {
  struct Cas {
    std::string statut;
    std::optional<std::string> planifie_a;
    std::int64_t en_file;  // sur 2 en attente et 1 en cours
  } cas[] = {
      {"active", std::nullopt, 3},
      {"active", "2099-01-01T08:00:00+00:00", 3},  // planifiée : active, attend son heure
      {"brouillon", std::nullopt, 0},
      {"brouillon", "2099-01-01T08:00:00+00:00", 0},  // date choisie, jamais démarrée
      {"pause", std::nullopt, 0},
      {"terminee", std::nullopt, 0},
      {"annulee", std::nullopt, 0},
  };
  for (const auto& c : cas) {
    {
      // Messages go before the campaigns they refer to, and both go because en_file counts across
      // all campaigns.
      auto con = db();
      con->executer("DELETE FROM messages");
      con->executer("DELETE FROM campagnes");
    }
    const auto cid = campagne(c.statut);
    {
      auto con = db();
      con->executer("UPDATE campagnes SET planifie_a = ? WHERE id = ?", {c.planifie_a, cid});
    }
    // Two en_attente and one en_cours make the 3 expected of an active campaign; the envoye and
    // bloque rows must not raise it.
    message(cid, "en_attente");
    message(cid, "en_attente");
    message(cid, "en_cours");
    message(cid, "envoye", 1, CE_MATIN);
    message(cid, "bloque");
    const std::string entree = c.statut + " " + c.planifie_a.value_or("sans date");
    {
      auto con = db();
      // The same figure is checked through messages_en_file and through the dashboard, so the two
      // cannot drift apart.
      EXPECT_EQ(messages_en_file(*con), c.en_file) << entree;
    }
    EXPECT_EQ(tableau_de_bord(MIDI).en_file, c.en_file) << entree;
  }
}

// Les comptes du jour au tableau de bord : une seconde avant minuit est la veille, minuit pile
// le lendemain, y compris en changeant de mois et d'année ; le jour est celui d'UTC.
TEST_F(Statistiques, ComptesDuJourAuxBornesDesJours) {
  const auto cid = campagne("terminee");
  for (const std::string h :
       {"2024-05-14T23:59:59+00:00", "2024-05-15T00:00:00+00:00", "2024-05-15T23:59:59+00:00",
        "2024-05-16T00:00:00+00:00", "2024-12-31T23:59:59+00:00", "2025-01-01T00:00:00+00:00",
        "2025-01-01T00:00:01+00:00"}) {
    // One livre row carries the instant in all its dates and one echec row only in cree_le, so
    // each instant adds exactly one to each of the three counts of its day.
    message(cid, "livre", 1, h, h, h);
    message(cid, "echec", 1, std::nullopt, std::nullopt, h);
  }
  struct Cas {
    std::string maintenant;
    std::int64_t attendu;  // envoyés, livrés et échecs du jour
  } cas[] = {
      {"2024-05-14T23:59:59+00:00", 1}, {"2024-05-15T00:00:00+00:00", 2},
      {"2024-05-15T12:00:00+00:00", 2}, {"2024-05-15T23:59:59+00:00", 2},
      {"2024-05-16T00:00:00+00:00", 1}, {"2024-05-17T00:00:00+00:00", 0},
      {"2024-12-31T00:00:00+00:00", 1}, {"2025-01-01T23:59:59+00:00", 2},
      {"2024-05-15T01:30:00+02:00", 1},  // 23 h 30 le 14 en UTC
      {"2024-05-15T22:30:00-02:00", 1},  // 0 h 30 le 16 en UTC
  };
  // The whole UTC day counts, not just the part before now: at 2024-05-15T00:00:00 the result is
  // 2, as the message of 23:59:59 that day is already included. With an offset, 01:30+02:00 on the
  // 15th is 23:30 UTC on the 14th, so only the message of 23:59:59 on the 14th counts.
  for (const auto& c : cas) {
    const TableauDeBord t = tableau_de_bord(*parse_iso(c.maintenant));
    EXPECT_EQ(t.envoyes_jour, c.attendu) << c.maintenant;
    EXPECT_EQ(t.livres_jour, c.attendu) << c.maintenant;
    EXPECT_EQ(t.echecs_jour, c.attendu) << c.maintenant;
  }
}

// Chaque compte du tableau de bord passe par un index : aucun ne relit la table des messages,
// et ceux du jour prennent l'index de leur date.
TEST_F(Statistiques, TableauDeBordLuParLesIndex) {
  struct Cas {
    std::string colonne;  // la date comparée dans la requête
    std::string index;
  } cas[] = {
      {"envoye_le >=", "idx_messages_envoye"},
      {"livre_le >=", "idx_messages_livre"},
      {"cree_le >=", "idx_messages_echecs"},
  };
  auto con = db();
  std::set<std::string> vus;
  for (const std::string_view requete : requetes_tableau_de_bord()) {
    const std::string sql(requete);
    Params p;
    // The first placeholder receives the day and any later one the next day, the two bounds of a
    // date range. A query with placeholders in another order or of another kind would need a
    // change here.
    for (char ch : sql)
      if (ch == '?') p.emplace_back(p.empty() ? "2024-05-15" : "2024-05-16");
    std::string plan;
    for (const auto& l : con->lignes("EXPLAIN QUERY PLAN " + sql, p))
      plan += l.texte("detail") + "\n";
    EXPECT_EQ(plan.find("SCAN messages"), std::string::npos) << sql << "\n" << plan;
    // The line break in the pattern limits it to a bare scan of a table aliased m, leaving out a
    // scan whose plan line goes on to name an index.
    EXPECT_EQ(plan.find("SCAN m\n"), std::string::npos) << sql << "\n" << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << sql << "\n" << plan;
    for (const auto& c : cas)
      if (sql.find(c.colonne) != std::string::npos) {
        // COVERING means the index alone answers the query, with no visit to the table rows. The
        // space after the name keeps a longer index name with the same start from matching.
        EXPECT_NE(plan.find("USING COVERING INDEX " + c.index + " "), std::string::npos)
            << sql << "\n"
            << plan;
        vus.insert(c.index);
      }
  }
  // Without this check, a renamed date column would match no query and the index expectations
  // would pass without ever running.
  EXPECT_EQ(vus.size(), std::size(cas));
}

}  // namespace
}  // namespace orva
