// Charge du protocole des téléphones : 20 téléphones simulés interrogent la file aussi vite
// qu'ils peuvent, pendant 30 s, un vrai programme orva_sms qui sert une campagne de 20 000
// messages. Relève les messages remis par seconde, la latence p50/p99 d'une interrogation, et
// vérifie qu'aucun message n'a été remis deux fois.
//
// Durée : ORVA_BANC_CHARGE_SECONDES ou --duree=N ; taille de lot : ORVA_BANC_CHARGE_LOT (5).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include "core/horloge.h"
#include "core/stockage.h"

extern char** environ;

using namespace orva;
using Chrono = std::chrono::steady_clock;

namespace {

constexpr int TELEPHONES = 20;
constexpr int MESSAGES = 20'000;

std::size_t recevoir(char* d, std::size_t t, std::size_t n, void* cible) {
  static_cast<std::string*>(cible)->append(d, t * n);
  return t * n;
}

int port_libre() {
  // Le noyau choisit un port libre ; on le relâche juste avant de le donner au programme.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t l = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &l);
  ::close(s);
  return ntohs(a.sin_port);
}

std::vector<std::string> preparer_base() {
  std::vector<std::string> jetons;
  auto con = db();
  con->executer("UPDATE parametres SET valeur = '100000000' WHERE cle = 'quota_jour_global'");
  // Fenêtre sans heure de fin lisible : ouverte quelle que soit l'heure du banc.
  con->executer(
      "INSERT INTO campagnes (nom, corps, statut, quota_horaire, delai_min, delai_max, fenetre_debut, "
      "fenetre_fin, jours_ouvres, cree_le) VALUES ('Charge', 'x', 'active', 100000000, 0, 0, '00:00', '', 0, ?)",
      {now_iso()});
  const auto cid = con->dernier_id();
  auto msg = con->preparer("INSERT INTO messages (campagne_id, msisdn, corps, parts, cree_le) VALUES (?, ?, ?, 1, ?)");
  for (int i = 0; i < MESSAGES; ++i)
    msg.executer({cid, "+225070" + std::to_string(1000000 + i), "Bonjour, profitez de nos offres du moment !",
                  now_iso()});
  for (int i = 0; i < TELEPHONES; ++i) {
    jetons.push_back(generer_jeton_passerelle());
    con->executer("INSERT INTO passerelles (nom, jeton, quota_jour, cree_le) VALUES (?, ?, 100000000, ?)",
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
  std::vector<std::string> args{ORVA_BINAIRE, "--sans-navigateur", "--host", "127.0.0.1", "--port", p};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, ORVA_BINAIRE, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(tube[1]);
  fd_sortie = tube[0];
  std::string lu;
  char tampon[1024];
  while (pid > 0 && lu.find("Ctrl+C") == std::string::npos) {
    pollfd f{fd_sortie, POLLIN, 0};
    if (::poll(&f, 1, 20'000) <= 0) return -1;
    ssize_t n = ::read(fd_sortie, tampon, sizeof tampon);
    if (n <= 0) return -1;
    lu.append(tampon, static_cast<std::size_t>(n));
  }
  return pid;
}

double centile(std::vector<double>& v, double q) {
  if (v.empty()) return 0;
  auto k = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
  return v[k];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  double secondes = 30;
  if (const char* s = std::getenv("ORVA_BANC_CHARGE_SECONDES"); s && std::atof(s) > 0) secondes = std::atof(s);
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--duree=", 8) == 0 && std::atof(argv[i] + 8) > 0) secondes = std::atof(argv[i] + 8);
  int lot = 5;
  if (const char* s = std::getenv("ORVA_BANC_CHARGE_LOT"); s && std::atoi(s) > 0) lot = std::atoi(s);

  const auto dossier = std::filesystem::temp_directory_path() / ("orva-charge-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dossier);
  ::setenv("ORVA_SMS_HOME", dossier.c_str(), 1);
  fixer_dossiers();
  init_db();
  const auto jetons = preparer_base();

  curl_global_init(CURL_GLOBAL_DEFAULT);
  const int port = port_libre();
  int fd_sortie = -1;
  const pid_t pid = lancer_console(port, fd_sortie);
  if (pid <= 0) {
    std::fprintf(stderr, "orva_sms n'a pas démarré (%s)\n", ORVA_BINAIRE);
    return 1;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api/gw/file";
  const std::string corps = nlohmann::json{{"max", lot}}.dump();

  std::vector<std::vector<double>> latences(TELEPHONES);
  std::vector<std::vector<std::int64_t>> remis(TELEPHONES);
  std::vector<Chrono::time_point> dernier_remis(TELEPHONES);
  std::atomic<long> erreurs{0};
  std::atomic<bool> partez{false};
  std::vector<std::thread> fils;
  Chrono::time_point debut;
  for (int t = 0; t < TELEPHONES; ++t) {
    fils.emplace_back([&, t] {
      CURL* c = curl_easy_init();
      const std::string entete = "X-ORVA-Jeton: " + jetons[t];
      curl_slist* entetes = curl_slist_append(nullptr, "Content-Type: application/json");
      entetes = curl_slist_append(entetes, entete.c_str());
      std::string recu;
      curl_easy_setopt(c, CURLOPT_URL, url.c_str());
      curl_easy_setopt(c, CURLOPT_HTTPHEADER, entetes);
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, corps.c_str());
      curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
      curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, recevoir);
      curl_easy_setopt(c, CURLOPT_WRITEDATA, &recu);
      while (!partez.load()) std::this_thread::yield();
      const auto limite = debut + std::chrono::duration_cast<Chrono::duration>(std::chrono::duration<double>(secondes));
      while (Chrono::now() < limite) {
        recu.clear();
        const auto a = Chrono::now();
        CURLcode code = curl_easy_perform(c);
        latences[t].push_back(std::chrono::duration<double, std::milli>(Chrono::now() - a).count());
        long statut = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &statut);
        auto j = nlohmann::json::parse(recu, nullptr, false);
        if (code != CURLE_OK || statut != 200 || j.is_discarded()) {
          ++erreurs;
          continue;
        }
        const auto messages = j.value("messages", nlohmann::json::array());
        for (const auto& m : messages) remis[t].push_back(m.value("id", 0LL));
        if (!messages.empty()) dernier_remis[t] = Chrono::now();
      }
      curl_slist_free_all(entetes);
      curl_easy_cleanup(c);
    });
  }
  debut = Chrono::now();
  partez = true;
  for (auto& f : fils) f.join();
  const double ecoule = std::chrono::duration<double>(Chrono::now() - debut).count();

  // La file peut se vider avant la fin : le débit se mesure jusqu'au dernier message remis.
  auto fin_remise = debut;
  for (const auto& d : dernier_remis) fin_remise = std::max(fin_remise, d);
  const double duree_remise = std::max(1e-3, std::chrono::duration<double>(fin_remise - debut).count());
  std::vector<double> toutes;
  std::unordered_set<std::int64_t> vus;
  long total = 0, doublons = 0;
  for (int t = 0; t < TELEPHONES; ++t) {
    toutes.insert(toutes.end(), latences[t].begin(), latences[t].end());
    for (auto id : remis[t]) {
      ++total;
      if (!vus.insert(id).second) ++doublons;
    }
  }
  std::int64_t en_cours = 0, repris = 0;
  {
    auto con = db();
    en_cours = con->entier("SELECT COUNT(*) FROM messages WHERE statut = 'en_cours'");
    repris = con->entier("SELECT COUNT(*) FROM messages WHERE tentatives > 1");
  }
  const double p50 = centile(toutes, 0.50), p99 = centile(toutes, 0.99);
  std::printf("%d téléphones, lots de %d, %.1f s, campagne de %d messages\n", TELEPHONES, lot, ecoule, MESSAGES);
  std::printf("interrogations : %zu (%.0f/s), erreurs : %ld\n", toutes.size(), static_cast<double>(toutes.size()) / ecoule,
              erreurs.load());
  std::printf("messages remis : %ld en %.1f s, soit %.0f/s tant que la file en avait\n", total, duree_remise,
              static_cast<double>(total) / duree_remise);
  std::printf("latence d'une interrogation : p50 %.2f ms, p99 %.2f ms\n", p50, p99);
  std::printf("remis deux fois : %ld ; en_cours en base : %lld ; réservés plus d'une fois : %lld\n", doublons,
              static_cast<long long>(en_cours), static_cast<long long>(repris));
  const bool juste = doublons == 0 && en_cours == total && repris == 0;
  std::printf("%s\n", juste ? "aucun message remis deux fois" : "ÉCHEC : remise en double ou compte faux");

  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  ::close(fd_sortie);
  curl_global_cleanup();
  std::error_code ec;
  std::filesystem::remove_all(dossier, ec);
  benchmark::Shutdown();
  return juste ? 0 : 1;
}
