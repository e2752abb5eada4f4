// Les deux programmes en ligne de commande, lancés pour de vrai : build/collecte et
// build/collecte_goafrica, contre des fichiers, un site local et le faux annuaire.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "core/contacts.h"
#include "core/csv.h"
#include "core/fichiers_contacts.h"
#include "core/numeros.h"
#include "core/socle/stockage.h"
#include "tests/support/annuaire_factice.h"
#include "tests/support/dossier_temporaire.h"
#include "tests/support/execution.h"
#include "tests/support/site_local.h"

namespace orva {
namespace {

// Runs the two built programs as child processes and judges them by exit code, the text on both
// output streams, the files they leave and the rows in the database. A test first prepares files,
// a local site or directory pages, then launches a program with a data folder passed through the
// environment, and finally reads the results back, often through db() on that same folder.
// Commandes holds the launcher and the temporary folder; CommandesAnnuaire adds a fake directory
// service to it. Messages are compared with literal text, so rewording one in a program means
// changing it here too.
const std::string COLLECTE = std::string(ORVA_DOSSIER_BUILD) + "/collecte";
const std::string GOAFRICA = std::string(ORVA_DOSSIER_BUILD) + "/collecte_goafrica";

// Binary mode keeps the bytes as written, which the checks on the byte order mark and on "\r" rely
// on. A file that cannot be opened gives an empty string and no error, so the failure shows up in
// the caller's assertions.
std::string lire(const std::filesystem::path& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Replaces any earlier content. The stream is closed when the function returns, so a program
// launched afterwards finds the complete file.
void ecrire(const std::filesystem::path& chemin, const std::string& contenu) {
  std::ofstream f(chemin, std::ios::binary);
  f << contenu;
}

// Cuts on "\n" alone: a "\r" stays at the end of its line, and a final newline adds no empty last
// element. "a\n\nb\n" gives "a", "", "b", which is why the line counts below include blank
// separators but nothing after the last line.
std::vector<std::string> lignes_de(const std::string& texte) {
  std::vector<std::string> r;
  std::stringstream s(texte);
  for (std::string l; std::getline(s, l);) r.push_back(l);
  return r;
}

// Chaque programme tourne avec ORVA_SMS_HOME = le dossier de la base du test.
class Commandes : public test::AvecBase {
 protected:
  // Takes the arguments and the environment by value because it adds to both: the program's path
  // goes in front as the first argument, and the data folder is filled in when the caller gave
  // none.
  test::Execution lancer(const std::string& programme, std::vector<std::string> arguments,
                         std::map<std::string, std::string> env = {}) {
    arguments.insert(arguments.begin(), programme);
    // emplace leaves an existing key alone, so a test that passes its own ORVA_SMS_HOME keeps it.
    // Assigning with [] here would send those tests back to the shared folder.
    env.emplace("ORVA_SMS_HOME", dossier_.chemin().string());
    return test::executer(arguments, env, 60);
  }
  // Only builds the path and creates nothing. The folder is also the programs' default data
  // folder, so files a test puts here sit beside the data of the base.
  std::filesystem::path chemin(const std::string& nom) const { return dossier_.chemin() / nom; }
};

// ---------------------------------------------------------------------------------------
// collecte

TEST_F(Commandes, CollecteTexteListeEtTotal) {
  const auto x = lancer(COLLECTE, {"--texte", "Tél 07 07 07 07 07"});
  EXPECT_EQ(x.code, 0) << x.erreurs;
  const auto l = lignes_de(x.sortie);
  ASSERT_EQ(l.size(), 3u) << x.sortie;
  EXPECT_EQ(l[0], "  07 07 07 07 07     —");
  EXPECT_EQ(l[1], "");
  // The date and time change from run to run, hence a pattern. regex_match must cover the whole
  // line, so text added after the minutes would fail too; the parentheses are escaped because they
  // would otherwise form groups.
  EXPECT_TRUE(std::regex_match(
      l[2],
      std::regex("Total : 1 numéro\\(s\\), 0 email\\(s\\) — \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d")))
      << l[2];
}

// Pins the meaning of the exit codes: 2 for arguments that are refused, 1 for work that fails once
// the arguments are accepted, 0 for help.
TEST_F(Commandes, CollecteCodesDeSortie) {
  // sortie and erreurs are searched for as fragments, not compared whole. An empty fragment is
  // found at position 0 of whatever was printed, so it checks nothing; it does not require the
  // stream to be empty.
  struct Cas {
    std::vector<std::string> arguments;
    int code;
    std::string sortie, erreurs;
  };
  const Cas cas[] = {
      {{}, 2, "", "collecte: erreur : indiquez au moins une URL, un fichier ou --texte"},
      {{"--profondeur", "deux", "--texte", "x"},
       2,
       "",
       "collecte: erreur : argument --profondeur : valeur invalide"},
      {{"--inconnue", "--texte", "x"}, 2, "", "argument(s) non reconnu(s) : --inconnue"},
      {{"--help"}, 0, "Prospection SMS : loi 2013-450 et règles ARTCI.", ""},
      {{"--help"}, 0, "ORVA SMS — collecte d'emails et de numéros (sources publiques).", ""},
      {{"--help"}, 0, "passer outre robots.txt (sous votre responsabilité)", ""},
      {{"--texte", "x", "--csv", "/dossier/inexistant/sortie.csv"}, 1, "", "sortie.csv"},
  };
  for (const auto& c : cas) {
    const auto x = lancer(COLLECTE, c.arguments);
    EXPECT_EQ(x.code, c.code) << x.sortie << x.erreurs;
    EXPECT_NE(x.sortie.find(c.sortie), std::string::npos) << x.sortie;
    EXPECT_NE(x.erreurs.find(c.erreurs), std::string::npos) << x.erreurs;
    // The usage reminder is tied to code 2. A failure with code 1, such as the CSV that cannot be
    // created, is not required to print it.
    if (c.code == 2) {
      EXPECT_NE(x.erreurs.find("usage: collecte"), std::string::npos) << x.erreurs;
    }
  }
  // Base impossible à ouvrir : ORVA_SMS_HOME désigne un fichier.
  ecrire(chemin("fichier"), "x");
  // --importer matters here, since it is what makes the program need the base. The data folder
  // given is a regular file, so no folder can be created beneath it, and the run must end with
  // code 1 and a message.
  const auto x = lancer(COLLECTE, {"--texte", "Tél 07 07 07 07 07", "--importer"},
                        {{"ORVA_SMS_HOME", chemin("fichier").string()}});
  EXPECT_EQ(x.code, 1);
  EXPECT_NE(x.erreurs.find("Erreur : "), std::string::npos) << x.erreurs;
}

// With --silencieux the list of contacts disappears and three lines remain: the CSV notice, a
// blank and the total.
TEST_F(Commandes, CollecteSilencieuseEtCsvOctetPourOctet) {
  const auto x =
      lancer(COLLECTE,
             {"--silencieux", "--csv", chemin("sortie.csv").string(), "--texte",
              "=SOMME SARL\nTél 07 07 07 07 07 ; awa@exemple-awa.ci\nÉcrire à info@autre-site.ci"});
  EXPECT_EQ(x.code, 0) << x.erreurs;
  const auto l = lignes_de(x.sortie);
  ASSERT_EQ(l.size(), 3u) << x.sortie;
  // One number and two emails make two rows, not three: the number and the email on the same line
  // of text share a row, and the email on the last line gets its own row with an empty number.
  EXPECT_EQ(l[0], "CSV écrit : " + chemin("sortie.csv").string() + " (2 ligne(s))");
  EXPECT_EQ(l[1], "");
  // rfind with position 0 succeeds only at the very start, so this is a "starts with" test that
  // leaves the date after the dash free. The row checks below use it the same way to leave the end
  // of the row open.
  EXPECT_EQ(l[2].rfind("Total : 1 numéro(s), 2 email(s) — ", 0), 0u) << l[2];
  const std::string csv = lire(chemin("sortie.csv"));
  EXPECT_EQ(csv.substr(0, 3), "num");  // pas de BOM
  const auto rangs = lignes_de(csv);
  ASSERT_EQ(rangs.size(), 3u);
  // Rows end with CRLF; the "\r" is still there because lignes_de cuts on "\n" only.
  EXPECT_EQ(rangs[0], "numero;email;nom;entreprise;ville;operateur;source;contexte\r");
  // La société en tête du texte commence par « = » : neutralisée dans le CSV.
  EXPECT_EQ(rangs[1].rfind("+2250707070707;awa@exemple-awa.ci;;'=SOMME SARL;;", 0), 0u) << rangs[1];
  EXPECT_EQ(rangs[2].rfind(";info@autre-site.ci;;;;;texte;", 0), 0u) << rangs[2];
}

// Checks the limit of the printed list: fifty contacts are shown and the rest are summed up in one
// line.
TEST_F(Commandes, CollecteCinquanteEtUnNumeros) {
  std::string texte;
  // Starting both groups at 10 keeps them two digits long and makes the 51 numbers distinct: i = 0
  // gives 10 10, i = 49 gives 14 19, i = 50 gives 15 10.
  for (int i = 0; i < 51; ++i)
    texte +=
        "Tél 07 07 07 " + std::to_string(10 + i / 10) + " " + std::to_string(10 + i % 10) + "\n";
  const auto x = lancer(COLLECTE, {"--texte", texte});
  EXPECT_EQ(x.code, 0);
  const auto l = lignes_de(x.sortie);
  // 53 lines are the 50 contacts shown, the line for the remaining one, a blank and the total.
  // Index 49 is therefore the fiftieth contact, the one ending in 14 19.
  ASSERT_EQ(l.size(), 53u) << x.sortie;
  EXPECT_EQ(l[49].substr(0, 16), "  07 07 07 14 19");
  EXPECT_EQ(l[50], "  … et 1 autre(s).");
}

// Mixes four sources in one run: a file, a folder, a site and a missing path. Two of them fail,
// yet the run goes on and ends with code 0; each failure is only reported on the error stream.
TEST_F(Commandes, CollecteFichiersSitesEtSourcesEnEchec) {
  // The file is named like a web address on purpose. Because it exists on disk it must be read as
  // a file, which the number 05 05 05 05 05 in the output confirms.
  ecrire(chemin("www.exemple.ci"), "Contact : 05 05 05 05 05\n");
  // Answers 404 to everything except the root, robots.txt included, so exactly one page can be
  // read and the count of pages below is predictable.
  test::SiteLocal site([](const test::RequeteRecue& q) {
    if (q.cible == "/") return test::ReponseSite::html("<p>Tél : 07 07 07 07 07</p>");
    return test::ReponseSite::texte("non", "text/plain", 404);
  });
  const auto x = lancer(COLLECTE, {chemin("www.exemple.ci").string(), dossier_.chemin().string(),
                                   site.adresse(), "/fichier/absent.txt", "--delai", "0"});
  EXPECT_EQ(x.code, 0) << x.erreurs;
  // Le dossier échoue à la lecture ; le fichier absent est dit introuvable, sans moisson du web.
  EXPECT_NE(x.erreurs.find("⚠ " + dossier_.chemin().string() + " : "), std::string::npos)
      << x.erreurs;
  EXPECT_NE(x.sortie.find("Source            : www.exemple.ci\n"), std::string::npos) << x.sortie;
  EXPECT_NE(x.sortie.find("Source            : " + site.adresse()), std::string::npos);
  EXPECT_NE(x.sortie.find("Pages lues        : 1"), std::string::npos);
  EXPECT_NE(x.erreurs.find("⚠ /fichier/absent.txt : fichier introuvable\n"), std::string::npos)
      << x.erreurs;
  // The missing path must not be completed into a web address and then harvested as a site.
  EXPECT_EQ(x.sortie.find("https:///fichier/absent.txt"), std::string::npos) << x.sortie;
  EXPECT_NE(x.sortie.find(std::string(60, '-')), std::string::npos);
  EXPECT_NE(x.sortie.find("  05 05 05 05 05"), std::string::npos);
  EXPECT_NE(x.sortie.find("  07 07 07 07 07"), std::string::npos);
  // One number comes from the file and one from the site; the two failed sources add nothing.
  EXPECT_NE(x.sortie.find("Total : 2 numéro(s)"), std::string::npos);
}

// Un chemin mal tapé n'est pas une adresse : « ⚠ … : fichier introuvable », et rien ne part au
// réseau. Le second a l'air d'un site de la machine : celui-ci ne reçoit aucune connexion.
TEST_F(Commandes, CheminAbsentNiLuNiDemandeAuReseau) {
  test::SiteLocal site(
      [](const test::RequeteRecue&) { return test::ReponseSite::html("<p>07 09 09 09 09</p>"); });
  const std::string hote = site.adresse().substr(std::string("http://").size());
  const std::vector<std::string> absents = {"files/nonexistent.pdf", hote + "/docs/absent.pdf",
                                            "docs/clients", "contacts.csv"};
  // The --texte source keeps the run useful: with it the program has one number to report, so code
  // 0 and a total of 1 show that the four missing paths were skipped without stopping the rest.
  std::vector<std::string> arguments = {"--texte", "Tél 07 07 07 07 07", "--delai", "0"};
  arguments.insert(arguments.end(), absents.begin(), absents.end());
  const auto x = lancer(COLLECTE, arguments);
  EXPECT_EQ(x.code, 0) << x.erreurs;
  for (const auto& a : absents) {
    EXPECT_NE(x.erreurs.find("⚠ " + a + " : fichier introuvable\n"), std::string::npos)
        << a << "\n"
        << x.erreurs;
    EXPECT_EQ(x.sortie.find("https://" + a), std::string::npos) << a << "\n" << x.sortie;
  }
  EXPECT_EQ(x.sortie.find("Source            : "), std::string::npos) << x.sortie;
  EXPECT_NE(x.sortie.find("Total : 1 numéro(s)"), std::string::npos) << x.sortie;
  // Counts connections rather than requests read, so it covers an attempt that goes no further
  // than connecting.
  EXPECT_EQ(site.connexions_acceptees(), 0);
}

// Sans console dans le processus, la règle du réseau local tient : l'adresse saisie sur la boucle
// locale est lue, sa redirection vers un autre port de la machine est refusée.
TEST_F(Commandes, CollecteNeQuittePasLeSiteSaisiPourLeReseauLocal) {
  test::SiteLocal autre(
      [](const test::RequeteRecue&) { return test::ReponseSite::html("<p>07 09 09 09 09</p>"); });
  // The handler captures autre by reference. autre is declared first and so destroyed last, which
  // keeps the reference valid for as long as this site can answer; swapping the two declarations
  // would break that.
  test::SiteLocal site([&](const test::RequeteRecue& q) {
    if (q.cible == "/")
      return test::ReponseSite::html("<p>07 07 07 07 07</p><a href=\"/ailleurs\">x</a>");
    if (q.cible == "/ailleurs") return test::ReponseSite::redirection(autre.adresse() + "/");
    return test::ReponseSite::texte("non", "text/plain", 404);
  });
  const auto x = lancer(COLLECTE, {site.adresse(), "--delai", "0"});
  EXPECT_EQ(x.code, 0) << x.erreurs;
  EXPECT_NE(x.sortie.find("  • Adresse refusée : " + site.adresse() + "/ailleurs redirige vers " +
                          autre.adresse() +
                          "/, une adresse locale ou privée (127.0.0.1) ; la collecte ne quitte pas "
                          "le site de départ "
                          "pour le réseau local."),
            std::string::npos)
      << x.sortie;
  // The two numbers separate the outcomes: 07 07 07 07 07 is on the page that was asked for, while
  // 07 09 09 09 09 is served only by the other port and would appear if the redirection had been
  // followed.
  EXPECT_NE(x.sortie.find("  07 07 07 07 07"), std::string::npos) << x.sortie;
  EXPECT_EQ(x.sortie.find("07 09 09 09 09"), std::string::npos) << x.sortie;
  // The refusal has to come before the second server is asked for anything, not after its page has
  // been fetched and dropped.
  EXPECT_TRUE(autre.requetes().empty());
}

// Runs the same import twice to show it can be repeated: the first run creates two contacts, the
// second recognises both, and neither the list nor its memberships are doubled.
TEST_F(Commandes, CollecteImportDeuxFoisDansLaMemeListe) {
  for (int tour = 0; tour < 2; ++tour) {
    const auto x = lancer(COLLECTE, {"--texte", "Tél 07 07 07 07 07 et 05 05 05 05 05",
                                     "--importer", "--liste", "Prospects"});
    EXPECT_EQ(x.code, 0) << x.erreurs;
    EXPECT_NE(
        x.sortie.find(
            tour == 0
                ? "Import : 2 nouveau(x), 0 déjà connu(s), 0 doublon(s), 0 désabonné(s) ignoré(s)."
                : "Import : 0 nouveau(x), 2 déjà connu(s), 0 doublon(s), 0 désabonné(s) "
                  "ignoré(s)."),
        std::string::npos)
        << x.sortie;
  }
  auto con = db();
  EXPECT_EQ(con->entier("SELECT COUNT(*) FROM listes WHERE nom = 'Prospects'"), 1);
  EXPECT_EQ(con->entier("SELECT COUNT(*) FROM listes WHERE description = 'Créée par la collecte'"),
            1);
  // Two links after two runs: joining a list the contact is already in adds no second row.
  EXPECT_EQ(con->entier("SELECT COUNT(*) FROM liste_contacts"), 2);
  EXPECT_EQ(
      con->entier(
          "SELECT COUNT(*) FROM contacts WHERE source = 'collecte texte' AND notes LIKE '%texte%'"),
      2);
  // Sans --importer, --liste ne fait rien.
  const auto x = lancer(COLLECTE, {"--texte", "Tél 01 01 01 01 01", "--liste", "Autre"});
  EXPECT_EQ(x.code, 0);
  EXPECT_EQ(con->entier("SELECT COUNT(*) FROM listes WHERE nom = 'Autre'"), 0);
}

// ---------------------------------------------------------------------------------------
// collecte_goafrica

class CommandesAnnuaire : public Commandes {
 protected:
  // Works on its own copy of the arguments, adding a zero delay so that runs over several pages do
  // not wait, and points the program at the fake directory. The data folder is left to lancer's
  // default, so imports can be read back with db().
  test::Execution annuaire(std::vector<std::string> arguments) {
    arguments.push_back("--delai");
    arguments.push_back("0");
    return lancer(GOAFRICA, arguments, {{"ORVA_ANNUAIRE_BASE", annuaire_.adresse()}});
  }
  // GoogleTest builds a new fixture for each test, so the pages registered and the requests
  // recorded here belong to one test.
  test::AnnuaireFactice annuaire_;
};

// Fichiers d'un dossier, avec leur taille et leur date : ce qu'un programme y a laissé.
std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>> inventaire(
    const std::filesystem::path& dossier) {
  std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>> r;
  // With an error code instead of exceptions, a folder that does not exist gives an empty map.
  // SansImportRienNEstCree depends on this: a data folder that was never created counts as empty.
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dossier, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const auto& e = *it;
    // Keys are relative to the folder, so entries can be looked up as "data/orva_sms.db-wal".
    // Folders are recorded with size 0 but with their real date, which changes when an entry is
    // added or removed; even a file created and then deleted leaves a trace.
    r[e.path().lexically_relative(dossier).string()] = {e.is_regular_file() ? e.file_size() : 0,
                                                        e.last_write_time()};
  }
  return r;
}

// Sans --importer, aucun des deux programmes ne crée rien dans le dossier de données, ni la base
// ni ses journaux ; le CSV demandé est écrit ailleurs.
TEST_F(CommandesAnnuaire, SansImportRienNEstCree) {
  annuaire_.categorie("ci", "quincailleries", {test::html_page(test::cartes_mobiles(2))});
  // Only a path: the test does not create the folder, so anything found there later was made by
  // the program.
  const auto vierge = chemin("vierge");
  struct Cas {
    std::string programme;
    std::vector<std::string> arguments;
    std::string attendu;  // dans la sortie
  };
  const std::vector<Cas> cas = {
      {COLLECTE, {"--texte", "Tél 07 07 07 07 07", "--liste", "X"}, "Total : 1 numéro(s)"},
      {COLLECTE,
       {"--texte", "Tél 07 07 07 07 07", "--csv", chemin("moisson.csv").string()},
       "CSV écrit : "},
      {GOAFRICA,
       {"quincailleries", "--pages", "1", "--delai", "0", "--liste", "X"},
       "2 fiche(s) exploitable(s)"},
      {GOAFRICA,
       {"quincailleries", "--pages", "1", "--delai", "0", "--csv", chemin("annuaire.csv").string()},
       "CSV écrit : "},
  };
  for (const auto& c : cas) {
    // Clears the folder before each case, so that something left by one program is not blamed on
    // the next.
    std::filesystem::remove_all(vierge);
    const auto x =
        lancer(c.programme, c.arguments,
               {{"ORVA_SMS_HOME", vierge.string()}, {"ORVA_ANNUAIRE_BASE", annuaire_.adresse()}});
    // Labels a failure with the program, its first argument and the last option, for example
    // "--texte" and "--csv". The index size() - 2 needs at least two arguments, which the table
    // above provides.
    const std::string quoi =
        c.programme + " " + c.arguments[0] + " " + c.arguments[c.arguments.size() - 2];
    EXPECT_EQ(x.code, 0) << quoi << "\n" << x.erreurs;
    EXPECT_NE(x.sortie.find(c.attendu), std::string::npos) << quoi << "\n" << x.sortie;
    // The text after << is evaluated only when the check fails, that is when the map has an entry;
    // otherwise begin() could not be dereferenced.
    EXPECT_TRUE(inventaire(vierge).empty()) << quoi << " : " << inventaire(vierge).begin()->first;
  }
}

// Une base qui existe déjà donne le pays de l'instance, lue sans rien y écrire ni créer à côté.
TEST_F(CommandesAnnuaire, SansImportLePaysDUneBaseExistanteEstLuSansLaToucher) {
  const auto autre = chemin("senegal");
  // The text "x" holds no number: this run is there for --importer, which creates the base with
  // its settings. It is an ASSERT because everything below opens that file.
  ASSERT_EQ(
      lancer(COLLECTE, {"--texte", "x", "--importer"}, {{"ORVA_SMS_HOME", autre.string()}}).code,
      0);
  {
    sqlite3* con = nullptr;
    ASSERT_EQ(sqlite3_open((autre / "data" / "orva_sms.db").c_str(), &con), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(con, "UPDATE parametres SET valeur = 'SN' WHERE cle = 'pays'", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    // Must happen before the inventory is taken. When the last connection closes, SQLite folds a
    // write-ahead log back into the base and deletes it, and the check on the "-wal" file below
    // expects it gone.
    sqlite3_close(con);
  }
  const auto avant = inventaire(autre);
  ASSERT_EQ(avant.count("data/orva_sms.db-wal"), 0u);
  // Au Sénégal, dix chiffres ivoiriens sans indicatif ne sont pas un numéro ; avec l'indicatif, si.
  const auto x = lancer(COLLECTE, {"--texte", "Tél 07 07 07 07 07 ou +225 05 05 05 05 05"},
                        {{"ORVA_SMS_HOME", autre.string()}});
  EXPECT_EQ(x.code, 0) << x.erreurs;
  // Of the two numbers in the text only +225 05 05 05 05 05 counts. A total of 1 without 07 07 07
  // 07 07 shows that the country was read from the base.
  EXPECT_NE(x.sortie.find("Total : 1 numéro(s)"), std::string::npos) << x.sortie;
  EXPECT_EQ(x.sortie.find("07 07 07 07 07"), std::string::npos) << x.sortie;
  // Compares names, sizes and dates together, so a rewrite that left the size unchanged would
  // still be noticed.
  EXPECT_EQ(inventaire(autre), avant);

  // La console ouverte sur la base (journal WAL présent) : ses dernières validations sont lues.
  sqlite3* console = nullptr;
  ASSERT_EQ(sqlite3_open((autre / "data" / "orva_sms.db").c_str(), &console), SQLITE_OK);
  // The change of country stays in the write-ahead log while this connection is open. A program
  // that read the main file alone would still see SN and find no number in the next run.
  ASSERT_EQ(sqlite3_exec(
                console,
                "PRAGMA journal_mode=WAL; UPDATE parametres SET valeur = 'CI' WHERE cle = 'pays'",
                nullptr, nullptr, nullptr),
            SQLITE_OK);
  std::set<std::string> noms;
  // Keeps the names and ignores sizes and dates: a reader of a base in WAL mode may touch the
  // shared-memory file beside it, which is allowed, but it must not add or remove files.
  for (const auto& [nom, taille] : inventaire(autre)) noms.insert(nom);
  ASSERT_EQ(noms.count("data/orva_sms.db-wal"), 1u);
  const auto y =
      lancer(COLLECTE, {"--texte", "Tél 07 07 07 07 07"}, {{"ORVA_SMS_HOME", autre.string()}});
  EXPECT_NE(y.sortie.find("Total : 1 numéro(s)"), std::string::npos) << y.sortie;
  std::set<std::string> apres;
  for (const auto& [nom, taille] : inventaire(autre)) apres.insert(nom);
  EXPECT_EQ(apres, noms);
  // Closed only after the comparison, since closing the last connection would remove the log and
  // change the set of names.
  sqlite3_close(console);
}

// Les deux programmes, avec --importer, ne font que compléter un contact déjà connu : sa ville et
// ses notes restent, ses champs vides se remplissent, il rejoint la liste et compte comme connu.
TEST_F(CommandesAnnuaire, ImportCompleteLeContactConnuSansLeRemplacer) {
  annuaire_.categorie("ci", "quincailleries", {test::html_page(test::cartes_mobiles(1))});
  // ligne_import is the summary expected from that program. champ_complete names the column left
  // empty in the known contact that this program can fill: email for the first, tags for the
  // second.
  struct Cas {
    std::string programme;
    std::vector<std::string> arguments;
    std::string ligne_import;
    std::string champ_complete, valeur_completee;
  };
  const std::vector<Cas> cas = {
      {COLLECTE,
       {"--texte", "Quincaillerie du Plateau, Cocody\nTél : 07 00 00 00 01 ventes@quincaillerie.ci",
        "--importer", "--liste", "Prospects"},
       "Import : 0 nouveau(x), 1 déjà connu(s), 0 doublon(s), 0 désabonné(s) ignoré(s).",
       "email",
       "ventes@quincaillerie.ci"},
      {GOAFRICA,
       {"quincailleries", "--pages", "1", "--delai", "0", "--importer", "--liste", "Prospects"},
       "Import ORVA SMS : 0 nouveau(x), 1 déjà connu(s), 0 doublon(s), 0 désabonné(s) ignoré(s).",
       "tags",
       "Quincailleries"},
  };
  for (const auto& c : cas) {
    {
      // Starts each case from an empty base; otherwise the second program would meet a contact
      // already completed by the first. The inner block also releases the connection before the
      // program is launched.
      auto con = db();
      con->executer("DELETE FROM contacts");
      con->executer("DELETE FROM listes");
    }
    // Creates the contact directly, without email or tags, under the number that both the text and
    // the directory card carry. That shared number is what makes the import recognise it.
    upsert_contact(
        normaliser_numero("07 00 00 00 01"),
        {{"prenom", "Awa"}, {"ville", "Bouaké"}, {"notes", "Cliente fidèle depuis 2020"}},
        "saisie");
    const auto x = lancer(c.programme, c.arguments, {{"ORVA_ANNUAIRE_BASE", annuaire_.adresse()}});
    EXPECT_EQ(x.code, 0) << c.programme << "\n" << x.erreurs;
    EXPECT_NE(x.sortie.find(c.ligne_import), std::string::npos) << c.programme << "\n" << x.sortie;
    auto con = db();
    const auto ct = con->ligne("SELECT * FROM contacts WHERE msisdn = '+2250700000001'");
    ASSERT_TRUE(ct) << c.programme;
    EXPECT_EQ(ct->texte("ville"), "Bouaké") << c.programme;
    EXPECT_EQ(ct->texte("notes"), "Cliente fidèle depuis 2020") << c.programme;
    EXPECT_EQ(ct->texte("prenom"), "Awa") << c.programme;
    // The origin stays "saisie": completing a contact does not make it a collected one.
    EXPECT_EQ(ct->texte("source"), "saisie") << c.programme;
    EXPECT_EQ(ct->texte(c.champ_complete), c.valeur_completee) << c.programme;
    // Looks for this contact's link to this list by name and expects exactly one, so a contact
    // that was already known still joins the list.
    EXPECT_EQ(con->entier("SELECT COUNT(*) FROM liste_contacts JOIN listes ON listes.id = liste_id "
                          "WHERE listes.nom = 'Prospects' AND contact_id = ?",
                          {ct->entier("id")}),
              1)
        << c.programme;
  }
}

// The start address is itself on the local machine and is accepted, but a redirection to another
// port of that machine is not. With its single page unreadable, the run has nothing to report and
// ends with code 1.
TEST_F(CommandesAnnuaire, RedirectionVersUnAutreServiceDeLaMachineRefusee) {
  test::SiteLocal autre(
      [](const test::RequeteRecue&) { return test::ReponseSite::html("<p>rien</p>"); });
  test::SiteLocal piege([&](const test::RequeteRecue& q) {
    // robots.txt gets a plain 404 so the program moves on to the category page; the refusal tested
    // is then the one on the page, not one met while reading robots.txt.
    if (q.cible == "/robots.txt") return test::ReponseSite::texte("absent", "text/plain", 404);
    return test::ReponseSite::redirection(autre.adresse() + q.cible);
  });
  const auto x = lancer(GOAFRICA, {"garages", "--delai", "0", "--pages", "1"},
                        {{"ORVA_ANNUAIRE_BASE", piege.adresse()}});
  EXPECT_EQ(x.code, 1) << x.erreurs;
  EXPECT_NE(x.erreurs.find("  ! Page 1 illisible : Adresse refusée : " + piege.adresse() +
                           "/ci/annuaire/garages redirige vers " + autre.adresse() +
                           "/ci/annuaire/garages, une adresse locale ou privée (127.0.0.1) ; la "
                           "collecte ne quitte pas "
                           "l'annuaire pour le réseau local."),
            std::string::npos)
      << x.erreurs;
  EXPECT_TRUE(autre.requetes().empty());
}

// Gives the program a data folder that is a regular file and a directory address where no service
// is expected. Code 0 with an empty error stream shows that listing the targets needs neither.
TEST_F(CommandesAnnuaire, CiblesSansReseauNiBase) {
  ecrire(chemin("fichier"), "x");
  const auto x = lancer(GOAFRICA, {"--cibles"},
                        {{"ORVA_SMS_HOME", chemin("fichier").string()},
                         {"ORVA_ANNUAIRE_BASE", "http://127.0.0.1:1"}});
  EXPECT_EQ(x.code, 0) << x.erreurs;
  const auto l = lignes_de(x.sortie);
  // A title and a blank, then four lines for each of ten targets: name, need, categories, blank.
  // Target k, counted from 0, starts at 2 + 4k, hence electronique at 6 and services, the tenth,
  // at 38.
  ASSERT_EQ(l.size(), 2u + 10 * 4) << x.sortie;
  EXPECT_EQ(l[0], "Cibles métier ORVA :");
  EXPECT_EQ(l[2], "  industrie      Industrie & maintenance électronique");
  // Continuation lines are indented by 17 to sit under the label: in the line above, 2 spaces, the
  // 9 letters of "industrie" and 6 spaces of padding also make 17.
  EXPECT_EQ(l[3].substr(0, 17), std::string(17, ' '));
  EXPECT_EQ(
      l[4],
      std::string(17, ' ') +
          "39 catégorie(s) : depannage-maintenance-industrielle, "
          "entreprises-electromecanique, societes-electrotechnique, equipements-industriels…");
  EXPECT_EQ(l[5], "");
  EXPECT_EQ(l[6], "  electronique   Électronique, informatique & télécoms");
  EXPECT_EQ(l[38], "  services       Services aux entreprises & artisans");
  EXPECT_TRUE(x.erreurs.empty()) << x.erreurs;
}

// Each row pins a fragment of the message. The lists of accepted countries and targets are spelled
// out, so adding one to the program means updating them here.
TEST_F(CommandesAnnuaire, ErreursDUsage) {
  struct Cas {
    std::vector<std::string> arguments;
    int code;
    std::string erreurs;
  };
  const Cas cas[] = {
      {{},
       2,
       "collecte_goafrica: erreur : indiquez une catégorie ou --cible, ou --categories / --cibles "
       "pour lister"},
      {{"--pays", "fr", "x"},
       2,
       "choix invalide : « fr » (choisir parmi bf, bj, cd, cg, ci, cm, ga, gn, mg, ml, ne, sn, td, "
       "tg)"},
      {{"--cible", "peche"},
       2,
       "(choisir parmi auto, btp, commerce, ecoles, electronique, gestion, hotellerie, industrie, "
       "sante, services)"},
      {{"--pages", "trois", "x"}, 2, "argument --pages : valeur invalide : « trois »"},
      {{"--delai", "x", "y"}, 2, "argument --delai : valeur invalide"},
      {{"--help"}, 0, ""},
  };
  for (const auto& c : cas) {
    const auto x = lancer(GOAFRICA, c.arguments, {{"ORVA_ANNUAIRE_BASE", annuaire_.adresse()}});
    EXPECT_EQ(x.code, c.code) << x.erreurs;
    EXPECT_NE(x.erreurs.find(c.erreurs), std::string::npos) << x.erreurs;
  }
  const auto aide = lancer(GOAFRICA, {"--help"});
  for (const auto* texte :
       {"Collecte de coordonnées professionnelles sur GoAfricaOnline.",
        "slug de catégorie, ex. quincailleries", "par défaut : ci",
        "garder aussi les fixes (ils ne reçoivent pas de SMS)", "FICHIER", "NOM"})
    EXPECT_NE(aide.sortie.find(texte), std::string::npos) << texte;
  // Every run of the loop was pointed at the fake directory, so an empty request log shows that
  // arguments are checked before anything is fetched.
  EXPECT_TRUE(annuaire_.site().requetes().empty());
}

TEST_F(CommandesAnnuaire, ListeDesCategories) {
  annuaire_.index("sn",
                  "<a href=\"/sn/annuaire/transports\">Transports</a><a "
                  "href=\"/sn/annuaire/banques\">Banques</a>");
  auto x = annuaire({"--categories", "--pays", "sn"});
  EXPECT_EQ(x.code, 0) << x.erreurs;
  // The index gives transports first and the output gives banques first, so the list is sorted.
  // Slugs are padded to 45 characters: 7 + 38 for "banques", 10 + 35 for "transports". Comparing
  // the whole output also rules out any extra line.
  EXPECT_EQ(x.sortie, "2 catégorie(s) — Sénégal\n\n  banques" + std::string(38, ' ') +
                          " Banques\n  transports" + std::string(35, ' ') + " Transports\n");
  // Takes effect for the second launch only. That launch names no country, so the address in the
  // error is the one for ci, the default.
  annuaire_.robots("User-agent: *\nDisallow: /\n");
  x = annuaire({"--categories"});
  EXPECT_EQ(x.code, 1);
  EXPECT_EQ(x.erreurs, "Erreur : robots.txt interdit " + annuaire_.adresse() + "/ci/annuaire\n");
}

// Both companies have landlines only. By default these are set aside, which leaves nothing and
// gives code 1; with --tous-numeros the same cards are kept and the code is 0.
TEST_F(CommandesAnnuaire, FixesSeulementPuisTousNumeros) {
  annuaire_.categorie(
      "ci", "banques",
      {test::html_page(
          {{"1", "BANQUE UNE", "/1", "Banques", {"Plateau", "Abidjan"}, {"2720000001"}},
           {"2", "BANQUE DEUX", "/2", "Banques", {}, {"2720000002"}}})});
  auto x = annuaire({"banques"});
  EXPECT_EQ(x.code, 1);
  EXPECT_NE(x.sortie.find("GoAfricaOnline — Côte d'Ivoire — catégorie « banques »\n"),
            std::string::npos)
      << x.sortie;
  EXPECT_NE(x.sortie.find("  page 1 : 2 fiche(s) lue(s), 0 numéro(s) mobile(s) retenu(s)"),
            std::string::npos);
  // Two landlines on each of the two pages counted make 4 set aside. The second launch limits
  // itself to one page, so its figures are 2 cards and 0 set aside.
  EXPECT_NE(
      x.sortie.find(
          "\n0 fiche(s) exploitable(s) sur 2 page(s) — 4 fixe(s) écarté(s), 0 sans numéro.\n"),
      std::string::npos)
      << x.sortie;
  x = annuaire({"banques", "--tous-numeros", "--pages", "1"});
  EXPECT_EQ(x.code, 0) << x.erreurs;
  EXPECT_NE(x.sortie.find(
                "2 fiche(s) exploitable(s) sur 1 page(s) — 0 fixe(s) écarté(s), 0 sans numéro."),
            std::string::npos);
  EXPECT_NE(x.sortie.find("  27 20 00 00 01 "), std::string::npos) << x.sortie;
}

// Follows thirteen cards through the printed list, the CSV and the base, twice over, then reads
// the CSV back in. The name of the first card starts with "=" and contains quotes, to test how it
// is written in each place.
TEST_F(CommandesAnnuaire, CsvEtiquettesEtImportDansUneListe) {
  auto cartes = test::cartes_mobiles(13);
  // The quotes are HTML entities because the name goes into a page; the program has to decode
  // them, and both the CSV and the base are checked against the decoded form.
  cartes[0].nom = "=HYPERLINK(&quot;x&quot;) SARL";
  annuaire_.categorie("ci", "quincailleries", {test::html_page(cartes)});
  const auto csv = chemin("annuaire.csv");
  for (int tour = 0; tour < 2; ++tour) {
    const auto x = annuaire({"quincailleries", "--pages", "1", "--csv", csv.string(), "--importer",
                             "--liste", "Quincailliers", "--etiquettes", "vip, promo"});
    EXPECT_EQ(x.code, 0) << x.erreurs;
    const auto l = lignes_de(x.sortie);
    const auto debut =
        std::find(l.begin(), l.end(),
                  "13 fiche(s) exploitable(s) sur 1 page(s) — 0 fixe(s) écarté(s), 0 sans numéro.");
    // Must stop the test when the summary line is missing: the offsets from debut below would
    // otherwise run past the end of the vector.
    ASSERT_NE(debut, l.end()) << x.sortie;
    EXPECT_EQ((debut + 1)->substr(0, 19), "  07 00 00 00 01   ");
    // Twelve cards follow the summary line, so the thirteenth falls into "et 1 autre(s)" at offset
    // 13.
    EXPECT_EQ(*(debut + 13), "  … et 1 autre(s)");
    EXPECT_EQ(*(debut + 14), "");
    EXPECT_EQ(*(debut + 15), "CSV écrit : " + csv.string());
    EXPECT_EQ(*(debut + 17), tour == 0 ? "Import ORVA SMS : 13 nouveau(x), 0 déjà connu(s), 0 "
                                         "doublon(s), 0 désabonné(s) ignoré(s)."
                                       : "Import ORVA SMS : 0 nouveau(x), 13 déjà connu(s), 0 "
                                         "doublon(s), 0 désabonné(s) ignoré(s).");
  }
  const std::string contenu = lire(csv);
  // This program's CSV starts with the UTF-8 byte order mark, unlike the one from collecte. The
  // mark is skipped before the header is compared.
  EXPECT_EQ(contenu.substr(0, 3), "\xEF\xBB\xBF");
  const auto rangs = lignes_de(contenu.substr(3));
  ASSERT_EQ(rangs.size(), 14u);
  EXPECT_EQ(rangs[0], "numero;prenom;nom;entreprise;ville;tags;notes\r");
  // The decoded name =HYPERLINK("x") SARL gets an apostrophe in front of "=", then its quotes are
  // doubled and the field is quoted because it contains them. In the tags, the category comes
  // before the labels given with --etiquettes.
  EXPECT_EQ(rangs[1],
            "+2250700000001;;;\"'=HYPERLINK(\"\"x\"\") SARL\";Abidjan;Quincailleries, vip, promo;"
            "GoAfricaOnline — /ci/1001-entreprise\r");

  {
    auto con = db();
    EXPECT_EQ(con->entier("SELECT COUNT(*) FROM listes WHERE nom = 'Quincailliers' AND description "
                          "= 'Collecte GoAfricaOnline'"),
              1);
    EXPECT_EQ(con->entier("SELECT COUNT(*) FROM liste_contacts"), 13);
    EXPECT_EQ(con->entier("SELECT COUNT(*) FROM contacts WHERE source = 'GoAfricaOnline' AND tags "
                          "= 'Quincailleries, vip, promo'"
                          " AND notes LIKE 'GoAfricaOnline — /ci/%'"),
              13);
    // The apostrophe belongs to the CSV alone; the base keeps the name as it was decoded.
    EXPECT_EQ(
        con->entier("SELECT COUNT(*) FROM contacts WHERE entreprise = '=HYPERLINK(\"x\") SARL'"),
        1);
    // Without this the reimport would find the thirteen contacts already known and could not count
    // them as created.
    con->executer("DELETE FROM contacts");
  }
  // Le CSV relu par l'import des contacts rend le nom d'origine.
  const auto rapport = importer_lignes(lire_fichier_contacts(csv), "réimport");
  EXPECT_EQ(rapport.crees, 13);
  EXPECT_EQ(
      db()->entier("SELECT COUNT(*) FROM contacts WHERE entreprise = '=HYPERLINK(\"x\") SARL'"), 1);
}

// Collects a whole target instead of one category. Only two of its categories have pages here; an
// empty one is reported on the error stream without changing the exit code.
TEST_F(CommandesAnnuaire, CibleAvecRepartitions) {
  annuaire_.categorie("ci", "ecoles-primaires",
                      {test::html_page(test::cartes_mobiles(3, 1, "Écoles primaires"))});
  auto autres = test::cartes_mobiles(2, 10, "Formations");
  // A card without an address has no city. It is counted under the dash in the breakdown by city:
  // 3 + 1 cards in Abidjan and 1 without.
  autres[1].adresse.clear();
  annuaire_.categorie("ci", "formations-education", {test::html_page(autres)});
  const auto x = annuaire({"quincailleries", "--cible", "ecoles", "--pages", "1"});
  EXPECT_EQ(x.code, 0) << x.erreurs;
  EXPECT_EQ(x.sortie.rfind("GoAfricaOnline — Côte d'Ivoire — cible « Écoles privées (fenêtre de la "
                           "rentrée) »\nBesoin visé : ",
                           0),
            0u)
      << x.sortie;
  EXPECT_NE(x.sortie.find("\n· ecole-secondaire-technique\n"), std::string::npos);
  // Both breakdowns run from the largest count to the smallest, and each adds up to the five cards
  // collected: 3 + 2 by trade, 4 + 1 by city.
  EXPECT_NE(x.sortie.find("\nRépartition par métier :\n     3  Écoles primaires\n     2  "
                          "Formations\n\nRépartition par ville :\n"
                          "     4  Abidjan\n     1  —\n"),
            std::string::npos)
      << x.sortie;
  EXPECT_NE(x.erreurs.find("  ! Aucune fiche sur " + annuaire_.adresse() +
                           "/ci/annuaire/ecole-secondaire-technique"),
            std::string::npos)
      << x.erreurs;
  // A category was given along with --cible. The target takes its place, so that category's page
  // is not requested at all.
  EXPECT_EQ(annuaire_.demandes("/ci/annuaire/quincailleries"), 0);
}

}  // namespace
}  // namespace orva
