// Saisies refusées : ce que l'utilisateur a tapé dans un formulaire refusé revient dans ce
// formulaire après la redirection, avec le message d'erreur à côté du champ fautif.
//
// La console garde la saisie en mémoire (le cookie de session, borné à quelques kilo-octets,
// ne porterait pas un long texte) et ne met dans la session que son identifiant, tiré au
// hasard : seul le navigateur qui a envoyé le formulaire la retrouve, une seule fois.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "console/serveur/http.h"

namespace orva {

struct SaisieGardee {
  std::string formulaire;  // "contact_ajouter", "modele_3"...
  nlohmann::ordered_json valeurs = nlohmann::ordered_json::object();  // champ -> texte tapé
  nlohmann::ordered_json erreurs = nlohmann::ordered_json::object();  // champ -> message
};

// Garde la saisie pour la prochaine page de cette session (la précédente est oubliée).
void garder_saisie(Session& session, SaisieGardee saisie);
// La saisie gardée pour ce formulaire, une seule fois ; rien si elle est d'un autre formulaire
// (elle reste alors pour lui), expirée ou inconnue.
std::optional<SaisieGardee> reprendre_saisie(Session& session, std::string_view formulaire);

}  // namespace orva
