// Détails des villes exposés pour les tests : la clé de comparaison d'un nom de ville.
#pragma once

#include <string>
#include <string_view>

namespace orva::radar::detail {

// Forme de comparaison d'un nom de lieu : sans accents, minuscules, tout ce qui n'est pas
// une lettre a à z devient une espace (une seule), bouts retirés ; N'Douci et M'Bengue
// recollés.
std::string cle_ville(std::string_view ville);

}  // namespace orva::radar::detail
