// Le vrai programme orva_sms : démarrage, bannière, clé de session, limites, garde et connexion.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "console/garde/garde.h"
#include "core/socle/dossiers.h"
#include "core/socle/stockage.h"
#include "tests/support/serveur_test.h"

namespace orva {
namespace {

using test::DossierTemporaire;
using test::ServeurLance;

// Reads in binary so that bytes compare exactly. A file that can't be opened gives an empty
// string, the same result as an empty file.
std::string lire(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Three runs on one home folder: the first creates the key, the second must reuse it, the third
// finds one that is too short and must replace it. Each block ends one server before the next
// starts.
TEST(Demarrage, BanniereBaseEtCleDeSession) {
  DossierTemporaire d;
  const auto home = d.chemin() / "nouveau";
  std::string cle;
  {
    ServeurLance srv(home);
    const std::string sortie = srv.sortie();
    EXPECT_NE(sortie.find("\n  ORVA SMS — console de campagnes\n"), std::string::npos) << sortie;
    EXPECT_NE(sortie.find("  ORVA ID : ORVA-ID-"), std::string::npos) << sortie;
    EXPECT_NE(sortie.find("  Données : " + (home / "data" / "orva_sms.db").string() + "\n"),
              std::string::npos)
        << sortie;
    EXPECT_NE(sortie.find("\n  Console  : http://127.0.0.1:" + std::to_string(srv.port()) + "\n"),
              std::string::npos)
        << sortie;
    EXPECT_NE(sortie.find("\n  Ctrl+C pour arrêter.\n\n"), std::string::npos) << sortie;
    const auto chemin = home / "data" / "cle_session.secret";
    cle = lire(chemin);
    EXPECT_EQ(cle.size(), 64u);
    EXPECT_EQ(cle.find_first_not_of("0123456789abcdef"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(chemin.c_str(), &st), 0);
    // The mask keeps only the permission bits, since st_mode also holds the file type; 0600 lets
    // the owner alone read and write the key.
    EXPECT_EQ(st.st_mode & 0777, 0600);
    EXPECT_EQ(srv.client().get("/").statut, 200);
  }
  {
    ServeurLance srv(home);
    EXPECT_EQ(lire(home / "data" / "cle_session.secret"), cle)
        << "la clé est reprise au redémarrage";
  }
  {
    // The temporary stream closes at the end of this statement, so the three-character key is on
    // disk before the server starts.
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
    // The test process calls the PIN code itself, so its folders must first point at the server's
    // home; otherwise the PIN would be stored elsewhere. The server is already running and must
    // take the PIN into account without a restart.
    fixer_dossiers();
    enregistrer_pin("2468");
    auto c = srv.client();
    EXPECT_EQ(c.post_formulaire("/connexion", {{"pin", "2468"}}).statut, 302);
    cookies = c.cookies();
  }
  ServeurLance srv(d.chemin());
  auto c = srv.client();
  // Cookies are copied by hand because this is a new client. With a PIN set, a visitor without a
  // session would be redirected, so the 200 below shows that the old session still holds.
  c.cookies() = cookies;
  EXPECT_EQ(c.get("/").statut, 200);
}

// Two kinds of refusal are kept apart by exit code: 2 for a bad argument or PORT value, 1 when the
// data folder can't be prepared.
TEST(Demarrage, MauvaisesEntreesArretentProprement) {
  DossierTemporaire d;
  struct Cas {
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;
    int code;
    const char* message;
  };
  const Cas cas[] = {
      {{ORVA_BINAIRE, "--sans-navigateur"},
       {{"PORT", "abc"}},
       2,
       "PORT doit être un nombre entier"},
      {{ORVA_BINAIRE, "--sans-navigateur", "--port", "douze"},
       {},
       2,
       "orva_sms: erreur : argument --port : valeur invalide : « douze »"},
      {{ORVA_BINAIRE, "--sans-navigateur", "--port", "70000"}, {}, 2, "entre 1 et 65535"},
  };
  for (const auto& c : cas) {
    auto env = c.env;
    // This folder doesn't exist, and its absence after the run shows that the values were refused
    // before any data was written.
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
  auto x = test::executer(
      {ORVA_BINAIRE, "--sans-navigateur", "--port", std::to_string(test::port_libre())},
      {{"ORVA_SMS_HOME", (d.chemin() / "fichier" / "sous").string()}});
  EXPECT_EQ(x.code, 1);
  EXPECT_NE(x.erreurs.find("impossible de préparer le dossier de données"), std::string::npos)
      << x.erreurs;
}

// ------------------------------------------------------------ bases inutilisables

namespace fs = std::filesystem;

void ecrire_octets(const fs::path& p, const std::string& octets) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << octets;
}

std::string octets_au_hasard(std::size_t n) {
  // A fixed seed gives the same bytes on every run, so a failure can be reproduced.
  std::mt19937 alea(42);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(alea());
  return s;
}

// SQLite creates the file if it is missing, which the case of another program's database relies
// on. A failed ASSERT returns from this helper only; the calling test goes on.
void sql_brut(const fs::path& base, const std::string& sql) {
  sqlite3* con = nullptr;
  ASSERT_EQ(sqlite3_open(base.c_str(), &con), SQLITE_OK);
  char* erreur = nullptr;
  const int rc = sqlite3_exec(con, sql.c_str(), nullptr, nullptr, &erreur);
  EXPECT_EQ(rc, SQLITE_OK) << sql << " : " << (erreur ? erreur : "");
  sqlite3_free(erreur);
  sqlite3_close(con);
}

// Une vraie base d'ORVA SMS d'un seul fichier (sans journal à côté), faite par le programme.
std::string base_orva() {
  // The static is filled on the first call by starting and stopping a real server; later calls
  // reuse the bytes.
  static const std::string octets = [] {
    DossierTemporaire d;
    { ServeurLance srv(d.chemin()); }
    const fs::path copie = d.chemin() / "copie.db";
    // VACUUM INTO writes one complete file from what a connection can read, including changes
    // still in a write-ahead log; copying orva_sms.db alone could miss those.
    sql_brut(d.chemin() / "data" / "orva_sms.db", "VACUUM INTO '" + copie.string() + "'");
    return lire(copie);
  }();
  return octets;
}

// Un autre compte que celui des tests quand ils tournent en administrateur : les droits des
// fichiers ne l'arrêtent pas, il faut un compte ordinaire pour voir un fichier en lecture seule.
constexpr uid_t AUTRE_COMPTE = 65534;
constexpr const char* SETPRIV = "/usr/bin/setpriv";

// One starting state for the data folder: preparer sets it up, and attendu is a piece of the
// message that the program must then print.
struct CasBase {
  std::string nom;
  std::function<void(const fs::path& data)> preparer;
  std::string attendu;
  bool lecture_seule = false;  // droits retirés : lancé sous un compte ordinaire
};

TEST(Demarrage, BaseInutilisableDitEnFrancaisQuoiFaireSansToucherAuFichier) {
  const std::string modele = base_orva();
  // The cases below subtract 100 and 4096 from this size. Sizes are unsigned, so a smaller model
  // would wrap round instead of going negative. The margin also guarantees that there is data
  // after the first page to overwrite.
  ASSERT_GT(modele.size(), 8192u);
  const std::vector<CasBase> cas = {
      {"octets au hasard",
       [](const fs::path& data) { ecrire_octets(data / "orva_sms.db", octets_au_hasard(20000)); },
       "n'est pas une base ORVA SMS : ce n'est pas une base de données"},
      {"entête SQLite seul",
       [](const fs::path& data) {
         // The explicit length 16 keeps the final zero byte, which ends the SQLite signature;
         // without it the string would stop at 15 bytes.
         ecrire_octets(data / "orva_sms.db", std::string("SQLite format 3\0", 16));
       },
       "n'est pas une base ORVA SMS : ce n'est pas une base de données"},
      {"entête gardé, le reste écrasé",
       [&](const fs::path& data) {
         // The SQLite header takes the first 100 bytes, so the file is still recognised as a
         // database, but the page contents are noise.
         ecrire_octets(data / "orva_sms.db",
                       modele.substr(0, 100) + octets_au_hasard(modele.size() - 100));
       },
       "est abîmée"},
      {"première page gardée, les autres écrasées",
       [&](const fs::path& data) {
         ecrire_octets(data / "orva_sms.db",
                       modele.substr(0, 4096) + octets_au_hasard(modele.size() - 4096));
       },
       "est abîmée"},
      {"base tronquée",
       [&](const fs::path& data) {
         // The header still announces the full number of pages, while half of the file is gone.
         ecrire_octets(data / "orva_sms.db", modele.substr(0, modele.size() / 2));
       },
       "est abîmée"},
      {"base d'un autre programme",
       [](const fs::path& data) {
         sql_brut(data / "orva_sms.db",
                  "CREATE TABLE clients (id INTEGER PRIMARY KEY, nom TEXT); CREATE TABLE factures "
                  "(id INTEGER);"
                  "INSERT INTO clients (nom) VALUES ('Awa')");
       },
       "n'est pas une base ORVA SMS : c'est la base d'un autre programme (2 tables, aucune d'ORVA "
       "SMS)"},
      {"dossier à la place de la base",
       [](const fs::path& data) { fs::create_directory(data / "orva_sms.db"); },
       "est un dossier et non un fichier"},
      {"base en lecture seule",
       [&](const fs::path& data) {
         ecrire_octets(data / "orva_sms.db", modele);
         fs::permissions(data / "orva_sms.db", fs::perms::owner_read);
       },
       "est en lecture seule : ORVA SMS doit pouvoir y écrire. Vérifiez les droits du fichier",
       true},
      {"dossier de la base en lecture seule",
       [&](const fs::path& data) {
         ecrire_octets(data / "orva_sms.db", modele);
         // Read and execute let the program enter the folder and reach the database, but not
         // create a file next to it, which SQLite needs for its journal.
         fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec);
       },
       ", est en lecture seule : ORVA SMS doit pouvoir y écrire. Vérifiez les droits du dossier",
       true},
      {"dossier en lecture seule, pas encore de base",
       [](const fs::path& data) {
         fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec);
       },
       "impossible de créer la base de données", true},
  };
  // Textes de SQLite et du système, en anglais, qui ne doivent plus paraître.
  const std::vector<std::string> anglais = {
      "database",   "file is not",       "readonly",         "unable to open", "malformed",
      "disk image", "Permission denied", "attempt to write", "Is a directory"};
  const bool administrateur = ::geteuid() == 0;
  for (const auto& c : cas) {
    if (c.lecture_seule && administrateur && ::access(SETPRIV, X_OK) != 0) {
      // A missing tool is reported as a failure rather than a silent skip. ADD_FAILURE doesn't
      // leave the test, so continue goes on to the next case.
      ADD_FAILURE() << c.nom << " : " << SETPRIV << " manque pour changer de compte";
      continue;
    }
    DossierTemporaire d;
    const fs::path data = d.chemin() / "data";
    fs::create_directories(data);
    c.preparer(data);
    const fs::path base = data / "orva_sms.db";
    // False when the case leaves a directory or nothing at this path; there are then no bytes to
    // compare at the end.
    const bool fichier = fs::is_regular_file(base);
    const std::string avant = fichier ? lire(base) : "";
    std::vector<std::string> argv = {ORVA_BINAIRE, "--sans-navigateur",
                                     "--host",     "127.0.0.1",
                                     "--port",     std::to_string(test::port_libre())};
    if (c.lecture_seule && administrateur) {
      // The account has to own these paths for the owner bits set by the cases to apply to it. The
      // database may not exist yet, hence the check.
      for (const fs::path& p : {d.chemin(), data, base}) {
        if (fs::exists(p)) {
          ASSERT_EQ(::chown(p.c_str(), AUTRE_COMPTE, AUTRE_COMPTE), 0) << p;
        }
      }
      // The program runs through setpriv, which must come first in argv. The ids written here must
      // stay equal to AUTRE_COMPTE, the account that was given the files above.
      argv.insert(argv.begin(), {SETPRIV, "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    const auto x = test::executer(argv, {{"ORVA_SMS_HOME", d.chemin().string()}});
    fs::permissions(data, fs::perms::owner_all);  // pour que le dossier temporaire s'efface

    EXPECT_EQ(x.code, 1) << c.nom << "\n" << x.erreurs;
    EXPECT_TRUE(x.erreurs.starts_with("orva_sms : ")) << c.nom << "\n" << x.erreurs;
    EXPECT_NE(x.erreurs.find(c.attendu), std::string::npos) << c.nom << "\n" << x.erreurs;
    EXPECT_NE(x.erreurs.find(base.string()), std::string::npos) << c.nom << " : le chemin complet\n"
                                                                << x.erreurs;
    for (const auto& mot : anglais)
      EXPECT_EQ(x.erreurs.find(mot), std::string::npos) << c.nom << " : " << mot << "\n"
                                                        << x.erreurs;
    EXPECT_EQ(x.sortie.find("Ctrl+C"), std::string::npos) << c.nom << " : aucun serveur ne démarre";
    if (fichier) {
      // Compared with == inside EXPECT_TRUE so that a failure doesn't print both binary files.
      EXPECT_TRUE(lire(base) == avant) << c.nom << " : le fichier a changé";
    }
  }
}

TEST(Demarrage, BasesQuiSontLesNotres) {
  // Un fichier vide, une base SQLite sans table, une des nôtres où l'utilisateur a ajouté une
  // table : le programme démarre et s'en sert.
  const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> cas = {
      {"fichier vide", [](const fs::path& base) { ecrire_octets(base, ""); }},
      {"base sans table",
       [](const fs::path& base) { sql_brut(base, "PRAGMA user_version = 3; VACUUM"); }},
      {"table ajoutée",
       [](const fs::path& base) {
         ecrire_octets(base, base_orva());
         sql_brut(base, "CREATE TABLE mes_notes (texte TEXT)");
       }},
  };
  for (const auto& [nom, preparer] : cas) {
    DossierTemporaire d;
    fs::create_directories(d.chemin() / "data");
    preparer(d.chemin() / "data" / "orva_sms.db");
    // Declared after d and so destroyed first: the folder is still there while the server shuts
    // down.
    ServeurLance srv(d.chemin());
    EXPECT_EQ(srv.client().get("/").statut, 200) << nom;
  }
}

TEST(Demarrage, PortVariableEtOptionEtPortPris) {
  DossierTemporaire d;
  const int port_env = test::port_libre();
  {
    ServeurLance srv(d.chemin(), {}, {{"PORT", std::to_string(port_env)}});
    // L'option --port du lanceur l'emporte sur PORT.
    const std::string attendu = fmt::format(":{}\n", srv.port());
    EXPECT_NE(srv.sortie().find(attendu), std::string::npos);
    // The second console gets its own home folder, so the port is the only thing the two can clash
    // over.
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
  // 33554432 is 32 x 1024 x 1024, so this body is one byte over 32 MiB and must be answered with
  // 413.
  std::string gros(33554432 + 1, 'a');
  EXPECT_EQ(c.post("/contacts/ajouter", gros, "application/x-www-form-urlencoded").statut, 413);
  EXPECT_EQ(c.post_formulaire("/contacts/ajouter", {{"msisdn", "0707070707"}},
                              {{"Origin", "http://evil.example"}})
                .statut,
            403);
  EXPECT_EQ(c.get("/", {{"Origin", "http://evil.example"}}).statut, 200)
      << "un GET n'est jamais refusé";
  // Only 403 is ruled out: this call carries no token and may fail for another reason, but a
  // foreign Origin must not be what refuses the gateway API.
  EXPECT_EQ(
      c.post_formulaire("/api/gw/bonjour", {}, {{"Origin", "http://evil.example"}}).statut == 403,
      false);
  EXPECT_EQ(c.get("/campagnes/abc").statut, 404);
  EXPECT_EQ(c.get("/nulle/part").statut, 404);
  EXPECT_EQ(c.get("/", {{"Cookie", "orva_session=forge.0000"}}).statut, 200);
  EXPECT_EQ(c.get("/").statut, 200) << "le serveur répond toujours";
}

TEST(Demarrage, PinRedirigeEtSuite) {
  DossierTemporaire d;
  ServeurLance srv(d.chemin());
  auto c = srv.client();
  EXPECT_EQ(c.get("/connexion").entete("location"), "/")
      << "sans PIN, la connexion mène à l'accueil";
  ::setenv("ORVA_SMS_HOME", d.chemin().c_str(), 1);
  fixer_dossiers();
  // Saved with spaces around it, yet 1357 logs in below: the stored PIN is trimmed. What the
  // visitor types is not, so the same digits with a leading space are refused.
  enregistrer_pin(" 1357 ");

  auto r = c.get("/contacts?q=abc");
  EXPECT_EQ(r.statut, 302);
  // Only the path is carried over; the query q=abc is dropped.
  EXPECT_EQ(r.entete("location"), "/connexion?suite=/contacts");
  EXPECT_EQ(c.get("/static/orva.css").statut, 200) << "la feuille de style reste servie";
  EXPECT_EQ(c.get("/nulle/part").statut, 404);
  EXPECT_EQ(c.get("/connexion").statut, 200);

  r = c.post_formulaire("/connexion?suite=/contacts", {{"pin", " 1357"}});
  EXPECT_EQ(r.statut, 200);
  EXPECT_NE(r.corps.find("Code incorrect."), std::string::npos);
  EXPECT_EQ(c.get("/").statut, 302);

  struct Cas {
    const char* suite;
    const char* destination;
  };
  // Only a local path is followed. //evil.example names another host, %5C decodes to a backslash,
  // which browsers read as a slash in this position, and evil has no leading slash; those three
  // fall back to /.
  const Cas cas[] = {{"/contacts", "/contacts"},
                     {"//evil.example", "/"},
                     {"/%5Cevil.example", "/"},
                     {"evil", "/"}};
  for (const auto& k : cas) {
    test::Client neuf = srv.client();
    r = neuf.post_formulaire(std::string("/connexion?suite=") + k.suite, {{"pin", "1357"}});
    EXPECT_EQ(r.statut, 302) << k.suite;
    EXPECT_EQ(r.entete("location"), k.destination) << k.suite;
    EXPECT_NE(r.entete("set-cookie").find("HttpOnly"), std::string::npos);
    EXPECT_NE(r.entete("set-cookie").find("SameSite=Lax"), std::string::npos);
    // 43200 seconds is 12 hours.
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
