#include "console/pages/refus_import.h"

#include <chrono>
#include <map>
#include <mutex>

#include "console/pages/carnet.h"
#include "core/csv.h"
#include "core/secret.h"

namespace orva {

namespace {

// Le temps de relire la page et de télécharger la liste ; au-delà de 10 imports en attente
// (autant de navigateurs), les plus anciens partent : la mémoire reste bornée (quelques Mo
// par import, REFUSEES_MAX lignes au plus).
constexpr auto DUREE_REFUS = std::chrono::minutes(30);
constexpr std::size_t IMPORTS_MAX = 10;

struct Entree {
  std::vector<LigneRefusee> refusees;
  std::int64_t en_plus = 0;  // écartées au-delà de ce que le compte rendu garde
  std::chrono::steady_clock::time_point le;
  bool montree = false;
};

std::mutex verrou;
std::map<std::string, Entree> gardes;  // GUARDED_BY(verrou)

bool perimee(const Entree& e, std::chrono::steady_clock::time_point maintenant) {
  return maintenant - e.le > DUREE_REFUS;
}

void oublier_vieilles(std::chrono::steady_clock::time_point maintenant) {
  for (auto it = gardes.begin(); it != gardes.end();)
    it = perimee(it->second, maintenant) ? gardes.erase(it) : std::next(it);
  while (gardes.size() >= IMPORTS_MAX) {
    auto plus_vieille = gardes.begin();
    for (auto it = gardes.begin(); it != gardes.end(); ++it)
      if (it->second.le < plus_vieille->second.le) plus_vieille = it;
    gardes.erase(plus_vieille);
  }
}

const std::vector<std::string> COLONNES_REFUS = {"ligne", "cellule", "motif"};

}  // namespace

nlohmann::ordered_json vue_refus(const std::vector<LigneRefusee>& refusees, std::int64_t en_plus) {
  nlohmann::ordered_json lignes = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < refusees.size() && i < REFUS_AFFICHES; ++i)
    lignes.push_back({{"ligne", refusees[i].ligne},
                      {"cellule", refusees[i].cellule},
                      {"vide", refusees[i].cellule.empty()},
                      {"motif", std::string(texte_motif(refusees[i].motif))}});
  const auto total = static_cast<std::int64_t>(refusees.size()) + en_plus;
  const auto autres = total - static_cast<std::int64_t>(lignes.size());
  nlohmann::ordered_json vue = {{"lignes", std::move(lignes)},
                                {"total", total},
                                {"total_affiche", nombre_fr(total)},
                                {"lien_csv", "/contacts/import/refus.csv"}};
  if (autres > 0) vue["autres"] = "… et " + nombre_fr(autres) + " autre(s)";
  return vue;
}

void garder_refus(Session& session, RapportImport& rapport) {
  const auto maintenant = std::chrono::steady_clock::now();
  std::lock_guard l(verrou);
  if (!session.import.empty()) gardes.erase(session.import);
  session.import.clear();
  session.modifiee = true;
  if (rapport.refusees.empty()) return;
  oublier_vieilles(maintenant);
  const std::string id = hex_aleatoire(16);
  gardes[id] = Entree{std::move(rapport.refusees), rapport.refusees_en_plus, maintenant, false};
  rapport.refusees.clear();
  session.import = id;
}

std::optional<nlohmann::ordered_json> refus_a_montrer(Session& session) {
  if (session.import.empty()) return std::nullopt;
  std::lock_guard l(verrou);
  auto it = gardes.find(session.import);
  if (it == gardes.end() || perimee(it->second, std::chrono::steady_clock::now())) {
    if (it != gardes.end()) gardes.erase(it);
    session.import.clear();
    session.modifiee = true;
    return std::nullopt;
  }
  if (it->second.montree) return std::nullopt;
  it->second.montree = true;
  return vue_refus(it->second.refusees, it->second.en_plus);
}

std::optional<std::string> csv_refus(const Session& session) {
  if (session.import.empty()) return std::nullopt;
  std::vector<std::vector<std::string>> lignes;
  {
    std::lock_guard l(verrou);
    auto it = gardes.find(session.import);
    if (it == gardes.end() || perimee(it->second, std::chrono::steady_clock::now()))
      return std::nullopt;
    lignes.reserve(it->second.refusees.size());
    for (const auto& r : it->second.refusees)
      lignes.push_back({std::to_string(r.ligne), r.cellule, std::string(texte_motif(r.motif))});
    if (it->second.en_plus > 0)
      lignes.push_back(
          {"", "", "… et " + nombre_fr(it->second.en_plus) + " autre(s), non gardée(s)"});
  }
  return exporter_csv(lignes, COLONNES_REFUS);
}

}  // namespace orva
