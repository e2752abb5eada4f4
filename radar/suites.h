// Suites données aux messages reçus depuis la page du radar : une fois répondu ou traité,
// un correspondant quitte les pistes.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/socle/stockage.h"

namespace orva::radar {

inline constexpr std::string_view ACTION_REPONDU = "Répondu depuis le Radar";
inline constexpr std::string_view ACTION_TRAITE = "Traité depuis le Radar";

// Marque traités, avec cette action, les messages non traités reçus de ce numéro (forme
// E.164) ; renvoie le nombre de messages marqués.
std::int64_t marquer_traites(std::string_view msisdn, std::string_view action);
std::int64_t marquer_traites(Connexion& con, std::string_view msisdn, std::string_view action);

}  // namespace orva::radar
