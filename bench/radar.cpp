// Radar à l'échelle d'un vrai carnet : 100 000 contacts (60 orthographes de 40 villes),
// 100 000 messages sur un mois répartis en 20 campagnes dont une de 20 000, 2 000 messages
// reçus de toutes sortes, un journal d'un million d'événements.
// Objectifs (médianes) : état complet sous 50 ms, événements en direct sous 2 ms, rejeu de
// la grande campagne sous 300 ms ; classement des 2 000 messages du rejeu sous 150 ms.
// Dernière ligne : etat_ms=<ms> evenements_ms=<ms> rejeu_ms=<ms>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/base.h"
#include "core/socle/dossiers.h"
#include "core/socle/horloge.h"
#include "core/socle/stockage.h"
#include "radar/classement.h"
#include "radar/direct.h"
#include "radar/etat.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Times the radar's JSON builders against one generated database, and the message classifier on
// its own. Every benchmark that reads the database calls preparer_base before its timed loop; the
// first call fills it and later ones return at once. That call also sets grande_campagne, which
// the replay benchmark needs. Medianes intercepts the reports to keep the medians, and main prints
// three of them on the last line. The texts below serve both as incoming messages and as input to
// the classifier.
const char* const TEXTES[] = {
    "Oui",
    "Combien ça coûte ?",
    "Bonjour monsieur",
    "Merci beaucoup",
    "Je veux être remboursé, c'est inadmissible",
    "STOP",
    "Votre code de validation est 482913",
    "Appelez-moi au 07 07 07 07 07 demain",
    "Qui êtes-vous ?",
    "Ok merci beaucoup pour le message hier",
};

// 40 villes, dont 20 écrites de deux façons : 60 orthographes.
const char* const VILLES[] = {
    "Abidjan",
    "Cocody",
    "Yopougon",
    "Bouaké",
    "Yamoussoukro",
    "San-Pédro",
    "Korhogo",
    "Daloa",
    "Grand-Bassam",
    "Abobo",
    "Marcory",
    "Koumassi",
    "Treichville",
    "Adjamé",
    "Plateau",
    "Divo",
    "Gagnoa",
    "Man",
    "Soubré",
    "Bingerville",
    "Anyama",
    "Dabou",
    "Agboville",
    "Abengourou",
    "Bondoukou",
    "Odienné",
    "Séguéla",
    "Touba",
    "Sassandra",
    "Tabou",
    "Bonoua",
    "Aboisso",
    "Adzopé",
    "Dimbokro",
    "Toumodi",
    "Sinfra",
    "Issia",
    "Guiglo",
    "Duékoué",
    "Katiola",
    "ABIDJAN",
    "cocody angré",
    "Yopougon Niangon",
    "BOUAKE",
    "Yamoussoukro ville",
    "San Pedro",
    "korhogo",
    "DALOA",
    "Grand Bassam",
    "Abobo PK 18",
    "Marcory zone 4",
    "Koumassi Remblais",
    "Treichville Arras",
    "Adjame",
    "Le Plateau",
    "DIVO",
    "GAGNOA",
    "Man centre",
    "Soubre",
    "BINGERVILLE",
};

// A fixed present, in UTC, so that the generated dates and the radar's time window keep the same
// distance whatever day the benchmark runs.
const sys_seconds MAINTENANT = sys_days(year{2026} / 6 / 30) + hours(12);

// Adding 100,000,000 forces nine digits, of which the last eight are kept: 1234 gives 100001234,
// then +2250700001234. Numbers are distinct for i from 0 to 99,999,999.
std::string numero(int i) {
  std::string n = std::to_string(100'000'000 + i);
  return "+22507" + n.substr(n.size() - 8);
}

// Le dossier temporaire de la base, effacé à la sortie du programme.
struct DossierBanc {
  // The process id keeps two simultaneous runs in separate folders.
  fs::path chemin = fs::temp_directory_path() / ("orva-banc-radar-" + std::to_string(::getpid()));
  DossierBanc() { fs::create_directories(chemin); }
  ~DossierBanc() {
    // A destructor must not throw, so a failed removal is ignored through the error code.
    std::error_code ec;
    fs::remove_all(chemin, ec);
  }
};

constexpr int CONTACTS = 100'000;
constexpr int MESSAGES = 100'000;
constexpr int GRANDE_CAMPAGNE = 20'000;
constexpr int CAMPAGNES = 20;
constexpr int ENTRANTS = 2'000;
// Also serves as a position in the log: BM_evenements subtracts 300 from it, which assumes event
// ids run from 1 in a fresh table.
constexpr int EVENEMENTS = 1'000'000;

// Stays 0 until preparer_base has run, so read it only after that call.
std::int64_t grande_campagne = 0;

// Une base de données neuve, remplie une fois pour tout le programme.
void preparer_base() {
  static bool faite = false;
  if (faite) return;
  faite = true;
  // Being static, the folder outlives the benchmarks and is removed at program exit, not when this
  // function returns.
  static DossierBanc dossier_banc;
  ::setenv("ORVA_SMS_HOME", dossier_banc.chemin.c_str(), 1);
  orva::fixer_dossiers();
  orva::init_db();

  // The fixed seed gives the same data on each run, which keeps timings comparable. All draws
  // share this generator, so adding, removing or moving one changes all the data drawn after it.
  std::mt19937 alea(2024);
  auto quand = [&](sys_seconds t) { return orva::iso(t); };
  auto con = orva::db();
  con->commencer_immediate();
  con->executer("UPDATE parametres SET valeur = 'Boutique Élodie' WHERE cle = 'societe_nom'");

  auto contact = con->preparer(
      "INSERT INTO contacts (msisdn, prenom, nom, entreprise, ville, opt_in, cree_le) "
      "VALUES (?, 'Awa', 'Koné', ?, ?, ?, '2026-05-01T00:00:00+00:00')");
  // One contact in three has a company, and one in ten has opt_in at 0. Cities are drawn evenly
  // from the 60 spellings.
  for (int i = 0; i < CONTACTS; ++i)
    contact.executer({numero(i), i % 3 == 0 ? "Société " + std::to_string(i % 700) : "",
                      VILLES[alea() % std::size(VILLES)], i % 10 != 0});

  // 19 campagnes marketing, la dernière est le service des notifications (priorité 10).
  auto campagne = con->preparer(
      "INSERT INTO campagnes (nom, corps, priorite, statut, cree_le) VALUES (?, 'x', ?, ?, "
      "'2026-05-31T00:00:00+00:00')");
  std::vector<std::int64_t> campagnes;
  for (int c = 0; c < CAMPAGNES; ++c) {
    campagne.executer({"Campagne " + std::to_string(c), c == CAMPAGNES - 1 ? 10 : 0,
                       c == 0 ? "active" : "terminee"});
    campagnes.push_back(con->dernier_id());
  }
  // Index 0 is the only active campaign; the message loop relies on this position when it draws
  // the others from index 1 upwards.
  grande_campagne = campagnes[0];

  // Un vrai texte de campagne : la taille des lignes compte dans le parcours de la table.
  const std::string corps =
      "Bonjour Awa, -20% chez Boutique Elodie jusqu'au 30/06 : pagnes, bijoux, accessoires. "
      "Passez nous voir a Cocody ou appelez le 07 07 07 07 07. STOP au 7070";
  auto message = con->preparer(
      "INSERT INTO messages (campagne_id, msisdn, corps, statut, envoye_le, livre_le, cree_le) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)");
  // The month starts on 31 May 2026 at 12:00 UTC, and messages outside the large campaign fall at
  // random within its 2,592,000 seconds.
  const sys_seconds debut_mois = MAINTENANT - days(30);
  std::vector<std::string> numeros_grande;
  for (int m = 0; m < MESSAGES; ++m) {
    const bool grande = m < GRANDE_CAMPAGNE;
    // La grande campagne part sur trois jours, une toutes les 13 secondes pendant la journée.
    const sys_seconds envoi =
        grande ? debut_mois + days(m / 3000) + hours(8) + seconds((m % 3000) * 13)
               : debut_mois + seconds(alea() % (30 * 86400));
    const std::string n = numero(static_cast<int>(alea() % CONTACTS));
    // Keeps the first 1,500 recipients, possibly with repeats, so that replies can later come from
    // people who were really written to.
    if (grande && numeros_grande.size() < 1500) numeros_grande.push_back(n);
    // Twenty equal outcomes: 0 to 13 are delivered (70%), 14 to 16 sent (15%), 17 failed (5%), 18
    // and 19 pending (10%).
    const int tirage = static_cast<int>(alea() % 20);
    const char* statut = tirage < 14   ? "livre"
                         : tirage < 17 ? "envoye"
                         : tirage < 18 ? "echec"
                                       : "en_attente";
    // A failed message counts as having left: a draw of 17 gets a sending date but no delivery
    // date, while 18 and 19 get neither.
    const bool envoye = tirage < 18;
    message.executer({grande ? grande_campagne : campagnes[1 + alea() % (CAMPAGNES - 1)], n, corps,
                      statut, envoye ? orva::Param(quand(envoi)) : orva::Param(nullptr),
                      tirage < 14 ? orva::Param(quand(envoi + seconds(20))) : orva::Param(nullptr),
                      quand(envoi - hours(1))});
  }

  // Les réponses : trois sur quatre viennent de destinataires de la grande campagne.
  auto entrant = con->preparer(
      "INSERT INTO entrants (msisdn, corps, traite, action, recu_le) VALUES (?, ?, ?, ?, ?)");
  auto desabonne = con->preparer(
      "INSERT OR IGNORE INTO desabonnes (msisdn, motif, origine, cree_le) "
      "VALUES (?, 'STOP reçu par SMS', 'sms', ?)");
  for (int i = 0; i < ENTRANTS; ++i) {
    // With i = 1, 2 or 3 the sender is a recipient of the large campaign; i = 4 gives a number
    // beyond the contacts, and i = 8 a sender that is a name and not a number.
    const std::string n = i % 4 != 0   ? numeros_grande[alea() % numeros_grande.size()]
                          : i % 8 == 0 ? std::string("OrangeMoney")
                                       : numero(CONTACTS + i);
    const char* texte = TEXTES[i % std::size(TEXTES)];
    // One reply every 20 minutes: the last, i = 1,999, falls about 28.8 days after the start of
    // the month, still before MAINTENANT.
    const std::string recu = quand(debut_mois + days(1) + minutes(20 * i));
    const bool stop = std::string_view(texte) == "STOP";
    // STOP comes up when i ends in 5, so those messages are always marked as handled, and their
    // senders are always recipients of the large campaign.
    entrant.executer({n, texte, i % 5 == 0, stop ? "desabonnement" : "", recu});
    // The same recipient can be drawn for several STOP messages, which is why the insert ignores
    // duplicates.
    if (stop) desabonne.executer({n, recu});
  }
  auto passerelle = con->preparer(
      "INSERT INTO passerelles (nom, jeton, appareil, batterie, derniere_vue, cree_le) "
      "VALUES ('Tecno', 'jeton-banc', 'Tecno Spark', 80, ?, '2026-05-01T00:00:00+00:00')");
  passerelle.executer({quand(MAINTENANT - seconds(45))});

  // Le journal : surtout des envois, livraisons et échecs, un peu d'autres types.
  auto evenement = con->preparer(
      "INSERT INTO evenements (message_id, campagne_id, type, detail, cree_le) "
      "VALUES (?, ?, ?, '', ?)");
  // In each run of ten events, four are sent, four delivered, one failed and one a notification.
  const char* const TYPES[] = {"envoye", "livre", "envoye",       "livre",  "echec",
                               "envoye", "livre", "notification", "envoye", "livre"};
  for (int e = 0; e < EVENEMENTS; ++e) {
    const char* type = TYPES[e % std::size(TYPES)];
    // Message ids are drawn from 1 to 100,000, which assumes they were numbered from 1. At one
    // event every two seconds, the log covers about 23 days.
    evenement.executer({1 + static_cast<std::int64_t>(alea() % MESSAGES), campagnes[e % CAMPAGNES],
                        type, quand(debut_mois + seconds(e * 2))});
  }
}

orva::Instant maintenant() { return orva::Instant{MAINTENANT}; }

void BM_etat(benchmark::State& state) {
  preparer_base();
  std::size_t pistes = 0;
  for (auto _ : state) {
    auto j = orva::radar::etat(120, maintenant()).json();
    // Published as a counter, so that a fast time obtained on an empty state would show.
    pistes = j["pistes"].size();
    benchmark::DoNotOptimize(j);
  }
  state.counters["pistes"] = static_cast<double>(pistes);
}
// The repetitions are what make the library compute a median; without them Medianes finds nothing
// and main prints a question mark.
BENCHMARK(BM_etat)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_evenements(benchmark::State& state) {
  preparer_base();
  std::size_t n = 0;
  for (auto _ : state) {
    // La page demande ce qui a suivi son dernier appel : quelques centaines d'événements.
    auto j = orva::radar::json(orva::radar::evenements_depuis(EVENEMENTS - 300));
    // Shows how many events the request really returned from position 999,700.
    n = j.size();
    benchmark::DoNotOptimize(j);
  }
  state.counters["evenements"] = static_cast<double>(n);
}
BENCHMARK(BM_evenements)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_rejeu(benchmark::State& state) {
  preparer_base();
  std::size_t n = 0;
  for (auto _ : state) {
    // The conversion to JSON is part of the measured time, as it is for the full state.
    auto j = orva::radar::rejeu(grande_campagne).json();
    n = j["evenements"].size();
    benchmark::DoNotOptimize(j);
  }
  state.counters["evenements"] = static_cast<double>(n);
}
BENCHMARK(BM_rejeu)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_entrants_classes_rejeu(benchmark::State& state) {
  preparer_base();
  std::size_t n = 0;
  for (auto _ : state) {
    // The limit equals ENTRANTS, so it is large enough for all the generated messages.
    auto liste = orva::radar::entrants_classes(2000);
    n = liste.size();
    benchmark::DoNotOptimize(liste);
  }
  state.counters["messages"] = static_cast<double>(n);
}
// No repetitions here, hence no median: the result appears in the table but not on the last line.
BENCHMARK(BM_entrants_classes_rejeu)->Unit(benchmark::kMillisecond);

void BM_classer(benchmark::State& state) {
  // Built outside the loop so that only the classification is timed; this benchmark needs no
  // database.
  orva::radar::Contexte prospect;
  prospect.prospect = true;
  std::size_t i = 0;
  for (auto _ : state) {
    // Cycles through the ten texts, so the reported time is an average over short, long and STOP
    // messages.
    auto c = orva::radar::classer("+2250707070707", TEXTES[i++ % std::size(TEXTES)], prospect);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_classer)->Unit(benchmark::kMicrosecond);

// Garde la médiane des répétitions de chaque banc, en millisecondes.
class Medianes : public benchmark::ConsoleReporter {
 public:
  // Keyed by the bare function name, without the suffixes the library adds for repetitions, which
  // lets main look up "BM_etat" directly.
  std::map<std::string, double> ms;

  void ReportRuns(const std::vector<Run>& runs) override {
    // Single runs have an empty aggregate name and are skipped, as are the mean and the deviation.
    // The adjusted time is in the benchmark's own unit, so a benchmark declared in microseconds
    // would be stored in microseconds.
    for (const auto& r : runs)
      if (r.aggregate_name == "median") ms[r.run_name.function_name] = r.GetAdjustedRealTime();
    // Passing the runs on keeps the usual console table.
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // A mistyped option stops the program here, before the costly filling of the database.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Medianes medianes;
  benchmark::RunSpecifiedBenchmarks(&medianes);
  benchmark::Shutdown();
  auto figure = [&](const char* nom) {
    auto it = medianes.ms.find(nom);
    // Happens when a filter on the command line excluded the benchmark; the last line then keeps
    // its shape with a question mark for that figure.
    if (it == medianes.ms.end()) return std::string("?");
    char s[32];
    std::snprintf(s, sizeof s, "%.2f", it->second);
    return std::string(s);
  };
  std::printf("etat_ms=%s evenements_ms=%s rejeu_ms=%s\n", figure("BM_etat").c_str(),
              figure("BM_evenements").c_str(), figure("BM_rejeu").c_str());
  return 0;
}
