/*
 * Runs tables of input and expected text through decoder_octets and decoder_references, printing
 * the input on failure, then checks the order and uniqueness of the entity table behind the
 * references.
 */
#include "collecte/decodage.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orva::collecte {
namespace {

TEST(Decodage, OctetsVersTexte) {
  // Literals are split after \x93 and \x81 because a hex escape would also swallow the B or the c
  // that follows.
  struct Cas {
    std::string_view octets, texte;
  } cas[] = {
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"\xef\xbb\xbf"
       "Tél",
       "Tél"},
      // Guillemets courbes de Windows-1252.
      {"\x93"
       "Bonjour\x94 \x80",
       "\xe2\x80\x9c"
       "Bonjour\xe2\x80\x9d \xe2\x82\xac"},
      // 0x81 n'existe pas en Windows-1252 : ISO-8859-1.
      {"\x81"
       "caf\xe9",
       "\xc2\x81"
       "caf\xc3\xa9"},
      {"", ""},
  };
  for (const auto& c : cas) EXPECT_EQ(decoder_octets(c.octets), c.texte) << c.octets;
}

// Some names work without a semicolon: &notit; gives ¬it; while &notin; matches in full. Codes 0,
// 0x110000, 0xD800 and an overflowing one each give U+FFFD.
TEST(Decodage, ReferencesDeCaracteres) {
  struct Cas {
    std::string_view entree, sortie;
  } cas[] = {
      {"Caf&eacute; &amp; th&#233; &#xE9;&#XE9", "Café & thé éé"},
      {"&amp &ampx &notit; &notin;", "& &x ¬it; ∉"},
      {"&inconnu; &; & &# &#x; &#xZ", "&inconnu; &; & &# &#x; &#xZ"},
      {"&#0; &#x110000; &#xD800; &#99999999999999999999;", "\ufffd \ufffd \ufffd \ufffd"},
      {"&#128;&#x92;&#x81;", "€’\xc2\x81"},
      {"&NotNestedGreaterGreater;&nbsp;&Tab;", "\u2aa2\u0338\u00a0\t"},
      {"&LT&gt&QUOT;", "<>\""},
      {"sans référence", "sans référence"},
  };
  for (const auto& c : cas) EXPECT_EQ(decoder_references(c.entree), c.sortie) << c.entree;
}

TEST(Decodage, TableDesReferencesTrieeEtComplete) {
  const auto& t = detail::ENTITES_HTML;
  EXPECT_TRUE(std::is_sorted(t.begin(), t.end(),
                             [](const auto& a, const auto& b) { return a.nom < b.nom; }));
  // is_sorted accepts equal neighbours, so duplicates need this second check.
  EXPECT_EQ(std::adjacent_find(t.begin(), t.end(),
                               [](const auto& a, const auto& b) { return a.nom == b.nom; }),
            t.end());
}

}  // namespace
}  // namespace orva::collecte
