// Étapes internes de l'extraction, exposées pour les tests. Positions en octets dans le texte
// normalisé ; les distances et les longueurs en caractères (points de code).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "collecte/extraction.h"
#include "collecte/resultat.h"
#include "core/numeros.h"

namespace orva::collecte {

namespace detail {
// Libellés qui ne sont jamais un nom d'entreprise (sans accents, en minuscules).
inline constexpr std::array<std::string_view, 16> NON_ENTREPRISE{
    "nous joindre", "tel",       "fixe",        "mail",        "email",    "infos",
    "mobile",       "ouvert",    "adresse",     "courriel",    "horaires", "portable",
    "whatsapp",     "telephone", "coordonnees", "informations"};
}  // namespace detail

struct PositionNumero {
  std::size_t debut = 0, fin = 0;
  Numero numero;
};

namespace detail {
bool email_utile(std::string_view adresse);
std::vector<PositionNumero> positions_numeros(std::string_view texte);
bool indice_telephone(std::string_view texte, std::size_t debut);
bool ressemble_montant(std::string_view texte, std::size_t debut, std::size_t fin);
std::string contexte(std::string_view texte, std::size_t debut, std::size_t fin);
std::string ville_dans(std::string_view texte);
std::string entreprise_proche(std::string_view texte, std::size_t debut);
}  // namespace detail

}  // namespace orva::collecte
