// Qui peut parler à la console : nom d'hôte vérifié, console réservée à l'ordinateur tant
// qu'aucun PIN n'est posé, essais de PIN comptés, en-têtes de sécurité, corps lents ou longs,
// droits des fichiers de données. Le vrai programme, par HTTP.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "console/application.h"
#include "console/garde/garde.h"
#include "console/garde/garde_details.h"
#include "console/passerelle/appairage.h"
#include "core/socle/dossiers.h"
#include "core/socle/stockage.h"
#include "tests/support/dossier_temporaire.h"
#include "tests/support/serveur_test.h"
#include "tests/support/site_local.h"

namespace orva {
namespace {

using test::DossierTemporaire;
using test::ServeurLance;

// Each row pairs a Host header with the port the server listens on and the expected verdict. The
// names in `noms` stand for the machine's own address and names. Beyond them, the loopback forms
// pass without being listed.
TEST(Garde, HotePermis) {
  const std::vector<std::string> noms = {"192.168.1.20", "boutique", "boutique.local"};
  struct Cas {
    const char* host;
    int port;
    bool permis;
  };
  // A Host without a port means port 80, so "localhost" passes when the server listens on 80 and
  // fails on 5025. Case and a final dot do not matter, but the whole name must match:
  // "127.0.0.1.evil.example" and "boutique.local.evil" begin with a permitted name and are still
  // refused. An empty port ("localhost:"), a port with a letter in it and an unclosed bracket are
  // refused rather than repaired.
  const Cas cas[] = {
      {"127.0.0.1:5025", 5025, true},
      {"localhost:5025", 5025, true},
      {"LocalHost:5025", 5025, true},
      {"localhost.:5025", 5025, true},
      {"127.0.1.1:5025", 5025, true},
      {"[::1]:5025", 5025, true},
      {"192.168.1.20:5025", 5025, true},
      {"boutique:5025", 5025, true},
      {"BOUTIQUE.local:5025", 5025, true},
      {"localhost", 80, true},
      {"localhost", 5025, false},
      {"localhost:5026", 5025, false},
      {"evil.example:5025", 5025, false},
      {"0.0.0.0:5025", 5025, false},
      {"127.0.0.1.evil.example:5025", 5025, false},
      {"192.168.1.21:5025", 5025, false},
      {"", 5025, false},
      {":5025", 5025, false},
      {"localhost:", 80, false},
      {"localhost:50x5", 5025, false},
      {"[::1", 5025, false},
      {"[::2]:5025", 5025, false},
      {"boutique.local.evil:5025", 5025, false},
  };
  for (const auto& c : cas)
    EXPECT_EQ(detail::hote_permis(c.host, c.port, noms), c.permis) << c.host << " / " << c.port;
}

// The whole 127.x.x.x range counts as loopback, and so does its IPv4-mapped IPv6 form, which is
// how an IPv6 socket reports an IPv4 peer.
TEST(Garde, BoucleLocale) {
  for (const char* ip : {"127.0.0.1", "127.3.4.5", "::1", "::ffff:127.0.0.1"})
    EXPECT_TRUE(est_boucle_locale(ip)) << ip;
  // "1127.0.0.1" contains "127." but does not start with it, so a plain substring search would
  // fail here. An empty address is not loopback, so an unknown peer gains no local rights.
  for (const char* ip : {"192.168.1.20", "10.0.0.1", "::ffff:192.168.1.2", "", "1127.0.0.1"})
    EXPECT_FALSE(est_boucle_locale(ip)) << ip;
}

// Time is passed in as an argument, so five minutes of window are played through without sleeping.
// The figures below assume a limit of 8 attempts and a window of 300 s.
TEST(Garde, EssaisPinParAdresseDansLaFenetre) {
  EssaisPin essais;
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  // Seven attempts, at t0+0 to t0+6 s, one short of the limit. `essayer` returns 0 when the
  // attempt is allowed and recorded, otherwise the number of seconds to wait.
  for (int i = 0; i < ESSAIS_PIN_MAX - 1; ++i)
    EXPECT_EQ(essais.essayer("10.0.0.9", t0 + std::chrono::seconds(i)), 0) << i;
  // `attente` only asks and must record nothing: if it counted as an attempt, the eighth `essayer`
  // just below would be refused.
  EXPECT_EQ(essais.attente("10.0.0.9", t0 + std::chrono::seconds(10)), 0)
      << "sept échecs : encore permis";
  EXPECT_EQ(essais.essayer("10.0.0.9", t0 + std::chrono::seconds(10)), 0);
  // The oldest attempt, made at t0, leaves the window at t0+300, so at t0+10 the wait is 300 - 10
  // = 290 s.
  EXPECT_EQ(essais.essayer("10.0.0.9", t0 + std::chrono::seconds(10)), 290)
      << "le neuvième n'est pas compté";
  EXPECT_EQ(essais.attente("10.0.0.9", t0 + std::chrono::seconds(10)), 290)
      << "le plus ancien sort à 300 s";
  EXPECT_EQ(essais.attente("10.0.0.10", t0 + std::chrono::seconds(10)), 0)
      << "une autre adresse n'est pas gênée";
  EXPECT_EQ(essais.attente("10.0.0.9", t0 + std::chrono::seconds(299)), 1);
  // The attempt made at t0 has just left, which leaves seven: those at 1 to 6 s and the one at 10
  // s. Had the refused ninth been recorded, eight would remain and the wait would not be 0.
  EXPECT_EQ(essais.attente("10.0.0.9", t0 + std::chrono::seconds(300)), 0)
      << "le premier échec est sorti";
  // This takes the freed place and fills the window again, so the next wait is positive.
  EXPECT_EQ(essais.essayer("10.0.0.9", t0 + std::chrono::seconds(300)), 0);
  EXPECT_GT(essais.attente("10.0.0.9", t0 + std::chrono::seconds(300)), 0);
  // A success wipes the failures of that address at once, without waiting for them to age out.
  essais.reussite("10.0.0.9");
  EXPECT_EQ(essais.attente("10.0.0.9", t0 + std::chrono::seconds(300)), 0);
}

TEST(Garde, EssaisPinReservesSousLeVerrou) {
  // Tous les fils au même instant : exactement ESSAIS_PIN_MAX essais permis, quel que soit l'ordre.
  EssaisPin essais;
  // One shared instant for all threads: no attempt can expire during the test, and the remaining
  // wait is exactly the full 300 s at the end.
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  constexpr int FILS = 64;
  std::atomic<int> permis{0};
  // The threads spin on this flag until all 64 exist. Without it, the first ones could finish
  // before the last ones start and the race would hardly be exercised.
  std::atomic<bool> depart{false};
  std::vector<std::thread> fils;
  for (int i = 0; i < FILS; ++i)
    fils.emplace_back([&] {
      while (!depart) std::this_thread::yield();
      // Checking and recording have to be one step inside `essayer`. If they were separate,
      // several threads could read the same count below the limit and more than ESSAIS_PIN_MAX
      // would get 0.
      if (essais.essayer("10.0.0.9", t0) == 0) ++permis;
    });
  depart = true;
  for (auto& f : fils) f.join();
  EXPECT_EQ(permis.load(), ESSAIS_PIN_MAX);
  EXPECT_EQ(essais.attente("10.0.0.9", t0), 300);
}

// Première adresse IPv4 de la machine hors de la boucle locale, ou vide.
std::string adresse_du_reseau_local() {
  ifaddrs* liste = nullptr;
  // On failure there is no list to free; the empty result makes the caller skip its test.
  if (::getifaddrs(&liste) != 0) return "";
  std::string trouvee;
  for (ifaddrs* a = liste; a && trouvee.empty(); a = a->ifa_next) {
    // `ifa_addr` can be null for an interface without an address, so it is tested before its
    // family is read.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    char tampon[INET_ADDRSTRLEN];
    auto* sa = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
    // `rfind` with position 0 matches only at the start of the text, so it works as a prefix test
    // for the 127.x.x.x range.
    if (::inet_ntop(AF_INET, &sa->sin_addr, tampon, sizeof tampon) &&
        std::string(tampon).rfind("127.", 0) != 0)
      trouvee = tampon;
  }
  ::freeifaddrs(liste);
  return trouvee;
}

// Each test gets its own temporary folder and its own running server. `dossier_` is declared
// before `serveur_`, so destruction runs the other way: the server goes first, while its folder
// still exists.
class Acces : public ::testing::Test {
 protected:
  void SetUp() override {
    // Le vrai programme : l'hôte, le réseau local, le PIN et les en-têtes se vérifient tels
    // qu'un navigateur ou un voisin les rencontre.
    serveur_ = std::make_unique<ServeurLance>(dossier_.chemin());
    // Points the test process at the same folder as the server. That is what lets `db()` and
    // `enregistrer_pin` in the tests act on the data the server is using.
    fixer_dossiers(dossier_.chemin());
  }
  // The Host value for requests written by hand on a raw socket; it must carry the real port, or
  // the host check would refuse them.
  std::string hote() const { return "127.0.0.1:" + std::to_string(serveur_->port()); }
  DossierTemporaire dossier_;
  std::unique_ptr<ServeurLance> serveur_;
};

TEST_F(Acces, HoteEtrangerRefuseSaufPourLesJetons) {
  auto c = serveur_->client();
  const std::string p = std::to_string(serveur_->port());
  // The foreign name carries the right port, so only the name can cause the refusal.
  const std::string evil = "evil.example:" + p;
  // Rebond DNS : l'origine et l'hôte s'accordent, l'intersite ne voit rien.
  auto r = c.post_formulaire("/contacts/ajouter", {{"msisdn", "0707070707"}, {"nom", "Intrus"}},
                             {{"Host", evil}, {"Origin", "http://" + evil}});
  EXPECT_EQ(r.statut, 421);
  EXPECT_NE(r.corps.find("Adresse inconnue"), std::string::npos) << r.corps;
  {
    // The status alone does not prove that nothing happened: the table is read directly to show
    // that the refusal came before the insert.
    auto con = db();
    EXPECT_EQ(con->entier("SELECT COUNT(*) FROM contacts"), 0);
  }
  for (const char* chemin : {"/parametres", "/", "/contacts/export.csv", "/connexion"})
    EXPECT_EQ(c.get(chemin, {{"Host", evil}}).statut, 421) << chemin;
  EXPECT_EQ(c.get("/parametres", {{"Host", "localhost:" + p}}).statut, 200);
  EXPECT_EQ(c.get("/parametres", {{"Host", "localhost:1"}}).statut, 421) << "autre port";
  EXPECT_EQ(c.get("/parametres", {{"Host", "0.0.0.0:" + p}}).statut, 421);

  // Téléphones et API d'envoi : leur jeton décide, sous n'importe quel nom (tunnel).
  EXPECT_EQ(
      c.post("/api/gw/bonjour", "{}", "application/json", {{"Host", "tunnel.example"}}).statut,
      401);
  // A 401 rather than a 421 shows that the host check let the request through and that the missing
  // token is what stopped it.
  EXPECT_EQ(c.post("/api/envoi", "{}", "application/json", {{"Host", "tunnel.example"}}).statut,
            401);
  // The gateway is written straight into the database, so the test knows its token without going
  // through the console pages.
  const std::string jeton = generer_jeton_passerelle();
  {
    auto con = db();
    con->executer("INSERT INTO passerelles (nom, jeton, cree_le) VALUES ('Tecno', ?, ?)",
                  {jeton, now_iso()});
  }
  // With a valid token, neither the foreign Host nor an Origin bearing that same foreign name gets
  // in the way.
  EXPECT_EQ(c.post("/api/gw/bonjour", "{}", "application/json",
                   {{"Host", "tunnel.example"},
                    {"X-ORVA-Jeton", jeton},
                    {"Origin", "https://tunnel.example"}})
                .statut,
            200);
}

TEST_F(Acces, EntetesDeSecuriteSurLesPages) {
  auto c = serveur_->client();
  // The last path matches no page: error answers must carry the same headers as ordinary ones.
  for (const char* chemin : {"/", "/contacts", "/nulle/part"}) {
    auto r = c.get(chemin);
    EXPECT_EQ(r.entete("x-frame-options"), "DENY") << chemin;
    EXPECT_NE(r.entete("content-security-policy").find("frame-ancestors 'none'"), std::string::npos)
        << chemin;
    EXPECT_EQ(r.entete("x-content-type-options"), "nosniff") << chemin;
  }
  EXPECT_EQ(c.get("/static/orva.css").entete("x-content-type-options"), "nosniff");
}

TEST_F(Acces, ConsoleReserveeALOrdinateurTantQueSansPin) {
  // The rule depends on the address the server sees, so a real non-loopback address of this
  // machine is needed to play the neighbour. Without one the test is skipped, not passed.
  const std::string lan = adresse_du_reseau_local();
  if (lan.empty())
    GTEST_SKIP() << "Aucune adresse locale hors de la boucle locale sur cette machine : cas du "
                    "réseau local non vérifié.";
  auto voisin = serveur_->client();
  voisin.depuis(lan);
  auto r = voisin.get("/parametres");
  // A negative status carries the curl error number with its sign reversed, hence the `-r.statut`
  // in the message.
  if (r.statut < 0)
    GTEST_SKIP() << "Impossible d'appeler depuis " << lan << " (erreur curl " << -r.statut << ").";
  EXPECT_EQ(r.statut, 403);
  EXPECT_NE(r.corps.find("code PIN"), std::string::npos) << r.corps;
  // The refusal page must not let any of the settings form show through, in particular its token
  // field.
  EXPECT_EQ(r.corps.find("jeton_api"), std::string::npos);
  EXPECT_EQ(voisin.get("/contacts/export.csv").statut, 403);
  EXPECT_EQ(voisin.post_formulaire("/passerelle", {{"nom", "Intrus"}}).statut, 403);
  {
    auto con = db();
    EXPECT_EQ(con->entier("SELECT COUNT(*) FROM passerelles"), 0);
  }
  EXPECT_EQ(voisin.post("/api/gw/bonjour", "{}", "application/json").statut, 401)
      << "le jeton décide";
  EXPECT_EQ(serveur_->client().get("/parametres").statut, 200)
      << "l'ordinateur lui-même garde la console";

  // The PIN is set while the server is running, and the very next request must obey it: 403
  // becomes a redirect to the login, with no restart.
  enregistrer_pin("2468");
  r = voisin.get("/parametres");
  EXPECT_EQ(r.statut, 302) << "avec un PIN, le voisin passe par la connexion";
  // The same client is kept after the login, so its session cookie is what opens the page on the
  // next request.
  EXPECT_EQ(voisin.post_formulaire("/connexion", {{"pin", "2468"}}).statut, 302);
  EXPECT_EQ(voisin.get("/parametres").statut, 200);
}

TEST_F(Acces, TropDEssaisDePin) {
  enregistrer_pin("2468");
  auto c = serveur_->client();
  for (int i = 0; i < ESSAIS_PIN_MAX; ++i) {
    // Gives "0000", "0001" and so on, never the right code "2468".
    auto r = c.post_formulaire("/connexion", {{"pin", "000" + std::to_string(i)}});
    ASSERT_EQ(r.statut, 200) << i;
    EXPECT_NE(r.corps.find("Code incorrect."), std::string::npos);
  }
  // The count is checked before the code. If the right code were accepted here, someone guessing
  // could carry on past the limit and still get in.
  auto r = c.post_formulaire("/connexion", {{"pin", "2468"}});
  EXPECT_EQ(r.statut, 429) << "même le bon code attend la fin de la fenêtre";
  // The apostrophe is looked for in its HTML-escaped form, as it stands in the page.
  EXPECT_NE(r.corps.find("Trop d&apos;essais"), std::string::npos) << r.corps;
  EXPECT_EQ(c.get("/").statut, 302) << "pas de session ouverte";
}

TEST_F(Acces, EssaisDePinSimultanesComptesAvantLeCalcul) {
  // Chaque vérification coûte une empreinte lente : des essais lancés ensemble passaient tous le
  // compte avant que le premier échec y soit inscrit (77 codes vérifiés sur 300 envois).
  enregistrer_pin("2468");
  // 24 threads of 4 attempts make 96 submissions. With a limit of 8, exactly 8 codes may be
  // verified and the other 88 must get the 429 answer.
  constexpr int FILS = 24;
  constexpr int ESSAIS_PAR_FIL = 4;
  std::atomic<int> incorrects{0}, trop{0}, autres{0};
  std::vector<std::thread> fils;
  for (int f = 0; f < FILS; ++f)
    fils.emplace_back([&, f] {
      // The codes run from 1000 (f = 0, i = 0) to 1233 (f = 23, i = 3). They are all different and
      // none is "2468", so no success can clear the count halfway through.
      for (int i = 0; i < ESSAIS_PAR_FIL; ++i) {
        // Un client neuf par essai : aucun cookie ne relie les essais, seule l'adresse compte.
        auto r = serveur_->client().post_formulaire("/connexion",
                                                    {{"pin", std::to_string(1000 + f * 10 + i)}});
        // Status and text are checked together, and whatever fits neither case, a network error
        // included, goes to `autres`. The three counters therefore add up to the number of
        // submissions and nothing is lost unseen.
        if (r.statut == 200 && r.corps.find("Code incorrect.") != std::string::npos)
          ++incorrects;
        else if (r.statut == 429 && r.corps.find("Trop d&apos;essais") != std::string::npos)
          ++trop;
        else
          ++autres;
      }
    });
  for (auto& f : fils) f.join();
  EXPECT_EQ(incorrects.load(), ESSAIS_PIN_MAX)
      << "codes faux vérifiés sur " << FILS * ESSAIS_PAR_FIL << " envois";
  EXPECT_EQ(trop.load(), FILS * ESSAIS_PAR_FIL - ESSAIS_PIN_MAX);
  EXPECT_EQ(autres.load(), 0);
  auto c = serveur_->client();
  EXPECT_EQ(c.post_formulaire("/connexion", {{"pin", "2468"}}).statut, 429)
      << "le bon code attend aussi";
  EXPECT_EQ(c.get("/").statut, 302) << "pas de session ouverte";
}

// Une fausse passerelle de modèle de langage et un faux annuaire sur le même petit site : le test
// compte tout ce que la console demande au-dehors.
class AccesLectureAgissante : public ::testing::Test {
 protected:
  // The fake site is started first, then its address is handed to the server through environment
  // variables, so calls to the language model and to the directory land here, where they are
  // recorded.
  AccesLectureAgissante()
      : dehors_([](const test::RequeteRecue& q) {
          // In this raw string, `\n` stays as two characters: it is a JSON escape, which becomes a
          // line break only once the answer is parsed. The model thus appears to reply with two
          // lines.
          if (q.cible.rfind("/v1/messages", 0) == 0)
            return test::ReponseSite::texte(
                R"({"type":"message","content":[{"type":"text","text":"Livrez vite, livrez bien\nLe repas chaud chez vous\n"}]})",
                "application/json");
          if (q.cible == "/health") return test::ReponseSite::texte("{}", "application/json");
          // A 404 on robots.txt means the site sets no crawling rules; other paths give an empty
          // but valid page.
          return test::ReponseSite::html("<html><body></body></html>",
                                         q.cible == "/robots.txt" ? 404 : 200);
        }),
        serveur_(dossier_.chemin(), {},
                 {{"ORVA_IA_URL", dehors_.adresse()},
                  {"ORVA_IA_CLE", "cle-de-test"},
                  {"ORVA_ANNUAIRE_BASE", dehors_.adresse()},
                  {"HOME", dossier_.chemin().string()}}) {
    fixer_dossiers(dossier_.chemin());
  }
  std::string origine() const { return "http://127.0.0.1:" + std::to_string(serveur_.port()); }
  // Un autre port de la même machine : même site pour le navigateur, pas la même origine.
  std::string voisin() const { return "http://127.0.0.1:" + std::to_string(dehors_.port()); }

  // The order of these three members matters: `serveur_` is built from the folder and from the
  // address of `dehors_`, so it must come last. It is also destroyed first, while the other two
  // still exist.
  DossierTemporaire dossier_;
  test::SiteLocal dehors_;
  ServeurLance serveur_;
};

TEST_F(AccesLectureAgissante, RefuseeVenantDUnAutreSiteSansAppelAuDehors) {
  struct Demande {
    std::string methode, cible, corps;
  };
  // Reads that set off work outside: text generation or a query to the directory. HEAD is in the
  // list because refusing GET alone would leave a way to trigger the same work.
  const std::vector<Demande> couteuses = {
      {"GET", "/api/slogans?moteur=ia", ""},       {"HEAD", "/api/slogans?moteur=ia", ""},
      {"GET", "/slogans?moteur=ia&nombre=3", ""},  {"POST", "/slogans", "moteur=ia&nombre=3"},
      {"GET", "/collecte/categories?pays=ci", ""},
  };
  // One foreign sign is enough to refuse. The last two rows mix a sign of the console itself with
  // a foreign one, and the foreign one wins. "same-site" is refused too, since another port of the
  // same machine is a different origin. A "null" origin or an unreadable Referer counts as
  // foreign, not as absent.
  const std::vector<std::map<std::string, std::string>> etrangeres = {
      {{"Sec-Fetch-Site", "cross-site"}},
      {{"Sec-Fetch-Site", "same-site"}},
      {{"Sec-Fetch-Site", "same-site"}, {"Referer", voisin() + "/piege.html"}},
      {{"Origin", "http://evil.example"}},
      {{"Origin", voisin()}},
      {{"Origin", "null"}},
      {{"Referer", "http://evil.example/piege.html"}},
      {{"Referer", voisin() + "/"}},
      {{"Referer", "pas une adresse"}},
      {{"Origin", origine()}, {"Sec-Fetch-Site", "cross-site"}},
      {{"Sec-Fetch-Site", "same-origin"}, {"Referer", "http://evil.example/"}},
  };
  const std::size_t au_depart = dehors_.requetes().size();
  auto decrire = [](const Demande& d, const std::map<std::string, std::string>& e) {
    std::string t = d.methode + " " + d.cible;
    for (const auto& [k, v] : e) t += " | " + k + ": " + v;
    return t;
  };
  // A new client for each request, so no cookie from an earlier one can influence the verdict.
  auto envoyer = [&](const Demande& d, const std::map<std::string, std::string>& e) {
    auto c = serveur_.client();
    if (d.methode == "POST")
      return c.post(d.cible, d.corps, "application/x-www-form-urlencoded", e);
    return c.requete(d.methode, d.cible, "", e);
  };
  for (const auto& d : couteuses)
    for (const auto& e : etrangeres) {
      const auto r = envoyer(d, e);
      EXPECT_EQ(r.statut, 403) << decrire(d, e);
      // An answer to HEAD has no body, so only its status can be checked.
      if (d.methode != "HEAD") {
        EXPECT_NE(r.corps.find("Accès refusé"), std::string::npos) << decrire(d, e) << "\n"
                                                                   << r.corps;
      }
      // The count of outside requests must not move in any of the 55 combinations: the refusal has
      // to come before the work, not after it.
      EXPECT_EQ(dehors_.requetes().size(), au_depart) << decrire(d, e);
    }

  // Une simple lecture reste permise depuis un autre site : il ne verra pas la réponse.
  for (const char* cible : {"/", "/contacts", "/api/radar", "/slogans/export.csv"})
    EXPECT_EQ(serveur_.client().get(cible, {{"Sec-Fetch-Site", "cross-site"}}).statut, 200)
        << cible;

  // La console elle-même, l'adresse tapée ou un favori, et les programmes sans ces en-têtes.
  const std::vector<std::map<std::string, std::string>> permises = {
      {},
      {{"Sec-Fetch-Site", "none"}},
      {{"Sec-Fetch-Site", "same-origin"}, {"Referer", origine() + "/slogans"}},
      {{"Origin", origine()}, {"Sec-Fetch-Site", "same-origin"}},
  };
  for (const auto& d : couteuses)
    for (const auto& e : permises) {
      // Measured again before each request, because permitted requests do add to the count.
      const std::size_t avant = dehors_.requetes().size();
      const auto r = envoyer(d, e);
      EXPECT_EQ(r.statut, 200) << decrire(d, e) << "\n" << r.corps;
      // L'annuaire n'est demandé qu'une fois par pays ; le modèle de langage à chaque génération.
      if (d.cible.find("moteur=ia") != std::string::npos ||
          d.corps.find("moteur=ia") != std::string::npos) {
        EXPECT_GT(dehors_.requetes().size(), avant) << decrire(d, e);
      }
    }
  EXPECT_NE(serveur_.client().get("/api/slogans?moteur=ia").corps.find("Livrez vite"),
            std::string::npos);
  // The directory is not asked again for a country already fetched, so a check on each request
  // would fail. It is enough to find, among all requests received, one whose path starts with
  // "/ci/", the country asked for above.
  bool annuaire = false;
  for (const auto& q : dehors_.requetes()) annuaire |= q.cible.rfind("/ci/", 0) == 0;
  EXPECT_TRUE(annuaire) << "la collecte a bien demandé l'annuaire une fois permise";
}

// Tout le contenu de la base, table par table, ligne par ligne (un index plein texte se lit dans
// ses tables d'ombre, pas dans sa table virtuelle, qui ne se parcourt pas).
std::string contenu_de_la_base() {
  // The result is compared as one string before and after the reads, so tables are taken in name
  // order and each line starts with its table name: a difference points to where something was
  // written.
  auto con = db();
  std::string t;
  for (const auto& table :
       con->lignes("SELECT name FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE "
                   "'CREATE VIRTUAL TABLE%' ORDER BY name"))
    for (const auto& l : con->lignes("SELECT * FROM \"" + table.texte("name") + "\""))
      t += table.texte("name") + " " + l.json().dump() + "\n";
  return t;
}

TEST_F(AccesLectureAgissante, LecturesNonMarqueesSansEffet) {
  // Une route lue sans marque reste ouverte aux autres sites : elle ne doit rien écrire ni rien
  // demander au-dehors. Un enregistrement de chaque sorte pour que les pages détaillées servent.
  auto c = serveur_.client();
  // The order counts: the campaign refers to list 1, which the second entry creates in a fresh
  // database. These first records are also the ones reached when "1" replaces a route parameter
  // below.
  const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>
      semis = {
          {"/contacts/ajouter", {{"msisdn", "0707070707"}, {"nom", "Awa"}}},
          {"/listes", {{"nom", "Clients"}}},
          {"/modeles", {{"nom", "Bienvenue"}, {"corps", "Bonjour {prenom}"}}},
          {"/passerelle", {{"nom", "Tecno"}}},
          {"/slogans/fiches", {{"nom", "Livraison"}}},
          {"/campagnes/nouvelle",
           {{"nom", "Promo"}, {"corps", "Bonjour"}, {"liste_id", "1"}, {"canal", "passerelle"}}},
      };
  for (const auto& [cible, champs] : semis)
    ASSERT_EQ(c.post_formulaire(cible, champs).statut, 302) << cible;
  // Both reference points are taken after the seeding, so its own writes are not blamed on the
  // reads.
  const std::string avant = contenu_de_la_base();
  const std::size_t dehors_avant = dehors_.requetes().size();
  int lues = 0;
  const Routes routes = toutes_les_routes();
  // The paths come from the program's own route table, so a route added later is tested without
  // touching this list.
  for (const Route& route : routes.toutes()) {
    if (std::find(route.methodes.begin(), route.methodes.end(), "GET") == route.methodes.end())
      continue;
    // Routes marked `agissante` are allowed to act, and token routes would stop at 401. The
    // `orva::` prefix is needed: inside this unnamed namespace, plain `Acces` means the test class
    // above.
    if (route.lecture == Lecture::agissante || route.acces == orva::Acces::jeton_passerelle ||
        route.acces == orva::Acces::jeton_api)
      continue;
    std::string cible;
    // Builds a real path from the pattern, with "1" in place of each parameter: "/a/{id}/b"
    // becomes "/a/1/b". After a brace, `i` jumps to the closing one and the loop steps past it.
    for (std::size_t i = 0; i < route.motif.size(); ++i) {
      if (route.motif[i] != '{') {
        cible += route.motif[i];
        continue;
      }
      cible += "1";
      i = route.motif.find('}', i);
    }
    const auto r = c.get(cible, {{"Sec-Fetch-Site", "cross-site"}});
    // A 404 is tolerated, since "1" does not suit every parameter. A network error (negative
    // status) or a server error is not.
    EXPECT_TRUE(r.statut > 0 && r.statut < 500) << cible << " : " << r.statut;
    EXPECT_NE(r.statut, 403) << cible << " : une simple lecture reste permise";
    ++lues;
  }
  // Guards against an empty success: if the filters above skipped nearly everything, the
  // comparisons below would hold without proving anything.
  EXPECT_GT(lues, 20);
  EXPECT_EQ(contenu_de_la_base(), avant);
  EXPECT_EQ(dehors_.requetes().size(), dehors_avant) << dehors_.cibles().back();
}

TEST_F(AccesLectureAgissante, DeconnexionVenantDUnAutreSiteRefusee) {
  enregistrer_pin("2468");
  auto c = serveur_.client();
  ASSERT_EQ(c.post_formulaire("/connexion", {{"pin", "2468"}}).statut, 302);
  // Shows that the session is open before the foreign logout is tried; otherwise the later checks
  // would prove nothing.
  ASSERT_EQ(c.get("/contacts").statut, 200);
  EXPECT_EQ(c.get("/deconnexion", {{"Sec-Fetch-Site", "cross-site"}}).statut, 403);
  EXPECT_EQ(c.get("/contacts").statut, 200) << "la session tient";
  // The same address with a same-origin sign does log out, so the 403 came from the origin of the
  // request and not from the route.
  EXPECT_EQ(c.get("/deconnexion", {{"Sec-Fetch-Site", "same-origin"}}).statut, 302);
  EXPECT_EQ(c.get("/contacts").statut, 302);
}

TEST_F(Acces, CorpsPromisJamaisEnvoyeNeRetientPasUnFil) {
  const int s = test::connexion_brute(serveur_->port());
  ASSERT_GE(s, 0);
  // Announces 1000 bytes of body and sends 9, so the server is left waiting for the other 991.
  const std::string requete =
      "POST /contacts/ajouter HTTP/1.1\r\nHost: " + hote() +
      "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 1000\r\n\r\n"
      "msisdn=07";
  ASSERT_EQ(::send(s, requete.data(), requete.size(), 0), static_cast<ssize_t>(requete.size()));
  // Le délai de lecture est de quelques secondes : bien avant 20 s, la console ferme.
  const auto debut = std::chrono::steady_clock::now();
  bool fermee = false;
  // `poll` waits at most one second at a time, so the 20 s limit is checked again even if nothing
  // arrives. An answer sent before closing is read and dropped; only `recv` returning 0 or an
  // error ends the loop.
  while (!fermee && std::chrono::steady_clock::now() - debut < std::chrono::seconds(20)) {
    pollfd p{s, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    char tampon[4096];
    fermee = ::recv(s, tampon, sizeof tampon, 0) <= 0;
  }
  ::close(s);
  EXPECT_TRUE(fermee) << "la connexion est restée ouverte plus de 20 s";
  EXPECT_EQ(serveur_->client().get("/").statut, 200);
  // The truncated form must not have been handled as if it were complete.
  auto con = db();
  EXPECT_EQ(con->entier("SELECT COUNT(*) FROM contacts"), 0);
}

TEST_F(Acces, UneFouleDeClientsLentsLaissePlaceALaConsoleEtAuxAutresPairs) {
  // Sept pairs tiennent chacun leurs 64 connexions : la part commune (512 moins les 64 gardées à
  // la boucle locale) est pleine. Connexions acceptées dans l'ordre : aucune attente à prévoir.
  const std::string debut =
      "POST /contacts/ajouter HTTP/1.1\r\nHost: " + hote() +
      "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 1000000\r\n\r\n";
  std::vector<int> tenues;
  for (int pair = 2; pair <= 8; ++pair)
    for (int i = 0; i < 64; ++i) {
      const std::string source = "127.0.0." + std::to_string(pair);
      const int s = test::connexion_brute(serveur_->port(), source);
      ASSERT_GE(s, 0) << source;
      // The headers are complete but the promised body never comes, so each connection stays held.
      // `MSG_NOSIGNAL` turns a write to a closed connection into an error the assertion reports,
      // instead of a signal that would end the test program.
      ASSERT_EQ(::send(s, debut.data(), debut.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(debut.size()))
          << source;
      tenues.push_back(s);
    }
  // Sends nothing: the refusal must come as soon as the connection is made. Reading stops when the
  // server closes or after 10 s of silence, and a failed connection gives an empty text, which the
  // checks below reject.
  auto refus = [&](const std::string& source) {
    const int s = test::connexion_brute(serveur_->port(), source);
    std::string recu;
    char tampon[4096];
    for (pollfd p{s, POLLIN, 0}; s >= 0 && ::poll(&p, 1, 10000) > 0;) {
      const ssize_t n = ::recv(s, tampon, sizeof tampon, 0);
      if (n <= 0) break;
      recu.append(tampon, static_cast<std::size_t>(n));
    }
    if (s >= 0) ::close(s);
    return recu;
  };
  for (const char* source : {"127.0.0.2", "127.0.0.9"}) {
    const std::string r = refus(source);
    EXPECT_EQ(r.rfind("HTTP/1.1 503", 0), 0u) << source << " : " << r;
    EXPECT_NE(r.find("503 Service indisponible"), std::string::npos) << source << " : " << r;
  }
  // Le navigateur de la console passe encore.
  EXPECT_EQ(serveur_->client().get("/").statut, 200);
  // The sockets are held until here on purpose; closing them earlier would free places and make
  // the checks above pass for the wrong reason.
  for (int s : tenues) ::close(s);
}

TEST_F(Acces, FormulaireDePlusDeHuitKio) {
  // Des numéros collés avec leur mise en page : plus de 8 Kio pour 200 numéros.
  std::string numeros;
  // Each line is 10 digits, 40 spaces and a line break, 51 bytes in all, so 200 lines make 10,200
  // bytes. The numbers all differ, so a final count of 200 means that none was cut off or merged.
  for (int i = 0; i < 200; ++i)
    numeros += "07070" + std::to_string(10000 + i) + std::string(40, ' ') + "\n";
  // Checks the premise itself: if the lines were shortened, the test would no longer cross the 8
  // KiB mark.
  ASSERT_GT(numeros.size(), 8192u);
  auto r = serveur_->client().post_formulaire("/desabonnes/ajouter", {{"numeros", numeros}});
  EXPECT_EQ(r.statut, 302);
  auto con = db();
  EXPECT_EQ(con->entier("SELECT COUNT(*) FROM desabonnes"), 200);
}

// Keeps only the permission bits, without the file type. A failed `stat` gives 0, which equals
// neither 0700 nor 0600, so a missing file fails the comparison instead of passing.
mode_t droits(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

TEST(DroitsDesDonnees, DossierEtBaseAuSeulProprietaire) {
  DossierTemporaire d;
  const auto data = d.chemin() / "data";
  {
    // Base neuve : créée privée, et SQLite donne ses droits au journal.
    ServeurLance srv(d.chemin());
    EXPECT_EQ(srv.client().get("/").statut, 200);
    EXPECT_EQ(droits(data), 0700u);
    // The journal files may be absent depending on the state of the database, so only those
    // present are checked.
    for (const char* nom :
         {"orva_sms.db", "orva_sms.db-wal", "orva_sms.db-shm", "cle_session.secret"})
      if (std::filesystem::exists(data / nom)) {
        EXPECT_EQ(droits(data / nom), 0600u) << nom;
      }
  }
  // Une installation d'avant : dossier 755, base et journaux 644.
  ::chmod(data.c_str(), 0755);
  // Runs after the first server's block has ended, so the permissions are loosened with no server
  // at work on the folder.
  for (const char* nom : {"orva_sms.db", "orva_sms.db-wal", "orva_sms.db-shm"})
    if (std::filesystem::exists(data / nom)) ::chmod((data / nom).c_str(), 0644);
  {
    // A second start on the same folder, now holding existing data: private permissions must be
    // restored on files the server did not just create. No request is sent first, so the start
    // alone has to do it.
    ServeurLance srv(d.chemin());
    EXPECT_EQ(droits(data), 0700u) << "resserré au démarrage";
    for (const char* nom : {"orva_sms.db", "orva_sms.db-wal", "orva_sms.db-shm"})
      if (std::filesystem::exists(data / nom)) {
        EXPECT_EQ(droits(data / nom), 0600u) << nom;
      }
  }
}

}  // namespace
}  // namespace orva
