// Les pages Campagnes sur un carnet de 100 000 contacts (une liste de 50 000) et une campagne de
// 100 000 messages : l'aperçu appelé pendant la frappe (objectif < 50 ms), les données de la page
// de détail (500 messages et les chiffres, < 150 ms), le rapport CSV complet (< 1,5 s).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/base_banc.h"
#include "console/pages/campagne_logique.h"
#include "core/campagnes.h"
#include "core/socle/stockage.h"
#include "core/statistiques.h"

namespace {

using namespace orva;

// Times the functions behind the campaign pages by calling them directly, with no web server in
// between. The first benchmark to run builds one shared database holding the contacts, a list and
// a prepared campaign, and the later ones reuse it. Every benchmark reaches that database before
// its timed loop starts, so the cost of building it stays out of the figures.
constexpr int N = 100'000;

struct Base {
  // Declared first so that it is initialised before the constructor body runs: the data folder
  // must be set and the schema created before the first db() call.
  banc::DossierBanc dossier{"orva-banc-campagnes-"};
  std::int64_t liste = 0;
  std::int64_t campagne = 0;
  Base() {
    {
      auto con = db();
      con->executer("INSERT INTO listes (nom, cree_le) VALUES ('Clients', ?)", {now_iso()});
      liste = con->dernier_id();
      auto contact = con->preparer(
          "INSERT INTO contacts (msisdn, prenom, nom, ville, cree_le) VALUES (?, ?, 'Koné', "
          "'Abidjan', ?)");
      auto membre =
          con->preparer("INSERT INTO liste_contacts (liste_id, contact_id) VALUES (?, ?)");
      const std::string cree = now_iso();
      for (int i = 0; i < N; ++i) {
        // The offset keeps eight digits after the prefix, so numbers are distinct and equally
        // long: +2250710000000 for i = 0, +2250710099999 for the last.
        contact.executer(
            {"+22507" + std::to_string(10'000'000 + i), "Awa" + std::to_string(i), cree});
        // Even values of i give 50,000 members. dernier_id() is evaluated before the membership
        // row is inserted, so it still designates the contact just added.
        if (i % 2 == 0) membre.executer({liste, con->dernier_id()});
      }
    }
    FormulaireCampagne f;
    f.nom = "Soldes";
    f.corps = "Bonjour {prenom}, -20% chez {societe} ce week-end !";
    f.ajouter_stop = true;
    campagne = inserer_campagne(f);
    preparer_campagne(campagne);
    auto con = db();
    // Marks about a third of the messages as delivered, so the query filtered on
    // StatutMessage::livre has rows to return.
    con->executer(
        "UPDATE messages SET statut = 'livre', envoye_le = ?, livre_le = ? WHERE id % 3 = 0",
        {now_iso(), now_iso()});
  }
};

Base& base() {
  // Built on the first call and kept until the process exits, which is when its temporary folder
  // goes away.
  static Base b;
  return b;
}

void BM_apercu_tout_le_carnet(benchmark::State& state) {
  base();
  const nlohmann::json q = {{"corps", "Bonjour {prenom}, nouveautés chez {societe} {prenon}"}};
  for (auto _ : state) benchmark::DoNotOptimize(apercu_message(lire_demande_apercu(q).demande));
}
BENCHMARK(BM_apercu_tout_le_carnet)->Unit(benchmark::kMillisecond);

void BM_apercu_liste(benchmark::State& state) {
  const nlohmann::json q = {
      {"corps", "Bonjour {prenom}"}, {"liste_id", base().liste}, {"ajouter_stop", false}};
  for (auto _ : state) benchmark::DoNotOptimize(apercu_message(lire_demande_apercu(q).demande));
}
BENCHMARK(BM_apercu_liste)->Unit(benchmark::kMillisecond);

void BM_detail_500_messages_et_chiffres(benchmark::State& state) {
  const auto cid = base().campagne;
  // One iteration makes all four reads, so the reported time is their sum, to be compared with the
  // target for the whole page.
  for (auto _ : state) {
    benchmark::DoNotOptimize(lire_campagne(cid));
    benchmark::DoNotOptimize(messages_campagne(cid));
    benchmark::DoNotOptimize(messages_campagne(cid, StatutMessage::livre));
    benchmark::DoNotOptimize(stats_campagne(cid));
  }
}
BENCHMARK(BM_detail_500_messages_et_chiffres)->Unit(benchmark::kMillisecond);

void BM_rapport_csv_100000(benchmark::State& state) {
  const auto cid = base().campagne;
  for (auto _ : state) benchmark::DoNotOptimize(rapport_campagne_csv(cid));
}
BENCHMARK(BM_rapport_csv_100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
