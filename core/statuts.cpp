/*
 * Converts status texts through the tables of statuts.h, either strictly, throwing on an unknown
 * text, or leniently for display.
 */
#include "core/statuts.h"

#include <stdexcept>
#include <string>

namespace orva {

StatutMessage statut_message_en_base(std::string_view t) {
  if (auto s = lire_statut_message(t)) return *s;
  throw std::runtime_error("Statut de message inconnu en base : « " + std::string(t) + " »");
}

StatutCampagne statut_campagne_en_base(std::string_view t) {
  if (auto s = lire_statut_campagne(t)) return *s;
  throw std::runtime_error("Statut de campagne inconnu en base : « " + std::string(t) + " »");
}

std::string libelle_statut(std::string_view t) {
  // Message statuses are tried first; "active" is not among them, so it gets its label from the
  // campaign table.
  if (auto s = lire_statut_message(t)) return std::string(libelle(*s));
  if (auto s = lire_statut_campagne(t)) return std::string(libelle(*s));
  return std::string(t);
}

}  // namespace orva
