// Rouages de la préparation que les tests atteignent directement : la taille des lots.
#pragma once

#include <cstdint>

#include "core/campagnes.h"

namespace orva::detail {

// Cibles mises en file par instruction : SQLite garde le résultat d'un lot avant de l'écrire.
inline constexpr std::int64_t LOT_PREPARATION = 20000;

// preparer_campagne, avec des lots de `lot` messages (au moins 1).
RapportPreparation preparer_campagne_par_lots(std::int64_t campagne_id, std::int64_t lot);

}  // namespace orva::detail
