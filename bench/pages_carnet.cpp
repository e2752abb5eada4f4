// Les pages du carnet sur un carnet de 100 000 contacts : import depuis la page (fichier dans une
// nouvelle liste), une page de la recherche (sans filtre, par nom, par numéro, par liste) et
// l'export CSV. Objectifs : import < 3 s (le navigateur attend la réponse) ; une page du carnet
// < 150 ms ; export complet < 1,5 s.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/base_banc.h"
#include "console/pages/carnet.h"
#include "core/contacts.h"
#include "core/socle/stockage.h"

namespace {

using namespace orva;

constexpr int N = 100'000;

banc::DossierBanc& dossier() {
  static banc::DossierBanc d("orva-banc-pages-");
  return d;
}

const std::string& fichier_csv() {
  static const std::string csv = [] {
    std::string s = "Téléphone;Prénom;Nom;Entreprise;Ville\r\n";
    for (int i = 0; i < N; ++i) {
      std::string n = std::to_string(10'000'000 + i);
      s += "07" + n + ";Awa" + std::to_string(i) + ";Koné;Boutique " + std::to_string(i % 500) +
           ";Abidjan\r\n";
    }
    return s;
  }();
  return csv;
}

void vider() {
  auto con = db();
  con->executer("DELETE FROM liste_contacts");
  con->executer("DELETE FROM contacts");
  con->executer("DELETE FROM listes");
}

std::int64_t carnet_plein() {
  dossier();
  static std::int64_t liste = [] {
    vider();
    DemandeImport d;
    d.nouvelle_liste = "Clients";
    d.nom_fichier = "clients.csv";
    d.contenu_fichier = fichier_csv();
    return *importer_fichier_ou_collage(d).liste_id;
  }();
  return liste;
}

void BM_ImportDepuisLaPage(benchmark::State& state) {
  dossier();
  fichier_csv();
  for (auto _ : state) {
    state.PauseTiming();
    vider();
    state.ResumeTiming();
    DemandeImport d;
    d.nouvelle_liste = "Import du banc";
    d.nom_fichier = "clients.csv";
    d.contenu_fichier = fichier_csv();
    auto issue = importer_fichier_ou_collage(d);
    benchmark::DoNotOptimize(issue);
    state.counters["crees"] = static_cast<double>(issue.rapport->crees);
  }
}
BENCHMARK(BM_ImportDepuisLaPage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void recherche(benchmark::State& state, RechercheContacts r) {
  const auto liste = carnet_plein();
  if (r.liste_id) r.liste_id = liste;
  for (auto _ : state) {
    auto p = chercher_contacts(r);
    benchmark::DoNotOptimize(p);
    state.counters["total"] = static_cast<double>(p.total);
  }
}
void BM_PageSansFiltre(benchmark::State& s) { recherche(s, {}); }
void BM_PageDerniere(benchmark::State& s) { recherche(s, {"", std::nullopt, 1000}); }
void BM_RechercheParNom(benchmark::State& s) { recherche(s, {"awa99", std::nullopt, 1}); }
void BM_RechercheParNumero(benchmark::State& s) {
  recherche(s, {"07 10 00 12 34", std::nullopt, 1});
}
void BM_FiltreDeListe(benchmark::State& s) { recherche(s, {"", 1, 500}); }
// Sans égard aux accents : tout le carnet correspond (« kone » pour Koné), ou rien du tout, ce qui
// oblige à plier chaque fiche ; chiffres groupés à la main.
void BM_RechercheSansAccentsTous(benchmark::State& s) { recherche(s, {"KONE", std::nullopt, 1}); }
void BM_RechercheSansAccentsAucun(benchmark::State& s) { recherche(s, {"aïcha", std::nullopt, 1}); }
void BM_RechercheParChiffresGroupes(benchmark::State& s) {
  recherche(s, {"10 00 12", std::nullopt, 1});
}
BENCHMARK(BM_PageSansFiltre)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PageDerniere)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RechercheParNom)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RechercheParNumero)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FiltreDeListe)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RechercheSansAccentsTous)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RechercheSansAccentsAucun)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RechercheParChiffresGroupes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportComplet(benchmark::State& state) {
  carnet_plein();
  for (auto _ : state) {
    auto csv = exporter_contacts();
    benchmark::DoNotOptimize(csv);
  }
}
BENCHMARK(BM_ExportComplet)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
