// Le vrai programme orva_sms : démarrage, bannière, clé de session, limites, garde et connexion.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "console/garde/garde.h"
#include "core/stockage.h"
#include "tests/support/serveur_test.h"

namespace orva {
namespace {

using test::DossierTemporaire;
using test::ServeurLance;

// Reads the whole file without any newline conversion. A file that cannot be opened gives an empty
// string rather than an error, so callers check the size or content.
std::string lire(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The program is launched three times on the same directory: first with nothing there, then with
// the key it wrote itself, and last with a damaged key. Each block destroys its server before the
// next one starts.
TEST(Demarrage, BanniereBaseEtCleDeSession) {
  DossierTemporaire d;
  // The test does not create this subdirectory, so the first launch starts from a missing path.
  const auto home = d.chemin() / "nouveau";
  std::string cle;
  {
    ServeurLance srv(home);
    const std::string sortie = srv.sortie();
    EXPECT_NE(sortie.find("\n  ORVA SMS — console de campagnes\n"), std::string::npos) << sortie;
    EXPECT_NE(sortie.find("  ORVA ID : ORVA-ID-"), std::string::npos) << sortie;
    EXPECT_NE(sortie.find("  Données : " + (home / "data" / "orva_sms.db").string() + "\n"), std::string::npos)
        << sortie;
    EXPECT_NE(sortie.find("\n  Console  : http://127.0.0.1:" + std::to_string(srv.port()) + "\n"), std::string::npos)
        << sortie;
    EXPECT_NE(sortie.find("\n  Ctrl+C pour arrêter.\n\n"), std::string::npos) << sortie;
    const auto chemin = home / "data" / "cle_session.secret";
    cle = lire(chemin);
    // The size check is needed beside the alphabet check, because an empty string would pass the
    // latter. 64 hexadecimal digits stand for 32 bytes.
    EXPECT_EQ(cle.size(), 64u);
    EXPECT_EQ(cle.find_first_not_of("0123456789abcdef"), std::string::npos);
    struct stat st{};
    ASSERT_EQ(::stat(chemin.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions; 0600 lets only the owner read
    // and write the key.
    EXPECT_EQ(st.st_mode & 0777, 0600);
    EXPECT_EQ(srv.client().get("/").statut, 200);
  }
  {
    ServeurLance srv(home);
    EXPECT_EQ(lire(home / "data" / "cle_session.secret"), cle) << "la clé est reprise au redémarrage";
  }
  {
    // The temporary stream is closed at the end of this statement, so the three characters are on
    // disk before the server starts. A key of that length must be replaced, not reused.
    std::ofstream(home / "data" / "cle_session.secret") << "abc";
    ServeurLance srv(home);
    const std::string nouvelle = lire(home / "data" / "cle_session.secret");
    EXPECT_EQ(nouvelle.size(), 64u);
    EXPECT_NE(nouvelle, cle);
  }
}

TEST(Demarrage, ConnexionSurvitAuRedemarrage) {
  DossierTemporaire d;
  std::map<std::string, std::string> cookies;
  {
    ServeurLance srv(d.chemin());
    ::setenv("ORVA_SMS_HOME", d.chemin().c_str(), 1);
    // enregistrer_pin runs in the test process, not in the server, so this process must first be
    // pointed at the same data directory. The PIN is set while the server is already running and
    // must apply without a restart.
    fixer_dossiers();
    enregistrer_pin("2468");
    auto c = srv.client();
    EXPECT_EQ(c.post_formulaire("/connexion", {{"pin", "2468"}}).statut, 302);
    cookies = c.cookies();
  }
  ServeurLance srv(d.chemin());
  auto c = srv.client();
  // The second server has never seen this client. Getting 200 instead of a redirect to the login
  // page shows that the session depends on the cookie and on data kept on disk, not on the memory
  // of the first process.
  c.cookies() = cookies;
  EXPECT_EQ(c.get("/").statut, 200);
}

TEST(Demarrage, MauvaisesEntreesArretentProprement) {
  DossierTemporaire d;
  struct Cas {
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;
    int code;
    const char* message;
  };
  // The cases cover a bad PORT variable, an option that is not a number and a number out of range.
  // All three must stop with code 2 before touching the data directory.
  const Cas cas[] = {
      {{ORVA_BINAIRE, "--sans-navigateur"}, {{"PORT", "abc"}}, 2, "PORT doit être un nombre entier"},
      {{ORVA_BINAIRE, "--sans-navigateur", "--port", "douze"}, {}, 2, "orva_sms: erreur : argument --port : valeur invalide : « douze »"},
      {{ORVA_BINAIRE, "--sans-navigateur", "--port", "70000"}, {}, 2, "entre 1 et 65535"},
  };
  for (const auto& c : cas) {
    auto env = c.env;
    env["ORVA_SMS_HOME"] = (d.chemin() / "jamais").string();
    auto x = test::executer(c.argv, env);
    EXPECT_EQ(x.code, c.code) << c.message << x.erreurs;
    EXPECT_NE(x.erreurs.find(c.message), std::string::npos) << x.erreurs;
    EXPECT_FALSE(std::filesystem::exists(d.chemin() / "jamais")) << "rien ne doit être créé";
  }
  auto aide = test::executer({ORVA_BINAIRE, "--help"}, {});
  EXPECT_EQ(aide.code, 0);
  EXPECT_NE(aide.sortie.find("ORVA SMS — console de campagnes"), std::string::npos);

  // Dossier de données impossible à créer : un fichier ordinaire barre le chemin.
  std::ofstream(d.chemin() / "fichier") << "x";
  // A free port is passed so that the data directory is the only possible cause of failure. This
  // gives code 1, unlike the code 2 of malformed arguments.
  auto x = test::executer({ORVA_BINAIRE, "--sans-navigateur", "--port", std::to_string(test::port_libre())},
                          {{"ORVA_SMS_HOME", (d.chemin() / "fichier" / "sous").string()}});
  EXPECT_EQ(x.code, 1);
  EXPECT_NE(x.erreurs.find("impossible de préparer le dossier de données"), std::string::npos) << x.erreurs;
}

TEST(Demarrage, PortVariableEtOptionEtPortPris) {
  DossierTemporaire d;
  const int port_env = test::port_libre();
  {
    ServeurLance srv(d.chemin(), {}, {{"PORT", std::to_string(port_env)}});
    // L'option --port du lanceur l'emporte sur PORT.
    const std::string attendu = fmt::format(":{}\n", srv.port());
    EXPECT_NE(srv.sortie().find(attendu), std::string::npos);
    // The second console gets its own data directory, which leaves the port as the only thing the
    // two compete for.
    auto x = test::executer({ORVA_BINAIRE, "--sans-navigateur", "--host", "127.0.0.1", "--port",
                             std::to_string(srv.port())},
                            {{"ORVA_SMS_HOME", (d.chemin() / "autre").string()}});
    EXPECT_EQ(x.code, 1) << "une deuxième console ne doit pas partager le port";
    EXPECT_NE(x.erreurs.find("Impossible d'écouter"), std::string::npos) << x.erreurs;
  }
}

TEST(Demarrage, RequetesRefuseesSansPlanter) {
  DossierTemporaire d;
  ServeurLance srv(d.chemin());
  auto c = srv.client();
  // The body is one byte longer than 32 × 1024 × 1024 = 33554432 bytes and must be answered with
  // 413.
  std::string gros(33554432 + 1, 'a');
  EXPECT_EQ(c.post("/contacts/ajouter", gros, "application/x-www-form-urlencoded").statut, 413);
  // A form post whose Origin is another site is refused, while the GET below passes with the same
  // header.
  EXPECT_EQ(c.post_formulaire("/contacts/ajouter", {{"msisdn", "0707070707"}}, {{"Origin", "http://evil.example"}})
                .statut,
            403);
  EXPECT_EQ(c.get("/", {{"Origin", "http://evil.example"}}).statut, 200) << "un GET n'est jamais refusé";
  // Only the absence of 403 is checked: the phone routes are exempt from the Origin rule, but this
  // call carries no token and may be refused for another reason.
  EXPECT_EQ(c.post_formulaire("/api/gw/bonjour", {}, {{"Origin", "http://evil.example"}}).statut == 403, false);
  EXPECT_EQ(c.get("/campagnes/abc").statut, 404);
  EXPECT_EQ(c.get("/nulle/part").statut, 404);
  // No PIN is set in this test, so a session cookie that cannot be verified must simply be ignored
  // and the page served.
  EXPECT_EQ(c.get("/", {{"Cookie", "orva_session=forge.0000"}}).statut, 200);
  EXPECT_EQ(c.get("/").statut, 200) << "le serveur répond toujours";
}

TEST(Demarrage, PinRedirigeEtSuite) {
  DossierTemporaire d;
  ServeurLance srv(d.chemin());
  auto c = srv.client();
  EXPECT_EQ(c.get("/connexion").entete("location"), "/") << "sans PIN, la connexion mène à l'accueil";
  ::setenv("ORVA_SMS_HOME", d.chemin().c_str(), 1);
  fixer_dossiers();
  // The PIN is saved with spaces around it, yet 1357 opens the session further down, so saving
  // trims it. Typing a leading space at login is refused, so the entry itself is not trimmed.
  enregistrer_pin(" 1357 ");

  auto r = c.get("/contacts?q=abc");
  EXPECT_EQ(r.statut, 302);
  // Only the path is carried over to the login page; the query ?q=abc is dropped.
  EXPECT_EQ(r.entete("location"), "/connexion?suite=/contacts");
  EXPECT_EQ(c.get("/static/orva.css").statut, 200) << "la feuille de style reste servie";
  EXPECT_EQ(c.get("/nulle/part").statut, 404);
  EXPECT_EQ(c.get("/connexion").statut, 200);

  r = c.post_formulaire("/connexion?suite=/contacts", {{"pin", " 1357"}});
  // A wrong code shows the form again with status 200. The redirect on the next page request
  // confirms that no session was opened.
  EXPECT_EQ(r.statut, 200);
  EXPECT_NE(r.corps.find("Code incorrect."), std::string::npos);
  EXPECT_EQ(c.get("/").statut, 302);

  struct Cas {
    const char* suite;
    const char* destination;
  };
  // Only a path within the console is followed after login, and other values fall back to the home
  // page. %5C decodes to a backslash, which browsers treat like a slash, so the third value would
  // lead to another host just like the second.
  const Cas cas[] = {{"/contacts", "/contacts"}, {"//evil.example", "/"}, {"/%5Cevil.example", "/"}, {"evil", "/"}};
  for (const auto& k : cas) {
    // A new client for each case keeps the cookie of an earlier login from opening the home page.
    test::Client neuf = srv.client();
    r = neuf.post_formulaire(std::string("/connexion?suite=") + k.suite, {{"pin", "1357"}});
    EXPECT_EQ(r.statut, 302) << k.suite;
    EXPECT_EQ(r.entete("location"), k.destination) << k.suite;
    EXPECT_NE(r.entete("set-cookie").find("HttpOnly"), std::string::npos);
    EXPECT_NE(r.entete("set-cookie").find("SameSite=Lax"), std::string::npos);
    // The session cookie lasts 43200 seconds, that is 12 hours.
    EXPECT_NE(r.entete("set-cookie").find("Max-Age=43200"), std::string::npos);
    EXPECT_EQ(neuf.get("/").statut, 200) << k.suite;
  }
  test::Client connecte = srv.client();
  connecte.post_formulaire("/connexion", {{"pin", "1357"}});
  auto fin = connecte.get("/deconnexion");
  EXPECT_EQ(fin.entete("location"), "/connexion");
  EXPECT_EQ(connecte.get("/").statut, 302) << "la déconnexion efface la session";
}

}  // namespace
}  // namespace orva
