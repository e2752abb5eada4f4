// Linux, macOS et autres Unix.
#ifndef _WIN32

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "core/socle/plateforme.h"

extern char** environ;

namespace orva {

std::filesystem::path dossier_applicatif_utilisateur() {
  const char* home = std::getenv("HOME");
  std::filesystem::path maison = home && *home ? home : ".";
#ifdef __APPLE__
  return maison / "Library" / "Application Support" / "ORVA SMS";
#else
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::filesystem::path racine =
      xdg && *xdg ? std::filesystem::path(xdg) : maison / ".local" / "share";
  return racine / "orva-sms";
#endif
}

std::filesystem::path dossier_personnel() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  // Sans HOME (service, environnement vidé) : le compte de l'utilisateur le connaît.
  const passwd* compte = ::getpwuid(::getuid());
  if (compte && compte->pw_dir && *compte->pw_dir) return compte->pw_dir;
  return {};
}

void ecrire_fichier_prive(const std::filesystem::path& chemin, const std::string& contenu) {
  int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), chemin.string());
  // Un fichier qui existait déjà garde ses droits à l'ouverture : on les resserre.
  ::fchmod(fd, 0600);
  std::size_t ecrit = 0;
  while (ecrit < contenu.size()) {
    ssize_t n = ::write(fd, contenu.data() + ecrit, contenu.size() - ecrit);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      throw std::system_error(e, std::generic_category(), chemin.string());
    }
    ecrit += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) throw std::system_error(errno, std::generic_category(), chemin.string());
}

void reserver_au_proprietaire(const std::filesystem::path& chemin, bool creer_fichier) {
  struct stat st {};
  if (::stat(chemin.c_str(), &st) != 0) {
    if (errno != ENOENT || !creer_fichier) return;
    int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), chemin.string());
    ::close(fd);
    return;
  }
  // Au mieux : un système de fichiers sans droits Unix (clé FAT) refuse, les données restent
  // lisibles. Les droits du groupe et des autres sont retirés, ceux du propriétaire jamais
  // ajoutés : ce que l'utilisateur a mis en lecture seule le reste, et le démarrage le dit.
  ::chmod(chemin.c_str(), st.st_mode & (S_ISDIR(st.st_mode) ? 0700 : 0600));
}

void ouvrir_navigateur(const std::string& url) {
#ifdef __APPLE__
  const char* programme = "open";
#else
  const char* programme = "xdg-open";
#endif
  std::string p = programme, u = url;
  char* argv[] = {p.data(), u.data(), nullptr};
  pid_t pid;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (posix_spawnp(&pid, programme, &actions, nullptr, argv, environ) == 0) {
    // Personne n'attend le navigateur : un fil le récolte pour ne pas laisser de zombie.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  }
  posix_spawn_file_actions_destroy(&actions);
}

std::string adresse_principale() {
  int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return "";
  sockaddr_in dest{};
  dest.sin_family = AF_INET;
  dest.sin_port = htons(80);
  // Connecter une socket datagramme n'envoie rien : le système choisit seulement l'interface.
  ::inet_pton(AF_INET, "8.8.8.8", &dest.sin_addr);
  std::string resultat;
  if (::connect(s, reinterpret_cast<sockaddr*>(&dest), sizeof dest) == 0) {
    sockaddr_in local{};
    socklen_t n = sizeof local;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&local), &n) == 0) {
      char tampon[INET_ADDRSTRLEN];
      if (::inet_ntop(AF_INET, &local.sin_addr, tampon, sizeof tampon)) resultat = tampon;
    }
  }
  ::close(s);
  if (resultat == "0.0.0.0") resultat.clear();
  return resultat;
}

std::string nom_de_machine() {
  char nom[256] = {};
  if (::gethostname(nom, sizeof nom - 1) != 0) return "";
  return nom;
}

std::vector<std::string> adresses_du_nom_de_machine() {
  std::vector<std::string> resultat;
  char nom[256] = {};
  if (::gethostname(nom, sizeof nom - 1) != 0) return resultat;
  addrinfo indices{};
  indices.ai_family = AF_INET;
  indices.ai_socktype = SOCK_STREAM;
  addrinfo* liste = nullptr;
  if (::getaddrinfo(nom, nullptr, &indices, &liste) != 0) return resultat;
  for (addrinfo* a = liste; a; a = a->ai_next) {
    char tampon[INET_ADDRSTRLEN];
    auto* sa = reinterpret_cast<sockaddr_in*>(a->ai_addr);
    if (::inet_ntop(AF_INET, &sa->sin_addr, tampon, sizeof tampon)) resultat.emplace_back(tampon);
  }
  ::freeaddrinfo(liste);
  return resultat;
}

bool adresse_de_cette_machine(const std::string& ip) {
  sockaddr_storage a{};
  socklen_t taille = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
  if (::inet_pton(AF_INET, ip.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    taille = sizeof *v4;
  } else if (::inet_pton(AF_INET6, ip.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    taille = sizeof *v6;
  } else {
    return false;
  }
  // Port 0 : le système en choisit un libre ; rien n'écoute ni ne part.
  const int s = ::socket(a.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  const bool liee = ::bind(s, reinterpret_cast<sockaddr*>(&a), taille) == 0;
  ::close(s);
  return liee;
}

void nommer_fil(const std::string& nom) {
#ifdef __APPLE__
  pthread_setname_np(nom.substr(0, 63).c_str());
#else
  // Linux limite le nom à 15 octets.
  pthread_setname_np(pthread_self(), nom.substr(0, 15).c_str());
#endif
}

}  // namespace orva

#endif
