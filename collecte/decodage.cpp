#include "collecte/decodage.h"

#include <algorithm>
#include <cstdint>

#include "core/fichiers_contacts.h"
#include "core/texte.h"

namespace orva::collecte {

namespace {

// Remplacements de HTML5 pour les références numériques de 0x80 à 0x9F (0 : gardé tel quel).
constexpr std::array<char16_t, 32> REMPLACEMENTS_80_9F = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool alnum_ascii(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
int valeur_chiffre(char c, bool hexa) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hexa) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const detail::EntiteHtml* entite(std::string_view nom) {
  const auto& t = detail::ENTITES_HTML;
  auto it =
      std::lower_bound(t.begin(), t.end(), nom,
                       [](const detail::EntiteHtml& e, std::string_view n) { return e.nom < n; });
  return (it != t.end() && it->nom == nom) ? &*it : nullptr;
}

// Référence numérique à `p` (juste après « &# ») : octets lus, ou 0 si ce n'en est pas une.
std::size_t numerique(std::string_view s, std::size_t p, std::string& sortie) {
  std::size_t i = p;
  bool hexa = false;
  if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
    hexa = true;
    ++i;
  }
  const std::size_t debut_chiffres = i;
  std::uint32_t v = 0;
  for (int c; i < s.size() && (c = valeur_chiffre(s[i], hexa)) >= 0; ++i)
    v = std::min<std::uint32_t>(v * (hexa ? 16 : 10) + static_cast<std::uint32_t>(c), 0x110000);
  if (i == debut_chiffres) return 0;
  if (i < s.size() && s[i] == ';') ++i;
  char32_t c = v;
  if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
    c = 0xFFFD;
  } else if (v >= 0x80 && v <= 0x9F && REMPLACEMENTS_80_9F[v - 0x80]) {
    c = REMPLACEMENTS_80_9F[v - 0x80];
  }
  ajouter_utf8(sortie, c);
  return i - p;
}

// Référence nommée à `p` (juste après « & ») : le nom connu le plus long, ou 0.
std::size_t nommee(std::string_view s, std::size_t p, std::string& sortie) {
  std::size_t n = 0;
  while (p + n < s.size() && n < 32 && alnum_ascii(s[p + n])) ++n;
  if (n && p + n < s.size() && s[p + n] == ';') ++n;
  for (; n >= 2; --n) {
    if (const auto* e = entite(s.substr(p, n))) {
      sortie.append(e->valeur);
      return n;
    }
  }
  return 0;
}

}  // namespace

std::string decoder_octets(std::string_view octets) {
  // Même décodage que l'import des fichiers de contacts ; un texte UTF-16 avec BOM y est
  // lu comme tel plutôt que déformé en Windows-1252.
  return decoder_texte(octets);
}

std::string_view decoder_octets_vue(std::string_view octets, std::string& tampon) {
  if (auto vue = vue_utf8(octets)) return *vue;
  tampon = decoder_octets(octets);
  return tampon;
}

std::string decoder_references(std::string_view s) {
  std::size_t amp = s.find('&');
  if (amp == std::string_view::npos) return std::string(s);
  std::string sortie;
  sortie.reserve(s.size());
  std::size_t copie = 0;
  while (amp != std::string_view::npos) {
    sortie.append(s, copie, amp - copie);
    std::size_t p = amp + 1, lus = 0;
    if (p < s.size() && s[p] == '#') {
      lus = numerique(s, p + 1, sortie);
      if (lus) ++lus;
    } else {
      lus = nommee(s, p, sortie);
    }
    if (!lus) sortie.push_back('&');
    copie = p + lus;
    amp = s.find('&', copie);
  }
  sortie.append(s, copie);
  return sortie;
}

}  // namespace orva::collecte
