// Détails de la liste des réponses directes exposés pour les tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orva::radar::detail {

// L'horodatage décalé de `jours` jours, au format du système ; le texte tel quel s'il
// ne se lit pas.
std::string plus_jours(std::string_view iso, std::int64_t jours);

}  // namespace orva::radar::detail
