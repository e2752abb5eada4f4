/*
 * Checks the regular expression wrapper from two sides: what a pattern finds, captures and
 * replaces in UTF-8 text, and whether one compiled pattern can serve several threads at once. The
 * first test builds a pattern for each behaviour and compares exact results. The second shares a
 * single const object among eight threads and counts their matches.
 */
#include "core/socle/motif.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace orva {
namespace {

TEST(Motif, RechercheCapturesRemplacement) {
  // A 0 and a digit, then four pairs of digits, each after at most one space: ten digits in all,
  // grouped or not. "12 500" has neither the leading 0 nor enough digits.
  const Motif tel(R"(\b0\d(?: ?\d\d){4}\b)");
  struct Cas {
    std::string_view texte;
    bool trouve;
  } cas[] = {
      {"Appelez le 07 07 07 07 07 ce soir", true},
      {"Appelez le 0707070707", true},
      {"Prix : 12 500 F", false},
      {"octet fautif \xFF puis 0505050505", true},  // UTF-8 invalide : le reste est examiné
  };
  for (const auto& c : cas) EXPECT_EQ(tel.trouve(c.texte), c.trouve) << c.texte;

  const Motif nom(R"((\w+)\s+(\w+))");
  // The search is not tied to the start of the text, so the leading spaces are skipped. Element 0
  // is the whole match and the groups follow.
  auto groupes = nom.captures("  Élodie Kouassi !");
  ASSERT_TRUE(groupes);
  EXPECT_EQ(*groupes, (std::vector<std::string>{"Élodie Kouassi", "Élodie", "Kouassi"}))
      << "\\w couvre les lettres accentuées";
  EXPECT_FALSE(nom.captures("!!"));

  // The untaken group keeps its place as an empty string, so "c" stays at index 2 whether or not
  // "b" is present.
  const Motif optionnel(R"(a(b)?(c))");
  EXPECT_EQ(*optionnel.captures("ac"), (std::vector<std::string>{"ac", "", "c"}))
      << "groupe non pris : vide";

  EXPECT_TRUE(Motif("promo", /*sans_casse=*/true).trouve("PROMO d'été"));
  EXPECT_TRUE(Motif("été", true).trouve("ÉTÉ")) << "la casse ignorée vaut aussi hors ASCII";
  EXPECT_FALSE(Motif("promo").trouve("PROMO"));

  // Each run of blanks becomes one replacement: the no-break space and the tab together give a
  // single space.
  const Motif blancs(R"(\s+)");
  EXPECT_EQ(blancs.remplacer("a  b\u00a0\tc", " "), "a b c") << "espace insécable compris";
  EXPECT_EQ(Motif("x").remplacer(std::string(10000, 'x'), "$1"), [] {
    std::string s;
    for (int i = 0; i < 10000; ++i) s += "$1";
    return s;
  }()) << "remplacement pris littéralement, sortie plus longue que l'entrée";
  // A malformed pattern is refused in the constructor, before any search can be attempted.
  EXPECT_THROW(Motif("(non fermé"), std::invalid_argument);
}

TEST(Motif, PartageEntreFils) {
  const Motif m(R"(\d{3})");
  std::vector<std::thread> fils;
  // Sized before the threads start and never resized while they run. Each thread writes only to
  // its own slot, so no lock is needed.
  std::vector<int> trouves(8, 0);
  for (int f = 0; f < 8; ++f)
    fils.emplace_back([&, f] {
      // 100 + i % 900 stays between 100 and 999, always three digits, so each of the 2000 searches
      // must match. A lower total would reveal interference between threads.
      for (int i = 0; i < 2000; ++i)
        trouves[f] += m.trouve("code " + std::to_string(100 + i % 900)) ? 1 : 0;
    });
  // The threads use m and trouves by reference, so they must all be joined before the results are
  // read or those objects go away.
  for (auto& t : fils) t.join();
  for (int n : trouves) EXPECT_EQ(n, 2000);
}

}  // namespace
}  // namespace orva
