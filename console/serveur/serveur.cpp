#include "console/serveur/serveur.h"

#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "console/serveur/session.h"
#include "core/saisie.h"
#include "core/socle/dossiers.h"
#include "core/socle/fils.h"
#include "core/socle/secret.h"

namespace orva {

namespace {

// ---------------------------------------------------------------- Clients lents et trop nombreux
//
// La bibliothèque ne borne que chaque lecture : un client qui envoie un octet toutes les 3 s
// garde son fil aussi longtemps qu'il veut, et 8 000 clients pareils en tenaient 8 000. Elle
// appelle, sur le fil qui accepte, process_and_close_socket pour chaque connexion : c'est une
// fonction virtuelle privée, et une classe dérivée peut la redéfinir (l'accès n'empêche pas la
// redéfinition). La nôtre compte les connexions par adresse, refuse d'un 503 au-delà des bornes
// sans lancer de fil, et sert les autres sur un flux qui connaît l'échéance de la requête en
// cours. La boucle des requêtes d'une connexion reprend celle de la bibliothèque (même nombre
// maximal, même attente entre deux requêtes) autour de process_request, qui est protégée.

using Horloge = std::chrono::steady_clock;
using std::chrono::milliseconds;

void adresse_et_port(const sockaddr_storage& a, socklen_t l, std::string& ip, int& port) {
  if (a.ss_family == AF_INET) port = ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) port = ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  char texte[NI_MAXHOST] = {};
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&a), l, texte, sizeof texte, nullptr, 0,
                    NI_NUMERICHOST) == 0)
    ip = texte;
}

// Flux d'une connexion : lectures bornées chacune par le délai de lecture et toutes ensemble par
// l'échéance de la requête en cours ; écritures bornées par le délai d'écriture.
class FluxBorne final : public httplib::Stream {
 public:
  FluxBorne(int fd, std::string ip, int port, milliseconds lecture, milliseconds ecriture)
      : fd_(fd), ip_(std::move(ip)), port_(port), lecture_(lecture), ecriture_(ecriture) {}

  void fixer_echeance(Horloge::time_point t) { echeance_ = t; }
  bool echeance_depassee() const { return depassee_; }

  // Attend le premier octet de la requête suivante, au plus `delai` ; faux si rien ne vient ou
  // si le serveur s'arrête (par tranches : un arrêt n'attend pas la fin du délai).
  bool attendre_requete(milliseconds delai, const std::atomic<socket_t>& ecoute) const {
    if (debut_ < fin_) return true;
    const auto fin = Horloge::now() + delai;
    while (ecoute != INVALID_SOCKET) {
      const auto reste = std::chrono::ceil<milliseconds>(fin - Horloge::now());
      if (reste.count() <= 0) return false;
      if (attendre(POLLIN, std::min(reste, milliseconds(100)))) return true;
    }
    return false;
  }

  bool is_readable() const override {
    return debut_ < fin_ || attendre(POLLIN, delai_de_lecture());
  }
  bool is_writable() const override { return attendre(POLLOUT, ecriture_); }

  ssize_t read(char* ptr, size_t size) override {
    if (debut_ == fin_) {
      // Échéance passée : la lecture échoue, la bibliothèque abandonne la requête.
      if (Horloge::now() >= echeance_ || !attendre(POLLIN, delai_de_lecture())) {
        depassee_ = Horloge::now() >= echeance_;
        return -1;
      }
      if (size >= tampon_.size()) return recevoir(ptr, size);
      const ssize_t n = recevoir(tampon_.data(), tampon_.size());
      if (n <= 0) return n;
      debut_ = 0;
      fin_ = static_cast<std::size_t>(n);
    }
    const std::size_t n = std::min(size, fin_ - debut_);
    std::memcpy(ptr, tampon_.data() + debut_, n);
    debut_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = ip_;
    port = port_;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage a{};
    socklen_t l = sizeof a;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &l) == 0)
      adresse_et_port(a, l, ip, port);
  }
  socket_t socket() const override { return fd_; }

 private:
  // Le plus court du délai d'une lecture et du temps qui reste avant l'échéance ; zéro si passée.
  milliseconds delai_de_lecture() const {
    const auto reste = std::chrono::ceil<milliseconds>(echeance_ - Horloge::now());
    return std::max(milliseconds(0), std::min(lecture_, reste));
  }
  bool attendre(short evenement, milliseconds delai) const {
    if (delai.count() <= 0) return false;
    pollfd p{fd_, evenement, 0};
    const auto fin = Horloge::now() + delai;
    while (true) {
      const int r = ::poll(&p, 1, static_cast<int>(delai.count()));
      if (r > 0) return true;
      if (r == 0 || errno != EINTR) return false;
      delai = std::chrono::ceil<milliseconds>(fin - Horloge::now());
      if (delai.count() <= 0) return false;
    }
  }
  ssize_t recevoir(char* d, std::size_t n) {
    ssize_t r;
    do r = ::recv(fd_, d, n, 0);
    while (r < 0 && errno == EINTR);
    return r;
  }

  int fd_;
  std::string ip_;
  int port_;
  milliseconds lecture_, ecriture_;
  Horloge::time_point echeance_ = Horloge::time_point::max();
  bool depassee_ = false;
  // Un tampon pour la connexion entière : la bibliothèque lit les en-têtes octet par octet.
  std::array<char, 4096> tampon_{};
  std::size_t debut_ = 0, fin_ = 0;
};

// Refus d'une connexion de trop, écrit sur le fil qui accepte : rien n'y attend. Ce qui est déjà
// arrivé est lu d'abord (un peu, pas plus) : fermer une socket qui a des octets non lus envoie
// une remise à zéro, et le client risquerait de perdre la réponse.
void refuser_connexion(int fd, const std::string& reponse) {
  char poubelle[4096];
  for (int i = 0; i < 16 && ::recv(fd, poubelle, sizeof poubelle, MSG_DONTWAIT) > 0; ++i) {
  }
  ::send(fd, reponse.data(), reponse.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

// Fin d'une connexion servie : la réponse part, puis ce que le client envoie encore (le reste
// d'un corps refusé avant d'être lu) est lu et jeté un court moment. Fermée sur des octets non
// lus, la socket enverrait une remise à zéro, et le client qui téléverse encore perdrait souvent
// la réponse déjà partie (413, 401) pour une connexion coupée.
void fermer_en_douceur(int fd, bool arret) {
  ::shutdown(fd, SHUT_WR);
  if (!arret) {
    constexpr auto DUREE = milliseconds(2000);
    constexpr std::size_t OCTETS = 8 << 20;
    const auto fin = Horloge::now() + DUREE;
    char poubelle[16384];
    std::size_t jetes = 0;
    while (jetes < OCTETS) {
      const auto reste = std::chrono::ceil<milliseconds>(fin - Horloge::now());
      if (reste.count() <= 0) break;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(reste.count())) <= 0) break;
      const ssize_t n = ::recv(fd, poubelle, sizeof poubelle, 0);
      if (n <= 0) break;  // le client a fermé de son côté, ou l'erreur : plus rien à attendre
      jetes += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
}

class ServeurHttp final : public httplib::Server {
 public:
  // Route d'envoi de fichiers : son échéance est plus longue.
  std::function<bool(const std::string& methode, const std::string& chemin)> televersement;
  // La réponse 503 entière, telle qu'écrite sur la socket.
  std::string reponse_occupe;

  void fixer_limites(LimitesConnexions l) {
    VerrouPris v(m_);
    limites_ = std::move(l);
  }
  int ouvertes() const {
    VerrouPris v(m_);
    return ouvertes_;
  }
  // Attendue à l'arrêt : chaque connexion servie a son fil détaché.
  void attendre_fils() {
    VerrouPris v(m_);
    v.attendre(fin_, [this]() REQUIRES(m_) { return ouvertes_ == 0; });
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    sockaddr_storage a{};
    socklen_t l = sizeof a;
    std::string ip;
    int port = 0;
    if (::getpeername(sock, reinterpret_cast<sockaddr*>(&a), &l) == 0)
      adresse_et_port(a, l, ip, port);
    LimitesConnexions limites;
    if (!admettre(ip, limites)) {
      refuser_connexion(sock, reponse_occupe);
      return false;
    }
    try {
      // Un fil par connexion : une requête qui dure des minutes (import, collecte) ne retient
      // jamais les autres, contrairement à la réserve fixe de fils de la bibliothèque.
      std::thread([this, sock, ip, port, limites] {
        try {
          servir(sock, ip, port, limites);
        } catch (...) {
        }
        fermer_en_douceur(sock, svr_sock_ == INVALID_SOCKET);
        liberer(ip);
      }).detach();
    } catch (const std::system_error&) {
      liberer(ip);
      refuser_connexion(sock, reponse_occupe);
      return false;
    }
    return true;
  }

  void servir(int fd, const std::string& ip, int port, const LimitesConnexions& limites) {
    FluxBorne flux(fd, ip, port, milliseconds(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000),
                   milliseconds(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000));
    for (std::size_t reste = keep_alive_max_count_; reste > 0 && svr_sock_ != INVALID_SOCKET;
         --reste) {
      if (!flux.attendre_requete(milliseconds(keep_alive_timeout_sec_ * 1000), svr_sock_)) return;
      // L'échéance court du premier octet de la requête ; l'attente entre deux requêtes a son
      // délai.
      const auto debut = Horloge::now();
      flux.fixer_echeance(debut + limites.delai_requete);
      const std::function<void(httplib::Request&)> apres_entetes = [&](httplib::Request& req) {
        if (televersement && televersement(req.method, req.path))
          flux.fixer_echeance(debut + limites.delai_televersement);
      };
      bool fermee = false;
      // Une requête coupée à l'échéance ferme la connexion : la bibliothèque répond 400 et
      // garderait sinon la connexion, où le client lent recommencerait.
      if (!process_request(flux, reste == 1, fermee, apres_entetes) || fermee ||
          flux.echeance_depassee())
        return;
      // Traitement fini, réponse écrite : plus d'échéance jusqu'à la requête suivante.
      flux.fixer_echeance(Horloge::time_point::max());
    }
  }

  // Compte la connexion si les bornes le permettent ; `limites` reçoit celles en vigueur. L'adresse
  // exacte, en IPv6 aussi : les téléphones d'un même réseau local partagent son préfixe.
  bool admettre(const std::string& ip, LimitesConnexions& limites) {
    VerrouPris v(m_);
    limites = limites_;
    const bool prioritaire = limites_.prioritaire && limites_.prioritaire(ip);
    const int plafond = prioritaire ? limites_.fils : limites_.fils - limites_.reserve_prioritaire;
    int& de_l_adresse = par_adresse_[ip];
    if (ouvertes_ >= plafond || de_l_adresse >= limites_.par_adresse) {
      if (de_l_adresse == 0) par_adresse_.erase(ip);
      return false;
    }
    ++de_l_adresse;
    ++ouvertes_;
    return true;
  }
  void liberer(const std::string& ip) {
    VerrouPris v(m_);
    auto it = par_adresse_.find(ip);
    if (it != par_adresse_.end() && --it->second == 0) par_adresse_.erase(it);
    if (--ouvertes_ == 0) fin_.notify_all();
  }

  mutable Verrou m_;
  std::condition_variable fin_;
  LimitesConnexions limites_ GUARDED_BY(m_);
  std::map<std::string, int> par_adresse_ GUARDED_BY(m_);
  int ouvertes_ GUARDED_BY(m_) = 0;
};

// La file de la bibliothèque exécute sur place : c'est ServeurHttp qui décide de lancer un fil.
class SurPlace : public httplib::TaskQueue {
 public:
  explicit SurPlace(ServeurHttp& serveur) : serveur_(serveur) {}
  void enqueue(std::function<void()> fn) override {
    try {
      fn();
    } catch (...) {
    }
  }
  void shutdown() override { serveur_.attendre_fils(); }

 private:
  ServeurHttp& serveur_;
};

// ---------------------------------------------------------------- fin des clients lents

// Ce que les pages chargent : leurs scripts et styles (dont ceux écrits dans la page), les
// images du site ou en data:, les appels JSON vers la console elle-même. Jamais dans un cadre.
constexpr const char* POLITIQUE_CONTENU =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; connect-src 'self'; form-action 'self'; base-uri 'none'; object-src "
    "'none'; "
    "frame-ancestors 'none'";

void ajouter_entetes_securite(Reponse& rep) {
  rep.entetes.emplace("X-Content-Type-Options", "nosniff");
  if (rep.type.rfind("text/html", 0) == 0) {
    rep.entetes.emplace("X-Frame-Options", "DENY");
    rep.entetes.emplace("Content-Security-Policy", POLITIQUE_CONTENU);
  }
}

// La session que porte le cookie de la requête (vide s'il manque ou ne se vérifie pas).
Session session_du_cookie(const Requete& r, const std::string& cle, std::int64_t maintenant) {
  return decoder_session(cookie(r.entete("Cookie"), NOM_COOKIE_SESSION), cle, maintenant);
}

// Un navigateur qui demande une page (pas un appel JSON, ni un téléphone, ni l'API).
bool veut_une_page(const Requete& r) {
  return r.entete("Accept").find("text/html") != std::string::npos &&
         !r.chemin.starts_with("/api/");
}

void poser_entetes(const Reponse& rep, httplib::Response& res) {
  res.status = rep.statut;
  for (const auto& [k, v] : rep.entetes) res.set_header(k.c_str(), v);
}

void envoyer(Reponse& rep, httplib::Response& res) {
  poser_entetes(rep, res);
  res.set_content(std::move(rep.corps), rep.type.c_str());
}

// Brotli, que la bibliothèque choisit dès que le client l'accepte (tous les navigateurs),
// compresse au niveau 11, que rien ne permet de baisser : la page d'une campagne (280 Ko) y
// passait 460 ms de plus qu'en gzip (15 ms en tout), le journal 230 ms, et l'export d'un million
// de contacts 88 s et 79 Mo de mémoire, contre 1,4 s et 3 Mo en gzip. Toute réponse part donc en
// gzip, ou telle quelle : « br » est retiré des codages acceptés de la requête, que la
// bibliothèque relit en écrivant la réponse (elle ne donne la requête qu'en lecture, mais l'objet
// est le sien et n'est pas constant). Elle cherche ces deux lettres n'importe où : tout codage
// qui les contient part.
void sans_brotli(const httplib::Request& req) {
  auto& entetes = const_cast<httplib::Headers&>(req.headers);
  auto [debut, fin] = entetes.equal_range("Accept-Encoding");
  for (auto it = debut; it != fin; ++it) {
    std::string gardes;
    std::string_view reste = it->second;
    while (!reste.empty()) {
      const auto virgule = reste.find(',');
      std::string_view codage = reste.substr(0, virgule);
      reste = virgule == std::string_view::npos ? std::string_view() : reste.substr(virgule + 1);
      while (!codage.empty() && codage.front() == ' ') codage.remove_prefix(1);
      if (codage.find("br") != std::string_view::npos) continue;
      if (!codage.empty()) gardes += (gardes.empty() ? "" : ", ") + std::string(codage);
    }
    it->second = gardes;
  }
}

// Corps d'un producteur : confié à la bibliothèque, qui l'appelle après les en-têtes (jamais
// pour HEAD) et écrit chaque morceau en un bloc « chunked », compressé en gzip si le client le
// demande. Tout est produit dans un seul appel ; la marque de fin n'est écrite (done) que si le
// producteur est allé au bout. Sinon l'appel répond faux : la bibliothèque abandonne la réponse
// et la connexion est fermée, corps visiblement incomplet.
void envoyer_en_flux(Reponse& rep, const httplib::Request& req, httplib::Response& res) {
  poser_entetes(rep, res);
  res.set_chunked_content_provider(
      rep.type, [producteur = std::move(rep.producteur), chemin = req.path](
                    std::size_t, httplib::DataSink& sortie) {
        bool complet = false;
        try {
          // Un morceau vide dirait à la bibliothèque que le corps est fini : jamais transmis.
          complet = producteur([&sortie](std::string_view morceau) {
            return morceau.empty() || sortie.write(morceau.data(), morceau.size());
          });
        } catch (const std::exception& e) {
          std::cerr << "Erreur pendant l'envoi de " << chemin << " : " << e.what() << std::endl;
        }
        if (complet) sortie.done();
        return complet;
      });
}

// Réponse d'un gestionnaire : entière, ou écrite par son producteur.
void envoyer(Reponse& rep, const httplib::Request& req, httplib::Response& res) {
  sans_brotli(req);
  if (rep.producteur) return envoyer_en_flux(rep, req, res);
  envoyer(rep, res);
}

// Réponse après laquelle la connexion est fermée : le reste d'un corps non lu ne doit jamais être
// pris pour la requête suivante. La bibliothèque ne ferme que sur la demande du client (un
// « Connection: close » de la réponse ne lui suffit pas) ou quand l'écriture échoue : le corps
// part par un fournisseur qui, tout écrit, répond qu'il s'arrête.
void envoyer_puis_fermer(Reponse& rep, httplib::Response& res) {
  if (rep.entetes.find("Connection") == rep.entetes.end())
    rep.entetes.emplace("Connection", "close");
  poser_entetes(rep, res);
  if (rep.corps.empty()) return;  // sans corps à confier, la connexion reste au choix du client
  auto corps = std::make_shared<const std::string>(std::move(rep.corps));
  res.set_content_provider(corps->size(), rep.type.c_str(),
                           [corps](std::size_t debut, std::size_t, httplib::DataSink& sortie) {
                             sortie.write(corps->data() + debut, corps->size() - debut);
                             return false;
                           });
}

// Corps qu'une requête refusée avant sa lecture fait tout de même lire (et jeter), pour que sa
// connexion serve encore : un formulaire ou un appel ordinaire, jamais un envoi de fichier.
constexpr std::size_t CORPS_LU_AVANT_REFUS = 64 * 1024;

// Nom des fichiers reçus sur le disque, que le démarrage reconnaît s'ils sont restés.
constexpr std::string_view PREFIXE_ENVOI = ".envoi-";

// Fichier reçu d'une route aux fichiers sur le disque : créé par mkstemp (lisible et modifiable
// par l'utilisateur de la console seul), rempli au fil de la réception, effacé quand la
// requête qui le porte disparaît, qu'elle ait abouti ou non.
class FichierTemporaire {
 public:
  FichierTemporaire() {
    std::string modele = (dossier_donnees() / (std::string(PREFIXE_ENVOI) + "XXXXXX")).string();
    fd_ = ::mkstemp(modele.data());
    if (fd_ >= 0) chemin_ = modele;
  }
  ~FichierTemporaire() {
    if (fd_ >= 0) ::close(fd_);
    std::error_code ec;
    if (!chemin_.empty()) std::filesystem::remove(chemin_, ec);
  }
  FichierTemporaire(const FichierTemporaire&) = delete;
  FichierTemporaire& operator=(const FichierTemporaire&) = delete;
  bool ouvert() const { return fd_ >= 0; }
  bool ecrire(const char* d, std::size_t n) {
    while (n > 0) {
      const ssize_t k = ::write(fd_, d, n);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) return false;
      d += k;
      n -= static_cast<std::size_t>(k);
    }
    return true;
  }
  // Tout est reçu : le descripteur n'a plus à rester ouvert.
  void fermer() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  const std::filesystem::path& chemin() const { return chemin_; }

 private:
  int fd_ = -1;
  std::filesystem::path chemin_;
};

std::int64_t secondes_epoque() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

struct Serveur::Impl {
  Routes routes;
  Garde garde;
  PageErreur page_erreur;
  Authentification authentification;
  std::string cle = hex_aleatoire(32);
  ServeurHttp http;
  int fd_ecoute = -1;
};

Serveur::Serveur(Routes routes, Garde garde) : impl_(std::make_unique<Impl>()) {
  impl_->routes = std::move(routes);
  impl_->garde = std::move(garde);
  auto& h = impl_->http;
  h.new_task_queue = [&h] { return new SurPlace(h); };
  h.televersement = [this](const std::string& methode, const std::string& chemin) {
    const auto trouve = impl_->routes.chercher(methode, chemin);
    return trouve.route && trouve.route->televersement;
  };
  {
    Reponse occupe = Reponse::erreur(503);
    ajouter_entetes_securite(occupe);
    std::string brut = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: " + occupe.type +
                       "\r\nContent-Length: " + std::to_string(occupe.corps.size()) +
                       "\r\nConnection: close\r\nRetry-After: 5\r\n";
    for (const auto& [k, v] : occupe.entetes) brut += k + ": " + v + "\r\n";
    h.reponse_occupe = brut + "\r\n" + occupe.corps;
  }
  h.set_tcp_nodelay(true);
  h.set_keep_alive_max_count(1000);
  h.set_keep_alive_timeout(5);
  // Un corps annoncé plus long qu'il n'est ne retient pas un fil longtemps : 5 s sans un octet
  // et la connexion est fermée ; l'échéance de la requête entière borne le reste.
  h.set_read_timeout(DELAI_LECTURE_SECONDES, 0);
  h.set_write_timeout(60, 0);
  // La bibliothèque borne tout corps au plus grand plafond des routes ; chaque route garde le
  // sien, vérifié ici à la lecture (avec_corps).
  std::size_t plus_grand = TAILLE_MAX_REQUETE;
  for (const auto& route : impl_->routes.toutes())
    plus_grand = std::max(plus_grand, route.corps_max);
  h.set_payload_max_length(plus_grand);
  // Sans SO_REUSEPORT : une deuxième console sur le même port doit échouer, pas partager.
  h.set_socket_options([this](socket_t sock) {
    int oui = 1;
#ifdef _WIN32
    setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&oui),
               sizeof oui);
#else
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &oui, sizeof oui);
#endif
    impl_->fd_ecoute = static_cast<int>(sock);
  });
  auto decoder_entete = [](const httplib::Request& req) {
    Requete r;
    r.methode = req.method;
    r.chemin = req.path;
    r.cible = req.target;
    r.ip = req.remote_addr;
    r.port_local = req.local_port;
    for (const auto& [k, v] : req.headers) r.entetes.emplace(k, v);
    return r;
  };
  h.set_error_handler([this, decoder_entete](const httplib::Request& req, httplib::Response& res) {
    // Une réponse de la console a déjà son corps, écrit ou confié à un fournisseur
    // (envoyer_puis_fermer, envoyer_en_flux).
    if (!res.body.empty() || res.content_provider_) return;
    Requete r = decoder_entete(req);
    Reponse e = res.status == 413 ? refuser(r, 413) : Reponse::erreur(res.status);
    for (const auto& [k, v] : e.entetes) res.set_header(k.c_str(), v);
    res.set_content(e.corps, e.type.c_str());
  });
  h.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    Reponse e = Reponse::erreur(500);
    res.status = 500;
    res.set_content(e.corps, e.type.c_str());
  });

  // La bibliothèque lit elle-même en mémoire le corps d'un GET, d'un HEAD ou d'un OPTIONS, sous
  // le plafond de la plus grosse route : au-delà de celui des autres routes, il est refusé avant
  // d'être lu.
  h.set_pre_routing_handler(
      [this, decoder_entete](const httplib::Request& req, httplib::Response& res) {
        if (req.method != "GET" && req.method != "HEAD" && req.method != "OPTIONS")
          return httplib::Server::HandlerResponse::Unhandled;
        const auto annonce = entier_saisi(req.get_header_value("Content-Length"));
        const bool morceaux =
            req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
        if (!morceaux && (!annonce || *annonce <= static_cast<std::int64_t>(TAILLE_MAX_REQUETE)))
          return httplib::Server::HandlerResponse::Unhandled;
        Requete r = decoder_entete(req);
        Reponse e = refuser(r, 413);
        envoyer_puis_fermer(e, res);
        return httplib::Server::HandlerResponse::Handled;
      });

  auto decoder = [decoder_entete](const httplib::Request& req) {
    Requete r = decoder_entete(req);
    auto q = req.target.find('?');
    if (q != std::string::npos)
      r.args = decoder_urlencoded(std::string_view(req.target).substr(q + 1));
    return r;
  };
  auto repondre = [this](Requete& r, const httplib::Request& req, httplib::Response& res) {
    Reponse rep = traiter(r);
    envoyer(rep, req, res);
  };
  auto sans_corps = [decoder, repondre](const httplib::Request& req, httplib::Response& res) {
    Requete r = decoder(req);
    r.corps = req.body;
    repondre(r, req, res);
  };
  // Les corps sont lus ici et non par la bibliothèque : elle borne les formulaires urlencoded à
  // 8 Kio (800 numéros collés ne passaient pas) ; la borne est celle de la route.
  auto avec_corps = [this, decoder](const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& lecteur) {
    Requete r = decoder(req);
    // ---- Avant le corps : taille annoncée, garde, contrôle de la route (jeton, tentatives).
    AvantCorps avant = avant_corps(r);
    if (avant.arret) {
      const auto& annonce = avant.annonce;
      // Un petit corps est lu et jeté : la connexion sert encore, comme avant ce contrôle. Un gros,
      // ou un corps sans longueur annoncée, n'est pas lu du tout : la connexion est fermée.
      // Sauf pour un renvoi (session expirée pendant qu'on remplissait la page) : le navigateur
      // qui téléverse ne suit la redirection que si son envoi est allé au bout ; le corps, dans
      // la borne de la route, est alors lu et jeté comme avant ce contrôle.
      const bool renvoi = avant.arret->statut >= 300 && avant.arret->statut < 400;
      const std::size_t a_jeter = renvoi ? avant.corps_max : CORPS_LU_AVANT_REFUS;
      bool lu = false;
      if (annonce && *annonce >= 0 && static_cast<std::size_t>(*annonce) <= a_jeter) {
        std::size_t jete = 0;
        auto jeter = [&](const char*, std::size_t n) { return (jete += n) <= a_jeter; };
        lu = req.is_multipart_form_data()
                 ? lecteur([](const httplib::MultipartFormData&) { return true; }, jeter)
                 : lecteur(jeter);
      }
      if (lu)
        envoyer(*avant.arret, res);
      else
        envoyer_puis_fermer(*avant.arret, res);
      return;
    }
    const std::size_t plafond = avant.corps_max;
    // ---- Le corps, jusqu'au plafond de la route.
    bool lu = true;
    bool trop_gros = false;
    bool disque_refuse = false;
    if (req.is_multipart_form_data()) {
      std::vector<httplib::MultipartFormData> parties;
      // Par partie : le fichier temporaire qui reçoit ses octets (route aux fichiers sur le
      // disque, partie fichier), sinon nul et les octets vont en mémoire.
      std::vector<std::shared_ptr<FichierTemporaire>> temporaires;
      std::size_t total = 0;
      lu = lecteur(
          [&](const httplib::MultipartFormData& entete) {
            parties.push_back(entete);
            temporaires.emplace_back();
            if (avant.fichiers_sur_disque && !entete.filename.empty()) {
              temporaires.back() = std::make_shared<FichierTemporaire>();
              if (!temporaires.back()->ouvert()) disque_refuse = true;
            }
            return !disque_refuse;
          },
          [&](const char* d, std::size_t n) {
            total += n;
            if (total > plafond) trop_gros = true;
            if (total > plafond || parties.empty()) return false;
            if (auto& t = temporaires.back()) {
              if (!t->ecrire(d, n)) disque_refuse = true;
              return !disque_refuse;
            }
            parties.back().content.append(d, n);
            return true;
          });
      for (std::size_t i = 0; i < parties.size(); ++i) {
        auto& p = parties[i];
        if (p.filename.empty()) {
          r.formulaire.emplace(p.name, std::move(p.content));
        } else {
          FichierRecu f{p.name, p.filename, p.content_type, std::move(p.content), {}, {}};
          if (auto& t = temporaires[i]) {
            t->fermer();
            f.chemin = t->chemin();
            f.effacement = t;
          }
          r.fichiers.push_back(std::move(f));
        }
      }
    } else {
      lu = lecteur([&](const char* d, std::size_t n) {
        if (r.corps.size() + n > plafond) {
          trop_gros = true;
          return false;
        }
        r.corps.append(d, n);
        return true;
      });
      if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
        r.formulaire = decoder_urlencoded(r.corps);
    }
    if (!lu) {
      // Corps trop gros, coupé ou jamais arrivé : rien n'est traité. Un disque qui refuse le
      // fichier reçu est une panne de la console, pas une faute de l'appelant.
      const int statut = disque_refuse ? 500 : res.status == 413 || trop_gros ? 413 : 400;
      if (disque_refuse)
        std::cerr << "Erreur sur " << r.methode << " " << r.chemin
                  << " : fichier reçu impossible à écrire dans " << dossier_donnees() << std::endl;
      Reponse e = statut == 413 ? refuser(r, statut) : Reponse::erreur(statut);
      envoyer_puis_fermer(e, res);
      return;
    }
    Reponse rep = traiter(r, &avant);
    envoyer(rep, req, res);
  };
  h.Get(".*", sans_corps);
  h.Options(".*", sans_corps);
  h.Post(".*", avec_corps);
  h.Put(".*", avec_corps);
  h.Patch(".*", avec_corps);
  h.Delete(".*", avec_corps);
}

Serveur::~Serveur() = default;

void Serveur::fixer_cle_session(std::string cle) { impl_->cle = std::move(cle); }
void Serveur::fixer_page_erreur(PageErreur page) { impl_->page_erreur = std::move(page); }
void Serveur::fixer_authentification(Authentification authentification) {
  impl_->authentification = std::move(authentification);
}
void Serveur::fixer_limites(LimitesConnexions limites) {
  impl_->http.fixer_limites(std::move(limites));
}
int Serveur::connexions_ouvertes() const { return impl_->http.ouvertes(); }

Reponse Serveur::refuser(Requete& r, int statut) {
  Reponse rep = Reponse::erreur(statut);
  if (!impl_->page_erreur || !veut_une_page(r)) {
    ajouter_entetes_securite(rep);
    return rep;
  }
  Session session = session_du_cookie(r, impl_->cle, secondes_epoque());
  r.session = &session;
  try {
    auto trouve = impl_->routes.chercher(r.methode, r.chemin);
    r.params = trouve.params;
    if (trouve.route && trouve.methode_permise) r.corps_max = trouve.route->corps_max;
    const bool admise = !impl_->garde || !impl_->garde(r, trouve);
    // Seule une requête que la garde laisse passer voit le cadre de la console.
    if (admise && (!trouve.route || trouve.route->acces == Acces::session))
      if (auto page = impl_->page_erreur(r, statut)) rep = std::move(*page);
  } catch (const std::exception&) {
  }
  r.session = nullptr;
  ajouter_entetes_securite(rep);
  return rep;
}
const std::string& Serveur::cle_session() const { return impl_->cle; }

Reponse Serveur::traiter(Requete& r) { return traiter(r, nullptr); }

Reponse Serveur::traiter(Requete& r, AvantCorps* avant) {
  const bool entetes_controles = avant != nullptr;
  const std::int64_t maintenant = avant ? avant->maintenant : secondes_epoque();
  Session decodee;
  if (!avant) decodee = session_du_cookie(r, impl_->cle, maintenant);
  Session& session = avant ? avant->session : decodee;
  r.session = &session;
  Reponse rep;
  try {
    auto trouve = impl_->routes.chercher(r.methode, r.chemin);
    r.params = trouve.params;
    // Une requête à corps est passée par la garde avant sa lecture ; la garde ne lit que les
    // en-têtes et la session, la refaire ne déciderait rien de neuf.
    std::optional<Reponse> arret =
        impl_->garde && !entetes_controles ? impl_->garde(r, trouve) : std::nullopt;
    if (arret) {
      rep = std::move(*arret);
    } else if (!trouve.route) {
      rep = Reponse::erreur(404);
    } else if (r.methode == "OPTIONS") {
      rep = Reponse::texte("");
      std::string permises;
      for (const auto& m : trouve.route->methodes) permises += (permises.empty() ? "" : ", ") + m;
      rep.entetes.emplace("Allow", permises);
    } else if (!trouve.methode_permise) {
      rep = Reponse::erreur(405);
    } else {
      // Le jeton est cherché une fois par requête : avant le corps s'il y était, sinon ici.
      std::optional<Reponse> refus;
      if (!avant || !avant->appelant_reconnu)
        refus = authentifier(r, *trouve.route, impl_->authentification);
      if (!refus && !entetes_controles && trouve.route->avant_corps)
        refus = trouve.route->avant_corps(r);
      rep = refus ? std::move(*refus) : trouve.route->gestionnaire(r);
    }
  } catch (const std::exception& e) {
    // Le serveur ne meurt jamais d'une requête : l'erreur est notée et l'appelant reçoit 500.
    std::cerr << "Erreur sur " << r.methode << " " << r.chemin << " : " << e.what() << std::endl;
    rep = Reponse::erreur(500);
  }
  conclure(r, session, rep, maintenant);
  return rep;
}

Serveur::AvantCorps Serveur::avant_corps(Requete& r) {
  AvantCorps avant;
  avant.maintenant = secondes_epoque();
  avant.session = session_du_cookie(r, impl_->cle, avant.maintenant);
  Session& session = avant.session;
  const std::int64_t maintenant = avant.maintenant;
  r.session = &session;
  try {
    auto trouve = impl_->routes.chercher(r.methode, r.chemin);
    r.params = trouve.params;
    if (trouve.route) {
      avant.corps_max = trouve.route->corps_max;
      avant.fichiers_sur_disque = trouve.route->fichiers_sur_disque;
    }
    r.corps_max = avant.corps_max;
    avant.annonce = entier_saisi(r.entete("Content-Length"));
    const auto& annonce = avant.annonce;
    if (annonce && *annonce > 0 && static_cast<std::uint64_t>(*annonce) > avant.corps_max) {
      // Trop gros d'après sa seule annonce : la même réponse qu'après l'avoir lu, comme avant.
      r.session = nullptr;
      avant.arret = refuser(r, 413);
      return avant;
    }
    avant.arret = impl_->garde ? impl_->garde(r, trouve) : std::nullopt;
    // Seuls POST, PUT, PATCH et DELETE passent ici (jamais OPTIONS). Le jeton d'abord : un pair
    // sans jeton valable ne fait rien lire de ce qu'il envoie.
    if (!avant.arret && trouve.route && trouve.methode_permise) {
      avant.arret = authentifier_avant_corps(r, *trouve.route, impl_->authentification,
                                             avant.appelant_reconnu);
      if (!avant.arret && trouve.route->avant_corps) avant.arret = trouve.route->avant_corps(r);
    }
  } catch (const std::exception& e) {
    std::cerr << "Erreur sur " << r.methode << " " << r.chemin << " : " << e.what() << std::endl;
    avant.arret = Reponse::erreur(500);
  }
  if (avant.arret) conclure(r, session, *avant.arret, maintenant);
  r.session = nullptr;
  return avant;
}

void Serveur::conclure(Requete& r, Session& session, Reponse& rep, std::int64_t maintenant) {
  // Page introuvable pour un navigateur : la console autour, et de quoi revenir.
  if (rep.erreur_standard && rep.statut == 404 && impl_->page_erreur && veut_une_page(r)) {
    try {
      if (auto page = impl_->page_erreur(r, rep.statut)) rep = std::move(*page);
    } catch (const std::exception&) {
    }
  }
  if (session.modifiee || session.permanente) {
    std::string attributs = "; Path=/; HttpOnly; SameSite=Lax";
    if (session.permanente) attributs += "; Max-Age=" + std::to_string(DUREE_CONNEXION);
    if (session.vide())
      rep.entetes.emplace("Set-Cookie", std::string(NOM_COOKIE_SESSION) +
                                            "=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0");
    else
      rep.entetes.emplace("Set-Cookie", std::string(NOM_COOKIE_SESSION) + "=" +
                                            encoder_session(session, impl_->cle, maintenant) +
                                            attributs);
  }
  r.session = nullptr;
  ajouter_entetes_securite(rep);
}

int Serveur::lier(const std::string& hote, int port) {
  int obtenu;
  if (port == 0) {
    obtenu = impl_->http.bind_to_any_port(hote);
  } else {
    obtenu = impl_->http.bind_to_port(hote, port) ? port : -1;
  }
  if (obtenu < 0)
    throw std::runtime_error("Impossible d'écouter sur " + hote + ":" + std::to_string(port) +
                             " (port déjà utilisé ou adresse non locale).");
#ifndef _WIN32
  // La bibliothèque écoute avec une file d'attente de 5 connexions : on l'agrandit.
  if (impl_->fd_ecoute >= 0) ::listen(impl_->fd_ecoute, SOMAXCONN);
#endif
  return obtenu;
}

void Serveur::ecouter() { impl_->http.listen_after_bind(); }
void Serveur::arreter() { impl_->http.stop(); }
bool Serveur::en_marche() const { return impl_->http.is_running(); }

void retirer_envois_abandonnes() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto limite = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (fs::directory_iterator it(dossier_donnees(), ec), fin; !ec && it != fin; it.increment(ec)) {
    const std::string nom = it->path().filename().string();
    if (!nom.starts_with(PREFIXE_ENVOI) || !it->is_regular_file(ec)) continue;
    if (const auto quand = it->last_write_time(ec); !ec && quand < limite)
      fs::remove(it->path(), ec);
  }
}

}  // namespace orva
