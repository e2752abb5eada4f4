#include "console/serveur/serveur.h"

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>

#include "console/serveur/session.h"
#include "core/secret.h"

namespace orva {

namespace {

// Un fil par connexion : une requête qui dure des minutes (import, collecte) ne retient
// jamais les autres, contrairement à la réserve fixe de fils de la bibliothèque.
class FilParConnexion : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard<std::mutex> l(m_);
      ++actifs_;
    }
    std::thread([this, fn = std::move(fn)] {
      try {
        fn();
      } catch (...) {
      }
      std::lock_guard<std::mutex> l(m_);
      if (--actifs_ == 0) fin_.notify_all();
    }).detach();
  }
  void shutdown() override {
    std::unique_lock<std::mutex> l(m_);
    fin_.wait(l, [this] { return actifs_ == 0; });
  }

 private:
  std::mutex m_;
  std::condition_variable fin_;
  int actifs_ = 0;  // gardé par m_
};


// Ce que les pages chargent : leurs scripts et styles (dont ceux écrits dans la page), les
// images du site ou en data:, les appels JSON vers la console elle-même. Jamais dans un cadre.
constexpr const char* POLITIQUE_CONTENU =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; connect-src 'self'; form-action 'self'; base-uri 'none'; object-src 'none'; "
    "frame-ancestors 'none'";

void ajouter_entetes_securite(Reponse& rep) {
  rep.entetes.emplace("X-Content-Type-Options", "nosniff");
  if (rep.type.rfind("text/html", 0) == 0) {
    rep.entetes.emplace("X-Frame-Options", "DENY");
    rep.entetes.emplace("Content-Security-Policy", POLITIQUE_CONTENU);
  }
}

// Un navigateur qui demande une page (pas un appel JSON, ni un téléphone, ni l'API).
bool veut_une_page(const Requete& r) {
  return r.entete("Accept").find("text/html") != std::string::npos && !r.chemin.starts_with("/api/");
}

std::int64_t secondes_epoque() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

struct Serveur::Impl {
  Routes routes;
  Garde garde;
  PageErreur page_erreur;
  std::string cle = hex_aleatoire(32);
  httplib::Server http;
  int fd_ecoute = -1;
};

Serveur::Serveur(Routes routes, Garde garde) : impl_(std::make_unique<Impl>()) {
  impl_->routes = std::move(routes);
  impl_->garde = std::move(garde);
  auto& h = impl_->http;
  h.new_task_queue = [] { return new FilParConnexion(); };
  h.set_tcp_nodelay(true);
  h.set_keep_alive_max_count(1000);
  h.set_keep_alive_timeout(5);
  // Un corps annoncé plus long qu'il n'est ne retient pas un fil longtemps : 5 s sans un octet
  // et la connexion est fermée (le délai court pour chaque lecture, pas pour tout l'envoi).
  h.set_read_timeout(DELAI_LECTURE_SECONDES, 0);
  h.set_write_timeout(60, 0);
  h.set_payload_max_length(TAILLE_MAX_REQUETE);
  // Sans SO_REUSEPORT : une deuxième console sur le même port doit échouer, pas partager.
  h.set_socket_options([this](socket_t sock) {
    int oui = 1;
#ifdef _WIN32
    setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&oui), sizeof oui);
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
    if (!res.body.empty()) return;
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

  auto decoder = [decoder_entete](const httplib::Request& req) {
    Requete r = decoder_entete(req);
    auto q = req.target.find('?');
    if (q != std::string::npos) r.args = decoder_urlencoded(std::string_view(req.target).substr(q + 1));
    return r;
  };
  auto repondre = [this](Requete& r, httplib::Response& res) {
    Reponse rep = traiter(r);
    res.status = rep.statut;
    for (const auto& [k, v] : rep.entetes) res.set_header(k.c_str(), v);
    res.set_content(std::move(rep.corps), rep.type.c_str());
  };
  auto sans_corps = [decoder, repondre](const httplib::Request& req, httplib::Response& res) {
    Requete r = decoder(req);
    r.corps = req.body;
    repondre(r, res);
  };
  // Les corps sont lus ici et non par la bibliothèque : elle borne les formulaires urlencoded à
  // 8 Kio (800 numéros collés ne passaient pas) ; la seule borne est celle de la requête.
  auto avec_corps = [this, decoder, repondre](const httplib::Request& req, httplib::Response& res,
                                        const httplib::ContentReader& lecteur) {
    Requete r = decoder(req);
    bool lu = true;
    if (req.is_multipart_form_data()) {
      std::vector<httplib::MultipartFormData> parties;
      std::size_t total = 0;
      lu = lecteur(
          [&](const httplib::MultipartFormData& entete) {
            parties.push_back(entete);
            return true;
          },
          [&](const char* d, std::size_t n) {
            total += n;
            if (total > TAILLE_MAX_REQUETE || parties.empty()) return false;
            parties.back().content.append(d, n);
            return true;
          });
      for (auto& p : parties) {
        if (p.filename.empty())
          r.formulaire.emplace(p.name, std::move(p.content));
        else
          r.fichiers.push_back(FichierRecu{p.name, p.filename, p.content_type, std::move(p.content)});
      }
    } else {
      lu = lecteur([&](const char* d, std::size_t n) {
        if (r.corps.size() + n > TAILLE_MAX_REQUETE) return false;
        r.corps.append(d, n);
        return true;
      });
      if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
        r.formulaire = decoder_urlencoded(r.corps);
    }
    if (!lu) {
      // Corps trop gros, coupé ou jamais arrivé : rien n'est traité.
      const int statut = res.status == 413 || r.corps.size() >= TAILLE_MAX_REQUETE ? 413 : 400;
      Reponse e = statut == 413 ? refuser(r, statut) : Reponse::erreur(statut);
      res.status = statut;
      for (const auto& [k, v] : e.entetes) res.set_header(k.c_str(), v);
      res.set_header("Connection", "close");
      res.set_content(e.corps, e.type.c_str());
      return;
    }
    repondre(r, res);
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

Reponse Serveur::refuser(Requete& r, int statut) {
  Reponse rep = Reponse::erreur(statut);
  if (!impl_->page_erreur || !veut_une_page(r)) {
    ajouter_entetes_securite(rep);
    return rep;
  }
  Session session = decoder_session(cookie(r.entete("Cookie"), NOM_COOKIE_SESSION), impl_->cle, secondes_epoque());
  r.session = &session;
  try {
    auto trouve = impl_->routes.chercher(r.methode, r.chemin);
    r.params = trouve.params;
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

Reponse Serveur::traiter(Requete& r) {
  const std::int64_t maintenant = secondes_epoque();
  Session session = decoder_session(cookie(r.entete("Cookie"), NOM_COOKIE_SESSION), impl_->cle, maintenant);
  r.session = &session;
  Reponse rep;
  try {
    auto trouve = impl_->routes.chercher(r.methode, r.chemin);
    r.params = trouve.params;
    std::optional<Reponse> arret = impl_->garde ? impl_->garde(r, trouve) : std::nullopt;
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
      rep = trouve.route->gestionnaire(r);
    }
  } catch (const std::exception& e) {
    // Le serveur ne meurt jamais d'une requête : l'erreur est notée et l'appelant reçoit 500.
    std::cerr << "Erreur sur " << r.methode << " " << r.chemin << " : " << e.what() << std::endl;
    rep = Reponse::erreur(500);
  }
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
    if (!session.ouvert && !session.permanente && session.flashes.empty() && session.saisie.empty())
      rep.entetes.emplace("Set-Cookie", std::string(NOM_COOKIE_SESSION) + "=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0");
    else
      rep.entetes.emplace("Set-Cookie", std::string(NOM_COOKIE_SESSION) + "=" +
                                            encoder_session(session, impl_->cle, maintenant) + attributs);
  }
  r.session = nullptr;
  ajouter_entetes_securite(rep);
  return rep;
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

}  // namespace orva
