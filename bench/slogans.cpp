// Générateur par gabarits : 40 propositions par appel (le plafond de la console), pour chaque
// genre ; puis les cas les plus lourds (liste de dix mille lignes, mot-clé que rien ne donne).
// Objectif : moins de 5 ms par appel.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include <time.h>

#include "slogans/slogans.h"

namespace {

using orva::Fiche;
using namespace orva::slogans;

// Baseline card for the benchmarks and for the final measurement. Its lists are short, two to
// three entries each, so the cost comes from generation and not from walking long lists.
Fiche fiche_pressing() {
  Fiche f;
  f.id = 12;
  f.nom = "Pressing Éclat";
  f.quoi = "un pressing avec livraison à domicile";
  f.cible = {"étudiant", "cadre", "famille"};
  f.benefices = {"des chemises impeccables en 24 h", "plus de week-ends au lavoir",
                 "vos tenues prêtes pour chaque rendez-vous"};
  f.douleurs = {"les taches qui restent", "l'attente au lavoir", "le repassage du dimanche"};
  f.preuves = {"livraison gratuite dès 5 pièces", "paiement Mobile Money", "3 ans d'expérience"};
  f.verbes = {"confiez-nous", "essayez"};
  f.objets = {"vos chemises", "vos draps", "vos tenues de fête"};
  return f;
}

// Swaps only the benefits for 10,000 distinct entries, numbered 0 to 9999. The other lists stay
// short, so a gap with the ordinary card comes from that one list.
Fiche fiche_enorme() {
  Fiche f = fiche_pressing();
  f.benefices.clear();
  for (int i = 0; i < 10000; ++i) f.benefices.push_back("bénéfice numéro " + std::to_string(i));
  return f;
}

// The benchmark argument is an index into GENRES, and at() throws if it falls outside the table.
// The card is built before the timed loop, so only the calls to generer count.
void BM_generer(benchmark::State& state) {
  const std::string genre(GENRES.at(static_cast<std::size_t>(state.range(0))).cle);
  const Fiche fiche = fiche_pressing();
  std::int64_t graine = 0, propositions = 0;
  for (auto _ : state) {
    // The seed goes up before each call, so no two iterations of a run ask for the same draw.
    auto liste = generer(fiche, {.genre = genre,
                                 .nombre = 40,
                                 .graine = ++graine,
                                 .tel = "07 07 07 07 07",
                                 .site = "pressing-eclat.ci",
                                 .societe = "Pressing Éclat"});
    propositions += static_cast<std::int64_t>(liste.size());
    benchmark::DoNotOptimize(liste);
  }
  state.SetLabel(genre);
  // Average size of the returned list. A value under 40 shows that some calls gave fewer proposals
  // than requested, which matters when reading their time.
  state.counters["propositions_par_appel"] =
      static_cast<double>(propositions) / static_cast<double>(state.iterations());
}
// DenseRange includes both ends: five runs, for indices 0 to 4. A genre added to GENRES needs this
// bound raised, whereas the loop in main follows the table by itself.
BENCHMARK(BM_generer)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_generer_liste_enorme(benchmark::State& state) {
  const Fiche fiche = fiche_enorme();
  std::int64_t graine = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(generer(fiche, {.genre = "pitch", .nombre = 40, .graine = ++graine}));
}
BENCHMARK(BM_generer_liste_enorme)->Unit(benchmark::kMillisecond);

// Le pire cas : toutes les tentatives sont faites puis rejetées.
void BM_generer_mot_cle_introuvable(benchmark::State& state) {
  const Fiche fiche = fiche_pressing();
  std::int64_t graine = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        generer(fiche, {.genre = "sms", .nombre = 40, .graine = ++graine, .mot_cle = "zzzz"}));
}
BENCHMARK(BM_generer_mot_cle_introuvable)->Unit(benchmark::kMillisecond);

// Temps de calcul du fil (la machine de construction est partagée : l'horloge murale compte
// aussi l'attente du processeur) et temps mural moyens d'un appel de 40 propositions pour un
// genre, sur 200 graines.
struct Mesure {
  double calcul_ms = 0;
  double mural_ms = 0;
};

// Processor time used by the calling thread alone, in seconds. Only the difference between two
// readings means anything.
double secondes_fil() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Thread time is read first at the start and last at the end, so its interval encloses the
// wall-clock one. Totals are brought back to one call: 0.4 s of computation over 200 calls gives
// 0.4 * 1000 / 200 = 2 ms.
Mesure mesurer(std::string_view genre) {
  const Fiche fiche = fiche_pressing();
  constexpr int APPELS = 200;
  const double fil = secondes_fil();
  const auto debut = std::chrono::steady_clock::now();
  for (int graine = 1; graine <= APPELS; ++graine)
    benchmark::DoNotOptimize(generer(
        fiche,
        {.genre = std::string(genre), .nombre = 40, .graine = graine, .tel = "07 07 07 07 07"}));
  const std::chrono::duration<double, std::milli> mural = std::chrono::steady_clock::now() - debut;
  return {(secondes_fil() - fil) * 1000 / APPELS, mural.count() / APPELS};
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has already removed the options it knows; whatever remains is unknown and stops the
  // program before any measurement.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  Mesure pire;
  std::string_view lent;
  for (const auto& g : GENRES) {
    const Mesure m = mesurer(g.cle);
    // With >=, the first genre replaces the initial zero even if it measures 0 ms, and a tie goes
    // to the later genre. The wall time kept is that of the genre slowest in computation, not the
    // highest wall time seen.
    if (m.calcul_ms >= pire.calcul_ms) {
      pire = m;
      lent = g.cle;
    }
  }
  // A string_view need not end with a null character, hence %.*s with an explicit length. The
  // verdict is only printed: the exit code stays 0 either way.
  std::printf(
      "generer, 40 propositions : %.3f ms de calcul par appel au pire (genre %.*s, %.3f ms "
      "a l'horloge murale) ; objectif < 5 ms : %s\n",
      pire.calcul_ms, static_cast<int>(lent.size()), lent.data(), pire.mural_ms,
      pire.calcul_ms < 5.0 ? "tenu" : "MANQUE");
  return 0;
}
