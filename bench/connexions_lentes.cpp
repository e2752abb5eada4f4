// Clients lents contre le vrai programme orva_sms : N connexions ouvertes depuis d'autres adresses
// de la boucle locale (127.0.0.2 et suivantes) envoient un POST annonçant 1 000 000 d'octets, puis
// un octet toutes les 3 s, pendant la durée du banc. Relève chaque seconde les fils du programme
// (/proc/PID/status), la latence d'une requête depuis 127.0.0.1 pendant ce temps, les refus 503
// et les connexions fermées par la console. Dernière ligne :
// fils_max=<pic> fils_fin=<à la fin de l'envoi> retour_s=<secondes avant le retour au repos>
// refus_503=<n> fermees=<n> latence_p50_ms=<> latence_max_ms=<>
//
// ORVA_BANC_LENTES (2000) connexions, réparties sur ORVA_BANC_ADRESSES (1) adresses, pendant
// ORVA_BANC_SECONDES (45) s ; ORVA_BANC_BINAIRE : un autre programme à mesurer (une version
// d'avant).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sockets.h"
#include "tests/support/temporaire.h"

// Starts the console as a child process on a free port and holds many unfinished POST requests
// open against it. A single loop then does everything in turn: it samples threads and latency,
// sends the next byte on each live connection, and polls for replies or closures. Since these
// steps share one thread, a slow latency probe also delays the bytes and the polling. The samples
// and counters gathered on the way feed the summary line, printed once the child has been stopped.
extern char** environ;

using Chrono = std::chrono::steady_clock;

namespace {

int entier_env(const char* nom, int defaut) {
  // An unset or empty variable gives the default; text that does not start with a number gives 0,
  // through atoi.
  const char* v = std::getenv(nom);
  return v && *v ? std::atoi(v) : defaut;
}

int fils_du_programme(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string ligne;
  // The label is 8 characters long and atoi skips the blank after it, so "Threads:\t12" gives 12.
  // The result is -1 when the file cannot be read, for instance once the process is gone.
  while (std::getline(f, ligne))
    if (ligne.rfind("Threads:", 0) == 0) return std::atoi(ligne.c_str() + 8);
  return -1;
}

// Une requête complète depuis 127.0.0.1 ; -1 si elle n'aboutit pas.
double latence_ms(int port) {
  const auto t0 = Chrono::now();
  const std::string recu =
      orva::test::envoyer_brut(port, {"GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                      "\r\nConnection: close\r\n\r\n"});
  // Any status other than 200 counts as a failure, so a 503 sent to this probe gives -1 rather
  // than a short latency.
  if (recu.rfind("HTTP/1.1 200", 0) != 0) return -1;
  return std::chrono::duration<double, std::milli>(Chrono::now() - t0).count();
}

}  // namespace

int main() {
  const int n = entier_env("ORVA_BANC_LENTES", 2000);
  // At least 1, because the connection loop computes i % adresses.
  const int adresses = std::max(1, entier_env("ORVA_BANC_ADRESSES", 1));
  const int secondes = entier_env("ORVA_BANC_SECONDES", 45);
  ::signal(SIGPIPE, SIG_IGN);

  orva::test::DossierTemporaire dossier("orva-banc-lentes-");
  const int port = orva::test::port_libre();
  const std::string home = "ORVA_SMS_HOME=" + dossier.chemin().string();
  // The temporary folder goes in first and any inherited ORVA_SMS_HOME is dropped, so the child
  // sees a single value and works on the bench's own data.
  std::vector<std::string> env_txt{home};
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("ORVA_SMS_HOME=", 0) != 0) env_txt.emplace_back(*e);
  std::vector<char*> envp;
  // These pointers aim into the strings of env_txt, so that vector must be complete before this
  // loop and must not change until the spawn; the same holds for args_txt and argv.
  for (auto& e : env_txt) envp.push_back(e.data());
  envp.push_back(nullptr);
  const char* choisi = std::getenv("ORVA_BANC_BINAIRE");
  const std::string binaire = choisi && *choisi ? choisi : ORVA_BINAIRE;
  std::vector<std::string> args_txt{binaire,  "--sans-navigateur", "--host", "127.0.0.1",
                                    "--port", std::to_string(port)};
  std::vector<char*> argv;
  for (auto& a : args_txt) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns an error number instead of setting errno, hence the comparison with 0.
  if (::posix_spawn(&pid, binaire.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
    std::fprintf(stderr, "lancement impossible de %s\n", binaire.c_str());
    return 1;
  }
  // Prêt quand la page de connexion répond.
  for (int i = 0; i < 200 && latence_ms(port) < 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Thread count before any slow connection exists; the return to rest is judged against it.
  const int repos = fils_du_programme(pid);

  // The blank line ends the headers, so the server is left waiting for the body. At one byte every
  // 3 s, a 45 s run sends about 14 of the 1,000,000 announced.
  const std::string entete =
      "POST /contacts/ajouter HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
      "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 1000000\r\n\r\n";
  std::vector<int> socks;
  std::vector<bool> vivante;
  int echecs_connexion = 0;
  for (int i = 0; i < n; ++i) {
    const std::string source = "127.0.0." + std::to_string(2 + i % adresses);
    int s = orva::test::connexion_brute(port, source);
    if (s < 0) {
      ++echecs_connexion;
      continue;
    }
    ::send(s, entete.data(), entete.size(), MSG_NOSIGNAL);
    // socks, vivante and later p share the same index; a failed connection is added to none of
    // them.
    socks.push_back(s);
    vivante.push_back(true);
  }
  std::printf("repos=%d fils, %zu connexions lentes ouvertes (%d échecs), %d adresses\n", repos,
              socks.size(), echecs_connexion, adresses);

  int refus = 0, fermees = 0, fils_max = 0;
  double retour_s = -1;
  std::vector<double> latences;
  const auto debut = Chrono::now();
  auto prochain_octet = debut + std::chrono::seconds(3);
  auto prochaine_mesure = debut;
  std::vector<pollfd> p(socks.size());
  while (Chrono::now() - debut < std::chrono::seconds(secondes)) {
    const auto maintenant = Chrono::now();
    if (maintenant >= prochaine_mesure) {
      const int fils = fils_du_programme(pid);
      fils_max = std::max(fils_max, fils);
      const double l = latence_ms(port);
      // A failed probe is stored as a huge value so that it sorts last and shows in the maximum
      // instead of lowering the median.
      latences.push_back(l < 0 ? 1e9 : l);
      const double t = std::chrono::duration<double>(maintenant - debut).count();
      // Keeps only the first sample, after half a second, with at most two threads above rest:
      // with repos = 8, the first count of 10 or less. It stays at -1 if that never happens, and a
      // later rise does not reset it.
      if (retour_s < 0 && fils <= repos + 2 && t > 0.5) retour_s = t;
      std::printf("t=%5.1f s fils=%d latence=%.1f ms refus=%d fermees=%d\n", t, fils, l, refus,
                  fermees);
      std::fflush(stdout);
      // Advancing from the planned time rather than from now keeps the schedule from drifting.
      prochaine_mesure += std::chrono::seconds(1);
    }
    if (maintenant >= prochain_octet) {
      for (std::size_t i = 0; i < socks.size(); ++i)
        if (vivante[i] && ::send(socks[i], "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
          // Clearing the flag here or after recv ensures that a connection is counted in fermees
          // only once.
          vivante[i] = false;
          ++fermees;
        }
      prochain_octet += std::chrono::seconds(3);
    }
    // poll ignores negative descriptors, so dead connections keep their slot and p[i] still
    // matches socks[i]. The 100 ms timeout below brings the loop back to its deadlines.
    for (std::size_t i = 0; i < socks.size(); ++i)
      p[i] = pollfd{vivante[i] ? socks[i] : -1, POLLIN, 0};
    if (::poll(p.data(), p.size(), 100) > 0)
      for (std::size_t i = 0; i < socks.size(); ++i) {
        if (!vivante[i] || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char tampon[512];
        const ssize_t r = ::recv(socks[i], tampon, sizeof tampon, 0);
        if (r > 0 && std::string(tampon, static_cast<std::size_t>(r)).rfind("HTTP/1.1 503", 0) == 0)
          ++refus;
        // Received data does not end the connection: one refused with a 503 is counted in refus,
        // then also in fermees when its closure is seen.
        if (r > 0) continue;
        vivante[i] = false;
        ++fermees;
      }
  }
  // Read before the sockets are closed, so it reflects the load and not the clean-up.
  const int fils_fin = fils_du_programme(pid);
  for (int s : socks) ::close(s);
  ::kill(pid, SIGTERM);
  // Waiting for the child here means it has exited before the temporary folder is removed at the
  // end of main.
  int statut = 0;
  ::waitpid(pid, &statut, 0);
  std::sort(latences.begin(), latences.end());
  // Takes the upper middle value when the count is even: with 4 samples, index 2, the third
  // smallest.
  const double p50 = latences.empty() ? -1 : latences[latences.size() / 2];
  const double max = latences.empty() ? -1 : latences.back();
  std::printf(
      "fils_max=%d fils_fin=%d retour_s=%.1f refus_503=%d fermees=%d latence_p50_ms=%.1f "
      "latence_max_ms=%.1f\n",
      fils_max, fils_fin, retour_s, refus, fermees, p50, max);
  return 0;
}
