/*
 * Exercises one maintenance pass, the loop that repeats it and a helper that cuts text by
 * characters. Most tests insert a message that a phone reserved some minutes ago, run the pass,
 * then read back statuses and events. Failures are provoked with SQL triggers that abort the
 * write, so the pass meets a real database error. The loops take a callback that says whether to
 * go on, which lets a test count the passes and end them. The last test runs the aggregator loop
 * in a second thread to show that its sleep does not hold up maintenance.
 */
#include "console/entretien/entretien.h"
#include "console/entretien/entretien_details.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "console/api/agregateur.h"
#include "console/api/agregateur_details.h"
#include "core/compteurs.h"
#include "core/socle/horloge.h"
#include "core/socle/stockage.h"
#include "core/texte.h"
#include "tests/support/dossier_temporaire.h"

namespace orva {
namespace {

using namespace std::chrono;

std::string repeter(std::string_view motif, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += motif;
  return r;
}

// The limit counts characters, not bytes: in UTF-8, été with n = 1 keeps the two bytes of é. In
// the last case é is character 300 but fills bytes 300 and 301, and must stay whole.
TEST(PremiersCaracteres, CoupeSansCasserUnCaractere) {
  struct Cas {
    std::string texte;
    std::size_t n;
    std::string attendu;
  } cas[] = {
      {"", 300, ""},
      {"abc", 2, "ab"},
      {"abc", 3, "abc"},
      {"été", 1, "é"},
      {"été", 2, "ét"},
      {"aé", 1, "a"},
      {"→→", 1, "→"},
      {repeter("é", 301), 300, repeter("é", 300)},
      {repeter("a", 299) + "éz", 300, repeter("a", 299) + "é"},
  };
  for (const auto& c : cas) EXPECT_EQ(couper_caracteres(c.texte, c.n), c.attendu) << c.texte;
}

class Entretien : public test::AvecBase {
 protected:
  // Un message réservé il y a `age` par un téléphone resté muet.
  std::int64_t message_reserve(minutes age, std::int64_t tentatives = 1) {
    // The reservation is aged by writing reserve_le in the past, so no test has to wait.
    auto con = db();
    con->executer(
        "INSERT INTO campagnes (nom, corps, statut, cree_le) VALUES ('C', 'x', 'active', ?)",
        {now_iso()});
    const auto cid = con->dernier_id();
    con->executer(
        "INSERT INTO messages (campagne_id, msisdn, corps, statut, tentatives, passerelle_id, "
        "reserve_le, cree_le) VALUES (?, '+2250707070707', 'x', 'en_cours', ?, 1, ?, ?)",
        {cid, tentatives, iso(now().utc - age), now_iso()});
    return con->dernier_id();
  }
  static std::string statut(std::int64_t id) {
    auto con = db();
    return con->ligne("SELECT statut FROM messages WHERE id = ?", {id})->texte("statut");
  }
  static std::int64_t compter(const std::string& sql) {
    auto con = db();
    return con->entier(sql);
  }
  static void executer(const std::string& sql) {
    auto con = db();
    con->executer(sql);
  }
};

TEST_F(Entretien, PasseRemetEnFileLesReservationsMuettes) {
  // The limit falls somewhere between 5 and 16 minutes of silence. Past it, the number of attempts
  // decides: after 1 the message waits again, after 3 it is given up as echec.
  const auto muet = message_reserve(minutes(16));
  const auto abandonne = message_reserve(minutes(16), 3);
  const auto recent = message_reserve(minutes(5));
  EXPECT_TRUE(passe_entretien());
  EXPECT_EQ(statut(muet), "en_attente");
  EXPECT_EQ(statut(abandonne), "echec");
  EXPECT_EQ(statut(recent), "en_cours");
  EXPECT_EQ(compter("SELECT COUNT(*) FROM evenements"), 0);
}

// Les envois par minute de plus de deux heures partent à chaque passe ; ceux de l'heure restent.
TEST_F(Entretien, PasseElagueLesEnvoisParMinute) {
  executer(
      "INSERT INTO envois_minute (campagne_id, minute, envoyes) VALUES (1, '2000-01-01T00:00', "
      "4), (1, '" +
      minute_utc(now().utc) + "', 2)");
  EXPECT_TRUE(passe_entretien());
  EXPECT_EQ(compter("SELECT COUNT(*) FROM envois_minute WHERE minute < '2001'"), 0);
  EXPECT_EQ(compter("SELECT SUM(envoyes) FROM envois_minute"), 2);
}

TEST_F(Entretien, PasseEnEchecJournaliseeEtCoupee) {
  // Without a stale message the pass would update no row, and the row trigger below would not
  // fire.
  message_reserve(minutes(16));
  // 350 characters, of which 300 are kept: all 250 é and 50 of the 100 x. Counted in bytes, the é
  // alone would already take 500.
  const std::string erreur = repeter("é", 250) + repeter("x", 100);
  executer("CREATE TRIGGER panne BEFORE UPDATE ON messages BEGIN SELECT RAISE(ABORT, '" + erreur +
           "'); END");
  EXPECT_FALSE(passe_entretien());
  auto con = db();
  auto e = con->lignes("SELECT type, detail FROM evenements");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].texte("type"), "erreur_entretien");
  EXPECT_EQ(e[0].texte("detail"), repeter("é", 250) + repeter("x", 50));
}

TEST_F(Entretien, JournalIndisponibleNeFaitPasTomberLaPasse) {
  message_reserve(minutes(16));
  executer("CREATE TRIGGER panne BEFORE UPDATE ON messages BEGIN SELECT RAISE(ABORT, 'a'); END");
  executer("CREATE TRIGGER muet BEFORE INSERT ON evenements BEGIN SELECT RAISE(ABORT, 'b'); END");
  // Both the update and the attempt to log its failure abort, and the pass must still return false
  // instead of throwing.
  EXPECT_FALSE(passe_entretien());
  EXPECT_EQ(compter("SELECT COUNT(*) FROM evenements"), 0);
}

TEST_F(Entretien, BouclePremierePasseImmediate) {
  const auto muet = message_reserve(minutes(16));
  int passes = 0;
  // Une période d'une heure : seule la première passe, faite sans attendre, peut avoir eu lieu.
  detail::boucle_entretien(hours(1), [&] {
    ++passes;
    return false;
  });
  EXPECT_EQ(passes, 1);
  EXPECT_EQ(statut(muet), "en_attente");
}

TEST_F(Entretien, UneErreurNArretePasLaBoucle) {
  message_reserve(minutes(16));
  executer(
      "CREATE TRIGGER panne BEFORE UPDATE ON messages BEGIN SELECT RAISE(ABORT, 'disque plein'); "
      "END");
  int passes = 0;
  detail::boucle_entretien(milliseconds(0), [&] { return ++passes < 3; });
  EXPECT_EQ(passes, 3);
  // Each pass fails on the same message, which stays reserved, so three passes leave three events.
  EXPECT_EQ(compter("SELECT COUNT(*) FROM evenements WHERE type = 'erreur_entretien' "
                    "AND detail = 'disque plein'"),
            3);
}

// Une campagne du canal api espacée d'une heure fait dormir son fil : la remise en file des
// réservations muettes, dans l'autre fil, garde son rythme pendant ce temps.
TEST_F(Entretien, LAgregateurQuiDortNeRetientPasLaRemiseEnFile) {
  {
    auto con = db();
    con->executer(
        "INSERT INTO campagnes (nom, corps, statut, canal, delai_min, delai_max, fenetre_debut, "
        "fenetre_fin, "
        "jours_ouvres, cree_le) VALUES ('Api', 'x', 'active', 'api', 3600, 3600, '00:00', '', 0, "
        "?)",
        {now_iso()});
    const auto cid = con->dernier_id();
    con->executer(
        "INSERT INTO messages (campagne_id, msisdn, corps, cree_le) VALUES (?, '+2250707070708', "
        "'x', ?)",
        {cid, now_iso()});
  }
  std::mutex m;
  std::condition_variable cv;
  bool endormi = false, reveil = false;
  std::chrono::seconds demandee{0};
  // Replaces the real sleep: it records the requested time, signals that the loop has got there,
  // then blocks until the test sets reveil. Waiting on a predicate covers a wake-up that comes too
  // early or for no reason.
  auto pause = [&](std::chrono::seconds d) {
    std::unique_lock<std::mutex> l(m);
    demandee = d;
    endormi = true;
    cv.notify_all();
    cv.wait(l, [&] { return reveil; });
  };
  std::thread agregateur([&] {
    detail::boucle_agregateur(
        hours(1), [] { return false; }, pause);
  });
  {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return endormi; });
  }
  // EXPECT rather than ASSERT: leaving the test here would destroy a thread not yet joined, which
  // ends the whole program.
  EXPECT_EQ(demandee, hours(1));

  const auto muet = message_reserve(minutes(16));
  int passes = 0;
  detail::boucle_entretien(milliseconds(0), [&] { return ++passes < 2; });
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(statut(muet), "en_attente") << "remis en file pendant que l'agrégateur dort";
  {
    std::lock_guard<std::mutex> l(m);
    reveil = true;
  }
  cv.notify_all();
  // Joined before m, cv and the flags go out of scope, since the thread uses them by reference.
  agregateur.join();
}

}  // namespace
}  // namespace orva
