// Client HTTP sortant contre un petit serveur local lancé par le test (127.0.0.1 seulement).
#include "core/socle/client_http.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orva {
namespace {

using namespace std::chrono;

// Routes are registered in the constructor, before the listening thread starts, so a request can't
// find a half-built table. The handlers run on the server's threads while the test reads the
// counter and releases /lent from its own, hence the atomic and the mutex.
class ServeurLocal {
 public:
  ServeurLocal() {
    srv_.Get("/page", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Essai", "un");
      res.set_content("<p>Bonjour</p>", "text/html; charset=utf-8");
    });
    srv_.Get("/vide", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    srv_.Get("/image", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(100000, 'i'), "image/png");
    });
    srv_.Get("/gros", [](const httplib::Request&, httplib::Response& res) {
      // Envoyé par morceaux, sans longueur annoncée : le plafond ne peut compter que sur ce qui
      // arrive.
      res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
        const std::string bloc(64 * 1024, 'g');
        // Sixteen blocks of 64 KiB make 1,048,576 bytes in total. A write fails once the client
        // has hung up, and returning false then ends the transfer instead of pushing the rest.
        for (int i = 0; i < 16; ++i)
          if (!sink.write(bloc.data(), bloc.size())) return false;
        sink.done();
        return true;
      });
    });
    // /saut/n takes n + 1 redirects to reach /page: /saut/3 goes through 2, 1 and 0, then to the
    // page, so 4 redirects and 5 requests. The last hop uses an absolute address, the others a
    // relative one, so both forms get followed.
    srv_.Get(R"(/saut/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      int n = std::stoi(req.matches[1]);
      res.set_redirect(n > 0 ? "/saut/" + std::to_string(n - 1) : base() + "/page");
    });
    srv_.Get("/vers-ftp", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("ftp://127.0.0.1/fichier");
    });
    srv_.Get("/lent", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock v(m_);
      // The predicate covers a release that comes before the wait: if libere_ is already true, the
      // handler answers at once and no notification is missed.
      cv_.wait(v, [this] { return libere_; });
      res.set_content("enfin", "text/plain");
    });
    // The caller picks the target through the parameter u, which lets a test redirect to another
    // name or another server's port.
    srv_.Get("/vers", [](const httplib::Request& req, httplib::Response& res) {
      res.set_redirect(req.get_param_value("u"));
    });
    // Runs before routing, so each hop of a redirect chain counts as one request. Unhandled passes
    // the request on to the routes above.
    srv_.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
      ++requetes_;
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // Sends back what was received as type|authorization|agent|body, so a single comparison in the
    // test checks headers and body together.
    srv_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      std::string recu = req.get_header_value("Content-Type") + "|" +
                         req.get_header_value("Authorization") + "|" +
                         req.get_header_value("User-Agent") + "|" + req.body;
      res.status = 201;
      res.set_content(recu, "text/plain");
    });
    // Binding happens here, before the thread starts, so port_ is set before base() can be called
    // by a test or by the /saut handler.
    port_ = srv_.bind_to_any_port("127.0.0.1");
    // listen_after_bind() blocks until stop(), so it needs its own thread. The loop that follows
    // holds the constructor until the server runs, which keeps a first request or the destructor's
    // stop() from coming too early.
    fil_ = std::thread([this] { srv_.listen_after_bind(); });
    while (!srv_.is_running()) std::this_thread::yield();
  }
  ~ServeurLocal() {
    // Must come first: a /lent handler still waiting on cv_ would keep the server from finishing,
    // and join() below would never return.
    liberer();
    srv_.stop();
    // The handlers use this object's members, so the thread has to end before those are destroyed.
    fil_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  // Requêtes arrivées jusqu'au serveur.
  int requetes() const { return requetes_; }
  void liberer() {
    {
      std::lock_guard v(m_);
      // Never set back to false: after one release, /lent answers immediately for the rest of the
      // server's life.
      libere_ = true;
    }
    cv_.notify_all();
  }

 private:
  httplib::Server srv_;
  std::thread fil_;
  int port_ = 0;
  std::mutex m_;
  std::condition_variable cv_;
  bool libere_ = false;  // GUARDED_BY(m_)
  // Incremented on the server's threads and read from the test's thread without m_.
  std::atomic<int> requetes_{0};
};

TEST(ClientHttp, LectureRedirectionsEtEnTetes) {
  ServeurLocal s;
  ClientHttp client;  // le même client sert plusieurs requêtes
  auto r = client.executer(RequeteHttp::get(s.base() + "/page"));
  ASSERT_TRUE(r.ok) << r.erreur;
  EXPECT_TRUE(r.succes());
  EXPECT_EQ(r.statut, 200);
  EXPECT_EQ(r.corps, "<p>Bonjour</p>");
  EXPECT_EQ(r.type_contenu, "text/html; charset=utf-8");
  // The server sent X-Essai: header lookup ignores case, and a missing header gives an empty
  // string rather than an error.
  EXPECT_EQ(r.entete("x-essai"), "un");
  EXPECT_EQ(r.entete("Absent"), "");
  EXPECT_FALSE(r.tronque);

  r = client.executer(RequeteHttp::get(s.base() + "/saut/3"));
  ASSERT_TRUE(r.ok) << r.erreur;
  EXPECT_EQ(r.corps, "<p>Bonjour</p>");
  EXPECT_EQ(r.url_finale, s.base() + "/page");
  // Each hop carried a Location header, so an empty value shows that headers are not accumulated
  // along the chain.
  EXPECT_EQ(r.entete("Location"), "") << "seuls les en-têtes de la réponse finale restent";

  struct Cas {
    std::string chemin;
    // The limit counts redirects, not requests. /saut/4 needs 5 (4 to 3, 2, 1, 0, then /page) and
    // just fits in 5; /saut/5 needs 6 and fails with status 0. With 0, the 302 itself is the
    // result, and ok stays true because a response did arrive.
    int redirections_max;
    bool ok;
    long statut;
    std::string erreur;
  } cas[] = {
      {"/saut/4", 5, true, 200, ""},
      {"/saut/5", 5, false, 0, "Trop de redirections"},
      {"/saut/0", 0, true, 302, ""},  // pas suivie : rendue telle quelle
      {"/vers-ftp", 5, false, 0, "Adresse refusée : seuls http et https sont permis"},
      {"/vide", 5, true, 204, ""},
  };
  for (const auto& c : cas) {
    auto q = RequeteHttp::get(s.base() + c.chemin);
    q.redirections_max = c.redirections_max;
    auto rep = client.executer(q);
    EXPECT_EQ(rep.ok, c.ok) << c.chemin << " " << rep.erreur;
    EXPECT_EQ(rep.statut, c.statut) << c.chemin;
    EXPECT_EQ(rep.erreur, c.erreur) << c.chemin;
  }
}

TEST(ClientHttp, PlafondEtTypeAccepte) {
  ServeurLocal s;
  auto q = RequeteHttp::get(s.base() + "/gros");
  // Reaching the cap is not a failure: ok stays true, the first 1000 bytes are kept and tronque
  // reports the cut.
  q.corps_max = 1000;
  auto r = requete_http(q);
  ASSERT_TRUE(r.ok) << r.erreur;
  EXPECT_EQ(r.corps, std::string(1000, 'g'));
  EXPECT_TRUE(r.tronque);

  // 16 * 64 * 1024 is 1,048,576, the size /gros sends. A body that equals the cap is complete, so
  // tronque must depend on bytes beyond it, not on the cap being reached.
  q.corps_max = 16 * 64 * 1024;  // exactement la taille : rien de coupé
  r = requete_http(q);
  EXPECT_EQ(r.corps.size(), q.corps_max);
  EXPECT_FALSE(r.tronque);

  // Tests the prefix, not equality, because the type can be followed by parameters, as in
  // "text/html; charset=utf-8".
  auto html_seulement = [](std::string_view type) { return type.starts_with("text/html"); };
  auto image = RequeteHttp::get(s.base() + "/image");
  image.type_accepte = html_seulement;
  r = requete_http(image);
  ASSERT_TRUE(r.ok) << r.erreur;
  // A refused type drops only the body: the exchange still succeeds, and status and type stay
  // readable so the caller can tell why nothing was kept.
  EXPECT_TRUE(r.corps_ignore);
  EXPECT_TRUE(r.corps.empty());
  EXPECT_EQ(r.type_contenu, "image/png");
  EXPECT_EQ(r.statut, 200);

  auto page = RequeteHttp::get(s.base() + "/page");
  page.type_accepte = html_seulement;
  r = requete_http(page);
  EXPECT_FALSE(r.corps_ignore);
  EXPECT_EQ(r.corps, "<p>Bonjour</p>");

  auto vide = RequeteHttp::get(s.base() + "/vide");
  vide.type_accepte = html_seulement;
  EXPECT_TRUE(requete_http(vide).corps_ignore) << "sans corps, le type est examiné quand même";
}

TEST(ClientHttp, PostJsonAvecEnTetes) {
  ServeurLocal s;
  // post_json supplies the application/json type by itself; the test adds only the authorization
  // header and the agent.
  auto q = RequeteHttp::post_json(s.base() + "/echo", std::string(5000, 'j'));
  q.entetes.emplace_back("Authorization", "Bearer abc");
  q.agent = "ORVA-SMS-Collecte/1.0";
  auto r = requete_http(q);
  ASSERT_TRUE(r.ok) << r.erreur;
  EXPECT_TRUE(r.envoyee);
  EXPECT_EQ(r.statut, 201);
  EXPECT_EQ(r.corps, "application/json|Bearer abc|ORVA-SMS-Collecte/1.0|" + std::string(5000, 'j'));
}

TEST(ClientHttp, PannesEnResultats) {
  int ferme;
  {
    ServeurLocal arrete;  // son port est libre une fois le serveur arrêté
    // The port is read while the server is alive; leaving the block runs its destructor, so later
    // connections to that port find nobody listening.
    ferme = std::stoi(arrete.base().substr(std::string("http://127.0.0.1:").size()));
  }
  struct Cas {
    std::string methode, url, erreur;
  } cas[] = {
      {"GET", "http://127.0.0.1:" + std::to_string(ferme) + "/", "Connexion impossible au serveur"},
      {"GET", "ftp://127.0.0.1/fichier", "Adresse refusée : seuls http et https sont permis"},
      {"GET", "file:///etc/passwd", "Adresse refusée : seuls http et https sont permis"},
      {"GET", "http://", "Adresse invalide"},
      {"DELETE", "http://127.0.0.1:" + std::to_string(ferme) + "/",
       "Méthode HTTP non prise en charge : DELETE"},
  };
  for (const auto& c : cas) {
    RequeteHttp q = RequeteHttp::get(c.url);
    // The method is replaced after get() has built the request. DELETE targets the closed port,
    // yet the expected error is about the method, so that check has to come before any connection
    // attempt.
    q.methode = c.methode;
    auto r = requete_http(q);
    EXPECT_FALSE(r.ok) << c.url;
    EXPECT_EQ(r.erreur, c.erreur) << c.url;
    EXPECT_FALSE(r.envoyee) << c.url;  // rien n'est parti : serveur injoignable
  }

  ServeurLocal s;
  auto lent = RequeteHttp::get(s.base() + "/lent");
  // /lent holds its answer until liberer() is called, so the 200 ms limit is what ends this
  // request.
  lent.delai_total = milliseconds(200);
  auto r = requete_http(lent);
  s.liberer();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.erreur, "Délai dépassé : le serveur n'a pas répondu à temps");
  // Together with the cases above, this fixes the meaning of envoyee: false when the connection
  // never opened, true when the request left but no answer came. A caller can't tell the two apart
  // from ok alone.
  EXPECT_TRUE(r.envoyee);  // la requête était partie : le serveur s'est tu
}

// ---------------------------------------------------------------- politique d'adresses

TEST(PolitiqueAdresses, AdressesLocalesEtPubliques) {
  struct Cas {
    const char* ip;
    bool locale;
  } cas[] = {
      {"8.8.8.8", false},
      {"93.184.216.34", false},
      {"172.32.0.1", false},
      {"100.128.0.1", false},
      {"169.253.255.255", false},
      {"11.0.0.1", false},
      {"127.0.0.1", true},
      {"127.255.255.254", true},
      {"10.1.2.3", true},
      {"172.16.0.1", true},
      {"172.31.255.255", true},
      {"192.168.1.20", true},
      {"169.254.169.254", true},
      {"0.0.0.0", true},
      {"0.1.2.3", true},
      {"100.64.0.1", true},
      {"198.18.0.1", true},
      {"192.0.0.8", true},
      {"224.0.0.1", true},
      {"255.255.255.255", true},
      {"2001:4860:4860::8888", false},
      {"::ffff:8.8.8.8", false},
      {"64:ff9b::808:808", false},
      {"2002:808:808::1", false},
      {"::1", true},
      {"::", true},
      {"[::1]", true},
      {"fc00::1", true},
      {"fd12:3456::1", true},
      {"fe80::1", true},
      {"fe80::1%2", true},
      {"fec0::1", true},
      {"ff02::1", true},
      {"::ffff:127.0.0.1", true},
      {"::ffff:7f00:1", true},
      {"::ffff:10.0.0.1", true},
      {"::ffff:0:127.0.0.1", true},
      {"::127.0.0.1", true},
      {"64:ff9b::7f00:1", true},
      {"64:ff9b:1::1", true},
      {"2002:c0a8:101::1", true},
      {"2002:7f00:1::", true},
      {"100::1", true},
      {"localhost", true},
      {"", true},
      {"127.1", true},
      {"2130706433", true},
      {"1.2.3.4.5", true},
  };
  // Text that is not a full numeric address, such as localhost, 127.1 or 2130706433, counts as
  // local, so whatever can't be read falls on the refused side.
  for (const auto& c : cas) EXPECT_EQ(adresse_locale(c.ip), c.locale) << c.ip;
}

TEST(PolitiqueAdresses, VerdictSurLAdresseResolue) {
  PolitiqueAdresses p;
  // Entries pair the name as requested with a port; the resolved address plays no part in the
  // match. The pair with 5025 is there to show that an entry can't open the console.
  p.permis = {{"127.0.0.1", 8080}, {"[::1]", 8081}, {"monsite.lan", 80}, {"127.0.0.1", 5025}};
  // The console's port, then addresses of the machine that a range test alone would not recognise
  // as its own, such as 2a01:cb00::5.
  p.console = {5025, {"192.168.1.20", "2a01:cb00::5"}};
  using V = VerdictAdresse;
  struct Cas {
    const char* hote;
    const char* ip;
    int port;
    bool de_la_machine;
    V attendu;
  } cas[] = {
      // Internet public : toujours permis, le port 5025 d'une autre machine aussi.
      {"exemple.ci", "93.184.216.34", 443, false, V::permise},
      {"exemple.ci", "8.8.8.8", 5025, false, V::permise},
      {"exemple.ci", "2001:4860:4860::8888", 80, false, V::permise},
      // Point d'accès saisi : ce nom et ce port seulement.
      {"127.0.0.1", "127.0.0.1", 8080, false, V::permise},
      {"127.0.0.1", "127.0.0.1", 8081, false, V::locale},
      {"localhost", "127.0.0.1", 8080, false, V::locale},
      {"site.localhost", "127.0.0.1", 8080, false, V::locale},
      {"[::1]", "::1", 8081, false, V::permise},
      {"[::1]", "::1", 8080, false, V::locale},
      {"MonSite.LAN", "192.168.1.7", 80, false, V::permise},
      {"monsite.lan", "192.168.1.7", 8080, false, V::locale},
      {"", "127.0.0.1", 8080, false, V::locale},
      // Un nom public qui résout vers le réseau local.
      {"piege.exemple.ci", "10.0.0.1", 80, false, V::locale},
      {"piege.exemple.ci", "169.254.169.254", 80, false, V::locale},
      {"piege.exemple.ci", "::ffff:192.168.1.1", 80, false, V::locale},
      {"piege.exemple.ci", "fd00::1", 80, false, V::locale},
      // La console : son port sur une adresse de la machine, même permis, jamais.
      {"127.0.0.1", "127.0.0.1", 5025, false, V::console},
      {"localhost", "::1", 5025, false, V::console},
      {"x.ci", "::ffff:127.0.0.1", 5025, false, V::console},
      {"x.ci", "0.0.0.0", 5025, false, V::console},
      {"x.ci", "::", 5025, false, V::console},
      {"x.ci", "192.168.1.20", 5025, false, V::console},
      {"x.ci", "2a01:cb00::5", 5025, false, V::console},
      {"x.ci", "10.9.9.9", 5025, true, V::console},
      // Les adresses de la machine sur un autre port : locales, même publiques.
      {"x.ci", "2a01:cb00::5", 80, false, V::locale},
      {"x.ci", "10.9.9.9", 5025, false, V::locale},
      {"x.ci", "0.0.0.0", 80, false, V::locale},
  };
  for (const auto& c : cas)
    EXPECT_EQ(juger_adresse(p, c.hote, c.ip, c.port, c.de_la_machine), c.attendu)
        << c.hote << " " << c.ip << ":" << c.port;

  // Sans console connue, seule la règle des adresses locales tient.
  PolitiqueAdresses sans_console;
  sans_console.permis = {{"127.0.0.1", 5025}};
  // The same pair gave console above; with no console set, the permitted entry decides.
  EXPECT_EQ(juger_adresse(sans_console, "127.0.0.1", "127.0.0.1", 5025), V::permise);
  EXPECT_EQ(juger_adresse(sans_console, "x.ci", "192.168.1.20", 5025), V::locale);
}

TEST(PolitiqueAdresses, PointAccesDUneAdresse) {
  struct Cas {
    const char* url;
    // The host comes out in the form used by the permitted list: brackets kept around IPv6, user
    // part removed. With no port in the address, the scheme gives it, 80 for http and 443 for
    // https.
    std::string hote;
    int port;
  } cas[] = {
      {"http://127.0.0.1:8080/x", "127.0.0.1", 8080}, {"https://exemple.ci/", "exemple.ci", 443},
      {"http://exemple.ci", "exemple.ci", 80},        {"http://[::1]:81/", "[::1]", 81},
      {"http://moi@hote.ci:9/", "hote.ci", 9},
  };
  for (const auto& c : cas) {
    const auto p = point_acces(c.url);
    ASSERT_TRUE(p) << c.url;
    EXPECT_EQ(p->hote, c.hote) << c.url;
    EXPECT_EQ(p->port, c.port) << c.url;
  }
  EXPECT_FALSE(point_acces("pas une adresse"));
  EXPECT_FALSE(point_acces(""));
}

TEST(PolitiqueAdresses, VerifieeSurChaqueConnexion) {
  // The second server is only ever a redirect target; its counter shows whether a refused target
  // was contacted.
  ServeurLocal s, autre;
  const std::string port = std::to_string(s.port());
  PolitiqueAdresses permis_s;
  permis_s.permis = {{"127.0.0.1", s.port()}};

  // Sans politique (passerelle du modèle de langage, agrégateur) : rien ne change.
  EXPECT_TRUE(requete_http(RequeteHttp::get(s.base() + "/page")).succes());
  // Taken after the request made without a policy, so the totals below count only what follows.
  const int avant = s.requetes();

  struct Cas {
    std::string nom, url;
    PolitiqueAdresses politique;
    bool ok;
    // The address that was refused: the target when a redirect led there, otherwise the one
    // requested.
    std::string refus_url;
    bool redirection, console;
  } cas[] = {
      {"boucle locale non saisie", s.base() + "/page", {}, false, s.base() + "/page", false, false},
      {"saisie", s.base() + "/page", permis_s, true, "", false, false},
      {"redirection sur le même point d'accès", s.base() + "/saut/2", permis_s, true, "", false,
       false},
      {"autre nom du même point", "http://localhost:" + port + "/page", permis_s, false,
       "http://localhost:" + port + "/page", false, false},
      {"redirection vers un autre nom",
       s.base() + "/vers?u=http://site.localhost:" + port + "/page", permis_s, false,
       "http://site.localhost:" + port + "/page", true, false},
      {"redirection vers un autre port", s.base() + "/vers?u=" + autre.base() + "/page", permis_s,
       false, autre.base() + "/page", true, false},
      {"console, même saisie",
       s.base() + "/page",
       {permis_s.permis, {s.port(), {}}},
       false,
       s.base() + "/page",
       false,
       true},
  };
  for (const auto& c : cas) {
    auto q = RequeteHttp::get(c.url);
    // Even an empty policy turns the check on and refuses the loopback, whereas leaving adresses
    // unset, as in the first request, checks nothing.
    q.adresses = c.politique;
    const auto r = requete_http(q);
    EXPECT_EQ(r.ok, c.ok) << c.nom << " : " << r.erreur;
    if (c.ok) continue;
    ASSERT_TRUE(r.refus) << c.nom << " : " << r.erreur;
    EXPECT_EQ(r.refus->url, c.refus_url) << c.nom;
    // localhost names may resolve to IPv4 or IPv6 depending on the machine, so both loopback forms
    // are accepted.
    EXPECT_TRUE(r.refus->ip == "127.0.0.1" || r.refus->ip == "::1")
        << c.nom << " : " << r.refus->ip;
    EXPECT_EQ(r.refus->redirection, c.redirection) << c.nom;
    EXPECT_EQ(r.refus->console, c.console) << c.nom;
    EXPECT_EQ(r.erreur, texte_refus(*r.refus, c.url)) << c.nom;
    EXPECT_EQ(r.envoyee, c.redirection)
        << c.nom;  // la page qui redirige a été demandée, pas sa cible
  }
  // Saisie (1), /saut/2 jusqu'à /page (4), les deux redirections sans leur cible (2) ; rien n'a
  // atteint l'autre port.
  EXPECT_EQ(s.requetes(), avant + 7);
  EXPECT_EQ(autre.requetes(), 0);

  // Une connexion ouverte sans politique puis réutilisée avec : refusée quand même.
  ClientHttp client;
  ASSERT_TRUE(client.executer(RequeteHttp::get(s.base() + "/page")).succes());
  auto q = RequeteHttp::get(s.base() + "/page");
  q.adresses = PolitiqueAdresses{};
  const auto r = client.executer(q);
  EXPECT_FALSE(r.ok);
  ASSERT_TRUE(r.refus) << r.erreur;
  // One more than before: the request without a policy. The second one was stopped although the
  // client already had a connection to this server.
  EXPECT_EQ(s.requetes(), avant + 8);
}

TEST(PolitiqueAdresses, TexteDuRefus) {
  // Fields in order: url, ip, port, redirection, console. The second argument is the address first
  // requested, which the message names only when a redirect led elsewhere.
  EXPECT_EQ(texte_refus({"http://10.0.0.1/x", "10.0.0.1", 80, false, false}, "http://10.0.0.1/x"),
            "Adresse refusée : http://10.0.0.1/x mène à une adresse locale ou privée (10.0.0.1)");
  EXPECT_EQ(texte_refus({"http://localhost:5025/contacts", "127.0.0.1", 5025, true, true},
                        "http://piege.ci/"),
            "Adresse refusée : http://piege.ci/ redirige vers http://localhost:5025/contacts, la "
            "console ORVA SMS "
            "elle-même (127.0.0.1, port 5025)");
}

}  // namespace
}  // namespace orva
