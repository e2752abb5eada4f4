// Rouages du carnet que les tests atteignent directement : la lecture d'une cellule d'en-tête de
// l'import, les requêtes de la recherche par numéro complet.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orva::detail {

// Champ de ENTETES désigné par une cellule d'en-tête (casse, accents et espaces ignorés), ou
// rien.
std::optional<std::string_view> cle_entete(std::string_view cellule);

}  // namespace orva::detail
