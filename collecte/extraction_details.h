// Étapes internes de l'extraction, exposées pour les tests. Positions en octets dans le texte
// normalisé ; les distances et les longueurs en caractères (points de code).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/numeros.h"

namespace orva::collecte {

namespace detail {
// Libellés qui ne sont jamais un nom d'entreprise (sans accents, en minuscules).
inline constexpr std::array<std::string_view, 16> NON_ENTREPRISE{
    "nous joindre", "tel", "fixe", "mail", "email", "infos", "mobile", "ouvert", "adresse",
    "courriel", "horaires", "portable", "whatsapp", "telephone", "coordonnees", "informations"};
}  // namespace detail

struct PositionEmail {
  std::size_t debut = 0, fin = 0;  // correspondance brute
  std::string adresse;             // nettoyée, en minuscules
};
struct PositionNumero {
  std::size_t debut = 0, fin = 0;
  Numero numero;
};

bool _email_utile(std::string_view adresse);
std::vector<PositionEmail> _positions_emails(std::string_view texte);
std::vector<PositionNumero> _positions_numeros(std::string_view texte);
bool _indice_telephone(std::string_view texte, std::size_t debut);
bool _ressemble_montant(std::string_view texte, std::size_t debut, std::size_t fin);
std::string _contexte(std::string_view texte, std::size_t debut, std::size_t fin);
std::string _ville_dans(std::string_view texte);
std::string _entreprise_proche(std::string_view texte, std::size_t debut);

}  // namespace orva::collecte
