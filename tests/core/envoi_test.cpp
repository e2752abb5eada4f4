/*
 * Drives reservation, reports and release against a test database, with the current time passed in
 * so that quotas, windows and spacing depend only on the rows inserted. A message normally goes
 * from en_attente to en_cours when reserver_messages gives it to a phone, then takes the status
 * handed to enregistrer_statut; liberer_messages_bloques takes back reservations that stay silent.
 * The tests build rows through the Envoi fixture, call these functions and read the tables again.
 * State passes through the database, so a loop that runs several cases has to delete or park the
 * campaigns of the previous one.
 */
#include "core/envoi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/base.h"
#include "core/socle/horloge.h"
#include "core/socle/stockage.h"
#include "tests/support/dossier_temporaire.h"

namespace orva {
namespace {

using namespace std::chrono;

// Un mercredi, en pleine fenêtre d'envoi par défaut.
const Instant MIDI = *parse_iso("2024-05-15T12:00:00+00:00");
// Must stay the UTC date of MIDI: phones created with this jour have a counter that is valid for
// the current day.
const std::string AUJOURDHUI = "2024-05-15";

// Writes a past time with iso(), the same format as the other dates here. From MIDI, 3 hours give
// 09:00 on the same day and 24 hours give noon the day before, which is how tests choose the day a
// send counts for.
std::string il_y_a(seconds d, Instant t = MIDI) { return iso(t.utc - d); }

// The default values describe a campaign that may send at MIDI: active, on the phone channel,
// inside its window and on a working day. Tests change only what they study. The names used in an
// initialiser must follow the order of the fields here, as C++20 requires.
struct CampagneTest {
  std::string nom = "Campagne";
  std::string statut = "active";
  std::string canal = "passerelle";
  std::int64_t priorite = 0;
  // Many tests set this to 1000 and delai_min to 0, which takes the hourly quota and the spacing
  // out of play and leaves a single limit to observe.
  std::int64_t quota_horaire = 50;
  std::int64_t delai_min = 4;
  std::int64_t delai_max = 12;
  std::string fenetre_debut = "08:00";
  std::string fenetre_fin = "19:00";
  std::int64_t jours_ouvres = 1;
  std::optional<std::string> planifie_a = std::nullopt;
};

// The helpers are public because the case table further down stores lambdas that call them through
// an Envoi&; protected access would be refused there.
class Envoi : public test::AvecBase {
 public:
  std::int64_t campagne(const CampagneTest& c = {}) {
    auto con = db();
    con->executer(
        "INSERT INTO campagnes (nom, corps, statut, canal, priorite, quota_horaire, delai_min, "
        "delai_max, fenetre_debut, fenetre_fin, jours_ouvres, planifie_a, cree_le) "
        "VALUES (?, 'Bonjour', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {c.nom, c.statut, c.canal, c.priorite, c.quota_horaire, c.delai_min, c.delai_max,
         c.fenetre_debut, c.fenetre_fin, c.jours_ouvres, c.planifie_a, iso(MIDI)});
    return con->dernier_id();
  }

  // `n` messages d'une campagne ; statut, envoye_le et reserve_le au choix.
  std::vector<std::int64_t> messages(std::int64_t cid, int n,
                                     const std::string& statut = "en_attente",
                                     std::optional<std::string> envoye_le = std::nullopt,
                                     std::int64_t tentatives = 0,
                                     std::optional<std::string> reserve_le = std::nullopt) {
    // Ids are returned in insertion order, so tests can compare a reserved lot with them directly.
    std::vector<std::int64_t> ids;
    auto con = db();
    // One statement is prepared and run n times on the same connection, which keeps the tests with
    // 500 or 1000 messages quick.
    auto ins = con->preparer(
        "INSERT INTO messages (campagne_id, msisdn, corps, parts, statut, envoye_le, tentatives, "
        "reserve_le, cree_le) VALUES (?, ?, 'Bonjour', 1, ?, ?, ?, ?, ?)");
    for (int i = 0; i < n; ++i) {
      // Starting at 10000 keeps the suffix at five digits, so i = 0 gives +2250707010000. Each
      // call starts again from that number: two calls on one campaign write to the same
      // recipients.
      ins.executer({cid, "+22507070" + std::to_string(10000 + i), statut, envoye_le, tentatives,
                    reserve_le, iso(MIDI)});
      ids.push_back(con->dernier_id());
    }
    return ids;
  }

  // envoyes and jour go together: the count is that of the day named in jour, and a reservation
  // made on another day starts again from zero.
  std::int64_t passerelle(std::int64_t quota = 500, std::int64_t actif = 1,
                          std::int64_t envoyes = 0, const std::string& jour = "") {
    auto con = db();
    // The token takes a new number at each call, so no two phones of a test share one.
    con->executer(
        "INSERT INTO passerelles (nom, jeton, quota_jour, actif, envoyes_jour, jour, cree_le) "
        "VALUES ('Tel', ?, ?, ?, ?, ?, ?)",
        {"jeton-" + std::to_string(++jetons_), quota, actif, envoyes, jour, iso(MIDI)});
    return con->dernier_id();
  }

  // Keeps the order of the lot, because several tests check the order of service and not only its
  // content.
  static std::vector<std::int64_t> ids(const std::vector<Ligne>& lignes) {
    std::vector<std::int64_t> r;
    for (const auto& l : lignes) r.push_back(l.entier("id"));
    return r;
  }

  static std::int64_t compter(const std::string& sql, const Params& p = {}) {
    auto con = db();
    return con->entier(sql, p);
  }

  // Dereferences the result without testing it: the query must match a row.
  static Ligne ligne(const std::string& sql, const Params& p = {}) {
    auto con = db();
    return *con->ligne(sql, p);
  }

  // GoogleTest builds a new fixture for each test, so the numbering starts again at 1.
  int jetons_ = 0;
};

// ---------------------------------------------------------------- taille du lot

TEST_F(Envoi, CompteRenduVoitLeTelephoneDansSaTransaction) {
  // Vide ou non, le compte rendu marque le téléphone comme vu, sans écriture à part.
  for (const std::size_t n : {std::size_t{0}, std::size_t{2}}) {
    // A new phone for each size, so a derniere_vue written by the first pass can't make the second
    // one succeed.
    const auto p = passerelle();
    std::vector<StatutRapporte> resultats;
    for (std::size_t i = 0; i < n; ++i)
      resultats.push_back({static_cast<std::int64_t>(999 + i), StatutMessage::envoye, ""});
    // The ids 999 and 1000 match no message, so the returned count is 0 for the full report as for
    // the empty one, and derniere_vue still has to be written.
    EXPECT_EQ(enregistrer_rapport(p, resultats, MIDI), 0) << n;
    auto con = db();
    EXPECT_EQ(
        con->ligne("SELECT derniere_vue FROM passerelles WHERE id = ?", {p})->texte("derniere_vue"),
        iso(MIDI))
        << n;
  }
}

// Requests are brought back into the range 1 to 20: zero and negative values give 1, 21 gives 20.
TEST(Lot, BorneEntreUnEtVingt) {
  struct Cas {
    std::int64_t demande, attendu;
  } cas[] = {{0, 1}, {-3, 1}, {1, 1}, {5, 5}, {20, 20}, {21, 20}, {50, 20}};
  for (const auto& c : cas) EXPECT_EQ(borner_lot(c.demande), c.attendu) << c.demande;
}

// The same limits seen through the queue: with 30 messages waiting, asking for 50 yields 20, so it
// is the lot limit that decides and not the queue.
TEST_F(Envoi, LotDemandeAppliqueALaFile) {
  struct Cas {
    std::int64_t demande;
    std::size_t attendu;
  } cas[] = {{0, 1}, {50, 20}, {3, 3}};
  for (const auto& c : cas) {
    const auto cid = campagne({.quota_horaire = 1000, .delai_min = 0});
    messages(cid, 30);
    const auto p = passerelle();
    EXPECT_EQ(reserver_messages(p, c.demande, MIDI).size(), c.attendu) << c.demande;
    auto con = db();
    // The first case leaves 29 messages waiting; pausing the campaign keeps them out of the next
    // lot.
    con->executer("UPDATE campagnes SET statut = 'pause' WHERE id = ?", {cid});
  }
}

// ---------------------------------------------------------------- passerelle et quotas

TEST_F(Envoi, PasserelleAbsenteOuEteinteNeRecoitRien) {
  const auto cid = campagne();
  messages(cid, 5);
  // Switched off, with a counter of the day before: the checks below show that a refused phone
  // doesn't even get its daily reset.
  const auto eteinte = passerelle(500, 0, 7, "2024-05-14");
  EXPECT_TRUE(reserver_messages(eteinte, 5, MIDI).empty());
  // An id that matches no phone gives an empty lot, not an error.
  EXPECT_TRUE(reserver_messages(9999, 5, MIDI).empty());
  auto p =
      ligne("SELECT envoyes_jour, jour, derniere_vue FROM passerelles WHERE id = ?", {eteinte});
  EXPECT_EQ(p.entier("envoyes_jour"), 7);
  EXPECT_EQ(p.texte("jour"), "2024-05-14");
  EXPECT_TRUE(p.nul("derniere_vue"));
  EXPECT_EQ(compter("SELECT COUNT(*) FROM messages WHERE statut = 'en_attente'"), 5);
}

TEST_F(Envoi, QuotaDuTelephoneEtNouveauJour) {
  const auto cid = campagne({.quota_horaire = 1000, .delai_min = 0});
  messages(cid, 10);
  // Quota 500 with 500 already counted today: no margin is left, although ten messages wait.
  const auto p = passerelle(500, 1, 500, AUJOURDHUI);
  EXPECT_TRUE(reserver_messages(p, 5, MIDI).empty());

  // Le lendemain, le compteur repart de zéro à la première réservation.
  const Instant demain{MIDI.utc + days(1), 0};
  // The next day is a Thursday at noon, still inside the window. The counter goes from 500 to 0,
  // then to 5 for this lot.
  EXPECT_EQ(reserver_messages(p, 5, demain).size(), 5u);
  auto l = ligne("SELECT envoyes_jour, jour, derniere_vue FROM passerelles WHERE id = ?", {p});
  EXPECT_EQ(l.entier("envoyes_jour"), 5);
  EXPECT_EQ(l.texte("jour"), "2024-05-16");
  EXPECT_EQ(l.texte("derniere_vue"), iso(demain));
}

TEST_F(Envoi, RemiseAZeroDuJourGardeeMemeSansMessage) {
  // No campaign exists, so the lot is empty, yet the move from the 14th to the 15th must be saved.
  // A reservation that wrote the phone's row only when it hands out messages would leave 42 here.
  const auto p = passerelle(500, 1, 42, "2024-05-14");
  EXPECT_TRUE(reserver_messages(p, 5, MIDI).empty());
  auto l = ligne("SELECT envoyes_jour, jour, derniere_vue FROM passerelles WHERE id = ?", {p});
  EXPECT_EQ(l.entier("envoyes_jour"), 0);
  EXPECT_EQ(l.texte("jour"), AUJOURDHUI);
  EXPECT_TRUE(l.nul("derniere_vue"));  // rien remis : pas de « vu »
}

TEST_F(Envoi, QuotaGlobal) {
  // Each case gives the raw setting, three kinds of past messages and the size expected for a lot
  // of 5. With a ceiling of 1000 and 998 sent today, 2 places are left, whatever the number of
  // messages still en_cours.
  struct Cas {
    std::string reglage;
    int envoyes_aujourdhui;
    int envoyes_hier;
    int reserves_aujourdhui;
    std::size_t attendu;
  } cas[] = {
      {"1000", 1000, 0, 0, 0},     // plafond atteint : personne ne reçoit rien
      {"1000", 999, 0, 0, 1},      // il reste une place
      {"1000", 0, 1000, 0, 5},     // les envois d'hier ne comptent pas
      {"1000", 998, 0, 300, 2},    // les messages seulement réservés ne comptent pas
      {"", 0, 0, 0, 0},            // réglage vide : 0
      {"beaucoup", 998, 0, 0, 2},  // illisible : la valeur par défaut 1000
      {" 1 000 ", 998, 0, 0, 2},   // espaces de milliers
  };
  for (const auto& c : cas) {
    {
      // Both tables are emptied between cases because the global quota counts messages of all
      // campaigns, finished ones included.
      auto con = db();
      con->executer("DELETE FROM messages");
      con->executer("DELETE FROM campagnes");
    }
    set_param("quota_jour_global", c.reglage);
    // Finished, so its messages weigh on the global quota without ever being candidates for the
    // lot.
    const auto ancienne = campagne({.statut = "terminee"});
    messages(ancienne, c.envoyes_aujourdhui, "envoye", il_y_a(hours(3)));
    messages(ancienne, c.envoyes_hier, "livre", il_y_a(hours(24)));
    // No envoye_le: these are reserved but not yet reported, and must not use up the quota.
    messages(ancienne, c.reserves_aujourdhui, "en_cours");
    const auto cid = campagne({.quota_horaire = 1000, .delai_min = 0});
    messages(cid, 10);
    const auto p = passerelle();
    EXPECT_EQ(reserver_messages(p, 5, MIDI).size(), c.attendu)
        << "reglage=" << c.reglage << " envoyes=" << c.envoyes_aujourdhui;
  }
}

// Le quota global compte les envois rapportés du jour UTC de toutes les campagnes, quels que
// soient leur statut et leur canal, et seulement ceux-là.
TEST_F(Envoi, EnvoisDuJourDeToutesLesCampagnes) {
  struct Cas {
    std::string nom;
    std::string statut;
    std::string envoye_le;
    // Whether this single message uses the global quota.
    bool compte;
  } cas[] = {
      {"envoye a minuit pile", "envoye", "2024-05-15T00:00:00+00:00", true},
      {"livre en fin de journee", "livre", "2024-05-15T23:59:59+00:00", true},
      {"envoye la veille a 23:59:59", "envoye", "2024-05-14T23:59:59+00:00", false},
      {"envoye le lendemain", "envoye", "2024-05-16T00:00:00+00:00", false},
      {"echec du jour", "echec", "2024-05-15T10:00:00+00:00", false},
      {"bloque du jour", "bloque", "2024-05-15T10:00:00+00:00", false},
      {"remis en file apres un envoi du jour", "en_attente", "2024-05-15T10:00:00+00:00", false},
      {"en cours apres un envoi du jour", "en_cours", "2024-05-15T10:00:00+00:00", false},
  };
  const CampagneTest autres[] = {{.statut = "terminee"}, {.canal = "api"}, {.statut = "pause"}};
  // With a ceiling of 1, one counted message closes the day and the lot is empty; a message that
  // doesn't count leaves room for exactly one.
  set_param("quota_jour_global", "1");
  // c must remain a reference into cas: &c - cas gives its index, and the remainder by 3 picks one
  // of the three kinds of campaign. A copy would make that subtraction meaningless.
  for (const auto& c : cas) {
    {
      auto con = db();
      con->executer("DELETE FROM messages");
      con->executer("DELETE FROM campagnes");
    }
    // Chaque cas dans une campagne terminée, du canal API ou en pause, tour à tour.
    messages(campagne(autres[(&c - cas) % 3]), 1, c.statut, c.envoye_le);
    const auto cid = campagne({.quota_horaire = 1000, .delai_min = 0});
    messages(cid, 10);
    EXPECT_EQ(reserver_messages(passerelle(), 5, MIDI).size(), c.compte ? 0u : 1u) << c.nom;
  }

  // Un envoi du jour dans chacune des trois campagnes : tous comptent.
  {
    auto con = db();
    con->executer("DELETE FROM messages");
    con->executer("DELETE FROM campagnes");
  }
  // Ceiling of 5 less the three sends inserted below leaves 2, although the lot asks for 5.
  set_param("quota_jour_global", "5");
  for (const auto& a : autres) messages(campagne(a), 1, "envoye", il_y_a(hours(1)));
  const auto cid = campagne({.quota_horaire = 1000, .delai_min = 0});
  messages(cid, 10);
  EXPECT_EQ(reserver_messages(passerelle(), 5, MIDI).size(), 2u);
}

// Le compte des envois du jour que lit la réservation suit chaque changement de message : il
// vaut toujours le compte fait sur les messages eux-mêmes, jour par jour.
TEST_F(Envoi, EnvoisDuJourSuivisParLaBase) {
  // The steps run one after the other on the same rows, so their order is part of the test. For 14
  // May, the three old messages give 3; m[2] reported with that date makes 4, its return to the
  // queue 3, the deletion 2, and the end of the other campaign 0.
  const auto cid = campagne();
  const auto autre = campagne({.statut = "terminee"});
  const auto m = messages(cid, 4);
  const auto anciens = messages(autre, 3, "livre", "2024-05-14T10:00:00+00:00");
  const auto id = [](std::int64_t n) { return std::to_string(n); };
  struct Etape {
    std::string nom;
    // The lambdas capture the ids by reference and run in this same test, while those variables
    // are alive.
    std::function<void()> faire;
  } etapes[] = {
      {"réservés", [&] { reserver_messages(passerelle(), 4, MIDI); }},
      {"envoye", [&] { enregistrer_statut(m[0], "envoye", "", std::nullopt, MIDI); }},
      {"livre après envoye", [&] { enregistrer_statut(m[0], "livre", "", std::nullopt, MIDI); }},
      {"livre sans envoye", [&] { enregistrer_statut(m[1], "livre", "", std::nullopt, MIDI); }},
      {"echec après livre",
       [&] { enregistrer_statut(m[1], "echec", "refus", std::nullopt, MIDI); }},
      {"envoye avec un horodatage de la veille",
       [&] { enregistrer_statut(m[2], "envoye", "", "2024-05-14T23:00:00+00:00", MIDI); }},
      {"remis en file après un envoi",
       [&] { enregistrer_statut(m[2], "en_attente", "", std::nullopt, MIDI); }},
      {"envoye_le changé à la main",
       [&] {
         // Plain SQL that passes through no sending function: the count kept by the database must
         // still move m[0] from 15 May to 13 May.
         executer("UPDATE messages SET envoye_le = ? WHERE id = " + id(m[0]),
                  {"2024-05-13T08:00:00+00:00"});
       }},
      {"ajouté déjà envoyé", [&] { messages(cid, 2, "envoye", iso(MIDI)); }},
      {"supprimé", [&] { executer("DELETE FROM messages WHERE id = " + id(anciens[0])); }},
      {"campagne supprimée (cascade)",
       [&] { executer("DELETE FROM campagnes WHERE id = " + id(autre)); }},
  };
  for (const auto& e : etapes) {
    e.faire();
    // All three days are checked after each step, so a send that moves from one day to another is
    // seen leaving the first and entering the second.
    for (const char* jour : {"2024-05-13", "2024-05-14", "2024-05-15"}) {
      // A day may have no row in envois_jour, which has to mean zero. The other side counts again
      // from the messages themselves.
      EXPECT_EQ(
          compter("SELECT COALESCE((SELECT envoyes FROM envois_jour WHERE jour = ?), 0)", {jour}),
          compter("SELECT COUNT(*) FROM messages WHERE statut IN ('envoye', 'livre') "
                  "AND substr(envoye_le, 1, 10) = ?",
                  {jour}))
          << e.nom << " " << jour;
    }
  }
}

TEST(QuotaGlobal, LectureDuReglage) {
  constexpr auto MAX = std::numeric_limits<std::int64_t>::max();
  // The cases show the reading rules: blank gives 0, a negative value 0, decimals are dropped,
  // unreadable text gives the default of 1000 and too large a number gives MAX. The UTF-8 no-break
  // spaces are cut off from "000" into a separate literal because a hex escape takes in every hex
  // digit that follows it.
  struct Cas {
    std::string entree;
    std::int64_t attendu;
  } cas[] = {
      {"1000", 1000},
      {"", 0},
      {"  ", 0},
      {"0", 0},
      {" 250 ", 250},
      {"1 000", 1000},
      {"1\xC2\xA0"
       "000",
       1000},
      {"1\xE2\x80\xAF"
       "000",
       1000},
      {"1500.7", 1500},
      {"1500,7", 1500},
      {"+20", 20},
      {"-5", 0},
      {"abc", 1000},
      {"12abc", 1000},
      {"1e3", 1000},
      {".5", 1000},
      {"99999999999999999999999", MAX},
  };
  for (const auto& c : cas) EXPECT_EQ(lire_quota_global(c.entree), c.attendu) << c.entree;
}

TEST_F(Envoi, MargeDeTroisPartageeEntreDeuxCampagnes) {
  // Each campaign may send 2 this hour, but the phone has only 3 places left. The first takes 2
  // and the second gets the remaining 1, although the lot asks for 5.
  const auto a = campagne({.quota_horaire = 2, .delai_min = 0});
  const auto b = campagne({.quota_horaire = 2, .delai_min = 0});
  const auto ma = messages(a, 4);
  const auto mb = messages(b, 4);
  const auto p = passerelle(3);
  auto lot = reserver_messages(p, 5, MIDI);
  EXPECT_EQ(ids(lot), (std::vector<std::int64_t>{ma[0], ma[1], mb[0]}));
  // The counter matches what was handed out, not what was asked for.
  EXPECT_EQ(ligne("SELECT envoyes_jour FROM passerelles WHERE id = ?", {p}).entier("envoyes_jour"),
            3);
}

// ---------------------------------------------------------------- ordre de service

TEST_F(Envoi, PrioriteEtIdentifiant) {
  const auto ancienne = campagne({.nom = "A", .quota_horaire = 1000, .delai_min = 0});
  const auto meme_priorite = campagne({.nom = "B", .quota_horaire = 1000, .delai_min = 0});
  const auto prioritaire =
      campagne({.nom = "C", .priorite = 10, .quota_horaire = 1000, .delai_min = 0});
  // B's messages are inserted before A's, so they have the smaller ids. The expected order
  // therefore proves that the campaign's age decides and not the message's id.
  const auto mb = messages(meme_priorite, 3);
  const auto ma = messages(ancienne, 3);
  const auto mc = messages(prioritaire, 2);
  const auto p = passerelle();
  // Six places for eight messages: two from the priority campaign, three from A, one from B.
  auto lot = reserver_messages(p, 6, MIDI);
  // La prioritaire d'abord malgré son identifiant, puis la plus ancienne à priorité égale ;
  // chaque campagne par identifiant croissant.
  EXPECT_EQ(ids(lot), (std::vector<std::int64_t>{mc[0], mc[1], ma[0], ma[1], ma[2], mb[0]}));
  for (const auto& m : lot) {
    EXPECT_EQ(m.texte("statut"), "en_attente");  // la ligne telle que lue avant la réservation
    EXPECT_EQ(m.texte("corps"), "Bonjour");
    EXPECT_EQ(m.entier("parts"), 1);
  }
  // The lot shows the row before the reservation; the table shows it after, with the phone, the
  // time and one more attempt.
  auto l = ligne("SELECT statut, passerelle_id, reserve_le, tentatives FROM messages WHERE id = ?",
                 {mc[0]});
  EXPECT_EQ(l.texte("statut"), "en_cours");
  EXPECT_EQ(l.entier("passerelle_id"), p);
  EXPECT_EQ(l.texte("reserve_le"), iso(MIDI));
  EXPECT_EQ(l.entier("tentatives"), 1);
}

// Chaque cas bloque une campagne prioritaire ; seule la campagne témoin est servie.
TEST_F(Envoi, CampagnesSauteesOuServies) {
  // Each case puts a campaign in some state and says whether it gets the lot. If it is skipped,
  // the witness campaign gets it, which tells "this one is blocked" from "nothing works".
  struct Cas {
    std::string nom;
    CampagneTest reglages;
    // Runs after the campaign is created and adds its past messages; it receives the fixture and
    // the campaign's id.
    std::function<void(Envoi&, std::int64_t)> historique;
    bool servie;
  };
  const auto rien = [](Envoi&, std::int64_t) {};
  // Limits are tested on both sides: a planned time one second after MIDI, and without an offset,
  // blocks, while one second before lets through; a send exactly one hour old still fills the
  // hourly quota, one second more and it is out. An unreadable planned time doesn't hold the
  // campaign back.
  std::vector<Cas> cas = {
      {"planifiee demain", {.planifie_a = "2024-05-16T08:00:00+00:00"}, rien, false},
      {"planifiee sans decalage", {.planifie_a = "2024-05-15T12:00:01"}, rien, false},
      {"planifiee passee", {.planifie_a = "2024-05-15T11:59:59+00:00"}, rien, true},
      {"planification illisible", {.planifie_a = "bientot"}, rien, true},
      {"hors fenetre", {.fenetre_debut = "13:00", .fenetre_fin = "14:00"}, rien, false},
      {"quota horaire atteint",
       {.quota_horaire = 50},
       [](Envoi& t, std::int64_t cid) { t.messages(cid, 50, "envoye", il_y_a(minutes(59))); },
       false},
      {"envois d'il y a plus d'une heure",
       {.quota_horaire = 50},
       [](Envoi& t, std::int64_t cid) { t.messages(cid, 50, "livre", il_y_a(minutes(61))); },
       true},
      // Un échec récent n'entame pas le quota horaire et son envoi date de 60 s.
      {"echecs hors quota horaire",
       {.quota_horaire = 2},
       [](Envoi& t, std::int64_t cid) { t.messages(cid, 5, "echec", il_y_a(seconds(60))); },
       true},
      {"espacement non ecoule",
       {.delai_min = 4},
       [](Envoi& t, std::int64_t cid) { t.messages(cid, 1, "envoye", il_y_a(seconds(2))); },
       false},
      {"espacement ecoule",
       {.delai_min = 4},
       [](Envoi& t, std::int64_t cid) { t.messages(cid, 1, "envoye", il_y_a(seconds(4))); },
       true},
      {"espacement compte tous les statuts",
       {.delai_min = 4},
       [](Envoi& t, std::int64_t cid) { t.messages(cid, 1, "bloque", il_y_a(seconds(1))); },
       false},
      // Un message envoyé puis remis en file (compte rendu en_attente, relance) garde son
      // envoye_le : l'espacement le compte, en attente comme de nouveau réservé.
      {"espacement compte un message remis en file",
       {.delai_min = 4},
       [](Envoi& t, std::int64_t cid) { t.messages(cid, 1, "en_attente", il_y_a(seconds(1))); },
       false},
      {"espacement compte un message de nouveau en cours",
       {.delai_min = 4},
       [](Envoi& t, std::int64_t cid) {
         // The three old deliveries are far beyond the spacing; only the reserved message, with an
         // envoye_le 3 s old against a delay of 4 s, blocks the campaign.
         t.messages(cid, 3, "livre", il_y_a(minutes(10)));
         t.messages(cid, 1, "en_cours", il_y_a(seconds(3)));
       },
       false},
      {"espacement sur le plus recent envoi",
       {.delai_min = 4},
       [](Envoi& t, std::int64_t cid) {
         // The recent send is inserted first, so it has the smaller id: spacing must follow the
         // latest envoye_le and not the last row added.
         t.messages(cid, 1, "envoye", il_y_a(seconds(1)));
         t.messages(cid, 1, "livre", il_y_a(minutes(30)));
       },
       false},
      {"envoi d'il y a une heure pile dans le quota horaire",
       {.quota_horaire = 1},
       [](Envoi& t, std::int64_t cid) { t.messages(cid, 1, "livre", il_y_a(hours(1))); },
       false},
      {"envoi d'il y a une heure et une seconde hors quota horaire",
       {.quota_horaire = 2},
       [](Envoi& t, std::int64_t cid) {
         // Just outside the hour, so both places of the quota are free and the two new messages go
         // out.
         t.messages(cid, 1, "livre", il_y_a(hours(1) + seconds(1)));
       },
       true},
      {"canal api", {.canal = "api"}, rien, false},
      {"en pause", {.statut = "pause"}, rien, false},
      {"brouillon", {.statut = "brouillon"}, rien, false},
  };
  for (const auto& c : cas) {
    {
      auto con = db();
      // Retires the campaigns of the previous case; a witness message left waiting would otherwise
      // fill the next lot.
      con->executer("UPDATE campagnes SET statut = 'terminee'");
    }
    CampagneTest r = c.reglages;
    // Above the witness's 0, so the studied campaign is served first whenever nothing blocks it.
    r.priorite = 5;
    const auto bloquee = campagne(r);
    c.historique(*this, bloquee);
    // Added after the history, so mb holds only the fresh messages expected in the lot.
    const auto mb = messages(bloquee, 2);
    const auto temoin = campagne({.quota_horaire = 1000, .delai_min = 0});
    const auto mt = messages(temoin, 2);
    // The lot has the size of one campaign's queue, so it is exactly mb or exactly mt. When mb
    // comes out with delai_min at 4, both messages leave together: spacing decides whether the
    // campaign is served, not how many it gives here.
    const auto lot = ids(reserver_messages(passerelle(), 2, MIDI));
    EXPECT_EQ(lot, c.servie ? mb : mt) << c.nom;
  }
}

TEST_F(Envoi, DimancheEtJoursOuvres) {
  // Four days after the Wednesday of MIDI, at an hour inside the default window, so only the day
  // of the week can block.
  const Instant dimanche = *parse_iso("2024-05-19T12:00:00+00:00");
  // Its higher priority would put it first; on a Sunday jours_ouvres takes it out, and the lot of
  // 5 holds only the two messages of the other campaign.
  const auto ouvres = campagne({.priorite = 5, .jours_ouvres = 1});
  messages(ouvres, 2);
  const auto tous_jours = campagne({.jours_ouvres = 0});
  const auto mt = messages(tous_jours, 2);
  EXPECT_EQ(ids(reserver_messages(passerelle(), 5, dimanche)), mt);
}

// ---------------------------------------------------------------- panne en cours de réservation

TEST_F(Envoi, PanneEnCoursDeReservationNeReserveRien) {
  const auto cid = campagne({.quota_horaire = 1000, .delai_min = 0});
  messages(cid, 10);
  // A counter of 7 dated the day before: the daily reset happens in the same reservation, so it
  // has to be undone with the rest.
  const auto p = passerelle(500, 1, 7, "2024-05-14");
  {
    // The trigger refuses the change once two messages are en_cours, so two reservations have
    // already succeeded when the third aborts. Without them the test couldn't show that earlier
    // work is rolled back.
    auto con = db();
    // La troisième réservation d'un message échoue.
    con->executer(
        "CREATE TRIGGER panne BEFORE UPDATE OF statut ON messages "
        "WHEN NEW.statut = 'en_cours' AND "
        "(SELECT COUNT(*) FROM messages WHERE statut = 'en_cours') >= 2 "
        "BEGIN SELECT RAISE(ABORT, 'panne simulée'); END");
  }
  try {
    reserver_messages(p, 5, MIDI);
    // Reached only if no exception came out; FAIL leaves the test at once.
    FAIL() << "la panne devait traverser la réservation";
  } catch (const ErreurBase& e) {
    EXPECT_NE(std::string(e.what()).find("panne simulée"), std::string::npos);
  }
  // All ten messages are as before, including the two reserved ahead of the failure.
  EXPECT_EQ(compter("SELECT COUNT(*) FROM messages WHERE statut = 'en_attente' AND tentatives = 0 "
                    "AND passerelle_id IS NULL AND reserve_le IS NULL"),
            10);
  auto l = ligne("SELECT envoyes_jour, jour, derniere_vue FROM passerelles WHERE id = ?", {p});
  // Still 7 on 14 May: neither the reset nor the new count survived.
  EXPECT_EQ(l.entier("envoyes_jour"), 7);
  EXPECT_EQ(l.texte("jour"), "2024-05-14");
  EXPECT_TRUE(l.nul("derniere_vue"));

  {
    auto con = db();
    con->executer("DROP TRIGGER panne");
  }
  // The same call works once the trigger is gone, so the failure left behind no open transaction
  // that would block the next one.
  EXPECT_EQ(reserver_messages(p, 5, MIDI).size(), 5u);
}

TEST_F(Envoi, MessagePrisEntreTempsEstLaisse) {
  const auto cid = campagne({.quota_horaire = 1000, .delai_min = 0});
  const auto m = messages(cid, 5);
  const auto p = passerelle();
  {
    // When m[0] is reserved, the trigger marks m[1] as en_cours inside the same reservation. The
    // lot was already read at that point, so only a check of the status at the moment of writing
    // can notice it.
    auto con = db();
    // Un autre réservant (la boucle du canal API) prend le deuxième message entre la lecture du
    // lot et sa réservation conditionnelle.
    con->executer("CREATE TRIGGER vol AFTER UPDATE OF statut ON messages WHEN NEW.id = " +
                  std::to_string(m[0]) +
                  " BEGIN UPDATE messages SET statut = 'en_cours', "
                  "tentatives = tentatives + 1 WHERE id = " +
                  std::to_string(m[1]) + "; END");
  }
  auto lot = reserver_messages(p, 5, MIDI);
  EXPECT_EQ(ids(lot), (std::vector<std::int64_t>{m[0], m[2], m[3], m[4]}));
  // Four and not five: a message lost to another channel doesn't use the phone's quota.
  EXPECT_EQ(ligne("SELECT envoyes_jour FROM passerelles WHERE id = ?", {p}).entier("envoyes_jour"),
            4);
  auto vole = ligne("SELECT passerelle_id, tentatives FROM messages WHERE id = ?", {m[1]});
  EXPECT_TRUE(vole.nul("passerelle_id"));
  // The single attempt is the one the trigger added; the phone's failed reservation added none.
  EXPECT_EQ(vole.entier("tentatives"), 1);
}

// ---------------------------------------------------------------- concurrence

struct Bilan {
  // Atomic so that it can be compared after the join without the mutex; premiere_erreur is a plain
  // string and is written only under m.
  std::atomic<int> erreurs{0};
  std::string premiere_erreur;
  std::mutex m;
};

// Chaque fil joue un téléphone : il réserve, rend compte de chaque message s'il le faut,
// recommence jusqu'à recevoir un lot vide.
void faire_tourner(const std::vector<std::int64_t>& telephones, Bilan& bilan, bool rendre_compte) {
  std::vector<std::thread> fils;
  for (auto p : telephones) {
    // The phone's id is copied because the loop variable changes; bilan is shared by reference,
    // which holds because the threads are joined before the function returns.
    fils.emplace_back([p, &bilan, rendre_compte] {
      // An exception that leaves a thread's function ends the whole program, so each thread
      // catches its own and notes it.
      try {
        for (;;) {
          auto lot = reserver_messages(p, 5, MIDI);
          // The way out of the loop: the queue is empty or a quota is reached. Each lot takes
          // messages out of en_attente, so the loop comes to an end.
          if (lot.empty()) return;
          if (rendre_compte)
            for (const auto& m : lot)
              enregistrer_statut(m.entier("id"), "envoye", "", std::nullopt, MIDI);
        }
      } catch (const std::exception& e) {
        std::lock_guard verrou(bilan.m);
        // The old value is 0 for the first failure only, so later ones don't overwrite its text.
        if (bilan.erreurs++ == 0) bilan.premiere_erreur = e.what();
      }
    });
  }
  // After the joins no thread writes any more, so the caller can read bilan without a lock.
  for (auto& f : fils) f.join();
}

TEST_F(Envoi, HuitTelephonesVidentLaFileSansDoublon) {
  // Far above the 2000 messages, so only the quotas of the phones limit the work.
  set_param("quota_jour_global", "100000");
  for (int c = 0; c < 4; ++c) {
    const auto cid = campagne({.priorite = c % 2, .quota_horaire = 100000, .delai_min = 0});
    messages(cid, 500);
  }
  std::vector<std::int64_t> telephones;
  // Eight quotas of 260 make 2080 places for 2000 messages: the queue can be emptied, but each
  // phone has to carry at least 180 and most come close to their limit.
  for (int i = 0; i < 8; ++i) telephones.push_back(passerelle(260));

  Bilan bilan;
  faire_tourner(telephones, bilan, false);
  EXPECT_EQ(bilan.erreurs, 0) << bilan.premiere_erreur;

  // Exactly one attempt on each of the 2000 messages: a message given to two phones would show 2.
  EXPECT_EQ(compter("SELECT COUNT(*) FROM messages WHERE statut = 'en_cours' AND tentatives = 1"),
            2000);
  std::int64_t total = 0;
  for (auto p : telephones) {
    const auto compte =
        ligne("SELECT envoyes_jour FROM passerelles WHERE id = ?", {p}).entier("envoyes_jour");
    EXPECT_LE(compte, 260) << p;
    // The counter is compared with the rows that name this phone; an update lost between two
    // threads would separate them.
    EXPECT_EQ(compte, compter("SELECT COUNT(*) FROM messages WHERE passerelle_id = ?", {p})) << p;
    total += compte;
  }
  EXPECT_EQ(total, 2000);
}

TEST_F(Envoi, HuitTelephonesRespectentLeQuotaGlobal) {
  // Below the 2000 messages and the 8 × 500 places of the phones, so the global ceiling is what
  // stops the run.
  set_param("quota_jour_global", "1000");
  for (int c = 0; c < 4; ++c) {
    const auto cid = campagne({.quota_horaire = 100000, .delai_min = 0});
    messages(cid, 500);
  }
  std::vector<std::int64_t> telephones;
  for (int i = 0; i < 8; ++i) telephones.push_back(passerelle(500));

  Bilan bilan;
  faire_tourner(telephones, bilan, true);
  EXPECT_EQ(bilan.erreurs, 0) << bilan.premiere_erreur;

  // Les réservations encore sans compte rendu ne comptent pas (seuls les envois rapportés
  // comptent) : au pire, les sept autres téléphones ont chacun un lot de 5 en vol.
  const auto envoyes = compter("SELECT COUNT(*) FROM messages WHERE statut = 'envoye'");
  // A phone stops only on an empty lot. With 2000 messages in the queue and room left on the
  // phones, that happens once 1000 sends have been reported, hence the lower bound.
  EXPECT_GE(envoyes, 1000);
  EXPECT_LE(envoyes, 1000 + 7 * 5);
  // Each thread reports its whole lot before asking for another, so nothing stays reserved at the
  // end.
  EXPECT_EQ(compter("SELECT COUNT(*) FROM messages WHERE statut = 'en_cours'"), 0);
  EXPECT_EQ(compter("SELECT COUNT(*) FROM messages WHERE tentatives > 1"), 0);
}

// ---------------------------------------------------------------- cadence conseillée

TEST_F(Envoi, DelaiSuggere) {
  // bornes lists the min and max delay of each active campaign. The range runs from the smallest
  // min to the largest max: {3, 7} and {5, 9} give 3 to 9. A max below the min is raised to it, so
  // {10, 5} always gives 10; a min of 0 counts as absent and gives 4.
  struct Cas {
    std::string nom;
    std::vector<std::pair<std::int64_t, std::int64_t>> bornes;  // campagnes actives
    int bas, haut;
  } cas[] = {
      {"aucune campagne active", {}, 4, 12},
      {"bornes 6 et 6", {{6, 6}}, 6, 6},
      {"bornes 10 et 5", {{10, 5}}, 10, 10},
      {"plus petit min, plus grand max", {{3, 7}, {5, 9}}, 3, 9},
      {"min nul", {{0, 7}}, 4, 7},
  };
  for (const auto& c : cas) {
    {
      auto con = db();
      con->executer("DELETE FROM campagnes");
    }
    // Its limits of 1 and 100 would widen the range at once if paused campaigns were read.
    campagne({.statut = "pause", .delai_min = 1, .delai_max = 100});  // ignorée
    for (auto [mn, mx] : c.bornes) campagne({.delai_min = mn, .delai_max = mx});
    std::set<int> vus;
    // The widest range has nine values, 4 to 12. The chance that one given bound never comes out
    // in 300 even draws is (8/9)^300, below 1 in 10^15, so the check after the loop doesn't fail
    // by bad luck.
    for (int i = 0; i < 300; ++i) {
      const int d = delai_suggere();
      // ASSERT stops at the first value out of range instead of repeating the failure up to 300
      // times.
      ASSERT_GE(d, c.bas) << c.nom;
      ASSERT_LE(d, c.haut) << c.nom;
      vus.insert(d);
    }
    // Tirage uniforme : les deux bornes finissent par sortir.
    EXPECT_TRUE(vus.count(c.bas) && vus.count(c.haut)) << c.nom;
  }
}

// ---------------------------------------------------------------- comptes rendus

TEST_F(Envoi, MachineAEtatsDesComptesRendus) {
  struct Rapport {
    std::string statut;
    std::string erreur;
    std::optional<std::string> horodatage;
  };
  // evenements counts the reports that had an effect: a second "livre", or an "envoye" after
  // "livre", leaves no event, while a second "envoye" is logged but keeps the first time.
  struct Attendu {
    std::string statut;
    std::string erreur;
    std::optional<std::string> envoye_le, livre_le;
    int evenements;
  };
  // Both differ from MIDI, so a date taken from the report can be told from one taken from the
  // clock. T1 is also what 13:00:05+01:00 becomes in UTC.
  const std::string T1 = "2024-05-15T12:00:05+00:00", T2 = "2024-05-15T12:03:00+00:00";
  struct Cas {
    std::string nom;
    std::vector<Rapport> rapports;
    Attendu attendu;
  } cas[] = {
      {"envoye puis livre", {{"envoye", "", T1}, {"livre", "", T2}}, {"livre", "", T1, T2, 2}},
      {"livre puis livre : rien", {{"livre", "", T1}, {"livre", "", T2}}, {"livre", "", T1, T1, 1}},
      {"livre puis envoye : rien",
       {{"livre", "", T1}, {"envoye", "", T2}},
       {"livre", "", T1, T1, 1}},
      {"livre puis echec",
       {{"livre", "", T1}, {"echec", "Refus operateur", T2}},
       {"echec", "Refus operateur", T1, T1, 2}},
      {"envoye deux fois : premier moment",
       {{"envoye", "", T1}, {"envoye", "", T2}},
       {"envoye", "", T1, std::nullopt, 2}},
      {"livre sans envoye : les deux", {{"livre", "", T2}}, {"livre", "", T2, T2, 1}},
      {"erreur effacee",
       {{"echec", "Pas de reseau", T1}, {"en_attente", "", T2}},
       {"en_attente", "", std::nullopt, std::nullopt, 2}},
      {"bloque",
       {{"bloque", "Contact désabonné", T1}},
       {"bloque", "Contact désabonné", std::nullopt, std::nullopt, 1}},
      {"horodatage ramene en UTC",
       {{"envoye", "", "2024-05-15T13:00:05+01:00"}},
       {"envoye", "", T1, std::nullopt, 1}},
      {"horodatage absent ou illisible : maintenant",
       {{"envoye", "", std::nullopt}, {"livre", "", "hier"}},
       {"livre", "", iso(MIDI), iso(MIDI), 2}},
  };
  for (const auto& c : cas) {
    const auto cid = campagne();
    // The second message stays en_cours and keeps the campaign from finishing, so only the rules
    // for messages are at work.
    const auto m = messages(cid, 2, "en_cours")[0];
    // Reports are applied in order to the same message; MIDI stands in when the timestamp is
    // missing or unreadable.
    for (const auto& r : c.rapports) enregistrer_statut(m, r.statut, r.erreur, r.horodatage, MIDI);
    auto l = ligne("SELECT * FROM messages WHERE id = ?", {m});
    EXPECT_EQ(l.texte("statut"), c.attendu.statut) << c.nom;
    EXPECT_EQ(l.texte("erreur"), c.attendu.erreur) << c.nom;
    // Reads NULL as an empty optional, so "never sent" isn't confused with an empty text.
    EXPECT_EQ(l.texte_ou_nul("envoye_le"), c.attendu.envoye_le) << c.nom;
    EXPECT_EQ(l.texte_ou_nul("livre_le"), c.attendu.livre_le) << c.nom;
    EXPECT_EQ(compter("SELECT COUNT(*) FROM evenements WHERE message_id = ?", {m}),
              c.attendu.evenements)
        << c.nom;
  }
}

TEST_F(Envoi, EvenementDuCompteRendu) {
  const auto cid = campagne();
  const auto m = messages(cid, 2, "en_cours", std::nullopt, 1)[0];
  {
    auto con = db();
    // Gives the message a phone and a reservation time, so the last checks can show that the
    // report leaves them as they were.
    con->executer("UPDATE messages SET passerelle_id = 3, reserve_le = ? WHERE id = ?",
                  {iso(MIDI), m});
  }
  // The report's time is nine seconds after MIDI: the event must carry the time the phone gives
  // and not the time of reception.
  enregistrer_statut(m, "echec", "Pas de réseau", "2024-05-15T12:00:09+00:00", MIDI);
  auto e = ligne("SELECT * FROM evenements WHERE message_id = ?", {m});
  EXPECT_EQ(e.entier("campagne_id"), cid);
  EXPECT_EQ(e.texte("type"), "echec");
  EXPECT_EQ(e.texte("detail"), "Pas de réseau");
  EXPECT_EQ(e.texte("cree_le"), "2024-05-15T12:00:09+00:00");
  // Le compte rendu ne touche ni au téléphone, ni à la réservation, ni aux tentatives.
  auto l = ligne("SELECT passerelle_id, reserve_le, tentatives FROM messages WHERE id = ?", {m});
  EXPECT_EQ(l.entier("passerelle_id"), 3);
  EXPECT_EQ(l.texte("reserve_le"), iso(MIDI));
  EXPECT_EQ(l.entier("tentatives"), 1);
}

TEST_F(Envoi, StatutInconnuOuMessageAbsent) {
  const auto cid = campagne();
  const auto m = messages(cid, 1, "en_cours")[0];
  // en_cours is a real state of a message but not one that a report may set, and the comparison is
  // case-sensitive.
  for (std::string statut : {"en_cours", "LIVRE", "", "delivre"}) {
    try {
      enregistrer_statut(m, statut, "", std::nullopt, MIDI);
      ADD_FAILURE() << "statut accepté : " << statut;
    } catch (const std::invalid_argument& e) {
      // The text is checked as well, since it repeats the refused value.
      EXPECT_EQ(std::string(e.what()), "Statut inconnu : " + statut);
    }
  }
  // A report for a message that doesn't exist is ignored without an exception and without an
  // event.
  enregistrer_statut(987654, "livre", "", std::nullopt, MIDI);
  EXPECT_EQ(compter("SELECT COUNT(*) FROM evenements"), 0);
  EXPECT_EQ(ligne("SELECT statut FROM messages WHERE id = ?", {m}).texte("statut"), "en_cours");
}

// A campaign finishes when a report leaves it with no message en_attente or en_cours, and only if
// it was active: a paused or cancelled one keeps its status even when nothing is left to send.
TEST_F(Envoi, FinDeCampagneSeulementDepuisActive) {
  struct Cas {
    std::string statut_campagne;
    std::string autre_message;  // statut d'un second message de la campagne ("" = aucun)
    std::string attendu;
  } cas[] = {
      {"active", "", "terminee"},
      {"active", "livre", "terminee"},
      {"active", "en_attente", "active"},
      {"active", "en_cours", "active"},
      {"pause", "", "pause"},
      {"annulee", "", "annulee"},
      {"brouillon", "", "brouillon"},
  };
  for (const auto& c : cas) {
    const auto cid = campagne({.statut = c.statut_campagne});
    const auto m = messages(cid, 1)[0];
    if (!c.autre_message.empty()) messages(cid, 1, c.autre_message);
    // A failure closes the campaign as a delivery would: what counts is that the message no longer
    // waits.
    enregistrer_statut(m, "echec", "Refus", std::nullopt, MIDI);
    auto l = ligne("SELECT statut, termine_le FROM campagnes WHERE id = ?", {cid});
    EXPECT_EQ(l.texte("statut"), c.attendu) << c.statut_campagne << "/" << c.autre_message;
    // termine_le is the time passed in, and stays NULL as long as the campaign isn't finished.
    if (c.attendu == "terminee")
      EXPECT_EQ(l.texte("termine_le"), iso(MIDI));
    else
      EXPECT_TRUE(l.nul("termine_le")) << c.statut_campagne << "/" << c.autre_message;
  }
}

// ---------------------------------------------------------------- libération

TEST_F(Envoi, LiberationDesReservationsMuettes) {
  // Two limits are at work. Age: a reservation is released only when older than 15 minutes, and
  // exactly 15 isn't enough. Attempts: below three the message goes back to the queue without its
  // phone, from three on it fails and keeps the phone that didn't answer.
  struct Cas {
    std::string nom;
    std::int64_t tentatives;
    minutes age;
    std::string statut, erreur;
    bool passerelle_gardee;
  } cas[] = {
      {"1 reservation, 16 min", 1, minutes(16), "en_attente", "", false},
      {"2 reservations, 16 min", 2, minutes(16), "en_attente", "", false},
      {"3 reservations, 16 min", 3, minutes(16), "echec", "Aucune réponse de la passerelle", true},
      {"4 reservations, 16 min", 4, minutes(16), "echec", "Aucune réponse de la passerelle", true},
      {"1 reservation, 14 min", 1, minutes(14), "en_cours", "", true},
      {"3 reservations, 15 min pile", 3, minutes(15), "en_cours", "", true},
  };
  const auto cid = campagne();
  for (const auto& c : cas) {
    // Sets reserve_le back by the age of the case: 16 minutes before MIDI is 11:44.
    const auto m = messages(cid, 1, "en_cours", std::nullopt, c.tentatives, il_y_a(c.age))[0];
    {
      auto con = db();
      con->executer("UPDATE messages SET passerelle_id = 4 WHERE id = ?", {m});
    }
    const bool change = c.statut != "en_cours";
    // The returned count includes messages put back in the queue and messages given up.
    EXPECT_EQ(liberer_messages_bloques(15, MIDI), change ? 1 : 0) << c.nom;
    auto l = ligne("SELECT * FROM messages WHERE id = ?", {m});
    EXPECT_EQ(l.texte("statut"), c.statut) << c.nom;
    EXPECT_EQ(l.texte("erreur"), c.erreur) << c.nom;
    EXPECT_EQ(!l.nul("passerelle_id"), c.passerelle_gardee) << c.nom;
    // Release never resets the attempts; this is what lets a message reach the third one.
    EXPECT_EQ(l.entier("tentatives"), c.tentatives) << c.nom;
    auto con = db();
    // Removed so that the count returned in the next case speaks for its own message only.
    con->executer("DELETE FROM messages WHERE id = ?", {m});
  }
  // Aucune fin de campagne ni aucun événement par la libération.
  EXPECT_EQ(ligne("SELECT statut FROM campagnes WHERE id = ?", {cid}).texte("statut"), "active");
  EXPECT_EQ(compter("SELECT COUNT(*) FROM evenements"), 0);
}

// Follows one message through reservation and release until it is given up, with both functions
// linked only by the attempts stored in the row.
TEST_F(Envoi, TelephoneTombeNePerdRien) {
  const auto cid = campagne({.quota_horaire = 1000, .delai_min = 0});
  const auto m = messages(cid, 1)[0];
  const auto p = passerelle();
  // Moves on by 16 minutes per round: reservations at 12:00, 12:16 and 12:32, the last release at
  // 12:48, all inside the sending window.
  Instant t = MIDI;
  // Trois réservations muettes de suite, puis l'abandon.
  for (int i = 1; i <= 3; ++i) {
    // ASSERT because a round without the message would make the following ones meaningless. Rounds
    // 2 and 3 also prove that the release before them did put it back in the queue.
    ASSERT_EQ(ids(reserver_messages(p, 5, t)), std::vector<std::int64_t>{m}) << i;
    t.utc += minutes(16);
    // Returns 1 in each round, but the third release ends in echec instead of en_attente.
    EXPECT_EQ(liberer_messages_bloques(15, t), 1);
  }
  auto l = ligne("SELECT statut, tentatives, erreur FROM messages WHERE id = ?", {m});
  EXPECT_EQ(l.texte("statut"), "echec");
  EXPECT_EQ(l.entier("tentatives"), 3);
  EXPECT_EQ(l.texte("erreur"), "Aucune réponse de la passerelle");
}

}  // namespace
}  // namespace orva
