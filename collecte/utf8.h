// Petits pas dans un texte UTF-8 valide (normalisé) : les distances de la collecte se
// comptent en caractères, les positions en octets.
#pragma once

#include <cstddef>
#include <string_view>

#include <utf8proc.h>

namespace orva::collecte::detail {

inline bool suite_utf8(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Point de code en `i`, puis `i` avance ; un octet fautif vaut U+FFFD.
inline char32_t lire(std::string_view s, std::size_t& i) {
  if (static_cast<unsigned char>(s[i]) < 0x80) return static_cast<unsigned char>(s[i++]);
  utf8proc_int32_t cp = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                            static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
  if (n <= 0) {
    ++i;
    return 0xFFFD;
  }
  i += static_cast<std::size_t>(n);
  return static_cast<char32_t>(cp);
}

// Position `n` caractères avant `p` (bornée au début du texte).
inline std::size_t reculer(std::string_view s, std::size_t p, std::size_t n) {
  while (n && p) {
    --p;
    while (p && suite_utf8(s[p])) --p;
    --n;
  }
  return p;
}
// Position `n` caractères après `p` (bornée à la fin du texte).
inline std::size_t avancer(std::string_view s, std::size_t p, std::size_t n) {
  while (n && p < s.size()) {
    ++p;
    while (p < s.size() && suite_utf8(s[p])) ++p;
    --n;
  }
  return p;
}
inline std::size_t caracteres(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += !suite_utf8(c);
  return n;
}

}  // namespace orva::collecte::detail
