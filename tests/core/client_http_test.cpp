// Client HTTP sortant contre un petit serveur local lancé par le test (127.0.0.1 seulement).
#include "core/client_http.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace orva {
namespace {

using namespace std::chrono;

// The server runs on its own thread for as long as the object lives. Routes are registered before
// it starts listening, and the constructor returns only once it is running, so a test can send
// requests at once.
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
        // Sixteen blocks of 64 KiB make 1,048,576 bytes in all. A failed write means the client
        // has stopped reading, as it may after reaching its limit, and ends the sending.
        const std::string bloc(64 * 1024, 'g');
        for (int i = 0; i < 16; ++i)
          if (!sink.write(bloc.data(), bloc.size())) return false;
        // Marks the end of the chunked body; without it the client could not tell that the
        // response is complete.
        sink.done();
        return true;
      });
    });
    // /saut/n takes n + 1 redirects to reach /page: /saut/3 goes through 2, 1 and 0 first. The
    // intermediate targets are relative paths and the last is a full address, so both forms are
    // followed.
    srv_.Get(R"(/saut/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      int n = std::stoi(req.matches[1]);
      res.set_redirect(n > 0 ? "/saut/" + std::to_string(n - 1) : base() + "/page");
    });
    srv_.Get("/vers-ftp", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("ftp://127.0.0.1/fichier");
    });
    srv_.Get("/lent", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock v(m_);
      // The predicate covers a release that comes before the wait starts as well as spurious
      // wake-ups.
      cv_.wait(v, [this] { return libere_; });
      res.set_content("enfin", "text/plain");
    });
    srv_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      // Sends back what was received, joined by bars, so that one comparison checks the headers
      // and the body.
      std::string recu = req.get_header_value("Content-Type") + "|" +
                         req.get_header_value("Authorization") + "|" +
                         req.get_header_value("User-Agent") + "|" + req.body;
      res.status = 201;
      res.set_content(recu, "text/plain");
    });
    // Takes a free port chosen by the system, which avoids clashes between tests. Binding happens
    // before the thread starts, so port_ is already set when handlers call base().
    port_ = srv_.bind_to_any_port("127.0.0.1");
    fil_ = std::thread([this] { srv_.listen_after_bind(); });
    while (!srv_.is_running()) std::this_thread::yield();
  }
  ~ServeurLocal() {
    // Must come before the stop: a /lent handler still waiting on the condition would keep the
    // server thread from finishing, and join would hang.
    liberer();
    srv_.stop();
    fil_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // May be called more than once: a test can release the handler itself before the destructor does
  // so again. The flag stays true, so later requests to /lent no longer wait.
  void liberer() {
    {
      std::lock_guard v(m_);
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
  // Header names are matched without regard to case, and an absent header gives an empty string.
  EXPECT_EQ(r.entete("x-essai"), "un");
  EXPECT_EQ(r.entete("Absent"), "");
  EXPECT_FALSE(r.tronque);

  r = client.executer(RequeteHttp::get(s.base() + "/saut/3"));
  ASSERT_TRUE(r.ok) << r.erreur;
  EXPECT_EQ(r.corps, "<p>Bonjour</p>");
  EXPECT_EQ(r.url_finale, s.base() + "/page");
  EXPECT_EQ(r.entete("Location"), "") << "seuls les en-têtes de la réponse finale restent";

  // ok says that the exchange was completed, not that the status is a success: a 302 left
  // unfollowed is ok. With a limit of 5, /saut/4 needs exactly five redirects and passes, while
  // /saut/5 needs six and fails with status 0. The scheme rule also applies to redirect targets,
  // as /vers-ftp shows.
  struct Cas {
    std::string chemin;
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
  q.corps_max = 1000;
  auto r = requete_http(q);
  ASSERT_TRUE(r.ok) << r.erreur;
  // Reaching the limit is not a failure: the first 1000 bytes are kept and tronque reports the
  // cut.
  EXPECT_EQ(r.corps, std::string(1000, 'g'));
  EXPECT_TRUE(r.tronque);

  q.corps_max = 16 * 64 * 1024;  // exactement la taille : rien de coupé
  r = requete_http(q);
  EXPECT_EQ(r.corps.size(), q.corps_max);
  EXPECT_FALSE(r.tronque);

  auto html_seulement = [](std::string_view type) { return type.starts_with("text/html"); };
  auto image = RequeteHttp::get(s.base() + "/image");
  image.type_accepte = html_seulement;
  r = requete_http(image);
  ASSERT_TRUE(r.ok) << r.erreur;
  // A refused type drops the body but leaves the status and type readable, and the request still
  // counts as ok.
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
  // The body comes back in the echo, so all 5000 characters are checked along with the headers.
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
    // The inner block destroys the server before the port is used, so nothing listens there any
    // more and the connection is refused.
    ServeurLocal arrete;  // son port est libre une fois le serveur arrêté
    ferme = std::stoi(arrete.base().substr(std::string("http://127.0.0.1:").size()));
  }
  struct Cas {
    // The DELETE row aims at the closed port yet expects the method error, so the method is
    // checked before any connection is attempted.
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
    q.methode = c.methode;
    auto r = requete_http(q);
    EXPECT_FALSE(r.ok) << c.url;
    EXPECT_EQ(r.erreur, c.erreur) << c.url;
    EXPECT_FALSE(r.envoyee) << c.url;  // rien n'est parti : serveur injoignable
  }

  ServeurLocal s;
  auto lent = RequeteHttp::get(s.base() + "/lent");
  // /lent does not answer until released, so the 200 ms always run out, whatever the speed of the
  // machine.
  lent.delai_total = milliseconds(200);
  auto r = requete_http(lent);
  // Lets the waiting handler finish now that the client has given up.
  s.liberer();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.erreur, "Délai dépassé : le serveur n'a pas répondu à temps");
  EXPECT_TRUE(r.envoyee);  // la requête était partie : le serveur s'est tu
}

}  // namespace
}  // namespace orva
