// Détails de la normalisation des numéros exposés pour les tests : plan reconnu par
// l'indicatif, entier écrit en notation scientifique par un tableur.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include "core/numeros.h"

namespace orva::detail {

// Chiffres de l'entier qu'écrit une notation scientifique (« 2.2507889e+12 » -> "2250788900000") ;
// rien si le texte n'en est pas une, si la valeur n'est pas un entier exact ou dépasse 20 chiffres.
std::optional<std::string> entier_scientifique(std::string_view texte);
std::optional<Reconnaissance> plan_par_indicatif(std::string_view chiffres);

}  // namespace orva::detail
