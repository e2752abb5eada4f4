// Charge du protocole des téléphones : 20 téléphones simulés font le cycle complet d'un vrai
// téléphone aussi vite qu'ils peuvent, pendant 30 s, contre un vrai programme orva_sms qui sert
// une campagne de 20 000 messages : prendre un lot dans la file, rendre compte `envoye`, puis
// `livre`. Pendant ce temps, un navigateur relit la page d'accueil toutes les 100 ms. Relève les
// SMS livrés par seconde, la latence p50/p99 de chaque appel et de l'accueil, et vérifie
// qu'aucun message n'a été remis deux fois. Dernière ligne :
// sms_par_s=<livrés par seconde> p99_ms=<pire p99 des trois appels> doublons=<remis deux fois>
//
// Durée : ORVA_BANC_CHARGE_SECONDES ou --duree=N ; taille de lot : ORVA_BANC_CHARGE_LOT (5) ;
// messages en file au départ : ORVA_BANC_CHARGE_FILE (20 000), pour comparer le débit des
// téléphones devant une petite et une très grande file.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "console/passerelle/appairage.h"
#include "core/base.h"
#include "core/socle/dossiers.h"
#include "core/socle/horloge.h"
#include "core/socle/stockage.h"
#include "tests/support/sockets.h"

// Runs a closed-loop load test: main fills a throwaway database, starts the server as a child
// process on it, and lets one thread per simulated phone cycle through HTTP calls while another
// thread polls the home page. The threads wait on one atomic flag so that they share a single
// start time, and each writes to its own slots, which main reads only after joining them. Main
// then merges latencies, looks for ids handed out twice and compares the clients' totals with the
// database. The exit code is 0 only when those checks agree.
extern char** environ;

using namespace orva;
using Chrono = std::chrono::steady_clock;

namespace {

constexpr int TELEPHONES = 20;
constexpr std::int64_t MESSAGES_DEFAUT = 20'000;
constexpr auto PERIODE_ACCUEIL = std::chrono::milliseconds(100);

// libcurl may deliver a body in several pieces, so each piece is appended and callers must clear
// the string before a request. Returning anything other than t * n would make curl abort the
// transfer.
std::size_t recevoir(char* d, std::size_t t, std::size_t n, void* cible) {
  static_cast<std::string*>(cible)->append(d, t * n);
  return t * n;
}

// Returns one token per gateway, in insertion order, so that phone t authenticates with jetons[t].
// The quotas are set to 100,000,000 and the delays to 0, far beyond what a run can send, so that
// these limits do not cap the measured rate.
std::vector<std::string> preparer_base(std::int64_t messages) {
  std::vector<std::string> jetons;
  auto con = db();
  con->executer("UPDATE parametres SET valeur = '100000000' WHERE cle = 'quota_jour_global'");
  // Fenêtre sans heure de fin lisible : ouverte quelle que soit l'heure du banc.
  con->executer(
      "INSERT INTO campagnes (nom, corps, statut, quota_horaire, delai_min, delai_max, "
      "fenetre_debut, "
      "fenetre_fin, jours_ouvres, cree_le) VALUES ('Charge', 'x', 'active', 100000000, 0, 0, "
      "'00:00', '', 0, ?)",
      {now_iso()});
  // Read straight after the campaign insert, because the later inserts would change the last id.
  const auto cid = con->dernier_id();
  // En une instruction : un million de messages se mettent en file en quelques secondes.
  con->cache_ecritures_en_masse();
  // The recursion yields i from 0 to messages - 1, hence a distinct number per message: with
  // 20,000 messages, +2251000000000 to +2251000019999. The first row is produced unconditionally,
  // so the count must be at least 1, which main ensures by ignoring values that are not positive.
  con->executer(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?2) "
      "INSERT INTO messages (campagne_id, msisdn, corps, parts, cree_le) "
      "SELECT ?1, '+225' || (1000000000 + i), 'Bonjour, profitez de nos offres du moment !', 1, "
      "?3 FROM n",
      {cid, messages, now_iso()});
  for (int i = 0; i < TELEPHONES; ++i) {
    jetons.push_back(generer_jeton_passerelle());
    con->executer(
        "INSERT INTO passerelles (nom, jeton, quota_jour, cree_le) VALUES (?, ?, 100000000, ?)",
        {"Tel " + std::to_string(i), jetons.back(), now_iso()});
  }
  return jetons;
}

// Lance orva_sms et attend sa bannière (le serveur écoute quand elle est écrite).
pid_t lancer_console(int port, int& fd_sortie) {
  int tube[2];
  if (::pipe(tube) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, tube[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, tube[0]);
  std::string p = std::to_string(port);
  // argv holds raw pointers into these strings, so args must stay alive and unmodified until
  // posix_spawn has returned.
  std::vector<std::string> args{
      ORVA_BINAIRE, "--sans-navigateur", "--host", "127.0.0.1", "--port", p};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // Passing environ hands the child the ORVA_SMS_HOME set by main, which points it at the database
  // just prepared.
  if (posix_spawn(&pid, ORVA_BINAIRE, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(tube[1]);
  // The parent has closed its copy of the write end, so a child that exits early produces an end
  // of file here instead of a wait until the timeout.
  fd_sortie = tube[0];
  std::string lu;
  char tampon[1024];
  // The banner can be split across several reads, so the search runs over everything accumulated
  // and not over the latest piece.
  while (pid > 0 && lu.find("Ctrl+C") == std::string::npos) {
    pollfd f{fd_sortie, POLLIN, 0};
    // The 20 s limit applies to each wait for output, not to the whole start-up.
    if (::poll(&f, 1, 20'000) <= 0) return -1;
    ssize_t n = ::read(fd_sortie, tampon, sizeof tampon);
    if (n <= 0) return -1;
    lu.append(tampon, static_cast<std::size_t>(n));
  }
  return pid;
}

// Reorders the caller's vector, since nth_element only partially sorts it in place. An empty
// vector gives 0, and q must lie between 0 and 1 to keep the index in range.
double centile(std::vector<double>& v, double q) {
  if (v.empty()) return 0;
  // The rank is truncated, without interpolation: for 200 values and q = 0.99, 0.99 * 199 = 197.01
  // selects index 197 of the sorted order.
  auto k = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
  return v[k];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  double secondes = 30;
  // atof gives 0 for text that is not a number, so unreadable, zero and negative values all leave
  // the default in place.
  if (const char* s = std::getenv("ORVA_BANC_CHARGE_SECONDES"); s && std::atof(s) > 0)
    secondes = std::atof(s);
  // Read after the environment variable, so a valid --duree wins over it; if the option is
  // repeated, the last valid one counts.
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--duree=", 8) == 0 && std::atof(argv[i] + 8) > 0)
      secondes = std::atof(argv[i] + 8);
  int lot = 5;
  if (const char* s = std::getenv("ORVA_BANC_CHARGE_LOT"); s && std::atoi(s) > 0)
    lot = std::atoi(s);
  std::int64_t messages_en_file = MESSAGES_DEFAUT;
  if (const char* s = std::getenv("ORVA_BANC_CHARGE_FILE"); s && std::atoll(s) > 0)
    messages_en_file = std::atoll(s);

  const auto dossier = std::filesystem::temp_directory_path() /
                       ("orva-charge-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dossier);
  ::setenv("ORVA_SMS_HOME", dossier.c_str(), 1);
  // The order matters: the home variable, the folders, the schema, and only then the rows written
  // by preparer_base.
  fixer_dossiers();
  init_db();
  const auto debut_file = Chrono::now();
  const auto jetons = preparer_base(messages_en_file);
  std::printf("file de %lld messages préparée en %.1f s\n",
              static_cast<long long>(messages_en_file),
              std::chrono::duration<double>(Chrono::now() - debut_file).count());

  // Must run before any thread uses curl, because global initialisation is not guaranteed to be
  // thread-safe in every build of the library.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const int port = orva::test::port_libre();
  int fd_sortie = -1;
  const pid_t pid = lancer_console(port, fd_sortie);
  if (pid <= 0) {
    std::fprintf(stderr, "orva_sms n'a pas démarré (%s)\n", ORVA_BINAIRE);
    return 1;
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  const std::string url_file = base + "/api/gw/file", url_rapport = base + "/api/gw/rapport";
  // Built once and shared read-only by the threads; with the default batch it is {"max":5}.
  const std::string corps_file = nlohmann::json{{"max", lot}}.dump();

  // APPELS comes last so that its value, 3, is the number of calls; it sizes the arrays, and NOMS
  // must follow the same order.
  enum Appel { FILE_, ENVOYE, LIVRE, APPELS };
  const char* const NOMS[APPELS] = {"file", "envoye", "livre"};
  // Sized before the threads start and never resized, so each thread can write to element t
  // without a lock.
  std::vector<std::array<std::vector<double>, APPELS>> latences(TELEPHONES);
  std::vector<std::vector<std::int64_t>> remis(TELEPHONES);
  std::vector<long> livres(TELEPHONES, 0);
  // A phone that delivers nothing keeps the default time point, which the later maximum against
  // debut discards.
  std::vector<Chrono::time_point> dernier_livre(TELEPHONES);
  std::atomic<long> erreurs{0};
  std::atomic<bool> partez{false};
  std::vector<std::thread> fils;
  Chrono::time_point debut;
  for (int t = 0; t < TELEPHONES; ++t) {
    // t is captured by value because the loop changes it while earlier threads are running; the
    // rest is captured by reference and outlives the joins.
    fils.emplace_back([&, t] {
      CURL* c = curl_easy_init();
      const std::string entete = "X-ORVA-Jeton: " + jetons[t];
      curl_slist* entetes = curl_slist_append(nullptr, "Content-Type: application/json");
      entetes = curl_slist_append(entetes, entete.c_str());
      std::string recu;
      curl_easy_setopt(c, CURLOPT_HTTPHEADER, entetes);
      // Keeps curl from using signals for timeouts, which is required when several threads make
      // transfers.
      curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
      curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, recevoir);
      curl_easy_setopt(c, CURLOPT_WRITEDATA, &recu);
      // Un appel POST mesuré ; le corps JSON de la réponse, ou nul en cas d'erreur.
      auto appeler = [&](Appel quoi, const std::string& url, const std::string& corps) {
        recu.clear();
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        // curl keeps this pointer without copying the body, so corps must live until the transfer
        // ends; a temporary passed by the caller lasts for the whole call expression.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, corps.c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(corps.size()));
        const auto a = Chrono::now();
        CURLcode code = curl_easy_perform(c);
        // Recorded before the result is checked, so failed calls and timeouts also weigh on the
        // percentiles.
        latences[t][quoi].push_back(
            std::chrono::duration<double, std::milli>(Chrono::now() - a).count());
        long statut = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &statut);
        // With exceptions disabled, an invalid body comes back as a discarded value, handled below
        // like a transport or HTTP error.
        auto j = nlohmann::json::parse(recu, nullptr, false);
        if (code != CURLE_OK || statut != 200 || j.is_discarded()) {
          ++erreurs;
          return nlohmann::json();
        }
        return j;
      };
      while (!partez.load()) std::this_thread::yield();
      const auto limite = debut + std::chrono::duration_cast<Chrono::duration>(
                                      std::chrono::duration<double>(secondes));
      // The deadline is tested only between cycles, so a batch already taken is still reported as
      // sent and delivered, and the run can last a little longer than requested.
      while (Chrono::now() < limite) {
        const auto j = appeler(FILE_, url_file, corps_file);
        // A failed call is retried at once; it is already counted in erreurs.
        if (j.is_null()) continue;
        const auto messages = j.value("messages", nlohmann::json::array());
        if (messages.empty()) continue;
        nlohmann::json envoyes = nlohmann::json::array(), livraisons = nlohmann::json::array();
        for (const auto& m : messages) {
          // Noted as soon as the message is handed over, whatever becomes of the reports, because
          // the duplicate check is about handovers.
          remis[t].push_back(m.value("id", 0LL));
          envoyes.push_back({{"id", m.value("id", 0LL)}, {"statut", "envoye"}});
          livraisons.push_back({{"id", m.value("id", 0LL)}, {"statut", "livre"}});
        }
        appeler(ENVOYE, url_rapport, nlohmann::json{{"resultats", envoyes}}.dump());
        const auto l =
            appeler(LIVRE, url_rapport, nlohmann::json{{"resultats", livraisons}}.dump());
        // Counts what the server says it processed, not the size of the batch, so that the total
        // can be compared with the database.
        if (!l.is_null() && l.value("traites", 0L) > 0) {
          livres[t] += l.value("traites", 0L);
          dernier_livre[t] = Chrono::now();
        }
      }
      curl_slist_free_all(entetes);
      curl_easy_cleanup(c);
    });
  }
  // La page d'accueil relue pendant que les téléphones vident la file, comme un écran ouvert.
  std::vector<double> latences_accueil;
  // A plain integer is enough: only the home page thread writes it, and main reads it after the
  // join.
  long erreurs_accueil = 0;
  std::thread accueil([&] {
    CURL* c = curl_easy_init();
    std::string recu;
    const std::string url = base + "/";
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, recevoir);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &recu);
    while (!partez.load()) std::this_thread::yield();
    const auto limite = debut + std::chrono::duration_cast<Chrono::duration>(
                                    std::chrono::duration<double>(secondes));
    // The next turn is computed from the planned time, not from the end of the request. If the
    // first answer takes 250 ms, the turns planned at 100 and 200 ms follow immediately, and the
    // schedule then catches up.
    for (auto prochain = Chrono::now(); prochain < limite; prochain += PERIODE_ACCUEIL) {
      std::this_thread::sleep_until(prochain);
      recu.clear();
      const auto a = Chrono::now();
      const CURLcode code = curl_easy_perform(c);
      latences_accueil.push_back(
          std::chrono::duration<double, std::milli>(Chrono::now() - a).count());
      long statut = 0;
      curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &statut);
      if (code != CURLE_OK || statut != 200) ++erreurs_accueil;
    }
    curl_easy_cleanup(c);
  });
  // Must be written before partez is set: the atomic store makes this value visible to the threads
  // that read it once released.
  debut = Chrono::now();
  partez = true;
  for (auto& f : fils) f.join();
  accueil.join();
  const double ecoule = std::chrono::duration<double>(Chrono::now() - debut).count();

  // La file peut se vider avant la fin : le débit se mesure jusqu'à la dernière livraison.
  auto fin_livraison = debut;
  for (const auto& d : dernier_livre) fin_livraison = std::max(fin_livraison, d);
  // If 20,000 messages are all delivered in 12 s of a 30 s run, the rate is 20,000 / 12, about
  // 1,667 per second, and not 667. The floor of 1 ms avoids a division by zero when nothing was
  // delivered.
  const double duree_livraison =
      std::max(1e-3, std::chrono::duration<double>(fin_livraison - debut).count());
  std::unordered_set<std::int64_t> vus;
  long total = 0, doublons = 0, total_livres = 0;
  std::array<std::vector<double>, APPELS> par_appel;
  for (int t = 0; t < TELEPHONES; ++t) {
    for (int a = 0; a < APPELS; ++a)
      par_appel[a].insert(par_appel[a].end(), latences[t][a].begin(), latences[t][a].end());
    total_livres += livres[t];
    for (auto id : remis[t]) {
      ++total;
      // The set spans all phones, so an id given to two different phones counts too; an id handed
      // out three times adds 2.
      if (!vus.insert(id).second) ++doublons;
    }
  }
  std::int64_t livres_en_base = 0, repris = 0, doubles_envois = 0;
  {
    // Queried once the phones have finished, while the server is still running, to check the
    // clients' view against the stored rows.
    auto con = db();
    livres_en_base = con->entier("SELECT COUNT(*) FROM messages WHERE statut = 'livre'");
    repris = con->entier("SELECT COUNT(*) FROM messages WHERE tentatives > 1");
    doubles_envois = con->entier(
        "SELECT COUNT(*) FROM (SELECT message_id FROM evenements WHERE type = 'envoye' GROUP BY "
        "message_id "
        "HAVING COUNT(*) > 1)");
  }
  std::size_t appels = 0;
  for (const auto& v : par_appel) appels += v.size();
  std::printf("%d téléphones, lots de %d, %.1f s, campagne de %lld messages\n", TELEPHONES, lot,
              ecoule, static_cast<long long>(messages_en_file));
  std::printf("appels : %zu (%.0f/s), erreurs : %ld\n", appels,
              static_cast<double>(appels) / ecoule, erreurs.load());
  std::printf("messages remis : %ld ; livrés : %ld en %.1f s\n", total, total_livres,
              duree_livraison);
  double pire_p99 = 0;
  for (int a = 0; a < APPELS; ++a) {
    const double p50 = centile(par_appel[a], 0.50), p99 = centile(par_appel[a], 0.99);
    // The summary keeps the slowest of the three calls; the home page latency is left out of it.
    pire_p99 = std::max(pire_p99, p99);
    std::printf("latence %-7s : p50 %.2f ms, p99 %.2f ms (%zu appels)\n", NOMS[a], p50, p99,
                par_appel[a].size());
  }
  {
    const std::size_t n = latences_accueil.size();
    const double p50 = centile(latences_accueil, 0.50), p99 = centile(latences_accueil, 0.99);
    std::printf("latence accueil : p50 %.2f ms, p99 %.2f ms (%zu appels, %ld erreurs)\n", p50, p99,
                n, erreurs_accueil);
  }
  std::printf(
      "remis deux fois : %ld ; livrés en base : %lld ; réservés plus d'une fois : %lld ; "
      "« envoye » rapporté deux fois : %lld\n",
      doublons, static_cast<long long>(livres_en_base), static_cast<long long>(repris),
      static_cast<long long>(doubles_envois));
  // The equality also catches deliveries acknowledged to a phone but absent from the database, and
  // the reverse.
  const bool juste =
      doublons == 0 && livres_en_base == total_livres && repris == 0 && doubles_envois == 0;
  std::printf("%s\n",
              juste ? "aucun message remis deux fois" : "ÉCHEC : remise en double ou compte faux");
  std::printf("sms_par_s=%.0f p99_ms=%.1f doublons=%ld\n",
              static_cast<double>(total_livres) / duree_livraison, pire_p99, doublons);

  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  ::close(fd_sortie);
  curl_global_cleanup();
  // The error code overload keeps a failed removal from throwing; the server has been stopped and
  // reaped before its folder is deleted.
  std::error_code ec;
  std::filesystem::remove_all(dossier, ec);
  benchmark::Shutdown();
  return juste ? 0 : 1;
}
