// Rouages de l'état des téléphones que les tests atteignent directement : un téléphone vivant,
// la table des téléphones en ligne.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/socle/horloge.h"
#include "core/socle/stockage.h"

namespace orva::detail {

// Un téléphone (ligne de la base) dont le dernier contact a moins de 120 s.
bool passerelle_est_vivante(const Ligne& passerelle, Instant maintenant = now());

// Identifiant de passerelle -> en ligne.
std::map<std::int64_t, bool> passerelles_en_ligne(const std::vector<Ligne>& passerelles,
                                                  Instant maintenant = now());

}  // namespace orva::detail
