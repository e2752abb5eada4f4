// Règle du canal agrégateur et réservation d'un message partagée avec les téléphones, sans
// HTTP : l'envoi est une fonction du test.
#include "core/envoi_agregateur.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/envoi.h"
#include "core/socle/horloge.h"
#include "core/socle/stockage.h"
#include "tests/support/dossier_temporaire.h"

namespace orva {
namespace {

using namespace std::chrono;

// Passed as the clock to pousser_canal_api; it gives the same instant at each call, so reserve_le
// can be compared with a fixed text.
Instant midi() { return *parse_iso("2024-05-15T12:00:00+00:00"); }

class EnvoiAgregateurBase : public test::AvecBase {
 protected:
  static std::int64_t campagne(const std::string& canal, std::int64_t delai_min) {
    // delai_min is a parameter because it sets the pause between two sends on the aggregator
    // channel.
    executer(
        "INSERT INTO campagnes (nom, corps, statut, canal, delai_min, cree_le) "
        "VALUES ('C', 'x', 'active', ?, ?, '2024-05-15T08:00:00+00:00')",
        {canal, delai_min});
    // The insert helper's result isn't used, so the id is read back as the highest one; this holds
    // because the test inserts from a single thread.
    return entier("SELECT MAX(id) FROM campagnes");
  }
  static std::int64_t message(std::int64_t cid, const std::string& msisdn,
                              const std::string& statut = "en_attente",
                              std::optional<std::int64_t> passerelle = std::nullopt) {
    executer(
        "INSERT INTO messages (campagne_id, msisdn, corps, statut, passerelle_id, cree_le) "
        "VALUES (?, ?, 'Bonjour', ?, ?, '2024-05-15T08:00:00+00:00')",
        {cid, msisdn, statut, passerelle});
    return entier("SELECT MAX(id) FROM messages");
  }
};

TEST_F(EnvoiAgregateurBase, ReservationDUnMessageCommuneAuxDeuxCanaux) {
  const auto cid = campagne("passerelle", 4);
  struct Cas {
    std::string statut;
    // In demandee, a number stands for a phone that reserves and nullopt for the aggregator.
    std::optional<std::int64_t> inscrite, demandee;
    bool pris;
    std::int64_t passerelle_apres;  // -1 : aucune
  } cas[] = {
      {"en_attente", std::nullopt, 7, true, 7},
      {"en_attente", 3, 7, true, 7},
      // L'agrégateur ne touche pas à la passerelle inscrite.
      {"en_attente", std::nullopt, std::nullopt, true, -1},
      {"en_attente", 3, std::nullopt, true, 3},
      {"en_cours", 3, 7, false, 3},
      {"en_cours", 3, std::nullopt, false, 3},
      {"bloque", std::nullopt, std::nullopt, false, -1},
      {"annule", std::nullopt, 7, false, -1},
  };
  for (const auto& c : cas) {
    // A new message for each case, so that no attempt count or status carries over.
    const auto id = message(cid, "+2250707070707", c.statut, c.inscrite);
    bool pris = false;
    {
      // The connection is given up at the end of the block, before entier() reads the result.
      auto con = db();
      pris = reserver_message(*con, id, c.demandee, "2024-05-15T12:00:00+00:00");
    }
    const std::string contexte = c.statut + " " + std::to_string(c.inscrite.value_or(-1)) + " -> " +
                                 std::to_string(c.demandee.value_or(-1));
    EXPECT_EQ(pris, c.pris) << contexte;
    // COALESCE turns NULL into -1, a value no case uses as an id, so one integer comparison covers
    // "no phone" too.
    EXPECT_EQ(entier("SELECT COALESCE(passerelle_id, -1) FROM messages WHERE id = ?", {id}),
              c.passerelle_apres)
        << contexte;
    // A successful reservation adds one attempt; a refused one leaves the count at 0.
    EXPECT_EQ(entier("SELECT tentatives FROM messages WHERE id = ?", {id}), c.pris ? 1 : 0)
        << contexte;
    // A message already en_cours stays so although the reservation is refused, hence the second
    // half of the condition.
    EXPECT_EQ(entier("SELECT statut = 'en_cours' FROM messages WHERE id = ?", {id}),
              c.pris || c.statut == "en_cours")
        << contexte;
  }
}

// Ce que l'agrégateur répond décide de l'issue ; la pause suit chaque message parti.
TEST_F(EnvoiAgregateurBase, PasseAvecUnEnvoiDuTest) {
  const auto cid = campagne("api", 0);
  const auto autre = campagne("passerelle", 0);
  // A waiting message on the phone channel: it must stay out of the sends counted below.
  message(autre, "+2250101010101");
  // Longer than the stored error may be: the third case expects it cut to ERREUR_AGREGATEUR_MAX
  // characters.
  const std::string longue(250, 'e');
  struct Cas {
    std::string msisdn;
    EnvoiAgregateur reponse;
    std::string statut, erreur;
  } cas[] = {
      {"+2250707070701", {true, "accepté"}, "envoye", ""},
      {"+2250707070702", {false, "HTTP 500 : panne"}, "echec", "HTTP 500 : panne"},
      {"+2250707070703", {false, longue}, "echec", std::string(ERREUR_AGREGATEUR_MAX, 'e')},
  };
  for (const auto& c : cas) message(cid, c.msisdn);
  std::vector<std::string> envoyes;
  std::vector<seconds> pauses;
  pousser_canal_api(
      [&](const std::string& numero, const std::string&) {
        // Records the number before looking for its answer, so a message sent by mistake still
        // shows in the count.
        envoyes.push_back(numero);
        for (const auto& c : cas)
          if (c.msisdn == numero) return c.reponse;
        return EnvoiAgregateur{};
      },
      midi, [&](seconds s) { pauses.push_back(s); });
  ASSERT_EQ(envoyes.size(), std::size(cas)) << "les messages des téléphones ne partent pas ici";
  for (const auto& c : cas) {
    // One count checks status, error and reservation time together: it is 1 only if they all match
    // on the same row.
    EXPECT_EQ(entier("SELECT COUNT(*) FROM messages WHERE msisdn = ? AND statut = ? AND "
                     "erreur = ? AND reserve_le = '2024-05-15T12:00:00+00:00'",
                     {c.msisdn, c.statut, c.erreur}),
              1)
        << c.msisdn;
  }
  // One pause per message sent, after failures and after the last one too. With delai_min at 0
  // each still lasts pause_agregateur(0), one second, recorded here instead of slept.
  EXPECT_EQ(pauses, std::vector<seconds>(std::size(cas), pause_agregateur(0)));
}

// The campaign's delay is used as it is from one second up; zero and negative values are raised to
// 1 s.
TEST(PauseAgregateur, AuMoinsUneSeconde) {
  struct Cas {
    std::int64_t delai_min;
    seconds attendu;
  } cas[] = {{-5, 1s}, {0, 1s}, {1, 1s}, {3, 3s}, {3600, 3600s}};
  for (const auto& c : cas) EXPECT_EQ(pause_agregateur(c.delai_min), c.attendu) << c.delai_min;
}

}  // namespace
}  // namespace orva
