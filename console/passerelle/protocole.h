// Le protocole des téléphones : lecture de leurs comptes rendus et table de leurs routes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "console/serveur/http.h"
#include "core/statuts.h"

namespace orva {

// Un élément lisible de la liste `resultats` d'un compte rendu.
struct ElementRapport {
  std::int64_t id = 0;
  StatutMessage statut = StatutMessage::envoye;
  std::string erreur;  // 200 caractères au plus
  friend bool operator==(const ElementRapport&, const ElementRapport&) = default;
};
// Rien pour un élément à ignorer : pas un objet, `id` illisible (un texte doit ne porter que
// des chiffres ; un nombre décimal est tronqué), statut hors des cinq acceptés.
std::optional<ElementRapport> lire_element_rapport(const nlohmann::json& element);

// Routes du protocole des téléphones (/api/gw/...).
void routes_protocole_passerelle(Routes& routes);

}  // namespace orva
