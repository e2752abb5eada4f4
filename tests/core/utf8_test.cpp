#include "core/socle/utf8.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <string>
#include <string_view>

#include "core/texte.h"

namespace orva {
namespace {

// Les cas où les anciens décodeurs de l'arbre (le nôtre, et ceux qui passaient par
// utf8proc_iterate) auraient pu diverger : formes trop longues, surrogats, au-delà de U+10FFFF,
// séquences tronquées, octets de suite égarés.
TEST(Utf8, DecodageOctetParOctet) {
  struct Cas {
    std::string_view entree;
    char32_t point;
    std::size_t octets;
  };
  const Cas cas[] = {
      {"A", U'A', 1},
      {"\xC3\xA9", U'é', 2},
      {"\xE2\x82\xAC", U'€', 3},
      {"\xF0\x9F\x93\x9E", U'📞', 4},
      {"\xEF\xBF\xBD", REMPLACEMENT, 3},      // U+FFFD écrit tel quel
      {"\xEF\xBF\xBE", 0xFFFE, 3},            // non-caractère : gardé
      {"\xC0\x80", REMPLACEMENT, 1},          // forme trop longue sur deux octets
      {"\xC1\xBF", REMPLACEMENT, 1},          // idem
      {"\xE0\x80\xAF", REMPLACEMENT, 1},      // forme trop longue sur trois octets
      {"\xF0\x8F\xBF\xBF", REMPLACEMENT, 1},  // forme trop longue sur quatre octets
      {"\xED\xA0\x80", REMPLACEMENT, 1},      // surrogat
      {"\xED\x9F\xBF", 0xD7FF, 3},            // juste avant les surrogats
      {"\xF4\x90\x80\x80", REMPLACEMENT, 1},  // au-delà de U+10FFFF
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\xF5\x80\x80\x80", REMPLACEMENT, 1},
      {"\xC3", REMPLACEMENT, 1},      // tronqué en fin de texte
      {"\xE2\x82", REMPLACEMENT, 1},  // idem
      {"\xE2\x82"
       "A",
       REMPLACEMENT, 1},          // suite interrompue
      {"\x80", REMPLACEMENT, 1},  // octet de suite égaré
      {"\xFF", REMPLACEMENT, 1},
  };
  for (const auto& c : cas) {
    char32_t cp = 0;
    EXPECT_EQ(decoder_utf8(c.entree, 0, cp), c.octets) << c.entree;
    EXPECT_EQ(cp, c.point) << c.entree;
  }
}

// utf8proc_iterate, que lisaient la collecte et les slogans, et notre décodeur s'accordent sur
// chaque séquence de deux, trois et quatre octets possible en tête de texte (octets de suite
// parcourus sur leurs bornes et un milieu).
TEST(Utf8, DecodageCommeUtf8proc) {
  const unsigned char suites[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  for (unsigned b0 = 0x80; b0 <= 0xFF; ++b0)
    for (unsigned char b1 : suites)
      for (unsigned char b2 : suites)
        for (unsigned char b3 : suites) {
          const unsigned char o[4] = {static_cast<unsigned char>(b0), b1, b2, b3};
          for (std::size_t n = 1; n <= 4; ++n) {
            char32_t cp = 0;
            const std::size_t lu = decoder_utf8(o, o + n, cp);
            utf8proc_int32_t attendu = 0;
            const auto r = utf8proc_iterate(o, static_cast<utf8proc_ssize_t>(n), &attendu);
            if (r <= 0) {
              EXPECT_EQ(lu, 1u) << b0 << " " << int(b1) << " " << int(b2) << " " << n;
              EXPECT_EQ(cp, REMPLACEMENT);
            } else {
              EXPECT_EQ(lu, static_cast<std::size_t>(r)) << b0 << " " << int(b1) << " " << n;
              EXPECT_EQ(cp, static_cast<char32_t>(attendu));
            }
          }
        }
}

// Deux comptes, deux usages : les octets de tête pour un texte propre (bornes, colonnes), les
// points décodés pour un texte qui ne l'est pas forcément (slogans). Ils ne diffèrent que sur
// l'UTF-8 invalide.
TEST(Utf8, CaracteresEtPointsDeCode) {
  struct Cas {
    std::string_view entree;
    std::size_t caracteres;
    std::size_t points;
  };
  const Cas cas[] = {
      {"", 0, 0},
      {"Été ✅", 5, 5},
      {"\x80", 0, 1},
      {"a\x80"
       "b",
       2, 3},
      {"\xE2\x82", 1, 2},
      {"\xC0\x80", 1, 2},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(nombre_caracteres(c.entree), c.caracteres) << c.entree;
    EXPECT_EQ(points_de_code(c.entree), c.points) << c.entree;
  }
}

// Les blancs des saisies (est_blanc) comptent les séparateurs 0x1C à 0x1F ; ceux des formats
// (blanc_ascii) non.
TEST(Utf8, Blancs) {
  struct Cas {
    char c;
    bool unicode;
    bool ascii;
  };
  const Cas cas[] = {{' ', true, true},     {'\t', true, true},    {'\n', true, true},
                     {'\v', true, true},    {'\f', true, true},    {'\r', true, true},
                     {'\x1C', true, false}, {'\x1F', true, false}, {'a', false, false},
                     {'\0', false, false}};
  for (const auto& c : cas) {
    EXPECT_EQ(est_blanc(static_cast<unsigned char>(c.c)), c.unicode) << int(c.c);
    EXPECT_EQ(blanc_ascii(c.c), c.ascii) << int(c.c);
  }
  EXPECT_TRUE(est_blanc(0xA0));
  EXPECT_EQ(sans_blancs_ascii("\x1C"
                              "a\xC2\xA0 "),
            "\x1C"
            "a\xC2\xA0");
  EXPECT_EQ(sans_blancs_autour("\x1C"
                               "a\xC2\xA0 "),
            "a");
}

TEST(Utf8, ChiffresHexadecimaux) {
  struct Cas {
    char c;
    int valeur;
  };
  const Cas cas[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10},
                     {'F', 15}, {'g', -1}, {'G', -1}, {' ', -1}, {'\xC3', -1}};
  for (const auto& c : cas) EXPECT_EQ(valeur_hex(c.c), c.valeur) << c.c;
}

// Le jeu court des slogans laisse ce que le jeu complet des messages remplace.
TEST(Utf8, JeuxDeRemplacementsSansAccents) {
  struct Cas {
    std::string_view entree;
    std::string_view complets;
    std::string_view courts;
  };
  const Cas cas[] = {
      {"Œuvre", "OEuvre", "Œuvre"},
      {"Æ æ", "AE ae", "Æ æ"},
      {"“oui” — non", "\"oui\" - non", "“oui” — non"},
      {"cœur’s – fin…", "coeur's - fin...", "coeur's - fin..."},
      {"Été", "Ete", "Ete"},
      {"\xC3", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(sans_accents(c.entree), c.complets) << c.entree;
    EXPECT_EQ(sans_accents(c.entree, Remplacements::courts), c.courts) << c.entree;
  }
  EXPECT_EQ(forme_comparaison("Œuvre"), "oeuvre");
  EXPECT_EQ(forme_comparaison("Œuvre", Remplacements::courts), "œuvre");
}

}  // namespace
}  // namespace orva
