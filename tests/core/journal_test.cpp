// Lecture du journal : limites, numéro du message concerné, ordre du registre, ses pages et sa
// recherche.
#include "core/journal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "core/base.h"
#include "tests/support/dossier_temporaire.h"

namespace orva {
namespace {

using test::AvecBase;

class Journal : public AvecBase {};

// Writes six events and reads back the newest three, which pins both the limit and the
// newest-first order. The campaign and message rows are inserted first because one event has to
// point at a real message.
TEST_F(Journal, DerniersEvenementsAvecLeNumeroDuMessage) {
  std::int64_t message = 0;
  {
    // The inner block ends the life of con before any journal function is called, so the test does
    // not hold its own handle while they work.
    auto con = db();
    con->executer(
        "INSERT INTO campagnes (nom, corps, cree_le) VALUES ('C', 'x', '2026-01-01T00:00:00Z')");
    // The parameter con->dernier_id() is evaluated before this insert runs, so it still gives the
    // id of the campaign written just above. Any insert slipped in between would change it.
    con->executer(
        "INSERT INTO messages (campagne_id, msisdn, corps, cree_le) VALUES (?, '+2250700000001', "
        "'x', "
        "'2026-01-01T00:00:00Z')",
        {con->dernier_id()});
    // Read straight after the second insert, dernier_id() now gives the id of the message, which
    // the "livre" event will carry.
    message = con->dernier_id();
  }
  // Counts what the journal already holds, so the final check is relative and does not assume an
  // empty journal. The comparison holds as long as the total stays under the limit of 1000 passed
  // here.
  const std::int64_t avant = static_cast<std::int64_t>(derniers_evenements(1000).size());
  // Details run from n0 to n4, and the "livre" event comes last. The three newest are therefore
  // "livre", n4 and n3, in that order.
  for (int i = 0; i < 5; ++i) journal("import", "n" + std::to_string(i));
  journal("livre", "", message, 1);
  const auto e = derniers_evenements(3);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].type, "livre");
  // The call to journal() passed the message's id but not its number, so the number seen here has
  // to come from the messages row.
  EXPECT_EQ(e[0].msisdn, "+2250700000001");
  EXPECT_EQ(e[0].message_id, message);
  EXPECT_EQ(e[1].detail, "n4");
  // An event tied to no message has no number: the field is empty in C++ and reads as null in the
  // JSON.
  EXPECT_FALSE(e[1].msisdn);
  EXPECT_TRUE(e[1].json()["msisdn"].is_null());
  EXPECT_EQ(static_cast<std::int64_t>(derniers_evenements(1000).size()), avant + 6);
}

TEST_F(Journal, EntrantsEtRegistreLePlusRecentDAbord) {
  {
    auto con = db();
    // The four incoming messages share one date, so the date cannot separate them. Getting m3 then
    // m2 shows that the later insert comes first on a tie, and that the limit of 2 keeps the
    // newest.
    for (int i = 0; i < 4; ++i)
      con->executer(
          "INSERT INTO entrants (msisdn, corps, recu_le) VALUES (?, ?, '2026-01-01T00:00:00Z')",
          {"+22507000000" + std::to_string(10 + i), "m" + std::to_string(i)});
    // Même instant pour deux inscriptions : la dernière écrite passe devant.
    con->executer("INSERT INTO desabonnes (msisdn, cree_le) VALUES ('+1', '2026-01-02T00:00:00Z')");
    // +2 is written second but has the latest date, so it must lead: the date outranks the order
    // of writing, which only settles the tie between +1 and +3.
    con->executer("INSERT INTO desabonnes (msisdn, cree_le) VALUES ('+2', '2026-01-03T00:00:00Z')");
    con->executer("INSERT INTO desabonnes (msisdn, cree_le) VALUES ('+3', '2026-01-02T00:00:00Z')");
  }
  const auto entrants = derniers_entrants(2);
  ASSERT_EQ(entrants.size(), 2u);
  EXPECT_EQ(entrants[0].corps, "m3");
  EXPECT_EQ(entrants[1].corps, "m2");
  // Joining the numbers into one string checks order, count and content in a single comparison:
  // "+2+3+1".
  std::string ordre;
  for (const auto& d : page_registre({}).desabonnes) ordre += d.msisdn;
  EXPECT_EQ(ordre, "+2+3+1");
}

// 120 inscriptions, une par seconde : la plus récente est +2250101011119 ; une sur dix a pour
// motif « Plainte client ».
TEST_F(Journal, RegistrePageParPageEtRecherche) {
  {
    auto con = db();
    // Prepared once and executed 120 times with new values for each row.
    auto de = con->preparer(
        "INSERT INTO desabonnes (msisdn, motif, origine, cree_le) VALUES (?, ?, 'console', ?)");
    // Turns i into minutes and seconds: 59 gives 00:00:59, 60 gives 00:01:00 and 119 gives
    // 00:01:59. Each row has its own instant, so the expected order has no ties.
    for (int i = 0; i < 120; ++i) {
      char quand[32];
      std::snprintf(quand, sizeof quand, "2026-01-01T00:%02d:%02dZ", i / 60, i % 60);
      // Adding 1000 keeps the suffix at four digits, from 1000 to 1119, so the numbers all have
      // the same length. The complaint motive falls on i = 0, 10, ..., 110, which makes 12 rows.
      de.executer({"+225010101" + std::to_string(1000 + i), i % 10 == 0 ? "Plainte client" : "STOP",
                   quand});
    }
  }
  // The largest 64-bit page number would overflow once multiplied by the page size. The matching
  // case expects it to be brought down to this value divided by DESABONNES_PAR_PAGE, with no rows
  // and no error.
  constexpr std::int64_t enorme = std::numeric_limits<std::int64_t>::max();
  // One request (q, page) and the answer expected. With 50 rows a page, 120 rows make 3 pages:
  // page 2 starts 50 rows after +2250101011119, at ...1069, and page 3 starts at ...1019 with the
  // last 20.
  struct Cas {
    std::string q;
    std::int64_t page;
    std::int64_t total;
    std::size_t lignes;
    std::string premier;  // vide : page sans ligne
    // The page the answer reports: 0 and -7 become 1, while 4 stays 4 although only 3 pages exist.
    std::int64_t page_lue;
    // Rounded up, and never under 1 in these cases: a search that finds nothing still reports one
    // page.
    std::int64_t pages;
  } cas[] = {
      {"", 1, 120, 50, "+2250101011119", 1, 3},
      {"", 2, 120, 50, "+2250101011069", 2, 3},
      {"", 3, 120, 20, "+2250101011019", 3, 3},
      {"", 4, 120, 0, "", 4, 3},
      {"", 0, 120, 50, "+2250101011119", 1, 3},
      {"", -7, 120, 50, "+2250101011119", 1, 3},
      {"", enorme, 120, 0, "", enorme / DESABONNES_PAR_PAGE, 3},
      // Un numéro complet, sous toutes ses écritures.
      {"01 01 01 10 05", 1, 1, 1, "+2250101011005", 1, 1},
      {"0101011005", 1, 1, 1, "+2250101011005", 1, 1},
      {"+225 01.01.01.10.05", 1, 1, 1, "+2250101011005", 1, 1},
      {"225-0101011005", 1, 1, 1, "+2250101011005", 1, 1},
      // Des chiffres partiels, quel que soit leur groupement.
      {"11 19", 1, 1, 1, "+2250101011119", 1, 1},
      {"plainte", 1, 12, 12, "+2250101011110", 1, 1},
      {"CONSOLE", 1, 120, 50, "+2250101011119", 1, 3},
      {"0707070707", 1, 0, 0, "", 1, 1},
      {"inconnu", 1, 0, 0, "", 1, 1},
      {"%", 1, 120, 50, "+2250101011119", 1, 3},
  };
  for (const auto& c : cas) {
    const PageRegistre p = page_registre({c.q, c.page});
    const std::string ctx = "« " + c.q + " » page " + std::to_string(c.page);
    EXPECT_EQ(p.total, c.total) << ctx;
    EXPECT_EQ(p.desabonnes.size(), c.lignes) << ctx;
    // Tests for an empty page before calling front(), which is undefined on an empty vector. An
    // empty page yields "", the value the table uses for it.
    EXPECT_EQ(p.desabonnes.empty() ? "" : p.desabonnes.front().msisdn, c.premier) << ctx;
    EXPECT_EQ(p.page, c.page_lue) << ctx;
    EXPECT_EQ(p.pages, c.pages) << ctx;
  }
}

// La page du registre suit l'index de la date au lieu de trier tout le registre.
TEST_F(Journal, RegistreLuParLIndexDeLaDate) {
  // The query is spelled out here rather than taken from page_registre, so a change of sorting
  // there has to be copied here for the test to keep its meaning.
  auto con = db();
  std::string plan;
  for (const auto& l : con->lignes("EXPLAIN QUERY PLAN SELECT * FROM desabonnes ORDER BY cree_le "
                                   "DESC, rowid DESC LIMIT 50"))
    plan += l.texte("detail") + "\n";
  EXPECT_NE(plan.find("idx_desabonnes_date"), std::string::npos) << plan;
  // SQLite reports a temporary B-tree when it has to sort. Index entries with equal dates are
  // already in rowid order, so reading the index backwards satisfies both DESC keys without
  // sorting, and LIMIT can stop after 50 rows.
  EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
}

}  // namespace
}  // namespace orva
