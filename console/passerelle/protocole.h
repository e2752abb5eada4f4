// Ce que le protocole des téléphones fait de leurs comptes rendus et des SMS reçus.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "console/serveur/http.h"
#include "core/socle/horloge.h"

namespace orva {

// Un élément lisible de la liste `resultats` d'un compte rendu.
struct ElementRapport {
  std::int64_t id = 0;
  std::string statut;
  std::string erreur;  // 200 caractères au plus
  friend bool operator==(const ElementRapport&, const ElementRapport&) = default;
};
// Rien pour un élément à ignorer : pas un objet, `id` illisible (un texte doit ne porter que
// des chiffres ; un nombre décimal est tronqué), statut hors des cinq acceptés.
std::optional<ElementRapport> lire_element_rapport(const nlohmann::json& element);

struct EntrantRecu {
  std::string msisdn;  // forme E.164, ou l'expéditeur tel que reçu
  std::string corps;
  std::string action;   // "desabonnement" ou ""
  std::string reponse;  // texte à renvoyer à l'expéditeur, ou ""
};
// Désabonne l'expéditeur d'une demande STOP, nette ou douteuse, range le message et note le
// passage du téléphone.
EntrantRecu recevoir_entrant(std::int64_t passerelle_id, const std::string& expediteur,
                             const std::string& texte, Instant maintenant = now());

// Routes du protocole des téléphones (/api/gw/...).
void routes_protocole_passerelle(Routes& routes);

}  // namespace orva
