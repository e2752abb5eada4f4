// La garde de la console : requêtes intersites refusées, code PIN, connexion.
#pragma once

#include <optional>
#include <string>

#include "console/serveur/http.h"

namespace orva {

// Préfixes des routes des machines (téléphones, API d'envoi) : elles s'authentifient par jeton.
inline constexpr const char* _API_MACHINE[] = {"/api/gw/", "/api/envoi"};
bool est_requete_machine(const std::string& chemin);

bool _requete_intersite(const Requete& r);
std::string _suite_locale(const std::string& suite);
// Passe (nullopt) ou répond (403, redirection vers /connexion).
std::optional<Reponse> _garde(Requete& r, const Routes::Correspondance& c);

// Code PIN : seule une empreinte salée et lente est stockée
// ("pbkdf2_sha256$<itérations>$<sel hex>$<empreinte hex>").
std::string hacher_pin(const std::string& pin);
bool verifier_pin(const std::string& candidat, const std::string& stocke);
// Enregistre le PIN saisi sur la page des réglages : rogné ; vide = plus de PIN.
void enregistrer_pin(const std::string& saisi);

void routes_connexion(Routes& routes);

}  // namespace orva
