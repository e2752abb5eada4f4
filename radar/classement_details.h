// Détails du classement exposés pour les tests.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "core/socle/stockage.h"

namespace orva::radar::detail {

// Numéro -> heure de création de la dernière réponse directe (campagne de priorité >= 10,
// message non bloqué) ; les numéros sans réponse sont absents.
std::unordered_map<std::string, std::string> derniers_envois(
    Connexion& con, const std::vector<std::string>& msisdns);

// Texte en minuscules sans accents, apostrophes changées en espaces, blancs réduits.
std::string normaliser_texte(std::string_view corps);

}  // namespace orva::radar::detail
