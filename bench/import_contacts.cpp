// Import d'un fichier de 100 000 contacts et préparation d'une campagne de 100 000 messages.
// Objectifs : lecture + import de contacts neufs < 1,5 s ; réimport (tous existants) < 1,5 s ;
// preparer_campagne pour 100 000 contacts < 1 s. L'import de la page (fichier reçu sur le disque,
// lu en flux) donne aussi son pic de mémoire.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/base_banc.h"
#include "bench/pic_memoire.h"
#include "core/campagnes.h"
#include "core/contacts.h"
#include "core/fichiers_contacts.h"
#include "core/socle/horloge.h"
#include "core/socle/stockage.h"

namespace {

using namespace orva;

// Times the reading of a contact file, its import, its re-import and the preparation of a campaign
// from it. The CSV text and the data folder are local statics built on first use and shared by the
// benchmarks. Those that need the database call dossier() first, then bring the tables to a known
// state outside the timed region, so they do not depend on the order in which they run. Iteration
// counts are fixed because one pass handles 100,000 rows.
constexpr int N = 100'000;

banc::DossierBanc& dossier() {
  static banc::DossierBanc d("orva-banc-import-");
  return d;
}

// Le fichier tel qu'un tableur français l'exporte : point-virgule, CR LF, en-tête.
const std::string& fichier_csv() {
  static const std::string csv = [] {
    std::string s = "Téléphone;Prénom;Nom;Ville\r\n";
    for (int i = 0; i < N; ++i) {
      std::string n = std::to_string(10'000'000 + i);
      s += "07 " + n.substr(0, 2) + " " + n.substr(2, 2) + " " + n.substr(4, 2) + " " +
           n.substr(6, 2) + ";Awa" + std::to_string(i) + ";Koné;Abidjan\r\n";
    }
    return s;
  }();
  return csv;
}

// Leaves the lists in place, so a list id obtained before the call can still be used for the next
// import.
void vider_contacts() {
  auto con = db();
  con->executer("DELETE FROM messages");
  // Les appartenances d'abord : la cascade chercherait chaque contact dans une table sans index.
  con->executer("DELETE FROM liste_contacts");
  con->executer("DELETE FROM contacts");
}

std::int64_t liste_clients() { return creer_liste("Clients du banc"); }

// Reading and importing are timed together. The counters are overwritten at each call and
// therefore show the last iteration: on an empty address book, crees should carry the rows and
// existants stay at zero.
void importer_fichier(benchmark::State& state, std::int64_t liste) {
  Lignes lignes = lire_fichier_contacts("clients.csv", fichier_csv());
  RapportImport r = importer_lignes(lignes, "clients.csv", liste);
  benchmark::DoNotOptimize(r);
  state.counters["crees"] = static_cast<double>(r.crees);
  state.counters["existants"] = static_cast<double>(r.existants);
}

// La lecture seule du fichier (décodage, reniflage, découpage), pour situer le coût de l'import.
void BM_LectureCsv(benchmark::State& state) {
  fichier_csv();
  for (auto _ : state) {
    Lignes lignes = lire_fichier_contacts("clients.csv", fichier_csv());
    benchmark::DoNotOptimize(lignes);
  }
}
BENCHMARK(BM_LectureCsv)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ImportContactsNeufs(benchmark::State& state) {
  dossier();
  const auto liste = liste_clients();
  fichier_csv();
  for (auto _ : state) {
    state.PauseTiming();
    vider_contacts();
    state.ResumeTiming();
    importer_fichier(state, liste);
  }
  state.counters["lignes_par_s"] =
      benchmark::Counter(static_cast<double>(N) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportContactsNeufs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Le chemin de la page d'import : le fichier reçu sur le disque, lu en flux et importé par blocs.
// Compteur memoire_mo : le pic de mémoire pendant l'import, au-dessus de ce qui était occupé.
void BM_ImportFichierEnFlux(benchmark::State& state) {
  dossier();
  const std::filesystem::path csv = dossier().chemin() / "clients_en_flux.csv";
  std::ofstream(csv, std::ios::binary) << fichier_csv();
  double pic_mo = 0;
  for (auto _ : state) {
    state.PauseTiming();
    vider_contacts();
    const banc::PicMemoire pic;
    state.ResumeTiming();
    DemandeImport d;
    d.nouvelle_liste = "Clients en flux";
    d.nom_fichier = "clients.csv";
    d.chemin_fichier = csv;
    IssueImport issue = importer_fichier_ou_collage(d);
    benchmark::DoNotOptimize(issue);
    pic_mo = std::max(pic_mo, pic.mo());
    state.counters["crees"] = static_cast<double>(issue.rapport ? issue.rapport->crees : -1);
  }
  state.counters["memoire_mo"] = pic_mo;
  state.counters["lignes_par_s"] =
      benchmark::Counter(static_cast<double>(N) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportFichierEnFlux)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ReimportContactsExistants(benchmark::State& state) {
  dossier();
  const auto liste = liste_clients();
  vider_contacts();
  importer_lignes(lire_fichier_contacts("clients.csv", fichier_csv()), "clients.csv", liste);
  for (auto _ : state) importer_fichier(state, liste);
  state.counters["lignes_par_s"] =
      benchmark::Counter(static_cast<double>(N) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReimportContactsExistants)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// Inserts the campaign row directly and creates no message, which leaves that work to
// preparer_campagne().
std::int64_t campagne_du_banc(std::int64_t liste) {
  auto con = db();
  con->executer(
      "INSERT INTO campagnes (nom, corps, liste_id, cree_le) VALUES ('Banc', "
      "'Bonjour {prenom}, du nouveau chez {societe} ! Infos : {telephone}', ?, ?)",
      {liste, now_iso()});
  return con->dernier_id();
}

// File neuve : aucun message de la campagne avant la préparation.
void BM_PreparerCampagne(benchmark::State& state) {
  dossier();
  const auto liste = liste_clients();
  vider_contacts();
  importer_lignes(lire_fichier_contacts("clients.csv", fichier_csv()), "clients.csv", liste);
  const auto cid = campagne_du_banc(liste);
  for (auto _ : state) {
    state.PauseTiming();
    {
      // The inner block gives up this handle before the clock restarts and preparer_campagne()
      // runs.
      auto con = db();
      con->executer("DELETE FROM messages WHERE campagne_id = ?", {cid});
    }
    state.ResumeTiming();
    auto r = preparer_campagne(cid);
    benchmark::DoNotOptimize(r);
    state.counters["crees"] = static_cast<double>(r.crees);
  }
}
BENCHMARK(BM_PreparerCampagne)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Nouvelle préparation : les 100 000 messages en attente sont remplacés.
void BM_RepreparerCampagne(benchmark::State& state) {
  dossier();
  const auto liste = liste_clients();
  vider_contacts();
  importer_lignes(lire_fichier_contacts("clients.csv", fichier_csv()), "clients.csv", liste);
  const auto cid = campagne_du_banc(liste);
  // Fills the queue once before the loop, so that the first timed pass replaces messages just as
  // the following ones do.
  preparer_campagne(cid);
  for (auto _ : state) {
    auto r = preparer_campagne(cid);
    benchmark::DoNotOptimize(r);
    state.counters["crees"] = static_cast<double>(r.crees);
  }
}
BENCHMARK(BM_RepreparerCampagne)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
