#include "console/pages/carnet.h"

#include <string>

namespace orva {

// ---------------------------------------------------------------- import

std::string message_import(const RapportImport& r) {
  return "Import terminé : " + std::to_string(r.crees) + " nouveau(x), " +
         std::to_string(r.existants) + " déjà connu(s), " + std::to_string(r.doublons) +
         " doublon(s), " + std::to_string(r.corriges) + " numéro(s) corrigé(s), " +
         std::to_string(r.invalides) + " illisible(s), " + std::to_string(r.desabonnes) +
         " désabonné(s) ignoré(s).";
}

std::optional<std::string> message_trop_longs(const RapportImport& r) {
  if (r.trop_longs == 0) return std::nullopt;
  std::string m = std::to_string(r.trop_longs) + " ligne(s) refusée(s) pour un champ trop long";
  // The first detail that begins with "Ligne " serves as the example and ends the sentence as it
  // stands; if there is none, only the count is given.
  for (const auto& d : r.details)
    if (d.starts_with("Ligne ")) return m + ", par exemple : " + d;
  return m + ".";
}

}  // namespace orva
