// Le corps écrit au fil de l'envoi (Reponse::producteur) : blocs « chunked », marque de fin
// seulement quand tout est parti, HEAD sans rien produire, client parti qui arrête le producteur.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "console/serveur/serveur.h"
#include "tests/support/serveur_test.h"
#include "tests/support/sockets.h"

namespace orva {
namespace {

// Serveur en mémoire sur un port libre, arrêté à la destruction.
struct ServeurEnFond {
  Serveur serveur;
  int port;
  std::thread fil;
  explicit ServeurEnFond(Routes routes) : serveur(std::move(routes), nullptr) {
    port = serveur.lier("127.0.0.1", 0);
    fil = std::thread([this] { serveur.ecouter(); });
  }
  ~ServeurEnFond() {
    serveur.arreter();
    fil.join();
  }
};

enum class Fin { complet, refus, exception };

// Un producteur qui écrit ses morceaux (les vides compris), puis finit comme on le lui dit.
Reponse produire(std::vector<std::string> morceaux, Fin fin, std::atomic<int>& appels) {
  Reponse rep;
  rep.type = "text/csv; charset=utf-8";
  rep.entetes.emplace("Content-Disposition", "attachment; filename=\"f.csv\"");
  rep.producteur = [morceaux, fin, &appels](const EcrireMorceau& sortie) {
    ++appels;
    for (const auto& m : morceaux)
      if (!sortie(m)) return false;
    if (fin == Fin::exception) throw std::runtime_error("base perdue en cours de route");
    return fin == Fin::complet;
  };
  return rep;
}

TEST(ServeurFlux, CorpsEnBlocsEtMarqueDeFinSeulementQuandToutEstParti) {
  std::atomic<int> appels = 0;
  Routes routes;
  routes.get("/complet", [&](Requete&) {
    return produire({"msisdn;nom\r\n", "", std::string(70000, 'a') + "\r\n", "fin\r\n"},
                    Fin::complet, appels);
  });
  routes.get("/refus", [&](Requete&) { return produire({"début\r\n"}, Fin::refus, appels); });
  routes.get("/panne", [&](Requete&) { return produire({"début\r\n"}, Fin::exception, appels); });
  routes.get("/rapide", [](Requete&) { return Reponse::texte("vite"); });
  ServeurEnFond s(std::move(routes));

  struct Cas {
    const char* cible;
    bool complet;
    std::string corps;  // ce que le client reçoit, décodé
  };
  const Cas cas[] = {
      {"/complet", true, "msisdn;nom\r\n" + std::string(70000, 'a') + "\r\nfin\r\n"},
      {"/refus", false, "début\r\n"},
      {"/panne", false, "début\r\n"},
  };
  for (const auto& k : cas) {
    SCOPED_TRACE(k.cible);
    // Le client HTTP : un corps coupé avant la marque de fin est un échec de transfert (statut
    // négatif), jamais un 200 complet.
    auto rep = test::Client(s.port).get(k.cible);
    EXPECT_EQ(rep.statut > 0, k.complet) << rep.statut;
    EXPECT_EQ(rep.corps, k.corps);
    EXPECT_EQ(rep.entete("transfer-encoding"), "chunked");
    EXPECT_EQ(rep.entete("content-length"), "");
    EXPECT_EQ(rep.entete("content-type"), "text/csv; charset=utf-8");
    EXPECT_EQ(rep.entete("content-disposition"), "attachment; filename=\"f.csv\"");
    // Les octets bruts : la marque de fin « 0 CR LF CR LF » termine la seule réponse complète ;
    // l'autre s'arrête là où le producteur s'est arrêté, et la connexion est fermée.
    const std::string brut =
        test::envoyer_brut(s.port, {std::string("GET ") + k.cible +
                                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"});
    EXPECT_EQ(brut.ends_with("\r\n0\r\n\r\n"), k.complet) << brut.substr(0, 300);
    EXPECT_EQ(brut.find("[connexion restée ouverte]"), std::string::npos) << k.complet;
    EXPECT_NE(brut.find("Transfer-Encoding: chunked\r\n"), std::string::npos);
    // Le serveur sert toujours.
    EXPECT_EQ(test::Client(s.port).get("/rapide").corps, "vite");
  }
  EXPECT_EQ(appels, 6);
}

TEST(ServeurFlux, HeadDonneLesEnTetesSansRienProduire) {
  std::atomic<int> appels = 0;
  Routes routes;
  routes.get("/export", [&](Requete&) { return produire({"a;b\r\n"}, Fin::complet, appels); });
  ServeurEnFond s(std::move(routes));
  test::Client c(s.port);
  auto tete = c.requete("HEAD", "/export", "", {});
  EXPECT_EQ(tete.statut, 200);
  EXPECT_EQ(tete.corps, "");
  EXPECT_EQ(tete.entete("content-type"), "text/csv; charset=utf-8");
  EXPECT_EQ(tete.entete("content-disposition"), "attachment; filename=\"f.csv\"");
  EXPECT_EQ(appels, 0);
  EXPECT_EQ(c.get("/export").corps, "a;b\r\n");
  EXPECT_EQ(appels, 1);
}

// Aucune réponse n'est compressée en brotli (niveau 11 de la bibliothèque : des centaines de
// millisecondes pour une page, des dizaines de secondes et de mégaoctets pour un gros export) :
// gzip si le client l'accepte, sinon telle quelle.
TEST(ServeurFlux, GzipOuRienJamaisBrotli) {
  std::atomic<int> appels = 0;
  const std::string texte = "msisdn;nom\r\n" + std::string(5000, 'a') + "\r\n";
  Routes routes;
  routes.get("/export", [&](Requete&) { return produire({texte}, Fin::complet, appels); });
  routes.get("/page", [&](Requete&) { return Reponse::texte(texte); });
  ServeurEnFond s(std::move(routes));
  struct Cas {
    const char* cible;
    const char* accepte;
    const char* codage;  // Content-Encoding attendu
  };
  const Cas cas[] = {
      {"/export", "gzip, deflate, br", "gzip"},
      {"/export", "br;q=1.0, gzip;q=0.8", "gzip"},
      {"/export", "br", ""},
      {"/export", "identity", ""},
      {"/page", "gzip, deflate, br", "gzip"},
      {"/page", "br", ""},
  };
  for (const auto& k : cas) {
    SCOPED_TRACE(std::string(k.cible) + " " + k.accepte);
    auto rep = test::Client(s.port).get(k.cible, {{"Accept-Encoding", k.accepte}});
    ASSERT_EQ(rep.statut, 200);
    EXPECT_EQ(rep.entete("content-encoding"), k.codage);
    if (std::string_view(k.codage) == "gzip") {
      EXPECT_TRUE(rep.corps.starts_with("\x1f\x8b"));
    } else if (std::string_view(k.codage).empty()) {
      EXPECT_EQ(rep.corps, texte);
    }
  }
}

TEST(ServeurFlux, ClientPartiArreteLeProducteur) {
  std::mutex m;
  std::condition_variable cv;
  bool fini = false;
  bool refuse = false;
  Routes routes;
  routes.get("/sans_fin", [&](Requete&) {
    Reponse rep = Reponse::texte("");
    rep.producteur = [&](const EcrireMorceau& sortie) {
      const std::string morceau(64 * 1024, 'x');
      bool pris = true;
      // Borné pour qu'une régression échoue au lieu de tourner : 4 Gio.
      for (int i = 0; i < 65536 && pris; ++i) pris = sortie(morceau);
      std::lock_guard<std::mutex> l(m);
      fini = true;
      refuse = !pris;
      cv.notify_all();
      return pris;
    };
    return rep;
  });
  routes.get("/rapide", [](Requete&) { return Reponse::texte("vite"); });
  ServeurEnFond s(std::move(routes));

  const int socket = test::connexion_brute(s.port);
  ASSERT_GE(socket, 0);
  const std::string req = "GET /sans_fin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(::send(socket, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
  // Le début du corps arrive, puis le client s'en va sans lire le reste.
  std::string recu;
  while (recu.size() < 100000) {
    pollfd p{socket, POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, 20000), 0);
    char tampon[16384];
    const ssize_t n = ::recv(socket, tampon, sizeof tampon, 0);
    ASSERT_GT(n, 0);
    recu.append(tampon, static_cast<std::size_t>(n));
  }
  ::close(socket);
  {
    std::unique_lock<std::mutex> l(m);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(30), [&] { return fini; }));
    EXPECT_TRUE(refuse);
  }
  EXPECT_EQ(test::Client(s.port).get("/rapide").corps, "vite");
}

}  // namespace
}  // namespace orva
