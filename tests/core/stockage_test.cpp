// Base, réglages, journal, horloge et identifiant d'installation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>
#include <vector>

#include "core/base.h"
#include "core/socle/dossiers.h"
#include "core/socle/horloge.h"
#include "core/socle/stockage.h"
#include "tests/support/dossier_temporaire.h"

namespace orva {
namespace {

using test::AvecBase;

// Puts the schema, the settings and the model names into one text, so that two states of the base
// compare as strings. Without the ORDER BY clauses the same content could come out in another
// order. orva_id is among the settings, so a changed identifier shows up too.
std::string schema_complet() {
  auto con = db();
  std::string s;
  for (const auto& l : con->lignes("SELECT type, name, sql FROM sqlite_master ORDER BY type, name"))
    s += l.texte("type") + " " + l.texte("name") + " " + l.texte("sql") + "\n";
  for (const auto& l : con->lignes("SELECT cle, valeur FROM parametres ORDER BY cle"))
    s += l.texte("cle") + "=" + l.texte("valeur") + "\n";
  for (const auto& l : con->lignes("SELECT id, nom FROM modeles ORDER BY id"))
    s += l.texte("nom") + "\n";
  return s;
}

class Stockage : public AvecBase {};

TEST_F(Stockage, InitDbDeuxFoisNeChangeRien) {
  const std::string avant = schema_complet();
  init_db();
  EXPECT_EQ(schema_complet(), avant);
}

TEST_F(Stockage, ReglagesParDefautDansLOrdreEtModelesDUsine) {
  auto con = db();
  // rowid follows insertion, whereas cle would sort alphabetically, so this checks the order in
  // which the defaults were written.
  auto lignes = con->lignes("SELECT cle, valeur FROM parametres ORDER BY rowid");
  ASSERT_EQ(lignes.size(), PARAMS_DEFAUT.size());
  for (std::size_t i = 0; i < lignes.size(); ++i) {
    EXPECT_EQ(lignes[i].texte("cle"), PARAMS_DEFAUT[i].cle);
    // The identifier is specific to the installation, so only its key and its position are
    // compared, not its value.
    if (PARAMS_DEFAUT[i].cle != "orva_id") {
      EXPECT_EQ(lignes[i].texte("valeur"), PARAMS_DEFAUT[i].valeur);
    }
  }
  auto modeles = con->lignes("SELECT nom, categorie, corps FROM modeles ORDER BY id");
  ASSERT_EQ(modeles.size(), 8u);
  EXPECT_EQ(modeles[0].texte("nom"), "Bienvenue nouveau client");
  EXPECT_EQ(modeles[7].texte("categorie"), "Fidélisation");
  EXPECT_EQ(con->entier("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                        "('idx_messages_campagne', 'idx_messages_statut')"),
            2);
  EXPECT_EQ(con->ligne("PRAGMA journal_mode")->texte("journal_mode"), "wal");
  // SQLite keeps the WAL mode in the file but foreign key enforcement per connection, so this
  // shows that db() hands out a connection with enforcement turned on.
  EXPECT_EQ(con->entier("PRAGMA foreign_keys"), 1);
}

TEST_F(Stockage, MigrationAjoutePriorite) {
  {
    auto con = db();
    // Rebuilds campagnes without the priorite column but with a row in it, so that init_db has to
    // alter a filled table. The block closes first so that this scope is committed.
    con->script(
        "DROP TABLE messages; DROP TABLE campagnes;"
        "CREATE TABLE campagnes (id INTEGER PRIMARY KEY AUTOINCREMENT, nom TEXT NOT NULL, corps "
        "TEXT NOT NULL,"
        " liste_id INTEGER, statut TEXT NOT NULL DEFAULT 'brouillon', canal TEXT NOT NULL DEFAULT "
        "'passerelle',"
        " accuse_reception INTEGER NOT NULL DEFAULT 1, ajouter_stop INTEGER NOT NULL DEFAULT 1,"
        " quota_horaire INTEGER NOT NULL DEFAULT 50, delai_min INTEGER NOT NULL DEFAULT 4,"
        " delai_max INTEGER NOT NULL DEFAULT 12, fenetre_debut TEXT NOT NULL DEFAULT '08:00',"
        " fenetre_fin TEXT NOT NULL DEFAULT '19:00', jours_ouvres INTEGER NOT NULL DEFAULT 1,"
        " planifie_a TEXT, cree_le TEXT NOT NULL, demarre_le TEXT, termine_le TEXT);"
        "INSERT INTO campagnes (nom, corps, cree_le) VALUES ('ancienne', 'x', "
        "'2024-01-01T00:00:00+00:00');");
  }
  init_db();
  auto con = db();
  // The fallback of -1 keeps a missing row from passing for priority 0.
  EXPECT_EQ(con->entier("SELECT priorite FROM campagnes WHERE nom = 'ancienne'", {}, -1), 0);
}

// Une base d'avant le compte des envois du jour le reçoit au démarrage, tiré de ses messages.
TEST_F(Stockage, EnvoisDuJourComptesPourUneBaseExistante) {
  // Triggers and table go before the messages are inserted, so nothing counts them on the way in
  // and the totals checked below can only come from init_db.
  for (const char* d : {"DROP TRIGGER envois_jour_ajout", "DROP TRIGGER envois_jour_retrait",
                        "DROP TRIGGER envois_jour_changement", "DROP TABLE envois_jour"})
    executer(d);
  executer(
      "INSERT INTO campagnes (nom, corps, cree_le) VALUES ('c', 'x', '2024-05-01T00:00:00+00:00')");
  // Only envoye and livre count, each under the day of envoye_le: 15 May has one of each plus an
  // echec, hence 2, and 14 May has one livre, hence 1. The pending message has no day.
  const char* messages[][2] = {{"envoye", "2024-05-15T08:00:00+00:00"},
                               {"livre", "2024-05-15T09:00:00+00:00"},
                               {"echec", "2024-05-15T09:00:00+00:00"},
                               {"livre", "2024-05-14T09:00:00+00:00"},
                               {"en_attente", nullptr}};
  for (const auto& [statut, envoye_le] : messages)
    executer(
        "INSERT INTO messages (campagne_id, msisdn, corps, statut, envoye_le, cree_le) "
        "VALUES (1, '+2250707000000', 'x', ?, ?, '2024-05-01T00:00:00+00:00')",
        {statut, envoye_le ? Param(envoye_le) : Param(nullptr)});
  init_db();
  EXPECT_EQ(entier("SELECT envoyes FROM envois_jour WHERE jour = '2024-05-15'"), 2);
  EXPECT_EQ(entier("SELECT envoyes FROM envois_jour WHERE jour = '2024-05-14'"), 1);
  init_db();  // déjà là : rien n'est compté deux fois
  EXPECT_EQ(entier("SELECT envoyes FROM envois_jour WHERE jour = '2024-05-15'"), 2);
}

// init_db fills in only the keys that are missing. An emptied value is still a value: mention_stop
// stays empty and quota_jour_global keeps 250, while the deleted reponse_stop comes back with its
// default.
TEST_F(Stockage, ReglagesExistantsGardentLeurValeur) {
  {
    auto con = db();
    con->executer("UPDATE parametres SET valeur = '' WHERE cle = 'mention_stop'");
    con->executer("UPDATE parametres SET valeur = '250' WHERE cle = 'quota_jour_global'");
    con->executer("DELETE FROM parametres WHERE cle = 'reponse_stop'");
  }
  init_db();
  EXPECT_EQ(param("mention_stop", "defaut"), "");
  EXPECT_EQ(param("quota_jour_global"), "250");
  EXPECT_EQ(param("reponse_stop"), "C'est note : vous ne recevrez plus nos messages.");
}

// The factory models return only when the table has no row at all: emptied, it gets its 8 models
// back; with a single personal model in it, it stays at 1.
TEST_F(Stockage, ModelesDUsineSeulementSurTableVide) {
  {
    auto con = db();
    con->executer("DELETE FROM modeles");
  }
  init_db();
  EXPECT_EQ(db()->entier("SELECT COUNT(*) FROM modeles"), 8);
  {
    auto con = db();
    con->executer("DELETE FROM modeles");
    con->executer("INSERT INTO modeles (nom, corps, cree_le) VALUES ('Perso', 'Bonjour', ?)",
                  {now_iso()});
  }
  init_db();
  EXPECT_EQ(db()->entier("SELECT COUNT(*) FROM modeles"), 1);
}

// The fallback stands in for a missing key, not for an empty value: vide returns the empty text
// even with a fallback. Numbers are stored as text, and a second set_param replaces the first.
TEST_F(Stockage, ParamEtSetParam) {
  EXPECT_EQ(param("absente", "defaut"), "defaut");
  EXPECT_EQ(param("absente"), "");
  set_param("vide", "");
  EXPECT_EQ(param("vide", "defaut"), "");
  set_param("nombre", 1000);
  EXPECT_EQ(param("nombre"), "1000");
  set_param("nombre", "7");
  EXPECT_EQ(param("nombre"), "7");
}

// Each db() scope is a transaction: leaving by an exception rolls back, leaving normally commits.
// Unwinding destroys con before the catch block runs, so the rollback is done by the time the test
// goes on.
TEST_F(Stockage, PorteeAnnuleSurExceptionEtValideSinon) {
  try {
    auto con = db();
    con->executer("INSERT INTO listes (nom, cree_le) VALUES ('annulee', ?)", {now_iso()});
    throw std::runtime_error("panne");
  } catch (const std::runtime_error&) {
  }
  {
    auto con = db();
    con->executer("INSERT INTO listes (nom, cree_le) VALUES ('gardee', ?)", {now_iso()});
  }
  auto con = db();
  EXPECT_EQ(con->entier("SELECT COUNT(*) FROM listes WHERE nom = 'annulee'"), 0);
  EXPECT_EQ(con->entier("SELECT COUNT(*) FROM listes WHERE nom = 'gardee'"), 1);
}

// Les tables temporaires en mémoire ne durent que la portée qui les a demandées, validée ou
// annulée : la portée suivante du fil retrouve le stockage par défaut, sans ces tables.
TEST_F(Stockage, TemporairesEnMemoireLeTempsDeLaPortee) {
  // The cleanup must not depend on a commit, so both exits are tried. quoi also names the inserted
  // list, so each pass checks its own row.
  for (const bool annulee : {false, true}) {
    const std::string quoi = annulee ? "portée annulée" : "portée validée";
    try {
      auto con = db();
      con->temporaires_en_memoire();
      EXPECT_EQ(con->entier("PRAGMA temp_store", {}, -1), 2) << quoi;  // MEMORY
      con->executer("CREATE TEMP TABLE de_la_portee (x INTEGER)");
      con->executer("INSERT INTO listes (nom, cree_le) VALUES (?, ?)", {quoi, now_iso()});
      if (annulee) throw std::runtime_error("panne");
    } catch (const std::runtime_error&) {
    }
    // In SQLite temp_store and temporary tables belong to the connection, not to the transaction,
    // so a commit alone would leave them to whoever uses the connection next.
    auto con = db();
    EXPECT_EQ(con->entier("PRAGMA temp_store", {}, -1), 0) << quoi;  // DEFAULT
    EXPECT_THROW(con->entier("SELECT COUNT(*) FROM temp.de_la_portee"), ErreurBase) << quoi;
    EXPECT_EQ(con->entier("SELECT COUNT(*) FROM listes WHERE nom = ?", {quoi}), annulee ? 0 : 1)
        << quoi;
  }
  // Une fois la transaction ouverte, SQLite refuserait : l'erreur le dit avant.
  auto con = db();
  con->executer("INSERT INTO listes (nom, cree_le) VALUES ('ouverte', ?)", {now_iso()});
  try {
    con->temporaires_en_memoire();
    ADD_FAILURE() << "aucune erreur";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(),
                 "Tables temporaires en mémoire : à demander avant toute écriture de la portée");
  }
}

// Huit écrivains dont certains gardent le verrou longtemps : chacun finit par passer (le
// verrou est alors remis directement aux plus anciens en attente) et aucune écriture ne se perd.
TEST_F(Stockage, EcrivainsConcurrentsPassentTousSansRienPerdre) {
  set_param("compteur_test", 0);
  constexpr int FILS = 8, TOURS = 100;
  std::vector<std::thread> fils;
  for (int f = 0; f < FILS; ++f)
    fils.emplace_back([f] {
      for (int t = 0; t < TOURS; ++t) {
        auto con = db();
        // The write lock is taken before the read. With a lock taken only at the write, two
        // threads could read the same value, and one increment would be lost or refused.
        con->commencer_immediate();
        const auto n = std::stoll(param(*con, "compteur_test"));
        // Each thread keeps the lock 12 ms on four of its 100 turns, and the offset f spreads them
        // out: thread 0 sleeps at turns 0, 25, 50 and 75, thread 1 at 24, 49, 74 and 99.
        if ((t + f) % 25 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(12));
        set_param(*con, "compteur_test", n + 1);
      }
    });
  for (auto& t : fils) t.join();
  EXPECT_EQ(param("compteur_test"), std::to_string(FILS * TOURS));
}

TEST_F(Stockage, ErreurDeLaBasePasseTelleQuelle) {
  auto con = db();
  con->executer("INSERT INTO listes (nom, cree_le) VALUES ('double', ?)", {now_iso()});
  try {
    con->executer("INSERT INTO listes (nom, cree_le) VALUES ('double', ?)", {now_iso()});
    FAIL() << "la contrainte UNIQUE devait lever";
  } catch (const ErreurBase& e) {
    EXPECT_EQ(e.code(), SQLITE_CONSTRAINT);
  }
}

// Passé mille pages dans le journal WAL, un fil à part les recopie dans la base. Sans cela le
// journal grossissait jusqu'au seuil où l'écrivain qui le franchit s'en charge lui-même, sous
// le verrou d'écriture, pendant que tous les autres attendent.
TEST_F(Stockage, JournalRecopieDansLaBaseParLeFilDesPointsDeControle) {
  // Measures the base file alone; pages still waiting in the WAL file are not included, which is
  // what makes the copy visible.
  const auto avant = std::filesystem::file_size(chemin_base());
  constexpr std::uintmax_t LEST = 1500 * 4096;
  {
    auto con = db();
    con->executer("CREATE TABLE lest (donnees BLOB)");
    // Une page par ligne : 1 500 pages dans le journal à la validation.
    auto inserer = con->preparer("INSERT INTO lest (donnees) VALUES (zeroblob(4000))");
    // A 4,000-byte blob leaves too little of a 4,096-byte page for a second one. All the inserts
    // share one scope, so the 1,500 pages arrive in a single commit.
    for (int i = 0; i < 1500; ++i) inserer.executer();
  }
  // La recopie se voit à la taille du fichier de la base, qui reçoit les pages du journal.
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The copy happens on another thread, so the test polls, and gives up after 60 seconds rather
  // than hang. The check after the loop decides.
  while (std::filesystem::file_size(chemin_base()) < avant + LEST &&
         std::chrono::steady_clock::now() < limite)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(std::filesystem::file_size(chemin_base()), avant + LEST);
}

TEST_F(Stockage, SupprimerUneCampagneGardeSesEvenements) {
  {
    auto con = db();
    con->executer("INSERT INTO campagnes (nom, corps, cree_le) VALUES ('c', 'x', ?)", {now_iso()});
    auto cid = con->dernier_id();
    con->executer(
        "INSERT INTO messages (campagne_id, msisdn, corps, cree_le) VALUES (?, '+2250707070707', "
        "'x', ?)",
        {cid, now_iso()});
  }
  // The last argument is the campaign, the one before it the message. 1 is the campaign just
  // inserted, the first of the table; cid is out of scope here.
  journal("campagne_demarree", "", std::nullopt, 1);
  {
    auto con = db();
    con->executer("DELETE FROM campagnes");
  }
  auto con = db();
  EXPECT_EQ(con->entier("SELECT COUNT(*) FROM messages"), 0);
  EXPECT_EQ(con->entier("SELECT COUNT(*) FROM evenements WHERE campagne_id = 1"), 1);
}

TEST_F(Stockage, JournalEcritUnEvenement) {
  journal("import", "12 contacts", 5, std::nullopt);
  auto l = db()->ligne("SELECT * FROM evenements");
  ASSERT_TRUE(l);
  EXPECT_EQ(l->texte("type"), "import");
  EXPECT_EQ(l->texte("detail"), "12 contacts");
  EXPECT_EQ(l->entier("message_id"), 5);
  EXPECT_TRUE(l->nul("campagne_id"));
  EXPECT_TRUE(parse_iso(l->texte("cree_le")));
}

TEST(OrvaId, FormeEtAlphabet) {
  // The alphabet has 25 signs, without B, I, O, S, Z, 0, 1, 2, 5, 6 and 8. Length: 8 for the
  // prefix, then 4, a hyphen and 4 make 17.
  const std::regex forme("^ORVA-ID-[ACDEFGHJKLMNPQRTUVWXY3479]{4}-[ACDEFGHJKLMNPQRTUVWXY3479]{4}$");
  for (int i = 0; i < 500; ++i) {
    std::string id = generer_orva_id();
    ASSERT_EQ(id.size(), 17u) << id;
    ASSERT_TRUE(std::regex_match(id, forme)) << id;
  }
}

TEST_F(Stockage, OrvaIdStableEtRegenereSiVide) {
  std::string id = orva_id();
  EXPECT_EQ(orva_id(), id);
  // An empty value is treated as no identifier: the next call makes a new one. Reading the setting
  // afterwards shows that it was stored and not merely returned.
  set_param("orva_id", "");
  std::string nouveau = orva_id();
  EXPECT_EQ(nouveau.size(), 17u);
  EXPECT_EQ(param("orva_id"), nouveau);
}

TEST(Dossiers, OrvaSmsHomeInexistantEstCree) {
  test::DossierTemporaire d;
  auto home = d.chemin() / "sous" / "dossier";
  ::setenv("ORVA_SMS_HOME", home.c_str(), 1);
  fixer_dossiers();
  EXPECT_TRUE(std::filesystem::is_directory(home / "data"));
  EXPECT_EQ(chemin_base(), home / "data" / "orva_sms.db");
}

// Binary mode and stream iterators keep each byte as it is. A file that cannot be opened gives an
// empty string.
std::string octets_de(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Les outils de collecte passent aussi par init_db : la base d'un autre programme y est refusée
// de même, sans recevoir notre schéma.
TEST(Dossiers, BaseDUnAutreProgrammeRefuseeSansEtreTouchee) {
  test::DossierTemporaire d;
  const auto base = d.chemin() / "data" / "orva_sms.db";
  std::filesystem::create_directories(base.parent_path());
  sqlite3* con = nullptr;
  ASSERT_EQ(sqlite3_open(base.c_str(), &con), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(con, "CREATE TABLE clients (nom TEXT); INSERT INTO clients VALUES ('Awa')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(con);
  const std::string avant = octets_de(base);
  fixer_dossiers(d.chemin());
  try {
    init_db();
    ADD_FAILURE() << "base acceptée";
  } catch (const BaseInutilisable& e) {
    // rfind with position 0 can match only at the very start, so the message must begin with this
    // text; what follows is left free.
    EXPECT_EQ(
        std::string(e.what()).rfind("le fichier " + base.string() +
                                        " n'est pas une base ORVA SMS : c'est la "
                                        "base d'un autre programme (1 table, aucune d'ORVA SMS)",
                                    0),
        0u)
        << e.what();
  }
  // Equality of bytes also rules out a switch to WAL, which SQLite records in the file header.
  // Compared inside EXPECT_TRUE, the binary content is not printed on failure.
  EXPECT_TRUE(octets_de(base) == avant);
}

TEST(Dossiers, DroitsResserresJamaisElargis) {
  namespace fs = std::filesystem;
  struct Cas {
    fs::perms avant, apres;
  };
  // fixer_dossiers takes rights away and gives none: 0644 becomes 0600, while 0400 stays 0400
  // instead of gaining the owner's write right.
  const Cas cas[] = {
      {fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
           fs::perms::others_read,
       fs::perms::owner_read | fs::perms::owner_write},
      {fs::perms::owner_read, fs::perms::owner_read},  // mise en lecture seule par l'utilisateur
  };
  for (const auto& c : cas) {
    test::DossierTemporaire d;
    const auto base = d.chemin() / "data" / "orva_sms.db";
    fs::create_directories(base.parent_path());
    std::ofstream(base) << "";
    fs::permissions(base, c.avant);
    fixer_dossiers(d.chemin());
    EXPECT_EQ(fs::status(base).permissions(), c.apres) << static_cast<int>(c.avant);
    fs::permissions(base, fs::perms::owner_all);
  }
}

TEST(Horloge, ParseIso) {
  using namespace std::chrono;
  struct Cas {
    const char* texte;
    bool lisible;
    const char* utc;  // forme canonique attendue de l'instant en UTC
    int decalage;
  };
  // A text without offset is read as UTC, a date alone as midnight, and fractions of a second are
  // dropped. The offset is subtracted to get UTC: 15:07:09+01:00 gives 14:07:09 with 3600, and
  // 14:07:09-02:30 gives 16:37:09 with -9000. Impossible values, such as 30 February or 25:00, are
  // refused rather than carried over, and an hour needs its minutes.
  const Cas cas[] = {
      {"2025-03-05", true, "2025-03-05T00:00:00+00:00", 0},
      {"2025-03-05T14:07", true, "2025-03-05T14:07:00+00:00", 0},
      {"2025-03-05T14:07:09", true, "2025-03-05T14:07:09+00:00", 0},
      {"2025-03-05 14:07:09", true, "2025-03-05T14:07:09+00:00", 0},
      {"2025-03-05T14:07:09+00:00", true, "2025-03-05T14:07:09+00:00", 0},
      {"2025-03-05T14:07:09Z", true, "2025-03-05T14:07:09+00:00", 0},
      {"2025-03-05T14:07:09.123456+00:00", true, "2025-03-05T14:07:09+00:00", 0},
      {"2025-03-05T15:07:09+01:00", true, "2025-03-05T14:07:09+00:00", 3600},
      {"2025-03-05T14:07:09-02:30", true, "2025-03-05T16:37:09+00:00", -9000},
      {"", false, "", 0},
      {"   ", false, "", 0},
      {"demain", false, "", 0},
      {"2025-02-30", false, "", 0},
      {"2025-03-05T25:00", false, "", 0},
      {"2025-03-05T14", false, "", 0},
      {"05/03/2025", false, "", 0},
  };
  for (const auto& c : cas) {
    auto t = parse_iso(c.texte);
    ASSERT_EQ(t.has_value(), c.lisible) << c.texte;
    if (!t) continue;
    EXPECT_EQ(iso(t->utc), c.utc) << c.texte;
    EXPECT_EQ(t->decalage, c.decalage) << c.texte;
  }
  // Given the whole instant rather than its utc part, iso writes the local time with the original
  // offset.
  EXPECT_EQ(iso(*parse_iso("2025-03-05T15:07:09+01:00")), "2025-03-05T15:07:09+01:00");
}

TEST(Horloge, NowIsoALaSecondeEnUtc) {
  const std::string t = now_iso();
  EXPECT_TRUE(std::regex_match(t, std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00$)"))) << t;
}

}  // namespace
}  // namespace orva
