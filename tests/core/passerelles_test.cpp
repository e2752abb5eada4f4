// Téléphones passerelles vus par les pages : ordres de lecture et réglages de chacun.
#include "core/passerelles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/dossier_temporaire.h"

namespace orva {
namespace {

using test::AvecBase;

// Both tests start from the database that AvecBase supplies and reach it through db().
class Passerelles : public AvecBase {
 protected:
  // Writes derniere_vue straight into the row, so a test picks the contact time itself instead of
  // depending on the clock.
  void vue(std::int64_t id, const char* quand) {
    auto con = db();
    con->executer("UPDATE passerelles SET derniere_vue = ? WHERE id = ?", {quand, id});
  }
};

TEST_F(Passerelles, TableauDeBordLaPlusRecemmentVueDAbord) {
  // Phones seen and never seen are interleaved on creation. The dashboard must give C, B, A, D:
  // latest contact first, then the phones without contact in creation order.
  const std::int64_t jamais = creer_passerelle("A", "GW-a", "AAAAAA", 500);
  const std::int64_t ancienne = creer_passerelle("B", "GW-b", "", 500);
  const std::int64_t recente = creer_passerelle("C", "GW-c", "", 500);
  const std::int64_t jamais2 = creer_passerelle("D", "GW-d", "", 500);
  vue(ancienne, "2026-01-01T08:00:00Z");
  vue(recente, "2026-01-02T08:00:00Z");
  std::vector<std::int64_t> ordre;
  for (const auto& p : passerelles_accueil()) ordre.push_back(p.id);
  EXPECT_EQ(ordre, (std::vector<std::int64_t>{recente, ancienne, jamais, jamais2}));
  ordre.clear();
  for (const auto& p : lister_passerelles()) ordre.push_back(p.id);
  // The full list ignores contact times and keeps creation order, which is why front() below is
  // phone A.
  EXPECT_EQ(ordre, (std::vector<std::int64_t>{jamais, ancienne, recente, jamais2}));
  const Passerelle a = lister_passerelles().front();
  EXPECT_FALSE(a.derniere_vue);
  EXPECT_TRUE(a.json()["derniere_vue"].is_null());
  EXPECT_EQ(a.code_appairage, "AAAAAA");
  EXPECT_EQ(a.batterie, -1);
  EXPECT_EQ(a.actif, 1);
}

TEST_F(Passerelles, ReglagesDUnSeulTelephone) {
  const std::int64_t a = creer_passerelle("A", "GW-a", "", 500);
  const std::int64_t b = creer_passerelle("B", "GW-b", "", 500);
  {
    auto con = db();
    // There is no WHERE, so both phones hold 42. The later reset must bring a to 0 and leave b at
    // 42.
    con->executer("UPDATE passerelles SET envoyes_jour = 42");
  }
  basculer_passerelle(a);
  fixer_quota_passerelle(a, 10);
  remettre_compteur_passerelle(a);
  auto t = lister_passerelles();
  EXPECT_EQ(t[0].actif, 0);
  EXPECT_EQ(t[0].quota_jour, 10);
  EXPECT_EQ(t[0].envoyes_jour, 0);
  EXPECT_EQ(t[1].actif, 1);
  EXPECT_EQ(t[1].quota_jour, 500);
  EXPECT_EQ(t[1].envoyes_jour, 42);
  // A second toggle undoes the first. Once b is deleted, t[0] can only be a, active again.
  basculer_passerelle(a);
  supprimer_passerelle(b);
  t = lister_passerelles();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].actif, 1);
}

}  // namespace
}  // namespace orva
