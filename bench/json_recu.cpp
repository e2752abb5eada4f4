// Lecture des corps JSON reçus (objet_json_recu) sur les formes les plus coûteuses qu'un pair
// puisse envoyer, de 1 à 32 Mo : des objets vides, des tableaux vides, des textes courts, des
// nombres, des blocs imbriqués jusqu'à la limite de profondeur. Ces formes dépassent la limite de
// valeurs et sont refusées en chemin ; deux formes acceptées, sous la limite (des textes longs
// pleins d'échappements, un compte rendu de téléphone aux erreurs longues), mesurent la lecture
// entière. Chiffre suivi : millisecondes par mégaoctet, qui doivent rester plates de 1 à 32 Mo.
// Dernière ligne : le pire des ms/Mo à 1 Mo et à 32 Mo, et le pire rapport 32 Mo / 1 Mo.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/saisie.h"

namespace {

constexpr std::size_t MO = 1'000'000;
constexpr int TAILLES_MO[] = {1, 2, 4, 8, 16, 32};

// Un corps d'au moins `taille` octets : `debut`, puis `element` répété (séparé par des virgules),
// puis `fin`.
std::string repeter(std::size_t taille, const std::string& debut, const std::string& element,
                    const std::string& fin) {
  std::string s = debut;
  s.reserve(taille + element.size() + fin.size() + 1);
  bool premier = true;
  while (s.size() + fin.size() < taille) {
    if (!premier) s += ',';
    s += element;
    premier = false;
  }
  return s + fin;
}

// Assez d'octets par élément pour rester sous la limite de valeurs à cette taille.
std::size_t longueur_sous_limite(std::size_t taille, std::size_t valeurs_par_element) {
  const std::size_t elements = orva::ELEMENTS_JSON_MAX / valeurs_par_element - 10;
  return taille / elements + 1;
}

std::string texte_echappe(std::size_t longueur) {
  const std::string motif = "Bonjour \\\"\\u00e9l\\u00e8ve\\\" \\\\ \\n";
  std::string t;
  while (t.size() < longueur) t += motif;
  return "\"" + t + "\"";
}

struct Forme {
  const char* nom;
  bool acceptee;  // sous la limite de valeurs : lue jusqu'au bout
  std::string (*fabriquer)(std::size_t taille);
};

const Forme FORMES[] = {
    {"objets_vides", false,
     [](std::size_t t) { return repeter(t, R"({"code":"X","x":[)", "{}", "]}"); }},
    {"tableaux_vides", false, [](std::size_t t) { return repeter(t, R"({"x":[)", "[]", "]}"); }},
    {"textes_courts", false, [](std::size_t t) { return repeter(t, R"({"x":[)", R"("a")", "]}"); }},
    {"nombres", false, [](std::size_t t) { return repeter(t, R"({"x":[)", "1", "]}"); }},
    {"imbrication", false,
     [](std::size_t t) {
       // Deux niveaux pris par l'objet et le tableau du dessus : le bloc va jusqu'à la limite.
       const int n = orva::PROFONDEUR_JSON_MAX - 1;
       return repeter(t, R"({"x":[)", std::string(n, '[') + std::string(n, ']'), "]}");
     }},
    {"textes_echappes", true,
     [](std::size_t t) {
       return repeter(t, R"({"x":[)", texte_echappe(longueur_sous_limite(t, 1)), "]}");
     }},
    {"compte_rendu", true,
     [](std::size_t t) {
       const std::string erreur = texte_echappe(longueur_sous_limite(t, 4));
       return repeter(t, R"({"resultats":[)",
                      R"({"id":123456,"statut":"echec","erreur":)" + erreur + "}", "]}");
     }},
};

void BM_json(benchmark::State& state, const Forme* forme) {
  const std::size_t taille = static_cast<std::size_t>(state.range(0)) * MO;
  const std::string corps = forme->fabriquer(taille);
  bool lu = false;
  for (auto _ : state) {
    auto j = orva::objet_json_recu(corps);
    lu = j.has_value();
    benchmark::DoNotOptimize(j);
  }
  if (lu != forme->acceptee) {
    state.SkipWithError(lu ? "corps accepté au-delà des limites" : "corps légitime refusé");
    return;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corps.size()));
  state.counters["Mo"] = static_cast<double>(corps.size()) / MO;
}

// Garde le temps médian de chaque mesure (forme, taille), converti en ms par Mo.
class MsParMo : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, std::map<int, double>> ms_par_mo;  // forme -> taille en Mo -> ms/Mo

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.error_occurred) erreurs = true;
      if (r.aggregate_name != "median" || r.error_occurred) continue;
      // Nom : "BM_json/<forme>/<taille>/..."
      const std::string& nom = r.run_name.function_name;
      const auto barre = nom.find('/');
      const std::string forme = nom.substr(barre + 1);
      const int taille = std::stoi(r.run_name.args);
      ms_par_mo[forme][taille] = r.GetAdjustedRealTime() / taille;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  bool erreurs = false;
};

}  // namespace

int main(int argc, char** argv) {
  for (const auto& f : FORMES) {
    auto* b = benchmark::RegisterBenchmark((std::string("BM_json/") + f.nom).c_str(), BM_json, &f);
    for (int t : TAILLES_MO) b->Arg(t);
    b->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true)->MinTime(0.05);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  MsParMo mesures;
  benchmark::RunSpecifiedBenchmarks(&mesures);
  benchmark::Shutdown();
  double pire_1 = 0, pire_32 = 0, pire_rapport = 0;
  for (const auto& [forme, par_taille] : mesures.ms_par_mo) {
    const auto un = par_taille.find(1), trente_deux = par_taille.find(32);
    if (un == par_taille.end() || trente_deux == par_taille.end()) continue;
    std::printf("%-16s ms/Mo : 1 Mo %.3f, 32 Mo %.3f, rapport %.2f\n", forme.c_str(), un->second,
                trente_deux->second, trente_deux->second / un->second);
    pire_1 = std::max(pire_1, un->second);
    pire_32 = std::max(pire_32, trente_deux->second);
    pire_rapport = std::max(pire_rapport, trente_deux->second / un->second);
  }
  if (mesures.erreurs) std::printf("ÉCHEC : une forme n'a pas été lue comme attendu\n");
  std::printf("json_ms_par_mo_1mo=%.3f json_ms_par_mo_32mo=%.3f rapport=%.2f\n", pire_1, pire_32,
              pire_rapport);
  return mesures.erreurs ? 1 : 0;
}
