/*
 * Runs one blocking GET or POST at a time through libcurl and turns the outcome, failure included,
 * into a plain value. executer builds the header list, sets the options and hands control to
 * curl_easy_perform, which calls recevoir_entete and recevoir_corps back on the same thread as
 * data arrives. Both fill the caller's response through a shared Reception, which also records why
 * reading stopped. Once the transfer ends, executer uses that record to tell a deliberate stop
 * from a real failure. The curl handle lives in Etat, is created at the first request and is reset
 * before each one, so open connections can be reused.
 */
#include "core/client_http.h"
#include "core/texte.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <new>

namespace orva {

namespace {

// curl_global_init has to finish before an easy handle is created; call_once makes threads that
// arrive together wait for a single initialisation.
void initialiser_curl() {
  static std::once_flag une_fois;
  std::call_once(une_fois, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct LibereListe {
  // curl_slist_free_all walks the whole chain, so owning the head node is enough.
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Liste = std::unique_ptr<curl_slist, LibereListe>;

// Folds A-Z only, whatever the locale; bytes from 0x80 up must match exactly. "Content-Type"
// equals "content-type".
bool egal_sans_casse(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
    if (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
    if (ca != cb) return false;
  }
  return true;
}

// Ce que les rappels de libcurl remplissent pendant une requête.
struct Reception {
  // Borrowed pointers: the handle, the request and the response belong to executer's callers or
  // its stack and must outlive the transfer.
  CURL* c;
  const RequeteHttp* requete;
  ReponseHttp* reponse;
  bool type_examine = false;
  bool arret_voulu = false;  // la lecture a été arrêtée exprès (plafond ou type refusé)

  // Le type se lit une fois, avant le premier octet du corps.
  void examiner_type() {
    // Called for each received chunk and once more after the transfer; this guard keeps
    // type_accepte from being asked twice.
    if (type_examine) return;
    type_examine = true;
    char* type = nullptr;
    curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type);
    // libcurl gives null when the header is absent, and otherwise a pointer owned by the handle,
    // hence the copy.
    reponse->type_contenu = type ? type : "";
    if (requete->type_accepte && !requete->type_accepte(reponse->type_contenu))
      reponse->corps_ignore = true;
  }
};

// libcurl compares the returned count with what it delivered: a different number ends the transfer
// with CURLE_WRITE_ERROR. Both early returns rely on this and set arret_voulu first, so that
// executer can recognise the stop.
std::size_t recevoir_corps(char* donnees, std::size_t taille, std::size_t n, void* cible) {
  auto* r = static_cast<Reception*>(cible);
  const std::size_t total = taille * n;
  r->examiner_type();
  if (r->reponse->corps_ignore) {
    r->arret_voulu = true;
    return 0;
  }
  std::string& corps = r->reponse->corps;
  // The min keeps the unsigned subtraction from wrapping. With corps_max 10 and 8 bytes held,
  // place is 2: a 5-byte chunk adds 2 bytes and returns 2, which stops the transfer. A chunk of
  // exactly 2 fits and is not marked truncated.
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
  // libcurl passes one header line per call, without a terminating zero, so the length must come
  // from total.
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

// Codes that mean the same thing to the user share one text; an unlisted code falls back to
// libcurl's own description.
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

// Walks backwards so that a repeated header yields its last value. A missing header and an empty
// one both give "".
std::string ReponseHttp::entete(std::string_view nom) const {
  for (auto it = entetes.rbegin(); it != entetes.rend(); ++it)
    if (egal_sans_casse(it->first, nom)) return it->second;
  return "";
}

// Defined here so that the header needs no curl include; the destructor must therefore also be in
// this file, where Etat is complete.
struct ClientHttp::Etat {
  CURL* c = nullptr;
};

ClientHttp::ClientHttp() : etat_(std::make_unique<Etat>()) {}

ClientHttp::~ClientHttp() {
  if (etat_->c) curl_easy_cleanup(etat_->c);
}

ReponseHttp ClientHttp::executer(const RequeteHttp& q) {
  ReponseHttp rep;
  // The comparison is case-sensitive: "post" is refused here, before any network work, with
  // envoyee still false.
  if (q.methode != "GET" && q.methode != "POST") {
    rep.erreur = "Méthode HTTP non prise en charge : " + q.methode;
    return rep;
  }
  initialiser_curl();
  // A failed creation leaves the pointer null, so the next request tries again.
  if (!etat_->c) etat_->c = curl_easy_init();
  CURL* c = etat_->c;
  if (!c) {
    rep.erreur = "Client HTTP indisponible";
    return rep;
  }
  // Remis à zéro à chaque requête ; les connexions ouvertes restent dans le cache du client.
  curl_easy_reset(c);

  // libcurl keeps the list pointer without copying the nodes: this owner must stay alive until
  // curl_easy_perform returns.
  Liste entetes;
  auto ajouter = [&](const std::string& ligne) {
    curl_slist* l = curl_slist_append(entetes.get(), ligne.c_str());
    // On failure the old list is untouched and still owned. On success the returned head may be
    // the pointer already held, so it is released before the reset, which would otherwise free the
    // list being kept.
    if (!l) throw std::bad_alloc();
    entetes.release();
    entetes.reset(l);
  };
  Reception recu{c, &q, &rep};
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
  // For libcurl, a total delay of 0 means no limit, while a connection delay of 0 means its
  // built-in default.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(q.delai_total.count()));
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, q.redirections_max > 0 ? 1L : 0L);
  // A negative value would mean unlimited redirections to libcurl, hence the floor at 0.
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(std::max(0, q.redirections_max)));
  curl_easy_setopt(c, CURLOPT_USERAGENT, q.agent.c_str());
  if (entetes) curl_easy_setopt(c, CURLOPT_HTTPHEADER, entetes.get());
  if (q.methode == "POST") {
    // libcurl does not copy this buffer, so q.corps must remain unchanged during the transfer. The
    // explicit size on the next line lets a body contain zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, q.corps.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(q.corps.size()));
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, recevoir_corps);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &recu);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, recevoir_entete);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &recu);

  const CURLcode code = curl_easy_perform(c);
  // Read before the error branch so that failures report it too: an unknown host leaves 0 bytes
  // sent, a server silent after the request leaves a positive count.
  long envoye = 0;
  curl_easy_getinfo(c, CURLINFO_REQUEST_SIZE, &envoye);
  rep.envoyee = envoye > 0;
  // Both halves of the exception are needed: a write error counts as success only when
  // recevoir_corps asked for the stop. On a real failure the partial body and headers are
  // discarded.
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && recu.arret_voulu)) {
    rep.erreur = texte_erreur(code);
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
  // The string belongs to the handle and is copied before the next request can replace it.
  rep.url_finale = finale ? finale : q.url;
  return rep;
}

ReponseHttp requete_http(const RequeteHttp& requete) {
  ClientHttp client;
  return client.executer(requete);
}

}  // namespace orva
