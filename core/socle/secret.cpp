/*
 * Draws random values, converts bytes to and from text, and computes and compares HMAC-SHA256
 * codes. Every random value starts in octets_aleatoires, which throws when OpenSSL cannot supply
 * bytes; the other generators only change the form, as hex, base64url or characters of a chosen
 * alphabet. Binary data travels in std::string, so zero bytes are ordinary content and the size is
 * what counts. The decoders report bad input by returning false, and their output is to be used
 * only after true.
 */
#include "core/socle/secret.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "core/socle/utf8.h"

namespace orva {

namespace {

constexpr char CHIFFRES_HEX[] = "0123456789abcdef";
// The position of each character is its 6-bit value, so this order must stay in step with
// valeur_b64url.
constexpr char ALPHABET_B64URL[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int valeur_b64url(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

}  // namespace

std::string octets_aleatoires(std::size_t n) {
  std::string o(n, '\0');
  if (n && RAND_bytes(reinterpret_cast<unsigned char*>(o.data()), static_cast<int>(n)) != 1)
    throw std::runtime_error("Source aléatoire indisponible");
  return o;
}

std::string hex_aleatoire(std::size_t n_octets) { return en_hex(octets_aleatoires(n_octets)); }

// No padding is added, so the length follows from the byte count: 32 bytes give 43 characters.
std::string jeton_aleatoire(std::size_t n_octets) { return base64url(octets_aleatoires(n_octets)); }

std::string code_aleatoire(std::string_view alphabet, std::size_t n) {
  // An empty alphabet would divide by zero below. Beyond 256 characters one byte could not reach
  // them all, and limite would be 0, rejecting every byte and looping forever.
  if (alphabet.empty() || alphabet.size() > 256)
    throw std::invalid_argument("Alphabet de tirage invalide");
  // Rejet au-delà du plus grand multiple de la taille de l'alphabet : tirage uniforme.
  const unsigned limite = 256 / alphabet.size() * alphabet.size();
  std::string code;
  code.reserve(n);
  while (code.size() < n) {
    // The four extra bytes make up for some rejections, so one draw is often enough; otherwise the
    // outer loop draws again.
    for (unsigned char o : octets_aleatoires(n - code.size() + 4)) {
      // With 10 characters limite is 250: byte 249 gives index 9, and 250 to 255 are dropped,
      // since they would favour the first six characters.
      if (o >= limite) continue;
      code += alphabet[o % alphabet.size()];
      if (code.size() == n) break;
    }
  }
  return code;
}

std::string en_hex(std::string_view octets) {
  std::string r;
  r.reserve(octets.size() * 2);
  for (unsigned char c : octets) {
    r += CHIFFRES_HEX[c >> 4];
    r += CHIFFRES_HEX[c & 15];
  }
  return r;
}

// An odd length is refused before octets is touched, whereas a bad digit leaves the bytes decoded
// so far.
bool depuis_hex(std::string_view hex, std::string& octets) {
  if (hex.size() % 2 != 0) return false;
  octets.clear();
  octets.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int h = valeur_hex(hex[i]), l = valeur_hex(hex[i + 1]);
    if (h < 0 || l < 0) return false;
    octets += static_cast<char>((h << 4) | l);
  }
  return true;
}

std::string base64url(std::string_view octets) {
  std::string r;
  r.reserve((octets.size() + 2) / 3 * 4);
  auto o = [&](std::size_t k) {
    return static_cast<unsigned>(static_cast<unsigned char>(octets[k]));
  };
  std::size_t i = 0;
  for (; i + 2 < octets.size(); i += 3) {
    unsigned v = (o(i) << 16) | (o(i + 1) << 8) | o(i + 2);
    r += ALPHABET_B64URL[v >> 18];
    r += ALPHABET_B64URL[(v >> 12) & 63];
    r += ALPHABET_B64URL[(v >> 6) & 63];
    r += ALPHABET_B64URL[v & 63];
  }
  const std::size_t reste = octets.size() - i;
  // One leftover byte gives two characters and two give three, with no "=" added. The byte "M"
  // (0x4D) gives the values 19 and 16, so "TQ".
  if (reste > 0) {
    unsigned v = o(i) << 16;
    if (reste == 2) v |= o(i + 1) << 8;
    r += ALPHABET_B64URL[v >> 18];
    r += ALPHABET_B64URL[(v >> 12) & 63];
    if (reste == 2) r += ALPHABET_B64URL[(v >> 6) & 63];
  }
  return r;
}

bool base64url_decoder(std::string_view texte, std::string& octets) {
  octets.clear();
  octets.reserve(texte.size() * 3 / 4);
  unsigned v = 0;
  int bits = 0;
  // v gathers 6 bits per character and gives up a byte once 8 are waiting. For "TQ", 19 then 16
  // make 1232 with 12 bits; shifted right by 4 that is 77, "M", and the last 4 bits are dropped.
  // Older bits run off the top of v harmlessly, as only the low 12 are ever read. A "=" is refused
  // like any other foreign character.
  for (char c : texte) {
    int x = valeur_b64url(c);
    if (x < 0) return false;
    v = (v << 6) | static_cast<unsigned>(x);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      octets += static_cast<char>((v >> bits) & 0xFF);
    }
  }
  return true;
}

std::string hmac_sha256(std::string_view cle, std::string_view donnees) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // Une clé vide reste une clé : OpenSSL refuse un pointeur nul, pas une longueur nulle.
  static const char vide = 0;
  if (!HMAC(EVP_sha256(), cle.empty() ? &vide : cle.data(), static_cast<int>(cle.size()),
            reinterpret_cast<const unsigned char*>(donnees.data()), donnees.size(), mac, &n))
    throw std::runtime_error("HMAC-SHA256 indisponible");
  // Returns the 32 raw bytes; the explicit length keeps any zero byte among them.
  return std::string(reinterpret_cast<const char*>(mac), n);
}

std::string hmac_sha256_hex(std::string_view cle, std::string_view donnees) {
  return en_hex(hmac_sha256(cle, donnees));
}

// Only the contents are compared in constant time; a difference in length returns at once. An
// ordinary comparison could stop at the first differing byte, so its duration would depend on how
// much matches.
bool egal_temps_constant(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace orva
