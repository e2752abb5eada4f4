// Petits outils de texte UTF-8 et ASCII, communs à tout l'arbre : décodage, encodage, validation,
// comptes de caractères, blancs et casse ASCII, chiffres hexadécimaux. Aucune règle du produit ici
// : les textes des messages (segments, accents, variables) restent dans core/texte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orva {

inline constexpr char32_t REMPLACEMENT = 0xFFFD;

// Octet de suite d'une séquence UTF-8 (10xxxxxx).
constexpr bool suite_utf8(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Décode un point de code en p ; un octet invalide (séquence tronquée, trop longue, surrogat,
// au-delà de U+10FFFF) se lit U+FFFD et n'avance que d'un octet. Renvoie les octets lus.
std::size_t decoder_utf8(const unsigned char* p, const unsigned char* fin, char32_t& cp);
// Même règle à la position i d'un texte.
inline std::size_t decoder_utf8(std::string_view s, std::size_t i, char32_t& cp) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  return decoder_utf8(p + i, p + s.size(), cp);
}
// Point de code en `i`, puis `i` avance ; même règle.
inline char32_t lire_utf8(std::string_view s, std::size_t& i) {
  // L'ASCII sans appel : le cas de presque tous les caractères.
  if (static_cast<unsigned char>(s[i]) < 0x80) return static_cast<unsigned char>(s[i++]);
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  char32_t cp;
  i += decoder_utf8(p + i, p + s.size(), cp);
  return cp;
}

// Longueur de la suite d'octets ASCII qui commence en p (huit octets à la fois).
std::size_t suite_ascii(const unsigned char* p, const unsigned char* fin);

// Ajoute le point de code c, encodé en UTF-8, à la fin de s.
void ajouter_utf8(std::string& s, char32_t c);

// Vrai si le texte est de l'UTF-8 valide (ni séquence tronquée ou trop longue, ni surrogat,
// ni point de code au-delà de U+10FFFF).
bool utf8_valide(std::string_view texte);
// Le texte en UTF-8 valide : chaque octet fautif devient U+FFFD, le reste est gardé tel quel.
std::string utf8_propre(std::string_view texte);

// Caractères d'un texte UTF-8 valide, comptés à leurs octets de tête : une longueur affichée
// ou bornée. Un octet de suite égaré ne compte pas.
std::size_t nombre_caracteres(std::string_view texte);
// Points de code décodés, chaque octet fautif comptant pour un (comme U+FFFD) : la longueur
// d'un texte qui n'a pas été nettoyé, comptée comme le décodage le lit.
std::size_t points_de_code(std::string_view texte);
// Les `n` premiers caractères (points de code) du texte, sans jamais couper une séquence
// UTF-8 ; npos : le texte entier.
std::string couper_caracteres(std::string_view texte, std::size_t n);
// Position `n` caractères avant `p` (bornée au début du texte).
std::size_t reculer_caracteres(std::string_view s, std::size_t p, std::size_t n);
// Position `n` caractères après `p` (bornée à la fin du texte).
std::size_t avancer_caracteres(std::string_view s, std::size_t p, std::size_t n);

// Les blancs de str.isspace : séparateurs Zs et classes bidi WS, B, S (0x1C à 0x1F compris).
constexpr bool est_blanc(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1C && c <= 0x1F);
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}
// Les six blancs ASCII des formats et protocoles (espace, \t, \n, \v, \f, \r) : ni les
// séparateurs 0x1C à 0x1F d'est_blanc, ni l'espace insécable.
constexpr bool blanc_ascii(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Le texte sans les blancs Unicode des deux bouts (espaces insécables compris) : saisies des
// personnes.
std::string_view sans_blancs_autour(std::string_view texte);
// Le texte sans les blancs ASCII (blanc_ascii) des deux bouts : formats et protocoles des
// machines, où une espace insécable fait partie de la valeur.
std::string_view sans_blancs_ascii(std::string_view texte);

constexpr char minuscule_ascii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
// Égalité aux capitales ASCII près : noms des formats et protocoles (en-têtes, propriétés).
bool egal_sans_casse(std::string_view a, std::string_view b);
// Les lettres ASCII en minuscules, le reste tel quel, même longueur (balisage, adresses).
std::string minuscules_ascii(std::string_view s);
// Les lettres ASCII en capitales, le reste tel quel (codes pays, noms de propriétés).
std::string majuscules_ascii(std::string_view s);

// Valeur d'un chiffre hexadécimal (majuscule ou minuscule), -1 pour tout autre octet.
constexpr int valeur_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace orva
