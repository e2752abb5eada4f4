// Découpage d'une liste en pages (carnet, liste noire du journal) : une seule règle pour le
// numéro de page retenu et le nombre de pages.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace orva {

// Ramène la page demandée entre 1 et la plus grande dont le décalage tient dans un entier :
// une page démesurée montre un tableau vide, sans déborder le calcul du décalage.
constexpr std::int64_t page_bornee(std::int64_t demandee, std::int64_t par_page) {
  return std::clamp<std::int64_t>(demandee, 1, std::numeric_limits<std::int64_t>::max() / par_page);
}

// Au moins une page, même pour une liste vide.
constexpr std::int64_t nombre_de_pages(std::int64_t total, std::int64_t par_page) {
  return std::max<std::int64_t>(1, (total + par_page - 1) / par_page);
}

}  // namespace orva
