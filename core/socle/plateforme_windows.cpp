// Windows (MSYS2 / MinGW) : mêmes services que plateforme_posix.cpp.
#ifdef _WIN32

#include <shellapi.h>
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include "core/socle/plateforme.h"

namespace orva {

// An empty variable counts as a missing one. The last resort is the current directory, and the
// folder is only named here, not created.
std::filesystem::path dossier_applicatif_utilisateur() {
  const char* appdata = std::getenv("APPDATA");
  if (appdata && *appdata) return std::filesystem::path(appdata) / "ORVA SMS";
  const char* profil = std::getenv("USERPROFILE");
  return std::filesystem::path(profil && *profil ? profil : ".") / "ORVA SMS";
}

std::filesystem::path dossier_personnel() {
  const char* profil = std::getenv("USERPROFILE");
  if (profil && *profil) return profil;
  const char* lecteur = std::getenv("HOMEDRIVE");
  const char* chemin = std::getenv("HOMEPATH");
  // HOMEPATH carries no drive letter, so the two are joined as plain strings: "C:" and "\Users\x"
  // give "C:\Users\x".
  if (lecteur && chemin && *chemin) return std::filesystem::path(std::string(lecteur) + chemin);
  return {};
}

// Replaces whatever the file held. Binary mode keeps each "\n" as one byte instead of turning it
// into "\r\n".
void ecrire_fichier_prive(const std::filesystem::path& chemin, const std::string& contenu) {
  // Le dossier du profil de l'utilisateur est déjà réservé à son propriétaire.
  std::ofstream f(chemin, std::ios::binary | std::ios::trunc);
  if (!f) throw std::system_error(errno, std::generic_category(), chemin.string());
  f << contenu;
  if (!f) throw std::system_error(errno, std::generic_category(), chemin.string());
}

// The existence test protects the data: opening an ofstream this way would empty a file that is
// already there.
void reserver_au_proprietaire(const std::filesystem::path& chemin, bool creer_fichier) {
  // Les droits du dossier du profil suffisent ; on crée seulement le fichier demandé.
  if (creer_fichier && !std::filesystem::exists(chemin)) std::ofstream(chemin, std::ios::binary);
}

void ouvrir_navigateur(const std::string& url) {
  ShellExecuteA(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// Connecting a datagram socket sends nothing; it only makes the system choose a route, and so a
// local address, which getsockname then reads. The destination need not answer. Without a route
// connect fails and the result stays empty.
std::string adresse_principale() {
  WSADATA w;
  // Winsock refuses socket calls until it has been started in the process. Repeated starts are
  // allowed, so this function does not depend on an earlier one.
  WSAStartup(MAKEWORD(2, 2), &w);
  SOCKET s = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (s == INVALID_SOCKET) return "";
  sockaddr_in dest{};
  dest.sin_family = AF_INET;
  dest.sin_port = htons(80);
  inet_pton(AF_INET, "8.8.8.8", &dest.sin_addr);
  std::string resultat;
  if (::connect(s, reinterpret_cast<sockaddr*>(&dest), sizeof dest) == 0) {
    sockaddr_in local{};
    int n = sizeof local;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&local), &n) == 0) {
      char tampon[INET_ADDRSTRLEN];
      if (inet_ntop(AF_INET, &local.sin_addr, tampon, sizeof tampon)) resultat = tampon;
    }
  }
  closesocket(s);
  return resultat;
}

std::string nom_de_machine() {
  WSADATA w;
  WSAStartup(MAKEWORD(2, 2), &w);
  char nom[256] = {};
  // One byte less than the buffer, which starts filled with zeros, so the name is always
  // terminated.
  if (gethostname(nom, sizeof nom - 1) != 0) return "";
  return nom;
}

std::vector<std::string> adresses_du_nom_de_machine() {
  std::vector<std::string> resultat;
  char nom[256] = {};
  if (gethostname(nom, sizeof nom - 1) != 0) return resultat;
  addrinfo indices{};
  // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid.
  indices.ai_family = AF_INET;
  addrinfo* liste = nullptr;
  if (getaddrinfo(nom, nullptr, &indices, &liste) != 0) return resultat;
  for (addrinfo* a = liste; a; a = a->ai_next) {
    char tampon[INET_ADDRSTRLEN];
    auto* sa = reinterpret_cast<sockaddr_in*>(a->ai_addr);
    if (inet_ntop(AF_INET, &sa->sin_addr, tampon, sizeof tampon)) resultat.emplace_back(tampon);
  }
  freeaddrinfo(liste);
  return resultat;
}

bool adresse_de_cette_machine(const std::string& ip) {
  sockaddr_storage a{};
  int taille = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
  if (inet_pton(AF_INET, ip.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    taille = sizeof *v4;
  } else if (inet_pton(AF_INET6, ip.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    taille = sizeof *v6;
  } else {
    return false;
  }
  // Port 0 : le système en choisit un libre ; rien n'écoute ni ne part.
  const SOCKET s = socket(a.ss_family, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return false;
  const bool liee = bind(s, reinterpret_cast<sockaddr*>(&a), taille) == 0;
  closesocket(s);
  return liee;
}

// Does nothing here, so callers can name their threads without testing the platform.
void nommer_fil(const std::string&) {}

}  // namespace orva

#endif
