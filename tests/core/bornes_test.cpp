/*
 * Checks the limits put on typed values: text lengths, whole numbers within a range, and
 * identifiers read from text or from JSON. Each test runs a table of inputs through one function
 * and compares the value kept and the refusal. The tables separate three outcomes that callers
 * must not confuse: nothing given, a value accepted, and a value refused. Refusal messages are
 * compared word for word where they quote the input.
 */
#include "core/bornes.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace orva {
namespace {

// Repeats a pattern n times, to build a text exactly at a limit or just past it; n at 0 gives an
// empty text.
std::string fois(std::string_view motif, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.append(motif);
  return s;
}

TEST(Bornes, LongueurEnCaracteresPasEnOctets) {
  // The label is the name quoted in the refusal, and 5 is the greatest length accepted, itself
  // included.
  constexpr LongueurMax borne{"Prénom", 5};
  struct Cas {
    std::string texte;
    bool refuse;
  };
  const Cas cas[] = {
      {"", false},      {"Awa", false},   {"abcde", false},
      {"abcdef", true}, {"ééééé", false},  // 10 octets, 5 caractères
      {"éééééé", true}, {"😀😀😀😀😀", false},  // 20 octets
      {"😀😀😀😀😀😀", true},
  };
  for (const auto& c : cas)
    EXPECT_EQ(texte_trop_long(c.texte, borne).has_value(), c.refuse) << c.texte;
  // The message counts characters as the check does: it says 6, although this text takes 12 bytes
  // in UTF-8.
  EXPECT_EQ(texte_trop_long("éééééé", borne),
            "« Prénom » est trop long : 6 caractères pour 5 au plus.");
}

TEST(Bornes, ChaqueChampDeTableTrouveSaBorne) {
  for (const auto& c : CHAMPS_CONTACT) {
    const LongueurMax* b = borne_de(CHAMPS_CONTACT, c.cle);
    // A fatal check, because b is dereferenced on the next lines.
    ASSERT_NE(b, nullptr) << c.cle;
    // Both sides of the limit: max characters pass and max + 1 are refused, so a bound shifted by
    // one fails for the field concerned.
    EXPECT_FALSE(texte_trop_long(fois("a", b->max), *b)) << c.cle;
    EXPECT_TRUE(texte_trop_long(fois("a", b->max + 1), *b)) << c.cle;
  }
  EXPECT_EQ(borne_de(REGLAGES, "inconnu"), nullptr);
  ASSERT_NE(borne_de(REGLAGES, "api_expediteur"), nullptr);
  EXPECT_EQ(borne_de(REGLAGES, "api_expediteur")->max, 11u);
}

TEST(Bornes, NombresDansLaPlage) {
  constexpr Plage plage{"Pause minimale (secondes)", 0, 3600};
  struct Cas {
    std::string_view texte;
    std::optional<std::int64_t> attendu;  // rien : refusé
  };
  // The default passed below is 7, which no row writes as input: a 7 in the result can only come
  // from a blank text. Values beyond 64 bits must be refused like those merely out of range, not
  // wrapped round to a small number.
  const Cas cas[] = {
      {"", 7},  // vide : la valeur par défaut
      {"   ", 7},
      {"0", 0},
      {"3600", 3600},
      {" 12 ", 12},
      {"+12", 12},
      {"1 200", 1200},
      {"1\u00a0200", 1200},
      {"3601", std::nullopt},
      {"-1", std::nullopt},
      {"9223372036854775807", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775808", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"1e9", std::nullopt},
      {"12abc", std::nullopt},
      {"4.5", std::nullopt},
      {"4,5", std::nullopt},
      {"0x10", std::nullopt},
      {"+", std::nullopt},
      {"1 ", 1},
      {"1  2", 12},  // la lecture commune des entiers permet plusieurs espaces de groupement
      {" 4 000", std::nullopt},  // 4000 : hors de la plage
  };
  for (const auto& c : cas) {
    const NombreBorne n = nombre_borne(c.texte, plage, 7);
    EXPECT_EQ(n.valeur, c.attendu) << "[" << c.texte << "]";
    // Exactly one of the two is present: a value without an error, or an error without a value.
    EXPECT_EQ(n.erreur.empty(), n.valeur.has_value()) << "[" << c.texte << "]";
  }
  EXPECT_EQ(nombre_borne("9223372036854775807", plage, 4).erreur,
            "« Pause minimale (secondes) » doit être un nombre entier de 0 à 3600 (saisi : « "
            "9223372036854775807 »).");
  // Une saisie démesurée n'est citée qu'en partie.
  const std::string long_ = nombre_borne(fois("9", 5000), plage, 4).erreur;
  EXPECT_LT(long_.size(), 300u);
}

TEST(Bornes, Identifiants) {
  struct Cas {
    std::string_view texte;
    std::optional<std::int64_t> id;
    bool refuse;
  };
  // Stricter than the numbers above: zero and grouping spaces are refused, so "1 000" is no
  // identifier. A blank text gives no identifier but is not a refusal, so the caller can tell an
  // omitted field from a bad one.
  const Cas cas[] = {
      {"", std::nullopt, false},
      {"  ", std::nullopt, false},
      {"12", 12, false},
      {" 12 ", 12, false},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max(), false},
      {"9223372036854775808", std::nullopt, true},
      {"99999999999999999999", std::nullopt, true},
      {"1e9", std::nullopt, true},
      {"12abc", std::nullopt, true},
      {"-1", std::nullopt, true},
      {"+3", 3, false},
      {"0", std::nullopt, true},
      {"1 000", std::nullopt, true},
      {"12.0", std::nullopt, true},
  };
  for (const auto& c : cas) {
    const IdentifiantLu lu = lire_identifiant(c.texte);
    EXPECT_EQ(lu.id, c.id) << "[" << c.texte << "]";
    EXPECT_EQ(lu.refuse, c.refuse) << "[" << c.texte << "]";
  }
  EXPECT_EQ(message_identifiant_refuse("liste", "1e9"),
            "Identifiant de liste illisible : « 1e9 ».");
}

TEST(Bornes, IdentifiantsJson) {
  struct Cas {
    std::string json;  // valeur du membre ; vide : membre absent
    std::optional<std::int64_t> id;
    bool refuse;
  };
  // In JSON, zero and "0" mean no identifier, unlike in the text reader. A number is judged by its
  // value, so 1e9 passes, while a string is judged by its writing, so "1e9" does not.
  // 18446744073709551615 exceeds a signed 64-bit integer and must be refused rather than turned
  // negative.
  const Cas cas[] = {
      {"", std::nullopt, false},
      {"null", std::nullopt, false},
      {"0", std::nullopt, false},
      {"\"\"", std::nullopt, false},
      {"\"0\"", std::nullopt, false},
      {"12", 12, false},
      {"12.0", 12, false},
      {"\"12\"", 12, false},
      {"\"12.0\"", 12, false},
      {"\"12.5\"", std::nullopt, true},
      {"\"12.\"", 12, false},
      {"\".0\"", std::nullopt, true},
      {"1e9", 1000000000, false},  // un nombre JSON entier, écrit autrement
      {"\"1e9\"", std::nullopt, true},
      {"\"12abc\"", std::nullopt, true},
      {"12.5", std::nullopt, true},
      {"-1", std::nullopt, true},
      {"\"-1\"", std::nullopt, true},
      {"1e300", std::nullopt, true},
      {"18446744073709551615", std::nullopt, true},
      {"true", std::nullopt, true},
      {"[1]", std::nullopt, true},
      {"{}", std::nullopt, true},
  };
  for (const auto& c : cas) {
    // Parsing an empty text would throw, so a null value stands in; it is not read, since an
    // absent member is passed below as a null pointer.
    const nlohmann::json j = c.json.empty() ? nlohmann::json() : nlohmann::json::parse(c.json);
    const IdentifiantLu lu = lire_identifiant_json(c.json.empty() ? nullptr : &j);
    EXPECT_EQ(lu.id, c.id) << c.json;
    EXPECT_EQ(lu.refuse, c.refuse) << c.json;
  }
}

}  // namespace
}  // namespace orva
