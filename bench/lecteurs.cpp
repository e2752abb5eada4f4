// Pic de mémoire et durée de lecture des fichiers pièges : texte et archive mbox de 31 Mio du
// même numéro, PDF de 5 000 et 30 000 pages sur un seul flux de contenu. Le pic (« pic_Mio »)
// est la croissance de VmHWM pendant la lecture, remis au niveau présent avant chaque mesure.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "bench/pic_memoire.h"
#include "collecte/lecteurs.h"
#include "tests/support/pdf_piege.h"

namespace {

constexpr std::size_t TAILLE = 31u << 20;

void lire(benchmark::State& state, const std::string& nom, const std::string& octets) {
  double pic = 0;
  std::size_t avertissements = 0;
  for (auto _ : state) {
    const orva::banc::PicMemoire memoire;
    const auto r = orva::collecte::collecter_fichier(nom, octets);
    benchmark::DoNotOptimize(r.trouvailles.data());
    avertissements = r.erreurs.size();
    pic = memoire.mo();
  }
  state.counters["pic_Mio"] = pic;
  state.counters["fichier_Mio"] = static_cast<double>(octets.size()) / (1 << 20);
  state.counters["avertissements"] = static_cast<double>(avertissements);
}

std::string repete(std::string_view ligne, std::size_t taille) {
  std::string r;
  r.reserve(taille + ligne.size());
  while (r.size() < taille) r += ligne;
  return r;
}

void BM_texte_du_meme_numero(benchmark::State& state) {
  static const std::string texte = repete("Tél : 07 07 07 07 07 — awa@boutique.ci\n", TAILLE);
  lire(state, "repete.txt", texte);
}
BENCHMARK(BM_texte_du_meme_numero)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_mbox_du_meme_numero(benchmark::State& state) {
  static const std::string mbox = [] {
    const std::string message =
        "From x@y Mon Jan  1 00:00:00 2024\nFrom: Awa <awa@boutique.ci>\n\n" +
        repete("Tél : 07 07 07 07 07 — awa@boutique.ci\n", 8000);
    return repete(message, TAILLE);
  }();
  lire(state, "repete.mbox", mbox);
}
BENCHMARK(BM_mbox_du_meme_numero)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_pdf_piege(benchmark::State& state) {
  const std::string pdf = orva::test::pdf_piege(static_cast<std::size_t>(state.range(0)), 100);
  lire(state, "piege.pdf", pdf);
}
BENCHMARK(BM_pdf_piege)->Arg(5000)->Arg(30000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
