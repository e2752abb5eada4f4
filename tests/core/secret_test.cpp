/*
 * Checks the hex, base64url, HMAC-SHA-256, random and comparison helpers through their results
 * alone. Both encodings are tested as round trips against fixed texts, then with malformed input
 * the decoders must refuse. HMAC is held to known digests, while random output is judged by
 * length, alphabet and absence of repeats, since its value cannot be predicted.
 */
#include "core/socle/secret.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace orva {
namespace {

// The case with bytes 00 01 fe ff passes its length, 4, because a string_view built from the bare
// literal would stop at the first zero byte and be empty.
TEST(Secret, HexAllerRetour) {
  struct Cas {
    std::string_view octets;
    std::string_view hex;
  } cas[] = {
      {"", ""},
      {std::string_view("\x00\x01\xfe\xff", 4), "0001feff"},
      {"ORVA", "4f525641"},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(en_hex(c.octets), c.hex) << c.hex;
    std::string lu;
    EXPECT_TRUE(depuis_hex(c.hex, lu)) << c.hex;
    EXPECT_EQ(lu, c.octets) << c.hex;
  }
  std::string lu;
  EXPECT_TRUE(depuis_hex("4F5256", lu));
  EXPECT_EQ(lu, "ORV") << "majuscules acceptées";
  for (std::string_view mauvais : {"abc", "0g", "zz", "4f 5"})
    EXPECT_FALSE(depuis_hex(mauvais, lu)) << mauvais;
}

TEST(Secret, Base64UrlAllerRetour) {
  struct Cas {
    std::string_view octets;
    std::string_view texte;
  } cas[] = {
      {"", ""},
      {"f", "Zg"},
      {"fo", "Zm8"},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg"},
      {"fooba", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy"},
      {std::string_view("\xfb\xff\xbf", 3), "-_-_"},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(base64url(c.octets), c.texte) << c.texte;
    std::string lu;
    EXPECT_TRUE(base64url_decoder(c.texte, lu)) << c.texte;
    EXPECT_EQ(lu, c.octets) << c.texte;
  }
  std::string lu;
  // Padding, the + and / of standard base64 and a non-ASCII letter are all refused; the url
  // alphabet has - and _ instead, as the bytes fb ff bf show by giving -_-_.
  for (std::string_view mauvais : {"Zg==", "a+b", "a/b", "é"})
    EXPECT_FALSE(base64url_decoder(mauvais, lu)) << mauvais;
}

TEST(Secret, HmacSha256VecteursRfc4231) {
  // Cas 1 et 2 de la RFC 4231.
  EXPECT_EQ(hmac_sha256_hex(std::string(20, '\x0b'), "Hi There"),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(hmac_sha256_hex("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(hmac_sha256("Jefe", "what do ya want for nothing?").size(), 32u);
  EXPECT_EQ(hmac_sha256_hex("", "").size(), 64u) << "une clé vide reste une clé";
}

TEST(Secret, TiragesEtComparaison) {
  std::set<std::string> vus;
  for (int i = 0; i < 50; ++i) {
    const std::string h = hex_aleatoire(16);
    EXPECT_EQ(h.size(), 32u);
    EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos) << h;
    vus.insert(h);
  }
  EXPECT_EQ(vus.size(), 50u);
  EXPECT_EQ(octets_aleatoires(0), "");
  EXPECT_EQ(octets_aleatoires(33).size(), 33u);
  // 24 bytes are 192 bits, which at 6 bits a character fill exactly 32 characters.
  const std::string jeton = jeton_aleatoire(24);
  EXPECT_EQ(jeton.size(), 32u);
  EXPECT_EQ(
      jeton.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
      std::string::npos);

  // Toutes les lettres d'un petit alphabet finissent par sortir, et rien d'autre.
  std::set<char> lettres;
  // This makes 240 draws over three letters; with an even draw, a given letter stays out with
  // probability (2/3)^240, so chance cannot realistically fail the test.
  for (int i = 0; i < 40; ++i)
    for (char c : code_aleatoire("ACE", 6)) lettres.insert(c);
  EXPECT_EQ(lettres, (std::set<char>{'A', 'C', 'E'}));
  EXPECT_EQ(code_aleatoire("ACDEFGHJKLMNPQRTUVWXY3479", 6).size(), 6u);
  EXPECT_THROW(code_aleatoire("", 3), std::invalid_argument);

  EXPECT_TRUE(egal_temps_constant("", ""));
  EXPECT_TRUE(egal_temps_constant("jeton-123", "jeton-123"));
  EXPECT_FALSE(egal_temps_constant("jeton-123", "jeton-124"));
  EXPECT_FALSE(egal_temps_constant("jeton", "jeton-123"));
}

}  // namespace
}  // namespace orva
