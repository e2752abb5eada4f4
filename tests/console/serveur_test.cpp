// Le serveur HTTP lui-même : un fil par connexion, routes, erreurs contenues.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "console/serveur/serveur.h"
#include "tests/support/serveur_test.h"

namespace orva {
namespace {

// Serveur en mémoire sur un port libre, arrêté à la destruction.
struct ServeurEnFond {
  Serveur serveur;
  int port;
  std::thread fil;
  explicit ServeurEnFond(Routes routes) : serveur(std::move(routes), nullptr) {
    // Port 0 lets the system pick a free port, and the returned number is what the clients connect
    // to. It is stored before the thread starts, so a test can use it as soon as the constructor
    // returns.
    port = serveur.lier("127.0.0.1", 0);
    fil = std::thread([this] { serveur.ecouter(); });
  }
  ~ServeurEnFond() {
    // Stopping must come before the join, which waits until ecouter() has returned.
    serveur.arreter();
    fil.join();
  }
};

TEST(Serveur, DesRequetesLentesNeRetiennentPasLesAutres) {
  // Dix requêtes lentes restent bloquées tant que la requête rapide n'a pas abouti :
  // si le serveur les servait avec une réserve de fils, la rapide n'arriverait jamais.
  std::mutex m;
  std::condition_variable cv;
  bool rapide_servie = false;
  int lentes_en_cours = 0;
  Routes routes;
  routes.get("/lente", [&](Requete&) {
    std::unique_lock<std::mutex> l(m);
    ++lentes_en_cours;
    cv.notify_all();
    // Waiting releases the mutex, which lets the other slow handlers enter and be counted. If the
    // flag is still false after 60 seconds the body is "bloquée", so a failure ends instead of
    // hanging.
    cv.wait_for(l, std::chrono::seconds(60), [&] { return rapide_servie; });
    return Reponse::texte(rapide_servie ? "après" : "bloquée");
  });
  routes.get("/rapide", [&](Requete&) { return Reponse::texte("vite"); });
  // Declared after the mutex, the condition and the counters, so it is destroyed before them: the
  // handlers hold references to all of these.
  ServeurEnFond s(std::move(routes));

  std::vector<std::future<test::ReponseHttp>> lentes;
  // std::launch::async gives each blocking request its own thread; a deferred call would not start
  // before f.get().
  for (int i = 0; i < 10; ++i)
    lentes.push_back(std::async(std::launch::async, [&] { return test::Client(s.port).get("/lente"); }));
  {
    std::unique_lock<std::mutex> l(m);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(30), [&] { return lentes_en_cours == 10; }));
  }
  auto r = test::Client(s.port).get("/rapide");
  EXPECT_EQ(r.corps, "vite");
  {
    // The flag changes under the mutex so that no handler can miss the wake-up between testing it
    // and going to sleep.
    std::lock_guard<std::mutex> l(m);
    rapide_servie = true;
  }
  cv.notify_all();
  for (auto& f : lentes) EXPECT_EQ(f.get().corps, "après");
}

TEST(Serveur, ExceptionDansUnGestionnaireDonne500EtLeServeurContinue) {
  Routes routes;
  routes.get("/panne", [](Requete&) -> Reponse { throw std::runtime_error("panne"); });
  routes.get("/campagnes/{cid}", [](Requete& r) { return Reponse::texte(std::to_string(r.id("cid"))); });
  routes.get("/tel/{msisdn}", [](Requete& r) { return Reponse::texte(r.params["msisdn"]); });
  // A parameter in the middle of a path may contain slashes, as in "a/b", but the fixed ending
  // must still match.
  routes.get("/registre/{msisdn}/retirer", [](Requete& r) { return Reponse::texte("-" + r.params["msisdn"]); });
  ServeurEnFond s(std::move(routes));
  test::Client c(s.port);
  EXPECT_EQ(c.get("/panne").statut, 500);
  struct Cas {
    const char* cible;
    int statut;
    const char* corps;
  };
  const Cas cas[] = {
      {"/campagnes/12", 200, "12"},      {"/campagnes/abc", 404, nullptr}, {"/campagnes/-1", 404, nullptr},
      {"/campagnes/1.5", 404, nullptr},  {"/campagnes/", 404, nullptr},   {"/tel/+2250707/x", 200, "+2250707/x"},
      {"/registre/+2250707/retirer", 200, "-+2250707"}, {"/registre/a/b/retirer", 200, "-a/b"},
      {"/registre/retirer", 404, nullptr},      {"/registre/+225/autre", 404, nullptr},
  };
  for (const auto& k : cas) {
    auto r = c.get(k.cible);
    EXPECT_EQ(r.statut, k.statut) << k.cible;
    if (k.corps) {
      EXPECT_EQ(r.corps, k.corps) << k.cible;
    }
  }
  EXPECT_EQ(c.requete("POST", "/campagnes/1", "", {{"Content-Type", "text/plain"}}).statut, 405);
}

}  // namespace
}  // namespace orva
