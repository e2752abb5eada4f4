/*
 * Decodes, encodes, validates and trims UTF-8 held in byte strings, and changes ASCII case.
 * Validation, cleaning and Unicode trimming all go through one decoder, so they agree on which
 * bytes are faulty; it reports a fault as REMPLACEMENT with length 1, whereas a genuine U+FFFD has
 * length 3. Character counting, cutting and moving look only at continuation bytes and assume the
 * text is already valid. The trimming functions return views into the caller's text, which must
 * outlive them.
 */
#include "core/socle/utf8.h"

#include <cstdint>
#include <cstring>

namespace orva {

// The first byte is read before any bounds check, so p must be strictly before fin.
std::size_t decoder_utf8(const unsigned char* p, const unsigned char* fin, char32_t& cp) {
  unsigned char b0 = p[0];
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::ptrdiff_t dispo = fin - p;
  // 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which already fit
  // in one byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (dispo >= 2 && (p[1] & 0xC0) == 0x80) {
      cp = (char32_t(b0 & 0x1F) << 6) | (p[1] & 0x3F);
      return 2;
    }
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (dispo >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
      char32_t c = (char32_t(b0 & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
      // Rejects overlong forms and surrogates: E0 80 80 gives 0, and ED A0 80 gives 0xD800.
      if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
        cp = c;
        return 3;
      }
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (dispo >= 4 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80 && (p[3] & 0xC0) == 0x80) {
      char32_t c = (char32_t(b0 & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
                   (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
      if (c >= 0x10000 && c <= 0x10FFFF) {
        cp = c;
        return 4;
      }
    }
  }
  // Consuming a single byte lets decoding resume on the next one: E2 82 41 gives two U+FFFD, then
  // 'A' intact.
  cp = REMPLACEMENT;
  return 1;
}

std::size_t suite_ascii(const unsigned char* p, const unsigned char* fin) {
  const unsigned char* d = p;
  while (fin - d >= 8) {
    std::uint64_t bloc;
    // memcpy allows a read from any alignment.
    std::memcpy(&bloc, d, 8);
    // One high bit set means a non-ASCII byte somewhere in the block; the byte loop below then
    // finds its exact position.
    if (bloc & 0x8080808080808080ULL) break;
    d += 8;
  }
  while (d < fin && *d < 0x80) ++d;
  return static_cast<std::size_t>(d - p);
}

void ajouter_utf8(std::string& s, char32_t c) {
  if (c < 0x80) {
    s.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (c >> 6)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // U+20AC takes this branch and becomes E2 82 AC.
    s.push_back(static_cast<char>(0xE0 | (c >> 12)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xF0 | (c >> 18)));
    s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool utf8_valide(std::string_view texte) {
  auto* p = reinterpret_cast<const unsigned char*>(texte.data());
  auto* fin = p + texte.size();
  while (p < fin) {
    p += suite_ascii(p, fin);
    // The decoder must not be called at the end of the text.
    if (p == fin) break;
    char32_t cp;
    std::size_t n = decoder_utf8(p, fin, cp);
    // U+FFFD écrit tel quel dans le texte est valide ; décodé d'un octet fautif, il ne l'est pas.
    if (cp == REMPLACEMENT && n == 1) return false;
    p += n;
  }
  return true;
}

std::string utf8_propre(std::string_view texte) {
  if (utf8_valide(texte)) return std::string(texte);
  std::string sortie;
  sortie.reserve(texte.size() + 16);
  auto* p = reinterpret_cast<const unsigned char*>(texte.data());
  auto* fin = p + texte.size();
  while (p < fin) {
    char32_t cp;
    std::size_t n = decoder_utf8(p, fin, cp);
    if (n == 1 && cp == REMPLACEMENT)
      ajouter_utf8(sortie, REMPLACEMENT);
    else
      sortie.append(reinterpret_cast<const char*>(p), n);
    p += n;
  }
  return sortie;
}

std::size_t nombre_caracteres(std::string_view texte) {
  std::size_t n = 0;
  for (char c : texte) n += !suite_utf8(c);
  return n;
}

std::size_t points_de_code(std::string_view texte) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < texte.size(); ++n) lire_utf8(texte, i);
  return n;
}

std::string couper_caracteres(std::string_view texte, std::size_t n) {
  // A character takes at least one byte, so n at or above the byte count keeps everything; this
  // also covers npos.
  if (n >= texte.size()) return std::string(texte);
  std::size_t vus = 0, i = 0;
  for (; i < texte.size(); ++i) {
    if (!suite_utf8(texte[i])) {  // début d'un caractère
      // Stopping at the lead byte after the n-th character keeps that character's continuation
      // bytes: "éa" with n = 1 stops at i = 2.
      if (vus == n) break;
      ++vus;
    }
  }
  return std::string(texte.substr(0, i));
}

std::size_t reculer_caracteres(std::string_view s, std::size_t p, std::size_t n) {
  while (n && p) {
    --p;
    while (p && suite_utf8(s[p])) --p;
    --n;
  }
  return p;
}

std::size_t avancer_caracteres(std::string_view s, std::size_t p, std::size_t n) {
  while (n && p < s.size()) {
    ++p;
    while (p < s.size() && suite_utf8(s[p])) ++p;
    --n;
  }
  return p;
}

std::string_view sans_blancs_ascii(std::string_view s) {
  constexpr std::string_view blancs = " \t\r\n\f\v";
  const auto d = s.find_first_not_of(blancs);
  if (d == std::string_view::npos) return {};
  // A non-blank exists here, so the backward search cannot fail.
  return s.substr(d, s.find_last_not_of(blancs) - d + 1);
}

std::string_view sans_blancs_autour(std::string_view s) {
  auto p = reinterpret_cast<const unsigned char*>(s.data());
  const auto fin = p + s.size();
  std::size_t debut = 0;
  while (debut < s.size()) {
    char32_t cp;
    std::size_t n = decoder_utf8(p + debut, fin, cp);
    if (!est_blanc(cp)) break;
    debut += n;
  }
  std::size_t bout = s.size();
  while (bout > debut) {
    // Un blanc fait 1 à 3 octets : on essaie chaque départ possible.
    std::size_t trouve = 0;
    // The bound on bout - debut stops the search from crossing the start already trimmed.
    for (std::size_t n = 1; n <= 3 && n <= bout - debut; ++n) {
      char32_t cp;
      // The length must equal n so that the blank ends exactly at bout. For C2 A0, n = 1 reads a
      // stray A0 as U+FFFD, then n = 2 finds U+00A0.
      if (decoder_utf8(p + bout - n, fin, cp) == n && est_blanc(cp)) {
        trouve = n;
        break;
      }
    }
    if (!trouve) break;
    bout -= trouve;
  }
  return s.substr(debut, bout - debut);
}

bool egal_sans_casse(std::string_view a, std::string_view b) {
  // ASCII folding never changes the length, so different sizes settle it.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (minuscule_ascii(a[i]) != minuscule_ascii(b[i])) return false;
  return true;
}

std::string minuscules_ascii(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = minuscule_ascii(c);
  return r;
}

std::string majuscules_ascii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

}  // namespace orva
