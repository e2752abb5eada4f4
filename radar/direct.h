// La carte animée du radar : les envois, livraisons et échecs au fil de l'eau, et le rejeu
// d'une campagne entière ramené à environ 75 secondes.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/socle/stockage.h"

namespace orva::radar {

// Durée visée d'un rejeu, en secondes.
inline constexpr double DUREE_REJEU_S = 75.0;
// Le plus long silence entre deux événements que le rejeu reproduit avant mise à l'échelle.
inline constexpr std::int64_t TROU_MAX_S = 240;
// Les réponses comptent jusqu'à trois jours après le dernier envoi.
inline constexpr std::int64_t JOURS_REPONSE = 3;
// Messages reçus examinés par un rejeu.
inline constexpr std::int64_t ENTRANTS_REJEU = 2000;
inline constexpr std::int64_t EVENEMENTS_DIRECT_MAX = 200;

// Événements du journal d'id > depuis de type envoye, livre ou echec, par id croissant
// (clés id, type, le, ville, nom).
nlohmann::ordered_json evenements_depuis(std::int64_t depuis,
                                         std::int64_t limite = EVENEMENTS_DIRECT_MAX);

// Rejeu d'une campagne, ou de tout l'historique sans campagne (ou avec 0) : clés
// evenements (t, k, v, n, h et x pour une réponse), duree, debut, fin, total.
nlohmann::ordered_json rejeu(std::optional<std::int64_t> campagne_id = std::nullopt,
                             double duree_cible_s = DUREE_REJEU_S);

}  // namespace orva::radar
