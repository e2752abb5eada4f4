// État du radar : tout ce que la page du radar affiche, en un seul appel (chiffres clés,
// téléphone d'envoi, carte, historique, pistes, fil, bruit, désabonnements douteux,
// campagnes rejouables, voix).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/socle/horloge.h"
#include "core/socle/stockage.h"

namespace orva::radar {

// Clés dans l'ordre : kpi, passerelle, carte, historique, pistes, fil, repartition, bruit,
// stop_douteux, campagnes, voix, societe, pays, horodatage. Un téléphone vu depuis au plus
// `delai_vivante` secondes est vivant.
nlohmann::ordered_json etat(std::int64_t delai_vivante = 120, Instant maintenant = now());

namespace detail {

// Délai médian en minutes entières : l'élément du milieu (le plus haut des deux pour un
// nombre pair), arrondi à l'entier pair en cas de demi-minute ; rien sans délai.
std::optional<std::int64_t> mediane_minutes(std::vector<double> delais);

}  // namespace detail

}  // namespace orva::radar
