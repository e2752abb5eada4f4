// Rouages de la garde que les tests atteignent directement : la requête d'un autre site, la
// suite après connexion, l'hôte comparé à des noms donnés.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/serveur/http.h"

namespace orva::detail {

// Vient-elle d'un autre site ? Par défaut (formulaires) : l'Origin nomme un autre hôte, ou sans
// Origin, Sec-Fetch-Site vaut « cross-site ». `stricte` (routes dont la lecture agit) : aussi
// Sec-Fetch-Site autre que « same-origin » ou « none », et un Referer d'une autre origine.
// Sans aucun de ces en-têtes (scripts, téléphones, curl), jamais.
bool requete_intersite(const Requete& r, bool stricte = false);

// Où revenir après la connexion : un chemin de cette console, sinon « / ».
std::string suite_locale(const std::string& suite);

// hote_permis sur des noms donnés, en minuscules : fonction pure.
bool hote_permis(std::string_view entete_host, int port_local,
                 const std::vector<std::string>& noms);

}  // namespace orva::detail
