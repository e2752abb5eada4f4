/*
 * Answers HTTP/1.1 requests on loopback, with one thread accepting connections and one detached
 * thread per connection. A connection carries a single request: its head is read and parsed, noted
 * in the shared log, then handed to the handler, whose answer is written before the socket closes.
 * One mutex guards the log, the counters and the list of open descriptors, which the destructor
 * uses to cut connections and wait for the last thread to leave.
 */
#include "tests/support/site_local.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace orva::test {

namespace {

const char* raison(int statut) {
  switch (statut) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Statut";
  }
}

// send may take only part of the data, so the view shrinks until nothing is left. MSG_NOSIGNAL
// makes a client that hung up a false return instead of a SIGPIPE that would end the test process.
bool envoyer_tout(int fd, std::string_view donnees) {
  while (!donnees.empty()) {
    const auto n = ::send(fd, donnees.data(), donnees.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    donnees.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string minuscules(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

std::string RequeteRecue::entete(const std::string& nom) const {
  const auto it = entetes.find(minuscules(nom));
  return it == entetes.end() ? "" : it->second;
}

ReponseSite ReponseSite::html(std::string corps, int statut) {
  return texte(std::move(corps), "text/html; charset=utf-8", statut);
}

ReponseSite ReponseSite::texte(std::string corps, std::string type, int statut) {
  ReponseSite r;
  r.statut = statut;
  r.entetes.emplace_back("Content-Type", std::move(type));
  r.corps = std::move(corps);
  return r;
}

ReponseSite ReponseSite::redirection(std::string cible, int statut) {
  ReponseSite r;
  r.statut = statut;
  r.entetes.emplace_back("Location", std::move(cible));
  return r;
}

SiteLocal::SiteLocal(Gestionnaire gestionnaire) : gestionnaire_(std::move(gestionnaire)) {
  ecoute_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (ecoute_ < 0) throw std::runtime_error("socket");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  if (::bind(ecoute_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(ecoute_, 64) != 0) {
    ::close(ecoute_);
    throw std::runtime_error("bind/listen");
  }
  // Port 0 let the system choose, so the real number is read back here, before the accepting
  // thread starts.
  socklen_t l = sizeof a;
  ::getsockname(ecoute_, reinterpret_cast<sockaddr*>(&a), &l);
  port_ = ntohs(a.sin_port);
  fil_ = std::thread([this] { accepter(); });
}

SiteLocal::~SiteLocal() {
  // Set before the shutdown, so that the accept it wakes finds the flag and leaves its loop. Once
  // that thread is joined, no descriptor can be added to the list walked below.
  arret_ = true;
  ::shutdown(ecoute_, SHUT_RDWR);
  fil_.join();
  ::close(ecoute_);
  std::unique_lock verrou(mutex_);
  // Les connexions encore ouvertes (corps sans fin, client lent) sont coupées net.
  for (int fd : descripteurs_) ::shutdown(fd, SHUT_RDWR);
  fin_connexion_.wait(verrou, [this] { return connexions_ == 0; });
}

std::string SiteLocal::adresse() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<RequeteRecue> SiteLocal::requetes() const {
  std::lock_guard verrou(mutex_);
  return requetes_;
}

std::vector<std::string> SiteLocal::cibles() const {
  std::vector<std::string> r;
  // requetes() takes the mutex and returns a copy; holding the mutex here too would deadlock, as
  // it is not recursive.
  for (const auto& q : requetes()) r.push_back(q.cible);
  return r;
}

int SiteLocal::connexions_acceptees() const {
  std::lock_guard verrou(mutex_);
  return acceptees_;
}

void SiteLocal::accepter() {
  while (!arret_) {
    const int fd = ::accept4(ecoute_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (arret_) break;
      continue;
    }
    {
      // Counted before the thread exists: if servir did it, the destructor could see zero
      // connections and free the object under a thread about to start.
      std::lock_guard verrou(mutex_);
      ++connexions_;
      ++acceptees_;
      descripteurs_.push_back(fd);
    }
    std::thread([this, fd] { servir(fd); }).detach();
  }
}

void SiteLocal::servir(int fd) {
  timeval attente{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &attente, sizeof attente);
  std::string tete;
  char tampon[4096];
  // Stops at the blank line, at 64 KiB, or when recv fails, closes or stays silent for 5 s.
  // Without a blank line nothing is logged or answered.
  while (tete.find("\r\n\r\n") == std::string::npos && tete.size() < 65536) {
    const auto n = ::recv(fd, tampon, sizeof tampon, 0);
    if (n <= 0) break;
    tete.append(tampon, static_cast<std::size_t>(n));
  }
  const auto fin_tete = tete.find("\r\n\r\n");
  if (fin_tete != std::string::npos) {
    RequeteRecue q;
    q.arrivee = std::chrono::steady_clock::now();
    const auto fin_ligne = tete.find("\r\n");
    const std::string premiere = tete.substr(0, fin_ligne);
    const auto e1 = premiere.find(' ');
    const auto e2 = premiere.find(' ', e1 + 1);
    q.methode = premiere.substr(0, e1);
    // For "GET /a?b=1 HTTP/1.1", e1 is 3 and e2 is 10, so 6 characters are taken from index 4:
    // "/a?b=1".
    q.cible = premiere.substr(e1 + 1, e2 - e1 - 1);
    std::size_t pos = fin_ligne + 2;
    while (pos < fin_tete) {
      const auto fin = tete.find("\r\n", pos);
      const std::string ligne = tete.substr(pos, fin - pos);
      if (const auto dp = ligne.find(':'); dp != std::string::npos) {
        auto valeur = ligne.substr(dp + 1);
        valeur.erase(0, valeur.find_first_not_of(' '));
        // A header sent twice keeps its last value.
        q.entetes[minuscules(ligne.substr(0, dp))] = valeur;
      }
      pos = fin + 2;
    }
    {
      // The lock ends before the handler runs, so handlers of several connections may run at once,
      // and a handler may call requetes() and find its own request there.
      std::lock_guard verrou(mutex_);
      requetes_.push_back(q);
    }
    const ReponseSite r = gestionnaire_(q);
    std::string entete = "HTTP/1.1 " + std::to_string(r.statut) + " " + raison(r.statut) + "\r\n";
    for (const auto& [nom, valeur] : r.entetes) entete += nom + ": " + valeur + "\r\n";
    if (!r.sans_fin) entete += "Content-Length: " + std::to_string(r.corps.size()) + "\r\n";
    entete += "Connection: close\r\n\r\n";
    bool ok = envoyer_tout(fd, entete);
    if (q.methode != "HEAD") {
      do {
        if (r.morceau == 0) {
          ok = ok && envoyer_tout(fd, r.corps);
        } else {
          // With a 10-byte body and pieces of 4, sends 4, 4 and 2 bytes, pausing before the second
          // and third.
          for (std::size_t i = 0; ok && i < r.corps.size() && !arret_; i += r.morceau) {
            if (i > 0) std::this_thread::sleep_for(r.pause);
            ok = envoyer_tout(fd, std::string_view(r.corps).substr(i, r.morceau));
          }
        }
      } while (ok && r.sans_fin && !arret_ && !r.corps.empty());
    }
  }
  // Held to the end: the descriptor leaves the list and is closed in one step, so the destructor
  // cannot shut down a number the system has already reused.
  std::lock_guard verrou(mutex_);
  descripteurs_.erase(std::remove(descripteurs_.begin(), descripteurs_.end(), fd),
                      descripteurs_.end());
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  --connexions_;
  fin_connexion_.notify_all();
}

}  // namespace orva::test
