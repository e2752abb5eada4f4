#include "tests/support/serveur_test.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "console/application.h"
#include "console/passerelle/appairage.h"
#include "console/serveur/serveur.h"
#include "core/socle/dossiers.h"
#include "core/socle/stockage.h"

namespace orva::test {

std::string ReponseHttp::entete(const std::string& nom) const {
  // ecrire_entete stores names in lower case, so nom must be given in lower case too.
  auto it = entetes.find(nom);
  return it == entetes.end() ? "" : it->second;
}

namespace {

size_t ecrire_corps(char* p, size_t taille, size_t n, void* u) {
  static_cast<std::string*>(u)->append(p, taille * n);
  // curl takes any other count as a write error and aborts the transfer.
  return taille * n;
}

size_t ecrire_entete(char* p, size_t taille, size_t n, void* u) {
  std::string ligne(p, taille * n);
  auto* r = static_cast<ReponseHttp*>(u);
  auto deux_points = ligne.find(':');
  // curl delivers one header line per call. The status line and the final blank line have no colon
  // and are skipped; "Set-Cookie: a=b" is stored as set-cookie with the value a=b.
  if (deux_points != std::string::npos) {
    std::string nom = ligne.substr(0, deux_points);
    std::transform(nom.begin(), nom.end(), nom.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    std::string valeur = ligne.substr(deux_points + 1);
    while (!valeur.empty() && (valeur.front() == ' ')) valeur.erase(0, 1);
    while (!valeur.empty() && (valeur.back() == '\r' || valeur.back() == '\n')) valeur.pop_back();
    r->entetes.emplace(nom, valeur);
  }
  return taille * n;
}

std::string encoder(const std::string& s) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string r;
  // Works byte by byte, unsigned so that the shift and isalnum stay in range: a space becomes %20
  // and a UTF-8 é becomes %C3%A9.
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      r += static_cast<char>(c);
    } else {
      r += '%';
      r += hex[c >> 4];
      r += hex[c & 15];
    }
  }
  return r;
}

}  // namespace

ReponseHttp Client::requete(const std::string& methode, const std::string& cible,
                            const std::string& corps, std::map<std::string, std::string> entetes) {
  ReponseHttp r;
  CURL* c = curl_easy_init();
  std::string url = "http://127.0.0.1:" + std::to_string(port_) + cible;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Keeps curl from using signals for its timeouts, which matters in a process with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 120L);
  // With the host! prefix curl reads source_ as an address or host name, not as the name of a
  // network interface.
  const std::string interface = "host!" + source_;
  if (!source_.empty()) curl_easy_setopt(c, CURLOPT_INTERFACE, interface.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, ecrire_corps);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.corps);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, ecrire_entete);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &r);
  if (methode == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (methode != "GET") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, methode.c_str());
    // curl does not copy this buffer, so corps must live until the transfer ends. The explicit
    // size lets the body contain null bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, corps.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(corps.size()));
  }
  std::string cookies;
  for (const auto& [k, v] : cookies_) cookies += (cookies.empty() ? "" : "; ") + k + "=" + v;
  // A Cookie header from the caller replaces the stored cookies entirely; the two are not merged.
  if (!cookies.empty() && !entetes.count("Cookie")) entetes["Cookie"] = cookies;
  curl_slist* liste = nullptr;
  // An empty Expect removes the header curl may add to larger bodies, and with it the wait for a
  // 100 Continue. emplace leaves a value set by the caller in place.
  entetes.emplace("Expect", "");
  for (const auto& [k, v] : entetes) liste = curl_slist_append(liste, (k + ": " + v).c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, liste);
  CURLcode rc = curl_easy_perform(c);
  long statut = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &statut);
  // Transport failures are negative curl codes, so they cannot be mistaken for an HTTP status: a
  // refused connection gives -7.
  r.statut = rc == CURLE_OK ? static_cast<int>(statut) : -static_cast<int>(rc);
  curl_slist_free_all(liste);
  curl_easy_cleanup(c);
  // Each Set-Cookie updates the jar by name alone; path and domain are ignored. "sid=abc; Path=/"
  // has its equals sign at 3 and its semicolon at 7, so three characters are kept, abc. An empty
  // value or Max-Age=0 deletes the cookie.
  auto [d, f] = r.entetes.equal_range("set-cookie");
  for (auto it = d; it != f; ++it) {
    std::string v = it->second;
    auto egal = v.find('=');
    auto pv = v.find(';');
    if (egal == std::string::npos) continue;
    std::string nom = v.substr(0, egal);
    std::string valeur =
        v.substr(egal + 1, pv == std::string::npos ? std::string::npos : pv - egal - 1);
    if (valeur.empty() || v.find("Max-Age=0") != std::string::npos)
      cookies_.erase(nom);
    else
      cookies_[nom] = valeur;
  }
  return r;
}

ReponseHttp Client::get(const std::string& cible,
                        const std::map<std::string, std::string>& entetes) {
  return requete("GET", cible, "", entetes);
}

ReponseHttp Client::post(const std::string& cible, const std::string& corps,
                         const std::string& type, std::map<std::string, std::string> entetes) {
  // The type argument wins over a Content-Type already in entetes.
  entetes["Content-Type"] = type;
  return requete("POST", cible, corps, entetes);
}

ReponseHttp Client::post_formulaire(const std::string& cible,
                                    const std::vector<std::pair<std::string, std::string>>& champs,
                                    const std::map<std::string, std::string>& entetes) {
  std::string corps;
  // A vector of pairs keeps the order of the fields and lets a name appear twice.
  for (const auto& [k, v] : champs)
    corps += (corps.empty() ? "" : "&") + encoder(k) + "=" + encoder(v);
  return post(cible, corps, "application/x-www-form-urlencoded", entetes);
}

ConsoleEnProcessus::ConsoleEnProcessus(const std::filesystem::path& dossier) : dossier_(dossier) {
  fixer_dossiers(dossier);
  // Ce que le programme garde en mémoire d'un lancement à l'autre repart de zéro, comme à un
  // vrai démarrage : les tentatives d'appairage par adresse.
  limite_appairage().vider();
  serveur_ = creer_application(0, false);
  // Port 0 lets the system choose a free port; the number returned is the one clients must use.
  port_ = serveur_->lier("127.0.0.1", 0);
  fixer_port_console(port_);
  // Tells a server that stopped at once from one not yet started; without it, the wait below would
  // never end if ecouter returned early.
  auto fini = std::make_shared<std::atomic<bool>>(false);
  fil_ = std::thread([this, fini] {
    serveur_->ecouter();
    *fini = true;
  });
  // Le port écoute déjà (les connexions attendent dans la file) ; arrêter n'a d'effet qu'une fois
  // la boucle d'acceptation lancée : on l'attend avant de rendre la main.
  while (!serveur_->en_marche()) {
    if (*fini) {
      // The destructor does not run when a constructor throws, and destroying a thread that is
      // still joinable would terminate the process.
      fil_.join();
      throw std::runtime_error("La console n'a pas pu servir sur le port " + std::to_string(port_));
    }
    std::this_thread::yield();
  }
}

ConsoleEnProcessus::~ConsoleEnProcessus() {
  // Must come before the join, which waits for ecouter to return.
  serveur_->arreter();
  fil_.join();
}

ServeurLance::ServeurLance(const std::filesystem::path& dossier, std::vector<std::string> arguments,
                           std::map<std::string, std::string> environnement)
    : dossier_(dossier) {
  // The port is chosen before the launch because it goes on the command line.
  port_ = port_libre();
  std::vector<std::string> argv = {ORVA_BINAIRE, "--sans-navigateur",  "--host", "127.0.0.1",
                                   "--port",     std::to_string(port_)};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // Replaces any value from the caller, so the program works in dossier.
  environnement["ORVA_SMS_HOME"] = dossier.string();
  pid_ = lancer_programme(argv, environnement, fd_sortie_, nullptr);
  // Prêt quand la bannière est entière : le port est déjà lié à ce moment-là.
  auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The banner can arrive in several reads, so the search covers everything received so far.
  while (sortie_.find("Ctrl+C pour arr") == std::string::npos) {
    auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(
        limite - std::chrono::steady_clock::now());
    if (reste.count() <= 0) throw std::runtime_error("orva_sms n'a pas démarré : " + sortie_);
    pollfd p{fd_sortie_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(reste.count())) <= 0) continue;
    char tampon[4096];
    ssize_t n = ::read(fd_sortie_, tampon, sizeof tampon);
    // End of file before the banner means nothing more will come; the text already read goes into
    // the exception.
    if (n <= 0) throw std::runtime_error("orva_sms s'est arrêté au démarrage : " + sortie_);
    sortie_.append(tampon, static_cast<size_t>(n));
  }
}

ServeurLance::~ServeurLance() {
  // The test on pid_ matters: kill with 0 or -1 would signal a whole group of processes.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  if (fd_sortie_ >= 0) ::close(fd_sortie_);
}

// Returns what the constructor read while waiting for the banner; the pipe is not read again here.
std::string ServeurLance::sortie() { return sortie_; }

}  // namespace orva::test
