/*
 * Decides whether gateways are online by judging the stored derniere_vue against a given instant.
 * Both the table-row and the JSON overloads pull out that text, count a missing value as offline
 * and hand the rest to the same test, so the per-gateway map and the any-gateway check agree.
 */
#include "console/passerelle/passerelles.h"

#include <chrono>
#include <string>

namespace orva {

bool _derniere_vue_vivante(std::string_view derniere_vue, Instant maintenant) {
  return derniere_vue_vivante(derniere_vue, maintenant);
}

bool _passerelle_est_vivante(const Ligne& passerelle, Instant maintenant) {
  if (!passerelle.a("derniere_vue")) return false;
  return _derniere_vue_vivante(passerelle.texte("derniere_vue"), maintenant);
}

bool _passerelle_est_vivante(const nlohmann::ordered_json& passerelle, Instant maintenant) {
  if (!passerelle.is_object()) return false;
  auto it = passerelle.find("derniere_vue");
  if (it == passerelle.end() || !it->is_string()) return false;
  return _derniere_vue_vivante(it->get_ref<const std::string&>(), maintenant);
}

std::map<std::int64_t, bool> _passerelles_en_ligne(const std::vector<Ligne>& passerelles,
                                                   Instant maintenant) {
  std::map<std::int64_t, bool> en_ligne;
  // Two rows with the same id share one entry, and the later row wins.
  for (const auto& p : passerelles) en_ligne[p.entier("id")] = _passerelle_est_vivante(p, maintenant);
  return en_ligne;
}

namespace {
constexpr const char* SQL_DERNIERES_VUES_ACTIVES =
    "SELECT derniere_vue FROM passerelles WHERE actif = 1 AND derniere_vue IS NOT NULL";
}

bool _une_passerelle_repond(Instant maintenant) {
  std::vector<Ligne> actives;
  {
    // This block drops the handle before the rows are judged; no active gateway gives false.
    auto con = db();
    actives = con->lignes(SQL_DERNIERES_VUES_ACTIVES);
  }
  for (const auto& p : actives)
    if (_passerelle_est_vivante(p, maintenant)) return true;
  return false;
}

}  // namespace orva
