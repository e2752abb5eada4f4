#include "core/socle/client_http.h"
#include "core/socle/plateforme.h"
#include "core/socle/utf8.h"

#include <curl/curl.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <new>

namespace orva {

namespace {

void initialiser_curl() {
  static std::once_flag une_fois;
  std::call_once(une_fois, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct LibereListe {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Liste = std::unique_ptr<curl_slist, LibereListe>;

// ---------------------------------------------------------------- adresses

// Une adresse IP en octets ; une forme IPv6 qui porte une adresse IPv4 est ramenée à celle-ci.
struct Ip {
  bool v6 = false;
  std::array<unsigned char, 16> o{};  // IPv4 : les 4 premiers
  bool operator==(const Ip&) const = default;
};

struct PlageIp {
  const char* base;
  int longueur;
};

// Hors d'Internet public : ce qu'une page ne doit pas pouvoir nous faire atteindre.
constexpr PlageIp PLAGES_LOCALES[] = {
    {"0.0.0.0", 8},       // « ce réseau » ; 0.0.0.0 atteint la machine elle-même
    {"10.0.0.0", 8},      // privé
    {"100.64.0.0", 10},   // partagé (réseau de l'opérateur)
    {"127.0.0.0", 8},     // boucle locale
    {"169.254.0.0", 16},  // lien local, dont les métadonnées des hébergeurs en nuage
    {"172.16.0.0", 12},   // privé
    {"192.0.0.0", 24},    // affectations du protocole
    {"192.168.0.0", 16},  // privé
    {"198.18.0.0", 15},   // bancs d'essai de réseaux
    {"224.0.0.0", 4},     // multidiffusion
    {"240.0.0.0", 4},     // réservé, diffusion générale
    {"::", 128},          // non spécifiée
    {"::1", 128},         // boucle locale
    {"64:ff9b:1::", 48},  // traduction IPv4 à usage local
    {"100::", 64},        // à jeter
    {"fc00::", 7},        // unique locale
    {"fe80::", 10},       // lien local
    {"fec0::", 10},       // site local (abandonnée, encore routée ici et là)
    {"ff00::", 8},        // multidiffusion
};

std::optional<Ip> lire_ip(std::string_view texte) {
  std::string t(texte);
  if (t.size() > 2 && t.front() == '[' && t.back() == ']') t = t.substr(1, t.size() - 2);
  if (const auto zone = t.find('%'); zone != std::string::npos) t.erase(zone);  // fe80::1%eth0
  Ip ip;
  if (inet_pton(AF_INET, t.c_str(), ip.o.data()) == 1) return ip;
  if (inet_pton(AF_INET6, t.c_str(), ip.o.data()) != 1) return std::nullopt;
  ip.v6 = true;
  const auto& o = ip.o;
  const auto zeros = [&](int de, int a) {
    return std::all_of(o.begin() + de, o.begin() + a, [](auto b) { return b == 0; });
  };
  auto vers_v4 = [&](int de) {
    Ip r;
    std::copy(o.begin() + de, o.begin() + de + 4, r.o.begin());
    return r;
  };
  // ::ffff:a.b.c.d (projetée), ::ffff:0:a.b.c.d (traduite), ::a.b.c.d (compatible, hors :: et
  // ::1), 64:ff9b::a.b.c.d (NAT64) et 2002:aabb:ccdd:: (6to4) mènent à l'IPv4 qu'elles portent.
  if (zeros(0, 10) && o[10] == 0xff && o[11] == 0xff) return vers_v4(12);
  if (zeros(0, 8) && o[8] == 0xff && o[9] == 0xff && o[10] == 0 && o[11] == 0) return vers_v4(12);
  if (zeros(0, 12) && !(zeros(12, 15) && o[15] <= 1)) return vers_v4(12);
  if (o[0] == 0 && o[1] == 0x64 && o[2] == 0xff && o[3] == 0x9b && zeros(4, 12)) return vers_v4(12);
  if (o[0] == 0x20 && o[1] == 0x02) return vers_v4(2);
  return ip;
}

bool dans(const Ip& ip, const PlageIp& plage) {
  const auto base = lire_ip(plage.base);
  if (!base || base->v6 != ip.v6) return false;
  for (int bit = 0; bit < plage.longueur; ++bit) {
    const unsigned char masque = static_cast<unsigned char>(0x80u >> (bit % 8));
    if ((ip.o[bit / 8] & masque) != (base->o[bit / 8] & masque)) return false;
  }
  return true;
}

bool locale(const Ip& ip) {
  return std::any_of(std::begin(PLAGES_LOCALES), std::end(PLAGES_LOCALES),
                     [&](const PlageIp& p) { return dans(ip, p); });
}

// Boucle locale ou adresse non spécifiée : la machine elle-même, sous toutes ses interfaces.
bool machine_elle_meme(const Ip& ip) {
  if (ip.v6) return dans(ip, {"::", 127});  // :: et ::1
  return ip.o[0] == 127 || ip.o[0] == 0;
}

std::string adresse_texte(const sockaddr* a, int& port) {
  char tampon[INET6_ADDRSTRLEN] = {};
  port = 0;
  if (a->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(a);
    port = ntohs(v4->sin_port);
    if (inet_ntop(AF_INET, &v4->sin_addr, tampon, sizeof tampon)) return tampon;
  } else if (a->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(a);
    port = ntohs(v6->sin6_port);
    if (inet_ntop(AF_INET6, &v6->sin6_addr, tampon, sizeof tampon)) return tampon;
  }
  return "";
}

// Ce que les rappels de libcurl remplissent pendant une requête.
struct Reception {
  CURL* c;
  const RequeteHttp* requete;
  ReponseHttp* reponse;
  bool type_examine = false;
  bool arret_voulu = false;  // la lecture a été arrêtée exprès (plafond ou type refusé)
  std::optional<AdresseRefusee> refus;  // dernière connexion refusée par la politique

  // Connexion à ip:port pour l'adresse en cours (celle de la redirection s'il y en a une).
  bool connexion_permise(const std::string& ip, int port) {
    const PolitiqueAdresses& politique = *requete->adresses;
    char* courante = nullptr;
    curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &courante);
    const std::string url = courante && *courante ? courante : requete->url;
    const auto point = point_acces(url);
    // Une socket qui se lie à l'adresse la dit à la machine : coûteux, seulement sur le port de
    // la console (un système qui permet de se lier à toute adresse n'y refuse que ce port).
    const bool de_la_machine = politique.console.port > 0 && port == politique.console.port &&
                               adresse_de_cette_machine(ip);
    const VerdictAdresse v =
        juger_adresse(politique, point ? point->hote : "", ip, port, de_la_machine);
    if (v == VerdictAdresse::permise) return true;
    long sauts = 0;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_COUNT, &sauts);
    refus = AdresseRefusee{url, ip, port, v == VerdictAdresse::console, sauts > 0};
    return false;
  }

  // Le type se lit une fois, avant le premier octet du corps.
  void examiner_type() {
    if (type_examine) return;
    type_examine = true;
    char* type = nullptr;
    curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type);
    reponse->type_contenu = type ? type : "";
    if (requete->type_accepte && !requete->type_accepte(reponse->type_contenu))
      reponse->corps_ignore = true;
  }
};

std::size_t recevoir_corps(char* donnees, std::size_t taille, std::size_t n, void* cible) {
  auto* r = static_cast<Reception*>(cible);
  const std::size_t total = taille * n;
  r->examiner_type();
  if (r->reponse->corps_ignore) {
    r->arret_voulu = true;
    return 0;
  }
  std::string& corps = r->reponse->corps;
  const std::size_t place = r->requete->corps_max - std::min(corps.size(), r->requete->corps_max);
  if (total > place) {
    // Rendre moins que reçu arrête le transfert : le reste n'est jamais lu ni gardé.
    corps.append(donnees, place);
    r->reponse->tronque = true;
    r->arret_voulu = true;
    return place;
  }
  corps.append(donnees, total);
  return total;
}

std::size_t recevoir_entete(char* donnees, std::size_t taille, std::size_t n, void* cible) {
  auto* r = static_cast<Reception*>(cible);
  const std::size_t total = taille * n;
  std::string_view ligne(donnees, total);
  // Chaque réponse (redirection, 100 Continue...) recommence par sa ligne de statut : seuls
  // les en-têtes de la dernière sont gardés.
  if (ligne.starts_with("HTTP/")) {
    r->reponse->entetes.clear();
    return total;
  }
  auto deux_points = ligne.find(':');
  if (deux_points != std::string_view::npos && r->reponse->entetes.size() < 500)
    r->reponse->entetes.emplace_back(std::string(sans_blancs_ascii(ligne.substr(0, deux_points))),
                                     std::string(sans_blancs_ascii(ligne.substr(deux_points + 1))));
  return total;
}

curl_socket_t ouvrir_socket(void* cible, curlsocktype usage, curl_sockaddr* a) {
  auto* r = static_cast<Reception*>(cible);
  if (usage == CURLSOCKTYPE_IPCXN) {
    int port = 0;
    const std::string ip = adresse_texte(&a->addr, port);
    // Refusée avant tout paquet : la connexion n'est même pas tentée.
    if (!r->connexion_permise(ip, port)) return CURL_SOCKET_BAD;
  }
  int type = a->socktype;
#ifdef SOCK_CLOEXEC
  type |= SOCK_CLOEXEC;
#endif
  return socket(a->family, type, a->protocol);
}

// Appelé avant chaque requête, connexion réutilisée comprise (ouverte plus tôt par ce client,
// peut-être sans politique) : ouvrir_socket ne la voit pas.
int avant_requete(void* cible, char* ip_distante, char*, int port_distant, int) {
  auto* r = static_cast<Reception*>(cible);
  return r->connexion_permise(ip_distante ? ip_distante : "", port_distant) ? CURL_PREREQFUNC_OK
                                                                            : CURL_PREREQFUNC_ABORT;
}

std::string texte_erreur(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL: return "Adresse refusée : seuls http et https sont permis";
    case CURLE_URL_MALFORMAT: return "Adresse invalide";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return "Serveur introuvable (nom inconnu)";
    case CURLE_COULDNT_CONNECT: return "Connexion impossible au serveur";
    case CURLE_OPERATION_TIMEDOUT: return "Délai dépassé : le serveur n'a pas répondu à temps";
    case CURLE_TOO_MANY_REDIRECTS: return "Trop de redirections";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM: return "Certificat du serveur refusé";
    case CURLE_SSL_CONNECT_ERROR: return "Échec de la connexion sécurisée";
    case CURLE_GOT_NOTHING: return "Le serveur n'a rien répondu";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE: return "Connexion interrompue pendant l'échange";
    case CURLE_OUT_OF_MEMORY: return "Mémoire insuffisante pour la requête";
    default: return std::string("Échec de la requête HTTP (") + curl_easy_strerror(code) + ")";
  }
}

}  // namespace

bool adresse_locale(std::string_view ip) {
  const auto a = lire_ip(ip);
  return !a || locale(*a);
}

VerdictAdresse juger_adresse(const PolitiqueAdresses& politique, std::string_view hote,
                             std::string_view ip, int port, bool de_la_machine) {
  const auto a = lire_ip(ip);
  bool machine = de_la_machine || (a && machine_elle_meme(*a));
  for (const auto& autre : politique.console.adresses)
    if (a && lire_ip(autre) == a) machine = true;
  if (politique.console.port > 0 && port == politique.console.port && machine)
    return VerdictAdresse::console;
  if (a && !machine && !locale(*a)) return VerdictAdresse::permise;
  // Le nom compte, pas seulement l'adresse : « localhost » n'est pas « 127.0.0.1 » saisi.
  for (const auto& p : politique.permis)
    if (p.port == port && !hote.empty() && egal_sans_casse(p.hote, hote))
      return VerdictAdresse::permise;
  return VerdictAdresse::locale;
}

std::optional<PointAcces> point_acces(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> h(curl_url(), &curl_url_cleanup);
  if (!h) return std::nullopt;
  const std::string texte(url);
  if (curl_url_set(h.get(), CURLUPART_URL, texte.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* hote = nullptr;
  char* port = nullptr;
  std::optional<PointAcces> r;
  if (curl_url_get(h.get(), CURLUPART_HOST, &hote, 0) == CURLUE_OK &&
      curl_url_get(h.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && hote && port)
    r = PointAcces{hote, std::atoi(port)};
  curl_free(hote);
  curl_free(port);
  return r;
}

ConsoleLocale console_par_defaut() {
  ConsoleLocale c;
  c.port = PORT_CONSOLE_DEFAUT;
  if (auto a = adresse_principale(); !a.empty()) c.adresses.push_back(std::move(a));
  for (auto& a : adresses_du_nom_de_machine()) c.adresses.push_back(std::move(a));
  return c;
}

std::string texte_refus(const AdresseRefusee& refus, std::string_view page) {
  const std::string ou = refus.console ? "la console ORVA SMS elle-même (" + refus.ip + ", port " +
                                             std::to_string(refus.port) + ")"
                                       : "une adresse locale ou privée (" + refus.ip + ")";
  const std::string depart = page.empty() ? refus.url : std::string(page);
  if (refus.redirection)
    return "Adresse refusée : " + depart + " redirige vers " + refus.url + ", " + ou;
  return "Adresse refusée : " + depart + " mène à " + ou;
}

RequeteHttp RequeteHttp::get(std::string url) {
  RequeteHttp r;
  r.url = std::move(url);
  return r;
}

RequeteHttp RequeteHttp::post_json(std::string url, std::string json) {
  RequeteHttp r;
  r.methode = "POST";
  r.url = std::move(url);
  r.corps = std::move(json);
  r.type_corps = "application/json";
  return r;
}

std::string ReponseHttp::entete(std::string_view nom) const {
  for (auto it = entetes.rbegin(); it != entetes.rend(); ++it)
    if (egal_sans_casse(it->first, nom)) return it->second;
  return "";
}

struct ClientHttp::Etat {
  CURL* c = nullptr;
};

ClientHttp::ClientHttp() : etat_(std::make_unique<Etat>()) {}

ClientHttp::~ClientHttp() {
  if (etat_->c) curl_easy_cleanup(etat_->c);
}

ReponseHttp ClientHttp::executer(const RequeteHttp& q) {
  ReponseHttp rep;
  if (q.methode != "GET" && q.methode != "POST") {
    rep.erreur = "Méthode HTTP non prise en charge : " + q.methode;
    return rep;
  }
  initialiser_curl();
  if (!etat_->c) etat_->c = curl_easy_init();
  CURL* c = etat_->c;
  if (!c) {
    rep.erreur = "Client HTTP indisponible";
    return rep;
  }
  // Remis à zéro à chaque requête ; les connexions ouvertes restent dans le cache du client.
  curl_easy_reset(c);

  Liste entetes;
  auto ajouter = [&](const std::string& ligne) {
    curl_slist* l = curl_slist_append(entetes.get(), ligne.c_str());
    if (!l) throw std::bad_alloc();
    entetes.release();
    entetes.reset(l);
  };
  Reception recu{c, &q, &rep, false, false, std::nullopt};
  try {
    for (const auto& [nom, valeur] : q.entetes) ajouter(nom + ": " + valeur);
    if (q.methode == "POST") {
      if (!q.type_corps.empty()) ajouter("Content-Type: " + q.type_corps);
      // Sans cela, libcurl attend jusqu'à une seconde un « 100 Continue » au-delà de 1 Kio.
      ajouter("Expect:");
    }
  } catch (const std::bad_alloc&) {
    rep.erreur = "Mémoire insuffisante pour la requête";
    return rep;
  }

  curl_easy_setopt(c, CURLOPT_URL, q.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(q.delai_connexion.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(q.delai_total.count()));
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, q.redirections_max > 0 ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(std::max(0, q.redirections_max)));
  curl_easy_setopt(c, CURLOPT_USERAGENT, q.agent.c_str());
  if (entetes) curl_easy_setopt(c, CURLOPT_HTTPHEADER, entetes.get());
  if (q.methode == "POST") {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, q.corps.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(q.corps.size()));
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, recevoir_corps);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &recu);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, recevoir_entete);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &recu);
  if (q.adresses) {
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, ouvrir_socket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &recu);
    curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, avant_requete);
    curl_easy_setopt(c, CURLOPT_PREREQDATA, &recu);
    curl_easy_setopt(c, CURLOPT_PROXY, "");
  }

  const CURLcode code = curl_easy_perform(c);
  long envoye = 0;
  curl_easy_getinfo(c, CURLINFO_REQUEST_SIZE, &envoye);
  rep.envoyee = envoye > 0;
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && recu.arret_voulu)) {
    // Un refus suivi d'une autre adresse du même nom qui répond n'est pas un échec ; il ne
    // l'explique que si aucune connexion n'a abouti.
    const bool refusee =
        recu.refus && (code == CURLE_COULDNT_CONNECT || code == CURLE_ABORTED_BY_CALLBACK);
    rep.erreur = refusee ? texte_refus(*recu.refus, q.url) : texte_erreur(code);
    if (refusee) rep.refus = recu.refus;
    rep.corps.clear();
    rep.entetes.clear();
    rep.tronque = false;
    rep.corps_ignore = false;
    return rep;
  }
  // Une réponse sans corps n'a pas appelé recevoir_corps : le type se lit quand même.
  recu.examiner_type();
  if (rep.corps_ignore) rep.corps.clear();
  rep.ok = true;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &rep.statut);
  char* finale = nullptr;
  curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &finale);
  rep.url_finale = finale ? finale : q.url;
  return rep;
}

ReponseHttp requete_http(const RequeteHttp& requete) {
  ClientHttp client;
  return client.executer(requete);
}

}  // namespace orva
