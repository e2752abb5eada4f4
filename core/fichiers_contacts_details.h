// Détails de la lecture des fichiers de contacts exposés pour les tests : le séparateur deviné.
#pragma once

#include <cstddef>
#include <string_view>

namespace orva::detail {

// Séparateur reniflé sur l'échantillon, ou '\0' quand aucun ne se dégage.
char renifler_separateur(std::string_view echantillon);

// Taille des morceaux qu'une lecture en flux lit du disque (1 Mio) : les tests et le fuzzing la
// réduisent pour qu'un petit fichier passe, lui aussi, par des coupures de morceau partout.
extern std::size_t morceau_lecture;

}  // namespace orva::detail
