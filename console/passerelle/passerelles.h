// Téléphones passerelles : qui est en ligne, vu par les pages, l'API d'envoi et le radar.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/horloge.h"
#include "core/passerelles.h"
#include "core/stockage.h"

namespace orva {

inline constexpr int CODE_APPAIRAGE_VALIDITE_S = 1800;
inline constexpr int LIMITE_APPAIRAGE_TENTATIVES = 8;
inline constexpr int LIMITE_APPAIRAGE_FENETRE_S = 600;

// Vrai quand `derniere_vue` se lit comme un horodatage de moins de 120 secondes.
bool _derniere_vue_vivante(std::string_view derniere_vue, Instant maintenant = now());
bool _passerelle_est_vivante(const Ligne& passerelle, Instant maintenant = now());
bool _passerelle_est_vivante(const nlohmann::ordered_json& passerelle, Instant maintenant = now());

// Identifiant de passerelle -> en ligne, pour les pages d'accueil et des passerelles.
std::map<std::int64_t, bool> _passerelles_en_ligne(const std::vector<Ligne>& passerelles,
                                                   Instant maintenant = now());

// Au moins une passerelle active est en ligne.
bool _une_passerelle_repond(Instant maintenant = now());

}  // namespace orva
