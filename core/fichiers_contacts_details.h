// Détails de la lecture des fichiers de contacts exposés pour les tests : le séparateur deviné.
#pragma once

#include <string_view>

namespace orva::detail {

// Séparateur reniflé sur l'échantillon, ou '\0' quand aucun ne se dégage.
char renifler_separateur(std::string_view echantillon);

}  // namespace orva::detail
