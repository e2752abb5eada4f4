// Lancement de processus sans interpréteur de commandes : posix_spawn sur macOS et Linux.
// Windows : CreateProcess irait ici ; faute de pouvoir l'essayer, les fonctions y répondent
// « impossible » (programme introuvable), ce que les appelants traitent comme un refus normal.
#include "core/socle/processus.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace orva {

namespace fs = std::filesystem;

#ifndef _WIN32

namespace {

bool est_executable(const fs::path& chemin) {
  struct stat st {};
  return ::stat(chemin.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(chemin.c_str(), X_OK) == 0;
}

// Tableau argv à la C : les chaînes restent celles du vecteur, qui vit plus longtemps.
std::vector<char*> argv_c(const std::vector<std::string>& argv) {
  std::vector<char*> v;
  v.reserve(argv.size() + 1);
  for (const auto& a : argv) v.push_back(const_cast<char*>(a.c_str()));
  v.push_back(nullptr);
  return v;
}

// Attributs communs : groupe de processus à lui (pour pouvoir tuer ses descendants),
// masque de signaux vide et SIGPIPE par défaut, quoi qu'ait réglé le serveur.
struct Attributs {
  posix_spawnattr_t a;
  Attributs() {
    posix_spawnattr_init(&a);
    sigset_t vide, defaut;
    sigemptyset(&vide);
    sigemptyset(&defaut);
    sigaddset(&defaut, SIGPIPE);
    sigaddset(&defaut, SIGCHLD);
    posix_spawnattr_setsigmask(&a, &vide);
    posix_spawnattr_setsigdefault(&a, &defaut);
    posix_spawnattr_setpgroup(&a, 0);
    posix_spawnattr_setflags(
        &a, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  }
  ~Attributs() { posix_spawnattr_destroy(&a); }
  Attributs(const Attributs&) = delete;
  Attributs& operator=(const Attributs&) = delete;
};

struct Actions {
  posix_spawn_file_actions_t f;
  Actions() { posix_spawn_file_actions_init(&f); }
  ~Actions() { posix_spawn_file_actions_destroy(&f); }
  Actions(const Actions&) = delete;
  Actions& operator=(const Actions&) = delete;
};

int attendre(pid_t pid, int options) {
  int statut = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &statut, options);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return r == 0 ? -2 : -1;  // -2 : pas encore fini
  return WIFEXITED(statut) ? WEXITSTATUS(statut) : -1;
}

void tuer_groupe(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

// Tube dont les deux bouts se ferment à l'exec : un autre fil qui lance un programme au
// même moment n'en garde pas une copie (qui empêcherait de voir la fin de la sortie).
bool tube_cloexec(int fds[2]) {
#ifdef __linux__
  return ::pipe2(fds, O_CLOEXEC) == 0;
#else
  if (::pipe(fds) != 0) return false;
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  return true;
#endif
}

}  // namespace

fs::path chercher_programme(std::string_view nom) {
  if (nom.empty()) return {};
  if (nom.find('/') != std::string_view::npos) {
    fs::path p{std::string(nom)};
    return est_executable(p) ? p : fs::path{};
  }
  const char* env = std::getenv("PATH");
  std::string_view path = env ? env : "/usr/bin:/bin";
  while (true) {
    auto fin = path.find(':');
    std::string_view dossier = path.substr(0, fin);
    // Un élément vide du PATH désigne le dossier courant.
    fs::path candidat = fs::path(dossier.empty() ? "." : std::string(dossier)) / std::string(nom);
    if (est_executable(candidat)) return candidat;
    if (fin == std::string_view::npos) break;
    path.remove_prefix(fin + 1);
  }
  return {};
}

bool lancer_detache(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  fs::path chemin = chercher_programme(argv[0]);
  if (chemin.empty()) return false;

  Actions actions;
  posix_spawn_file_actions_addopen(&actions.f, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions.f, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions.f, 2, "/dev/null", O_WRONLY, 0);
  Attributs attributs;
  auto args = argv_c(argv);
  pid_t pid = 0;
  if (::posix_spawn(&pid, chemin.c_str(), &actions.f, &attributs.a, args.data(), environ) != 0)
    return false;

  // On n'attend pas le programme, mais quelqu'un doit le récolter quand il finit.
  try {
    std::thread([pid] { attendre(pid, 0); }).detach();
  } catch (const std::system_error&) {
    // Plus de fil disponible : le programme tourne quand même ; il restera un zombie.
  }
  return true;
}

Execution executer_capture(const std::vector<std::string>& argv, std::chrono::milliseconds delai,
                           std::size_t sortie_max) {
  using horloge = std::chrono::steady_clock;
  Execution r;
  if (argv.empty()) return r;
  fs::path chemin = chercher_programme(argv[0]);
  if (chemin.empty()) return r;

  int tube[2];
  if (!tube_cloexec(tube)) return r;
  Actions actions;
  posix_spawn_file_actions_addopen(&actions.f, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions.f, tube[1], 1);
  posix_spawn_file_actions_addopen(&actions.f, 2, "/dev/null", O_WRONLY, 0);
  Attributs attributs;
  auto args = argv_c(argv);
  pid_t pid = 0;
  int err = ::posix_spawn(&pid, chemin.c_str(), &actions.f, &attributs.a, args.data(), environ);
  ::close(tube[1]);
  if (err != 0) {
    ::close(tube[0]);
    return r;
  }
  r.lance = true;

  const auto echeance = horloge::now() + delai;
  auto reste_ms = [&] {
    auto d = std::chrono::duration_cast<std::chrono::milliseconds>(echeance - horloge::now());
    return static_cast<int>(std::max<long long>(0, d.count()));
  };

  char tampon[4096];
  bool fin_sortie = false;
  while (!fin_sortie) {
    int attente = reste_ms();
    if (attente == 0) break;
    pollfd p{tube[0], POLLIN, 0};
    int n = ::poll(&p, 1, attente);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;  // délai écoulé
    ssize_t lu = ::read(tube[0], tampon, sizeof tampon);
    if (lu < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    if (lu == 0) {
      fin_sortie = true;
      break;
    }
    std::size_t place = sortie_max > r.sortie.size() ? sortie_max - r.sortie.size() : 0;
    r.sortie.append(tampon, std::min<std::size_t>(place, static_cast<std::size_t>(lu)));
  }
  ::close(tube[0]);

  if (fin_sortie) {
    // La sortie est close : le programme finit d'ordinaire aussitôt. On le laisse finir
    // jusqu'à l'échéance, par petits coups, sans bloquer au-delà.
    while (true) {
      int code = attendre(pid, WNOHANG);
      if (code != -2) {
        r.code = code;
        return r;
      }
      if (reste_ms() == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(reste_ms(), 5)));
    }
  }
  r.expire = true;
  r.code = -1;
  tuer_groupe(pid);
  attendre(pid, 0);
  return r;
}

#else  // _WIN32

fs::path chercher_programme(std::string_view) { return {}; }
bool lancer_detache(const std::vector<std::string>&) { return false; }
Execution executer_capture(const std::vector<std::string>&, std::chrono::milliseconds,
                           std::size_t) {
  return {};
}

#endif

}  // namespace orva
