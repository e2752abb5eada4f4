// Petits outils communs aux pages Téléphones, Paramètres et Journal.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace orva {

// Texte sans les blancs du début et de la fin (espaces, tabulations, fins de ligne).
std::string rogner_champ(std::string_view texte);

// Nombre entier saisi dans un formulaire : signe facultatif puis chiffres, blancs autour
// permis, espaces de groupement (« 1 000 », espace insécable comprise) acceptées.
// nullopt pour tout le reste (vide, lettres, décimales, nombre démesuré).
std::optional<std::int64_t> lire_entier_formulaire(std::string_view texte);

// Les adresses de la machine à saisir dans les téléphones, la meilleure d'abord, et le port :
// { "adresses": [...], "port": 5025, "adresses_url": [{"adresse", "url", "recommandee"}] }.
nlohmann::ordered_json contexte_adresses();

// Ajoute au contexte `ctx` les clés de `autre` (les valeurs de `autre` l'emportent).
void fusionner(nlohmann::ordered_json& ctx, const nlohmann::ordered_json& autre);

}  // namespace orva
