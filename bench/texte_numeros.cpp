// Débits de la normalisation des numéros (imports, collecte) et du texte des messages
// (comptage des segments, retrait des accents) sur de gros volumes.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/csv.h"
#include "core/numeros.h"
#include "core/texte.h"

namespace {

// Un million de numéros écrits de toutes les façons qu'on rencontre dans les fichiers.
const std::vector<std::string>& numeros() {
  // Built on the first call, then shared by the benchmarks that use it. They call it before their
  // timed loop, so generation stays out of the results.
  static const std::vector<std::string> liste = [] {
    // Fixed seed: the same program works on the same list at each run, so its timings can be
    // compared.
    std::mt19937 alea(2021);
    auto chiffres = [&](int n) {
      std::string s;
      for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + alea() % 10));
      return s;
    };
    const char* prefixes_ci[] = {"07", "05", "01", "27"};
    std::vector<std::string> l;
    l.reserve(1'000'000);
    for (int i = 0; i < 1'000'000; ++i) {
      // Ten digits: a two-digit prefix and eight drawn ones. It is drawn on every pass, even for
      // the forms below that do not use it.
      std::string national = std::string(prefixes_ci[alea() % 4]) + chiffres(8);
      // The remainder deals the forms out in turn, so each of the ten gets exactly 100,000
      // entries.
      switch (i % 10) {
        case 0: l.push_back(national); break;
        case 1:
          // Groups of two: 0712345678 becomes 07 12 34 56 78.
          l.push_back(national.substr(0, 2) + " " + national.substr(2, 2) + " " +
                      national.substr(4, 2) + " " + national.substr(6, 2) + " " +
                      national.substr(8, 2));
          break;
        case 2: l.push_back("+225 " + national); break;
        case 3: l.push_back("00225" + national); break;
        // Dots after the country code and in the middle: 0712345678 becomes 225.07123.45678.
        case 4: l.push_back("225." + national.substr(0, 5) + "." + national.substr(5)); break;
        // Eight digits in all: 0, then 7, 8 or 9, then six drawn digits.
        case 5: l.push_back("0" + std::to_string(7 + alea() % 3) + chiffres(6)); break;  // ancien
        case 6: l.push_back("+224 6" + std::to_string(alea() % 10) + chiffres(7)); break;
        case 7: l.push_back("+33 6 " + chiffres(8)); break;
        case 8:
          l.push_back("  (07)-" + chiffres(2) + "-" + chiffres(2) + "-" + chiffres(2) + "-" +
                      chiffres(2) + "  ");
          break;
        // Zero to eleven digits after the label, so some entries hold no digit at all.
        default: l.push_back("tél : " + chiffres(alea() % 12)); break;  // souvent invalide
      }
    }
    return l;
  }();
  return liste;
}

// Environ 10 Mo de français : accents, apostrophes typographiques, tirets, points de suspension.
const std::string& texte_francais() {
  static const std::string texte = [] {
    const std::string paragraphe =
        "Chère cliente, cher client, profitez de nos soldes d’été : jusqu’à -50 % sur toute la "
        "boutique « Élodie Mode » à Abidjan, Bouaké et Yamoussoukro… Nos conseillères vous "
        "accueillent du lundi au samedi – de 8 h à 19 h – avec un café offert. Œuvres "
        "d’artisans ivoiriens, pagnes, bijoux et accessoires : venez découvrir la nouvelle "
        "collection ! Réservez dès maintenant au 07 07 07 07 07 ou sur notre site.\n";
    std::string s;
    // The loop stops at the first size of 10,000,000 bytes or more, thus overshoots by less than
    // one paragraph. Reserving that extra paragraph avoids any reallocation while filling.
    s.reserve(10'000'000 + paragraphe.size());
    while (s.size() < 10'000'000) s += paragraphe;
    return s;
  }();
  return texte;
}

// One iteration is a full pass over the million numbers, so the displayed time is for the whole
// list and the per-number figures come from the counters.
void BM_normaliser_numero(benchmark::State& state) {
  const auto& l = numeros();
  std::size_t valides = 0;
  for (auto _ : state) {
    for (const auto& n : l) {
      auto r = orva::normaliser_numero(n, "CI");
      valides += r.valide();
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * l.size()));
  // kIsRate divides the total by the measured time: one pass of a million numbers in 500 ms shows
  // as 2 million per second.
  state.counters["numeros_par_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * l.size()), benchmark::Counter::kIsRate);
  // valides adds up over all iterations, so it is divided by iterations times list size. The
  // result stays between 0 and 1 however many iterations run.
  state.counters["part_valides"] =
      static_cast<double>(valides) / static_cast<double>(state.iterations() * l.size());
}
BENCHMARK(BM_normaliser_numero)->Unit(benchmark::kMillisecond);

void BM_afficher_numero(benchmark::State& state) {
  // Normalisation happens here, before the timed loop, and invalid numbers are dropped. The rate
  // below must therefore use e164.size(), not the million of the source list.
  std::vector<std::string> e164;
  for (const auto& n : numeros())
    if (auto r = orva::normaliser_numero(n, "CI"); r.valide()) e164.push_back(r.e164);
  for (auto _ : state)
    for (const auto& n : e164) benchmark::DoNotOptimize(orva::afficher_numero(n));
  state.counters["numeros_par_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * e164.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_afficher_numero)->Unit(benchmark::kMillisecond);

void BM_sans_accents(benchmark::State& state) {
  const auto& t = texte_francais();
  for (auto _ : state) benchmark::DoNotOptimize(orva::sans_accents(t));
  // Size of the input in bytes, not characters: an accented letter takes two in UTF-8. The output
  // may have another length and is not counted.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
  state.counters["Mo_par_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * t.size()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_sans_accents)->Unit(benchmark::kMillisecond);

// The whole text goes through as a single message of about 10 MB, far longer than a real one. This
// gives the cost per byte on accented text, not the cost of a typical call.
void BM_segmenter(benchmark::State& state) {
  const auto& t = texte_francais();
  for (auto _ : state) benchmark::DoNotOptimize(orva::segmenter(t));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
  state.counters["Mo_par_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * t.size()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_segmenter)->Unit(benchmark::kMillisecond);

// Un texte resté GSM-7 (après retrait des accents) : le chemin le plus courant des campagnes.
void BM_segmenter_gsm7(benchmark::State& state) {
  // Static because the library may call this function several times while it looks for an
  // iteration count; the accents are removed once. The throughput is based on the size of this
  // converted text, not of the original.
  static const std::string t = orva::sans_accents(texte_francais());
  for (auto _ : state) benchmark::DoNotOptimize(orva::segmenter(t));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
  state.counters["Mo_par_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * t.size()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_segmenter_gsm7)->Unit(benchmark::kMillisecond);

// Préparation d'une file de campagne : 100 000 messages composés avec un contexte lu une fois.
void BM_composer_message(benchmark::State& state) {
  // Built once outside the loop and shared by all the messages, so the rate covers composition
  // alone.
  const auto ctx = orva::contexte_message({"Élodie Mode", "07 07 07 07 07", "elodie.ci"},
                                          "STOP: repondez STOP", false);
  std::vector<orva::ContactTexte> contacts(100'000);
  // Only the first name changes, from Awa0 to Awa99999. The composed texts therefore differ, but
  // their lengths stay close.
  for (std::size_t i = 0; i < contacts.size(); ++i) {
    contacts[i].prenom = "Awa" + std::to_string(i);
    contacts[i].nom = "Koné";
    contacts[i].msisdn = "+2250707070707";
  }
  const std::string modele =
      "Bonjour {prenom} {nom}, -20% chez {societe} jusqu’au {date} ! Infos : {telephone}";
  for (auto _ : state)
    for (const auto& c : contacts) benchmark::DoNotOptimize(orva::composer_message(modele, c, ctx));
  state.counters["messages_par_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * contacts.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_composer_message)->Unit(benchmark::kMillisecond);

void BM_exporter_csv(benchmark::State& state) {
  // Every row is identical and carries awkward values: a semicolon inside a field, a leading
  // equals sign and accents. The result reflects these cases rather than plain fields only.
  std::vector<std::vector<std::string>> lignes(100'000,
                                               {"+2250707070707", "Koné; Awa", "=1+1", "Bouaké"});
  const std::vector<std::string> colonnes{"msisdn", "nom", "note", "ville"};
  std::size_t octets = 0;
  for (auto _ : state) {
    auto csv = orva::exporter_csv(lignes, colonnes);
    // Bytes are counted on the CSV produced, so the throughput is that of the output, separators
    // and any added quoting included. The rows per second below do not depend on it.
    octets += csv.size();
    benchmark::DoNotOptimize(csv);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(octets));
  state.counters["lignes_par_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * lignes.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_exporter_csv)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies the main function that reads the options and runs the benchmarks registered above. It
// must stay outside the anonymous namespace, or the program would have no entry point.
BENCHMARK_MAIN();
