// Secrets : octets de la source aléatoire sûre du système, hexadécimal, Base64 URL,
// HMAC-SHA256 et comparaison en temps constant. Une seule version de chacun, pour que les
// jetons, les clés et les signatures suivent partout les mêmes règles.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orva {

// `n` octets de la source aléatoire sûre du système ; lève std::runtime_error si elle fait défaut.
std::string octets_aleatoires(std::size_t n);
// `n_octets` octets aléatoires écrits en hexadécimal minuscule (2 × n_octets caractères).
std::string hex_aleatoire(std::size_t n_octets);
// `n_octets` octets aléatoires en Base64 URL sans « = » final (jetons des téléphones et de l'API).
std::string jeton_aleatoire(std::size_t n_octets);

// `n` caractères tirés uniformément dans `alphabet` (256 symboles au plus) : codes à recopier.
std::string code_aleatoire(std::string_view alphabet, std::size_t n);

// Octets en hexadécimal minuscule.
std::string en_hex(std::string_view octets);
// Hexadécimal (minuscules ou majuscules) vers octets ; faux si la longueur est impaire ou
// qu'un caractère n'est pas un chiffre hexadécimal (`octets` est alors indéterminé).
bool depuis_hex(std::string_view hex, std::string& octets);

// Base64 URL (alphabet « - _ ») sans « = » final.
std::string base64url(std::string_view octets);
// Décodage du Base64 URL sans « = » ; faux au premier caractère hors de l'alphabet.
bool base64url_decoder(std::string_view texte, std::string& octets);

// HMAC-SHA256 : les 32 octets bruts, ou en hexadécimal minuscule.
std::string hmac_sha256(std::string_view cle, std::string_view donnees);
std::string hmac_sha256_hex(std::string_view cle, std::string_view donnees);

// Comparaison en temps constant des secrets (jetons, codes, signatures) : la durée ne dépend
// que des longueurs, jamais de la position de la première différence.
bool egal_temps_constant(std::string_view a, std::string_view b);

}  // namespace orva
