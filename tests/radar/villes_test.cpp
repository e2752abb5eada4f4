/*
 * Checks how free-form place names become keys of the city table, which of those keys belong to
 * the Abidjan area, and which city is chosen as the starting point. Names are first normalised by
 * detail::cle_ville, then localiser looks for a known key in them. The choice of the starting city
 * builds on this: a configured city that can be placed wins, otherwise the most frequent placeable
 * city of the contacts, otherwise Abidjan. Only the Siege tests need stored data.
 */
#include "radar/villes.h"
#include "radar/villes_details.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/villes_ci.h"
#include "tests/radar/base_radar.h"

namespace orva::radar {
namespace {

TEST(Villes, TablesDeLaCarte) {
  std::set<std::string_view> cles;
  for (const auto& v : VILLES_CI) {
    // insert reports false for a key already present, so a duplicate is named here rather than
    // merely shrinking the count below.
    EXPECT_TRUE(cles.insert(v.cle).second) << v.cle;
    EXPECT_EQ(detail::cle_ville(v.cle), v.cle) << "une clé est sa propre forme : " << v.cle;
  }
  EXPECT_EQ(cles.size(), 100u);
  // The outline must be closed: its last point repeats the first.
  EXPECT_EQ(CONTOUR_CI.front().lon, CONTOUR_CI.back().lon);
  EXPECT_EQ(CONTOUR_CI.front().lat, CONTOUR_CI.back().lat);
  EXPECT_EQ(CONTOUR_CI[2].lon, -4.009);  // longitude d'abord
  EXPECT_EQ(CONTOUR_CI[2].lat, 5.18);
}

// Le répertoire commun : chaque ville que la collecte écrit et que la carte connaît est placée
// par la carte sous sa propre clé ; les deux lieux que seule la collecte connaît n'y sont pas.
TEST(Villes, RepertoireCommunAvecLaCollecte) {
  std::size_t collecte = 0;
  for (const auto& v : orva::VILLES_CI) {
    // A rank of zero marks a city that the collection does not write, so it is left out of the
    // count.
    if (v.rang_collecte == 0) continue;
    ++collecte;
    if (v.carte)
      EXPECT_EQ(localiser(v.nom), std::optional<std::string_view>(v.cle)) << v.nom;
    else
      EXPECT_EQ(ville_ci(v.cle), nullptr) << v.nom;
  }
  EXPECT_EQ(collecte, VILLES_COLLECTE);
}

TEST(Villes, FormeDesNomsDeLieux) {
  struct Cas {
    std::string entree, attendu;
  };
  // Both kinds of apostrophe vanish without leaving a gap, while runs of hyphens and spaces become
  // one space. Digits and punctuation go, so "123 !" ends up empty.
  const std::vector<Cas> cas{
      {"N'Douci", "ndouci"},
      {"N’Douci", "ndouci"},
      {"M'Bengue", "mbengue"},
      {"  San--Pédro ", "san pedro"},
      {"PK 18", "pk"},
      {"Port-Bouët", "port bouet"},
      {"", ""},
      {"123 !", ""},
      {"ADJAMÉ Liberté", "adjame liberte"},
  };
  for (const auto& c : cas) EXPECT_EQ(detail::cle_ville(c.entree), c.attendu) << c.entree;
}

TEST(Villes, Localiser) {
  struct Cas {
    std::string entree;
    std::optional<std::string_view> attendu;
  };
  // Length alone does not decide: "cocody" has six letters and "abidjan" seven, yet the commune
  // wins over the city that contains it.
  const std::vector<Cas> cas{
      {"Cocody Angré, Abidjan", "cocody"},
      {"Abidjan", "abidjan"},
      {"Grand-Bassam", "grand bassam"},
      {"N'Douci", "ndouci"},
      {"San-Pédro", "san pedro"},
      {"Manhattan", std::nullopt},  // man seulement en mot entier
      {"PK 18", "pk"},
      {"Abobo PK 18", "abobo"},  // la plus longue
      {"Songon Agban", "songon agban"},
      {"Yopougon, Abidjan", "yopougon"},
      {"BOUAKÉ", "bouake"},
      {"Man", "man"},
      {"Paris", std::nullopt},
      {"", std::nullopt},
      {"  -- ", std::nullopt},
  };
  for (const auto& c : cas) EXPECT_EQ(localiser(c.entree), c.attendu) << c.entree;
}

TEST(Villes, DansAbidjan) {
  const std::set<std::string_view> abidjan{"abidjan", "plateau",    "cocody",       "yopougon",
                                           "marcory", "koumassi",   "treichville",  "abobo",
                                           "adjame",  "port bouet", "attecoube",    "bingerville",
                                           "anyama",  "songon",     "songon agban", "djorobite",
                                           "pk",      "attinguie",  "grand bassam"};
  // Walks the whole table, so a key wrongly included fails just like one wrongly left out.
  for (const auto& v : VILLES_CI)
    EXPECT_EQ(dans_abidjan(v.cle), abidjan.count(v.cle) == 1) << v.cle;
  EXPECT_FALSE(dans_abidjan(std::nullopt));
  EXPECT_FALSE(dans_abidjan("paris"));
}

class Siege : public test::BaseRadar {};

TEST_F(Siege, VilleDeDepart) {
  struct Cas {
    std::string societe_ville;
    std::vector<std::pair<std::string, int>> villes;
    std::string attendu;
  };
  const std::vector<Cas> cas{
      {"", {{"Yopougon", 3}, {"Bouaké", 1}}, "abidjan"},  // commune d'Abidjan -> abidjan
      {"", {{"Bouaké", 3}, {"Yopougon", 1}}, "bouake"},
      {"Cocody", {{"Bouaké", 3}}, "cocody"},  // le réglage gagne, même dans Abidjan
      {"Paris", {{"Daloa", 2}}, "daloa"},     // réglage qui ne se localise pas
      {"", {{"Nulle part", 5}, {"", 9}, {"Daloa", 1}}, "daloa"},
      {"", {}, "abidjan"},
  };
  for (const auto& c : cas) {
    {
      // The inner block releases the connection before the helpers below write their own rows.
      auto con = db();
      con->executer("DELETE FROM contacts");
    }
    reglage("societe_ville", c.societe_ville);
    int n = 0;
    for (const auto& [ville, nb] : c.villes)
      for (int i = 0; i < nb; ++i) contact("+22507000000" + std::to_string(10 + n++), ville);
    EXPECT_EQ(siege(), c.attendu) << c.societe_ville << " / " << c.villes.size();
  }
}

TEST(Villes, VingtCinqVillesAuPlus) {
  std::vector<detail::VilleFrequente> v;
  for (int i = 0; i < 25; ++i) v.push_back({"Nulle part " + std::to_string(i), 100 - i});
  v.push_back({"Daloa", 1});
  // Daloa is 26th here, behind 25 names that cannot be placed, so it is not reached. Removing one
  // name makes it 25th, and it is found.
  EXPECT_EQ(detail::siege_parmi("", v), "abidjan");
  v.erase(v.begin());
  EXPECT_EQ(detail::siege_parmi("", v), "daloa");
}

}  // namespace
}  // namespace orva::radar
