// Petits outils communs aux pages Téléphones, Paramètres et Journal.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace orva {

// Les adresses de la machine à saisir dans les téléphones, la meilleure d'abord, et le port :
// { "adresses": [...], "port": 5025, "adresses_url": [{"adresse", "url", "recommandee"}] }.
nlohmann::ordered_json contexte_adresses();

// Ajoute au contexte `ctx` les clés de `autre` (les valeurs de `autre` l'emportent).
void fusionner(nlohmann::ordered_json& ctx, const nlohmann::ordered_json& autre);

}  // namespace orva
