// API d'envoi : les autres logiciels de l'utilisateur mettent en file des messages de service.
#pragma once

#include "console/serveur/http.h"
#include "console/serveur/lecture_souple.h"

namespace orva {

// Nouveau jeton d'API : 24 octets du générateur sûr en Base64 URL (32 caractères).
std::string generer_jeton_api();

// Routes de l'API d'envoi (/api/envoi...).
void routes_api_envoi(Routes& routes);

}  // namespace orva
