// Le serveur HTTP lui-même : un fil par connexion, routes, erreurs contenues.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <optional>

#include "console/serveur/serveur.h"
#include "tests/support/serveur_test.h"

namespace orva {
namespace {

// Serveur en mémoire sur un port libre, arrêté à la destruction.
struct ServeurEnFond {
  Serveur serveur;
  int port;
  std::thread fil;
  explicit ServeurEnFond(Routes routes, std::optional<LimitesConnexions> limites = std::nullopt)
      : serveur(std::move(routes), nullptr) {
    if (limites) serveur.fixer_limites(*limites);
    port = serveur.lier("127.0.0.1", 0);
    fil = std::thread([this] { serveur.ecouter(); });
  }
  ~ServeurEnFond() {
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
    cv.wait_for(l, std::chrono::seconds(60), [&] { return rapide_servie; });
    return Reponse::texte(rapide_servie ? "après" : "bloquée");
  });
  routes.get("/rapide", [&](Requete&) { return Reponse::texte("vite"); });
  ServeurEnFond s(std::move(routes));

  std::vector<std::future<test::ReponseHttp>> lentes;
  for (int i = 0; i < 10; ++i)
    lentes.push_back(
        std::async(std::launch::async, [&] { return test::Client(s.port).get("/lente"); }));
  {
    std::unique_lock<std::mutex> l(m);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(30), [&] { return lentes_en_cours == 10; }));
  }
  auto r = test::Client(s.port).get("/rapide");
  EXPECT_EQ(r.corps, "vite");
  {
    std::lock_guard<std::mutex> l(m);
    rapide_servie = true;
  }
  cv.notify_all();
  for (auto& f : lentes) EXPECT_EQ(f.get().corps, "après");
}

TEST(Serveur, ExceptionDansUnGestionnaireDonne500EtLeServeurContinue) {
  Routes routes;
  routes.get("/panne", [](Requete&) -> Reponse { throw std::runtime_error("panne"); });
  routes.get("/campagnes/{cid}",
             [](Requete& r) { return Reponse::texte(std::to_string(r.id("cid"))); });
  routes.get("/tel/{msisdn}", [](Requete& r) { return Reponse::texte(r.params["msisdn"]); });
  routes.get("/registre/{msisdn}/retirer",
             [](Requete& r) { return Reponse::texte("-" + r.params["msisdn"]); });
  ServeurEnFond s(std::move(routes));
  test::Client c(s.port);
  EXPECT_EQ(c.get("/panne").statut, 500);
  struct Cas {
    const char* cible;
    int statut;
    const char* corps;
  };
  const Cas cas[] = {
      {"/campagnes/12", 200, "12"},
      {"/campagnes/abc", 404, nullptr},
      {"/campagnes/-1", 404, nullptr},
      {"/campagnes/1.5", 404, nullptr},
      {"/campagnes/", 404, nullptr},
      {"/tel/+2250707/x", 200, "+2250707/x"},
      {"/registre/+2250707/retirer", 200, "-+2250707"},
      {"/registre/a/b/retirer", 200, "-a/b"},
      {"/registre/retirer", 404, nullptr},
      {"/registre/+225/autre", 404, nullptr},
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

// ---------------------------------------------------------------- clients lents

using Horloge = std::chrono::steady_clock;

bool envoyer(int s, std::string_view octets) {
  return ::send(s, octets.data(), octets.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(octets.size());
}

// Vrai si le serveur ferme dans le délai ; ce qu'il envoie s'ajoute à `recu`.
bool ferme_dans(int s, std::chrono::milliseconds delai, std::string& recu) {
  const auto fin = Horloge::now() + delai;
  do {
    pollfd p{s, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    char tampon[4096];
    const ssize_t n = ::recv(s, tampon, sizeof tampon, 0);
    if (n <= 0) return true;
    recu.append(tampon, static_cast<std::size_t>(n));
  } while (Horloge::now() < fin);
  return false;
}

// Ce que le serveur envoie avant de fermer, ou nullopt s'il n'a pas fermé dans le délai.
std::optional<std::string> lire_jusqu_a_fermeture(int s, std::chrono::milliseconds delai) {
  std::string recu;
  if (!ferme_dans(s, delai, recu)) return std::nullopt;
  return recu;
}

// Une réponse entière sur une connexion gardée ouverte (en-têtes puis Content-Length octets).
std::string lire_une_reponse(int s) {
  std::string recu;
  std::size_t attendu = std::string::npos;
  while (attendu == std::string::npos || recu.size() < attendu) {
    pollfd p{s, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) break;
    char tampon[4096];
    const ssize_t n = ::recv(s, tampon, sizeof tampon, 0);
    if (n <= 0) break;
    recu.append(tampon, static_cast<std::size_t>(n));
    const auto fin_entetes = recu.find("\r\n\r\n");
    const auto longueur = recu.find("Content-Length: ");
    if (fin_entetes != std::string::npos && longueur != std::string::npos)
      attendu = fin_entetes + 4 + std::stoul(recu.substr(longueur + 16));
  }
  return recu;
}

template <class Condition>
bool attendre_que(Condition c, std::chrono::seconds delai = std::chrono::seconds(20)) {
  const auto fin = Horloge::now() + delai;
  while (!c()) {
    if (Horloge::now() >= fin) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

Routes routes_de_test() {
  Routes routes;
  routes.get("/rapide", [](Requete&) { return Reponse::texte("vite"); });
  routes.post(
      "/vite", [](Requete& r) { return Reponse::texte(std::to_string(r.corps.size())); }, "vite");
  routes
      .post(
          "/import", [](Requete& r) { return Reponse::texte(std::to_string(r.corps.size())); },
          "import")
      .televersement = true;
  routes.get("/lente", [](Requete&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return Reponse::texte("finie");
  });
  return routes;
}

LimitesConnexions limites_courtes() {
  LimitesConnexions l;
  l.delai_requete = std::chrono::seconds(1);
  l.delai_televersement = std::chrono::seconds(60);
  l.par_adresse = 4;
  l.fils = 16;
  l.reserve_prioritaire = 4;
  l.prioritaire = [](std::string_view ip) { return ip == "127.0.0.1"; };
  return l;
}

constexpr const char* POST_SANS_FIN =
    "POST /vite HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\nContent-Length: "
    "1000000\r\n\r\n";

TEST(Serveur, UnPairLentAtteintSaBorneLesAutresSontServisPuisIlEstCoupe) {
  ServeurEnFond s(routes_de_test(), limites_courtes());
  std::vector<int> lentes;
  for (int i = 0; i < 4; ++i) {
    const int c = test::connexion_brute(s.port, "127.0.0.2");
    ASSERT_GE(c, 0);
    ASSERT_TRUE(envoyer(c, POST_SANS_FIN));
    lentes.push_back(c);
  }
  ASSERT_TRUE(attendre_que([&] { return s.serveur.connexions_ouvertes() == 4; }));
  // La cinquième de la même adresse : refusée tout de suite, en français.
  for (int i = 0; i < 3; ++i) {
    const int c = test::connexion_brute(s.port, "127.0.0.2");
    ASSERT_GE(c, 0);
    const auto recu = lire_jusqu_a_fermeture(c, std::chrono::seconds(10));
    ::close(c);
    ASSERT_TRUE(recu.has_value()) << "connexion de trop restée ouverte";
    EXPECT_EQ(recu->rfind("HTTP/1.1 503", 0), 0u) << *recu;
    EXPECT_NE(recu->find("503 Service indisponible"), std::string::npos) << *recu;
  }
  // Pendant ce temps, la console répond à sa boucle locale et à une autre adresse.
  EXPECT_EQ(test::Client(s.port).get("/rapide").corps, "vite");
  test::Client autre(s.port);
  autre.depuis("127.0.0.3");
  EXPECT_EQ(autre.get("/rapide").corps, "vite");
  // Un octet toutes les 100 ms passe le délai de chaque lecture, pas l'échéance de la requête.
  std::vector<bool> fermee(lentes.size(), false);
  const auto fin = Horloge::now() + std::chrono::seconds(20);
  while (std::count(fermee.begin(), fermee.end(), false) > 0 && Horloge::now() < fin) {
    for (std::size_t i = 0; i < lentes.size(); ++i)
      if (!fermee[i]) fermee[i] = !envoyer(lentes[i], "a");
    for (std::size_t i = 0; i < lentes.size(); ++i) {
      std::string recu;
      if (!fermee[i]) fermee[i] = ferme_dans(lentes[i], std::chrono::milliseconds(25), recu);
    }
  }
  for (int c : lentes) ::close(c);
  EXPECT_EQ(std::count(fermee.begin(), fermee.end(), true), 4)
      << "connexions lentes encore ouvertes après 20 s";
  EXPECT_TRUE(attendre_que([&] { return s.serveur.connexions_ouvertes() == 0; }))
      << s.serveur.connexions_ouvertes() << " connexions encore comptées";
  // La place est rendue : l'adresse est de nouveau servie.
  test::Client revenu(s.port);
  revenu.depuis("127.0.0.2");
  EXPECT_EQ(revenu.get("/rapide").corps, "vite");
}

TEST(Serveur, LaBoucleLocaleGardeSaPlaceQuandDesAdressesDuReseauRemplissentLeReste) {
  // 16 fils dont 4 réservés : 12 connexions de trois autres adresses remplissent la part commune.
  ServeurEnFond s(routes_de_test(), limites_courtes());
  std::vector<int> tenues;
  for (const char* source : {"127.0.0.2", "127.0.0.3", "127.0.0.4"})
    for (int i = 0; i < 4; ++i) {
      const int c = test::connexion_brute(s.port, source);
      ASSERT_GE(c, 0) << source;
      ASSERT_TRUE(envoyer(c, POST_SANS_FIN));
      tenues.push_back(c);
    }
  ASSERT_TRUE(attendre_que([&] { return s.serveur.connexions_ouvertes() == 12; }));
  const int de_trop = test::connexion_brute(s.port, "127.0.0.5");
  ASSERT_GE(de_trop, 0);
  const auto recu = lire_jusqu_a_fermeture(de_trop, std::chrono::seconds(10));
  ::close(de_trop);
  ASSERT_TRUE(recu.has_value());
  EXPECT_EQ(recu->rfind("HTTP/1.1 503", 0), 0u) << *recu;
  EXPECT_EQ(test::Client(s.port).get("/rapide").corps, "vite");
  for (int c : tenues) ::close(c);
}

TEST(Serveur, EcheanceDeLaLectureSelonLaRoute) {
  // Un octet toutes les 100 ms, échéance d'une seconde : la ligne de requête, un en-tête ou un
  // corps envoyés ainsi sont coupés ; un import de fichier a plus de temps et aboutit.
  struct Cas {
    const char* nom;
    std::string debut;
    std::string goutte_a_goutte;  // envoyé un octet à la fois, puis la connexion attend la réponse
    bool servie;
  };
  const std::string longue(200, 'a');
  const Cas cas[] = {
      {"ligne de requête", "", "GET /rapide?x=" + longue, false},
      {"en-têtes", "GET /rapide HTTP/1.1\r\nHost: 127.0.0.1\r\n", "X-Lent: " + longue, false},
      {"corps", "POST /vite HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 30\r\n\r\n",
       std::string(30, 'b'), false},
      {"corps d'un import",
       "POST /import HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: "
       "30\r\n\r\n",
       std::string(30, 'b'), true},
  };
  ServeurEnFond s(routes_de_test(), limites_courtes());
  for (const auto& c : cas) {
    const int fd = test::connexion_brute(s.port, "127.0.0.2");
    ASSERT_GE(fd, 0) << c.nom;
    ASSERT_TRUE(envoyer(fd, c.debut)) << c.nom;
    bool coupee = false;
    std::string recu;
    for (char octet : c.goutte_a_goutte)
      if (ferme_dans(fd, std::chrono::milliseconds(100), recu) ||
          !envoyer(fd, std::string_view(&octet, 1))) {
        coupee = true;
        break;
      }
    const bool fermee = coupee || ferme_dans(fd, std::chrono::seconds(10), recu);
    ::close(fd);
    if (c.servie) {
      EXPECT_FALSE(coupee) << c.nom << " : " << recu;
      EXPECT_TRUE(fermee) << c.nom;
      EXPECT_EQ(recu.rfind("HTTP/1.1 200", 0), 0u) << c.nom << " : " << recu;
      EXPECT_TRUE(recu.ends_with("30")) << c.nom << " : " << recu;
    } else {
      EXPECT_TRUE(coupee) << c.nom << " : envoyé en entier sans être coupé";
    }
  }
  EXPECT_TRUE(attendre_que([&] { return s.serveur.connexions_ouvertes() == 0; }));
}

TEST(Serveur, EcheanceNeCoupeNiLeTraitementNiLesRequetesSuivantesDUneConnexion) {
  ServeurEnFond s(routes_de_test(), limites_courtes());
  // Le gestionnaire dure plus que l'échéance : seule la lecture est bornée.
  EXPECT_EQ(test::Client(s.port).get("/lente").corps, "finie");
  // Trois requêtes sur la même connexion, à 600 ms d'intervalle : chacune a son échéance.
  const int fd = test::connexion_brute(s.port, "127.0.0.2");
  ASSERT_GE(fd, 0);
  for (int i = 0; i < 3; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_TRUE(envoyer(fd, "GET /rapide HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) << "requête " << i;
    const std::string r = lire_une_reponse(fd);
    EXPECT_EQ(r.rfind("HTTP/1.1 200", 0), 0u) << "requête " << i << " : " << r;
    EXPECT_TRUE(r.ends_with("vite")) << "requête " << i << " : " << r;
  }
  ::close(fd);
}

// Le plafond et le contrôle d'une route passent sur ses seuls en-têtes, une fois par requête,
// avant la lecture du corps : le refusé reçoit sa réponse alors que le test n'a envoyé qu'un début
// du corps promis. Un serveur qui l'attendrait répondrait 400 au bout du délai de lecture.
TEST(Serveur, PlafondEtControleDeLaRouteAvantLeCorps) {
  std::atomic<int> controles{0}, traitees{0};
  Routes routes;
  Route& depot = routes.post("/depot", [&](Requete& r) {
    ++traitees;
    return Reponse::texte(std::to_string(r.corps.size()) + " octets");
  });
  depot.corps_max = 100'000;
  depot.avant_corps = [&](Requete& r) -> std::optional<Reponse> {
    ++controles;
    if (r.entete("X-Cle") == "bonne") return std::nullopt;
    if (r.entete("X-Cle") == "expiree") return Reponse::redirection("/connexion");
    return Reponse::texte("Clé refusée", 401);
  };
  ServeurEnFond s(std::move(routes));
  auto requete = [](const std::string& cle, std::size_t annonce, std::size_t envoye,
                    bool fermer = true) {
    return "POST /depot HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Cle: " + cle +
           "\r\nContent-Length: " + std::to_string(annonce) +
           (fermer ? "\r\nConnection: close" : "") + "\r\n\r\n" + std::string(envoye, 'a');
  };
  struct Cas {
    const char* quoi;
    std::vector<std::string> envois;
    std::vector<std::string> reponses;  // début de chaque réponse lue, dans l'ordre
    int controles, traitees;
  };
  const Cas cas[] = {
      {"clé refusée, 90 000 octets promis, 1 000 envoyés",
       {requete("mauvaise", 90'000, 1000)},
       {"HTTP/1.1 401"},
       1,
       0},
      {"plafond dépassé, 1 000 octets envoyés",
       {requete("bonne", 100'001, 1000)},
       {"HTTP/1.1 413"},
       0,
       0},
      {"au plafond, corps entier", {requete("bonne", 100'000, 100'000)}, {"HTTP/1.1 200"}, 1, 1},
      // Un petit corps refusé est lu et jeté : la requête suivante passe sur la même connexion.
      {"clé refusée, petit corps, puis une requête admise",
       {requete("mauvaise", 10, 10, false), requete("bonne", 5, 5)},
       {"HTTP/1.1 401", "HTTP/1.1 200"},
       2,
       1},
      // Un renvoi (session expirée) n'est suivi par le navigateur que si son envoi a pu finir :
      // le corps entier, sous le plafond, est lu et jeté, et la connexion sert encore.
      {"renvoi, 90 000 octets envoyés, puis une requête admise",
       {requete("expiree", 90'000, 90'000, false), requete("bonne", 5, 5)},
       {"HTTP/1.1 302", "HTTP/1.1 200"},
       2,
       1},
  };
  for (const auto& c : cas) {
    controles = 0;
    traitees = 0;
    const std::string lu = test::envoyer_brut(s.port, c.envois);
    std::size_t position = 0;
    for (const auto& attendu : c.reponses) {
      position = lu.find(attendu, position);
      ASSERT_NE(position, std::string::npos)
          << c.quoi << " : " << attendu << " manque dans " << lu.substr(0, 600);
      ++position;
    }
    EXPECT_EQ(lu.find("HTTP/1.1 ", position), std::string::npos)
        << c.quoi << " : " << lu.substr(0, 600);
    EXPECT_EQ(controles, c.controles) << c.quoi;
    EXPECT_EQ(traitees, c.traitees) << c.quoi;
  }
  EXPECT_NE(test::envoyer_brut(s.port, {requete("mauvaise", 90'000, 1000)}).find("Clé refusée"),
            std::string::npos);
  EXPECT_NE(test::envoyer_brut(s.port, {requete("bonne", 100'001, 1000)})
                .find("413 Requête trop volumineuse"),
            std::string::npos);

  // Une requête déjà décodée passe aussi par le contrôle, une seule fois.
  controles = 0;
  traitees = 0;
  Requete r;
  r.methode = "POST";
  r.chemin = "/depot";
  r.entetes.emplace("X-Cle", "mauvaise");
  EXPECT_EQ(s.serveur.traiter(r).statut, 401);
  r.entetes.clear();
  r.entetes.emplace("X-Cle", "bonne");
  EXPECT_EQ(s.serveur.traiter(r).statut, 200);
  EXPECT_EQ(controles, 2);
  EXPECT_EQ(traitees, 1);
}

}  // namespace
}  // namespace orva
