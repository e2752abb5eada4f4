#include "console/pages/refus_import.h"

#include <chrono>

#include "console/pages/carnet.h"
#include "console/pages/memoire_session.h"
#include "core/csv.h"

namespace orva {

namespace {

// Le temps de relire la page et de télécharger la liste ; au-delà de 10 imports en attente
// (autant de navigateurs), les plus anciens partent : la mémoire reste bornée (quelques Mo
// par import, REFUSEES_MAX lignes au plus).
constexpr auto DUREE_REFUS = std::chrono::minutes(30);
constexpr std::size_t IMPORTS_MAX = 10;

struct Gardees {
  std::vector<LigneRefusee> refusees;
  std::int64_t en_plus = 0;  // écartées au-delà de ce que le compte rendu garde
  bool montree = false;
};

MemoireDeSession<Gardees> gardes(DUREE_REFUS, IMPORTS_MAX);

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
  const bool a_garder = !rapport.refusees.empty();
  session.import = gardes.remplacer(
      session.import, Gardees{std::move(rapport.refusees), rapport.refusees_en_plus}, a_garder);
  rapport.refusees.clear();
  session.modifiee = true;
}

std::optional<nlohmann::ordered_json> refus_a_montrer(Session& session) {
  if (session.import.empty()) return std::nullopt;
  std::optional<nlohmann::ordered_json> vue;
  const bool connues = gardes.avec(session.import, [&](Gardees& g, bool&) {
    if (g.montree) return;
    g.montree = true;
    vue = vue_refus(g.refusees, g.en_plus);
  });
  if (!connues) {
    session.import.clear();
    session.modifiee = true;
  }
  return vue;
}

std::optional<std::string> csv_refus(const Session& session) {
  std::vector<std::vector<std::string>> lignes;
  const bool connues = gardes.avec(session.import, [&](Gardees& g, bool&) {
    lignes.reserve(g.refusees.size());
    for (const auto& r : g.refusees)
      lignes.push_back({std::to_string(r.ligne), r.cellule, std::string(texte_motif(r.motif))});
    if (g.en_plus > 0)
      lignes.push_back({"", "", "… et " + nombre_fr(g.en_plus) + " autre(s), non gardée(s)"});
  });
  if (!connues) return std::nullopt;
  return exporter_csv(lignes, COLONNES_REFUS);
}

}  // namespace orva
