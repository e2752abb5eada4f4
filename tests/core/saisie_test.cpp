/*
 * Feeds tables of raw text to the input readers. lire_entier must return either a value or the
 * reason for refusal, depending on the rules given, and entier_saisi must agree with it on the
 * value. objet_json_recu must accept JSON objects up to a nesting limit and refuse other JSON
 * values, broken text and deeper nesting.
 */
#include "core/saisie.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string_view>

namespace orva {
namespace {

using Refus = EntierLu::Refus;
// The two ends of the 64-bit range. The table takes each one as valid, then goes one step beyond
// it.
constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();

TEST(Saisie, EntiersSelonLesRegles) {
  // valeur is empty exactly when refus is something other than aucun, so each row fixes both
  // halves of the result.
  struct Cas {
    std::string_view entree;
    ReglesEntier regles;
    std::optional<std::int64_t> valeur;
    Refus refus;
  };
  // Both options are off by default: strict refuses "1 000" as well as "12.5". groupes allows only
  // the spaces, and souple also allows a decimal part.
  constexpr ReglesEntier strict{};
  constexpr ReglesEntier groupes{.separateurs = true};
  constexpr ReglesEntier souple{.separateurs = true, .decimales = true};
  // Blanks around the number are dropped under every rule set, no-break spaces included, but a
  // blank after the sign is refused. Decimals are cut towards zero, not rounded: "1500,7" gives
  // 1500 and "-2.9" gives -2. A digit must come before the decimal mark, so ".5" is refused while
  // "5." gives 5. Well-formed numbers outside the range are told apart from unreadable text by
  // trop_grand and trop_petit.
  const Cas cas[] = {
      {"120", strict, 120, Refus::aucun},
      {" \t7\u00a0", strict, 7, Refus::aucun},
      {"+5", strict, 5, Refus::aucun},
      {"-3", strict, -3, Refus::aucun},
      {"0", strict, 0, Refus::aucun},
      {"", strict, std::nullopt, Refus::vide},
      {" \u00a0 ", strict, std::nullopt, Refus::vide},
      {"-", strict, std::nullopt, Refus::illisible},
      {"+-5", strict, std::nullopt, Refus::illisible},
      {"- 1", groupes, std::nullopt, Refus::illisible},
      {"abc", strict, std::nullopt, Refus::illisible},
      {"12abc", souple, std::nullopt, Refus::illisible},
      {"1e3", souple, std::nullopt, Refus::illisible},
      {"0x10", strict, std::nullopt, Refus::illisible},
      {"１２", strict, std::nullopt, Refus::illisible},  // chiffres pleine chasse
      {"1 000", strict, std::nullopt, Refus::illisible},
      {"1 000", groupes, 1000, Refus::aucun},
      {"1\u00a0000\u202f000", groupes, 1000000, Refus::aucun},
      {"1\u2009000", groupes, 1000, Refus::aucun},
      {"1  000", groupes, 1000, Refus::aucun},
      {"1 000 ,5", souple, std::nullopt, Refus::illisible},
      {"12.5", strict, std::nullopt, Refus::illisible},
      {"12.5", groupes, std::nullopt, Refus::illisible},
      {"1500,7", souple, 1500, Refus::aucun},
      {"-2.9", souple, -2, Refus::aucun},
      {".5", souple, std::nullopt, Refus::illisible},
      {"5.", souple, 5, Refus::aucun},
      {"9223372036854775807", strict, MAX, Refus::aucun},
      {"9223372036854775808", strict, std::nullopt, Refus::trop_grand},
      {"-9223372036854775808", strict, MIN, Refus::aucun},
      {"-9223372036854775809", strict, std::nullopt, Refus::trop_petit},
      {"99999999999999999999", strict, std::nullopt, Refus::trop_grand},
  };
  for (const auto& c : cas) {
    const EntierLu lu = lire_entier(c.entree, c.regles);
    EXPECT_EQ(lu.valeur, c.valeur) << "[" << c.entree << "]";
    EXPECT_EQ(lu.refus, c.refus) << "[" << c.entree << "]";
    // The short form loses the reason but must not differ on the value.
    EXPECT_EQ(entier_saisi(c.entree, c.regles), c.valeur) << "[" << c.entree << "]";
  }
}

// Un corps imbriqué très profond est refusé comme illisible, sans être construit : l'écrire
// ensuite (journal, texte d'un champ) épuisait la pile d'un fil du serveur.
TEST(Saisie, ObjetJsonRecu) {
  // Puts n nested arrays inside one object: imbrique(2) gives {"a":[[]]}.
  auto imbrique = [](std::size_t n) {
    return "{\"a\":" + std::string(n, '[') + std::string(n, ']') + "}";
  };
  struct Cas {
    std::string texte;
    bool accepte;
  };
  // The limit counts the levels inside the outer object: PROFONDEUR_JSON_MAX arrays pass and one
  // more is refused. Valid JSON that is not an object, such as an array or a string, is refused
  // too.
  const Cas cas[] = {
      {R"({"numero": "0707070707", "texte": "Bonjour"})", true},
      {"{}", true},
      {"[1, 2]", false},
      {"\"texte\"", false},
      {"{\"a\": ", false},
      {"", false},
      {imbrique(PROFONDEUR_JSON_MAX), true},
      {imbrique(PROFONDEUR_JSON_MAX + 1), false},
      {imbrique(500'000), false},
  };
  for (const auto& c : cas) {
    const auto j = objet_json_recu(c.texte);
    // The deepest case is about a million characters long, so the failure message shows only the
    // first 80.
    EXPECT_EQ(j.has_value(), c.accepte) << c.texte.substr(0, 80);
    if (j) {
      EXPECT_TRUE(j->is_object());
    }
  }
}

}  // namespace
}  // namespace orva
