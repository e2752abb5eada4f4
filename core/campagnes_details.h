// Rouages de la préparation que les tests atteignent directement : la taille des lots.
#pragma once

#include <cstdint>

#include "core/campagnes.h"

namespace orva::detail {

// Messages retirés ou mis en file par instruction. SQLite garde le résultat d'un lot avant de
// l'écrire, et le journal de l'instruction une copie de chaque page qu'elle change : une page
// d'index par message au pire, quand les numéros ne suivent pas l'ordre des contacts. En lots de
// 5 000, une vingtaine de Mo au plus par index, et la file part aussi vite qu'en lots de 20 000
// (mesuré à 10^6 contacts).
inline constexpr std::int64_t LOT_PREPARATION = 5000;

// preparer_campagne, avec des lots de `lot` messages (au moins 1).
RapportPreparation preparer_campagne_par_lots(std::int64_t campagne_id, std::int64_t lot);

}  // namespace orva::detail
