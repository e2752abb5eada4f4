// Lecture du journal : limites, numéro du message concerné, ordre du registre.
#include "core/journal.h"

#include <gtest/gtest.h>

#include <string>

#include "core/base.h"
#include "tests/support/dossier_temporaire.h"

namespace orva {
namespace {

using test::AvecBase;

class Journal : public AvecBase {};

TEST_F(Journal, DerniersEvenementsAvecLeNumeroDuMessage) {
  std::int64_t message = 0;
  {
    auto con = db();
    con->executer(
        "INSERT INTO campagnes (nom, corps, cree_le) VALUES ('C', 'x', '2026-01-01T00:00:00Z')");
    con->executer(
        "INSERT INTO messages (campagne_id, msisdn, corps, cree_le) VALUES (?, '+2250700000001', "
        "'x', "
        "'2026-01-01T00:00:00Z')",
        {con->dernier_id()});
    message = con->dernier_id();
  }
  const std::int64_t avant = static_cast<std::int64_t>(derniers_evenements(1000).size());
  for (int i = 0; i < 5; ++i) journal("import", "n" + std::to_string(i));
  journal("livre", "", message, 1);
  const auto e = derniers_evenements(3);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].type, "livre");
  EXPECT_EQ(e[0].msisdn, "+2250700000001");
  EXPECT_EQ(e[0].message_id, message);
  EXPECT_EQ(e[1].detail, "n4");
  EXPECT_FALSE(e[1].msisdn);
  EXPECT_TRUE(e[1].json()["msisdn"].is_null());
  EXPECT_EQ(static_cast<std::int64_t>(derniers_evenements(1000).size()), avant + 6);
}

TEST_F(Journal, EntrantsEtRegistreLePlusRecentDAbord) {
  {
    auto con = db();
    for (int i = 0; i < 4; ++i)
      con->executer(
          "INSERT INTO entrants (msisdn, corps, recu_le) VALUES (?, ?, '2026-01-01T00:00:00Z')",
          {"+22507000000" + std::to_string(10 + i), "m" + std::to_string(i)});
    // Même instant pour deux inscriptions : la dernière écrite passe devant.
    con->executer("INSERT INTO desabonnes (msisdn, cree_le) VALUES ('+1', '2026-01-02T00:00:00Z')");
    con->executer("INSERT INTO desabonnes (msisdn, cree_le) VALUES ('+2', '2026-01-03T00:00:00Z')");
    con->executer("INSERT INTO desabonnes (msisdn, cree_le) VALUES ('+3', '2026-01-02T00:00:00Z')");
  }
  const auto entrants = derniers_entrants(2);
  ASSERT_EQ(entrants.size(), 2u);
  EXPECT_EQ(entrants[0].corps, "m3");
  EXPECT_EQ(entrants[1].corps, "m2");
  std::string ordre;
  for (const auto& d : registre_complet()) ordre += d.msisdn;
  EXPECT_EQ(ordre, "+2+3+1");
}

}  // namespace
}  // namespace orva
