// API d'envoi : les autres logiciels de l'utilisateur mettent en file des messages de service.
#pragma once

#include "console/serveur/http.h"
#include "console/serveur/lecture_souple.h"

namespace orva {

// Vrai quand la requête présente le jeton d'API (X-ORVA-Token, `jeton` de la requête, du
// corps JSON ou du formulaire) et que l'API est ouverte.
bool _jeton_api_valide(const Requete& r);

// Nouveau jeton d'API : 24 octets du générateur sûr en Base64 URL (32 caractères).
std::string generer_jeton_api();

// Routes de l'API d'envoi (/api/envoi...).
void routes_api_envoi(Routes& routes);

}  // namespace orva
