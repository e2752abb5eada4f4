// Page du radar et ses routes : direct et rejeu lus avec indulgence, réponse à une piste mise
// en file de notifications, piste traitée, faux STOP rétabli, annonces vocales. Le vrai
// programme sur un port libre.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/desabonnes.h"
#include "core/notifications.h"
#include "core/reception.h"
#include "core/socle/horloge.h"
#include "core/socle/stockage.h"
#include "tests/console/pages_reglages_fixture.h"

namespace orva {
namespace {

using nlohmann::json;

// Exercises the radar page and its JSON routes over HTTP, then checks the effects in the same
// database that the console uses. The PageRadar tests run against a console served inside the test
// process: they insert incoming messages, call a route, and compare both the JSON answer and the
// rows left behind. The VoixRadar tests launch the program as a separate process instead, because
// they need to choose the PATH it sees. Rows have to be inserted before the request that reads
// them, and senders are stored in international form even when a request writes them the national
// way.
class PageRadar : public test::PagesReglages {
 protected:
  // Serialises the body and fixes the content type to JSON, so tests that need a malformed body or
  // another type call c.post directly. The optional headers let a test send a foreign Origin.
  static test::ReponseHttp poster(test::Client& c, const std::string& cible, const json& corps,
                                  std::map<std::string, std::string> entetes = {}) {
    return c.post(cible, corps.dump(), "application/json", std::move(entetes));
  }
  // Parsing throws on a body that is not JSON, so an HTML error page fails the test here rather
  // than in a later comparison.
  static json lire(const test::ReponseHttp& rep) { return json::parse(rep.corps); }

  // Writes the row straight into entrants, so no reception logic runs and the sender's opt-out
  // state stays as it was. With the defaults the message is still to be handled; passing traite =
  // 1 and an action imitates one already dealt with.
  static std::int64_t recevoir(const std::string& msisdn, const std::string& corps, int traite = 0,
                               const std::string& action = "") {
    auto con = db();
    con->executer(
        "INSERT INTO entrants (msisdn, corps, traite, action, recu_le) VALUES (?, ?, ?, ?, ?)",
        {msisdn, corps, traite, action, now_iso()});
    // Read from the connection that made the insert, before it inserts anything else, so the id
    // belongs to this message.
    return con->dernier_id();
  }
  // Matches the stored spelling exactly, so callers must pass the +225 form; a national spelling
  // would count 0 and hide a mistake.
  static std::int64_t non_traites(const std::string& msisdn) {
    auto con = db();
    return con->entier("SELECT COUNT(*) FROM entrants WHERE msisdn = ? AND traite = 0", {msisdn});
  }
};

TEST_F(PageRadar, PageEtRoutesJsonDerriereLaGarde) {
  auto c = client();
  auto page = c.get("/radar");
  ASSERT_EQ(page.statut, 200);
  // The attribute and the label are searched as one string, which ties the current-page mark to
  // the Radar entry and not to another menu item.
  EXPECT_NE(page.corps.find("aria-current=\"page\">Radar"), std::string::npos);
  EXPECT_NE(page.corps.find("src=\"/static/radar.js\""), std::string::npos);
  EXPECT_EQ(c.get("/static/radar.js").statut, 200);

  auto etat = c.get("/api/radar");
  ASSERT_EQ(etat.statut, 200);
  const json e = lire(etat);
  // Only the presence of each section is checked here, since the base holds no messages yet; the
  // key is printed on failure to tell which one is gone.
  for (const char* cle :
       {"kpi", "passerelle", "carte", "historique", "pistes", "stop_douteux", "campagnes", "voix"})
    EXPECT_TRUE(e.contains(cle)) << cle;
  EXPECT_EQ(e["carte"]["contour"].size(), 46u);

  // Une autre origine ne passe pas, même sur une route JSON.
  for (const char* cible :
       {"/radar/voix", "/radar/pistes/traiter", "/radar/pistes/repondre", "/radar/stop/retablir"})
    EXPECT_EQ(poster(c, cible, {{"msisdn", "0707070707"}}, {{"Origin", "http://ailleurs.example"}})
                  .statut,
              403)
        << cible;
}

TEST_F(PageRadar, DirectEtRejeuLisentLeursParametresAvecIndulgence) {
  // Inserted in this order so that the second id is the higher one, which the cursor cases below
  // depend on.
  const auto premier = recevoir("+2250707070701", "Bonjour, c'est combien ?");
  const auto second = recevoir("+2250707070702", "Je suis intéressé");
  auto c = client();

  struct Cas {
    std::string requete;
    std::vector<std::int64_t> ids;  // entrants attendus, le plus ancien d'abord
  };
  // The entrant parameter is a cursor: only messages with a greater id come back. Missing,
  // unreadable or negative values act as no cursor and return both. With ids 1 and 2, "1.7" must
  // be cut to 1 and give message 2; rounding it up to 2 would give none, and rejecting it would
  // give both.
  const Cas cas[] = {
      {"/api/radar/direct", {premier, second}},
      {"/api/radar/direct?evt=abc&entrant=abc", {premier, second}},
      {"/api/radar/direct?entrant=-5", {premier, second}},
      {"/api/radar/direct?entrant=" + std::to_string(premier), {second}},
      {"/api/radar/direct?entrant=" + std::to_string(premier) + ".7", {second}},
      {"/api/radar/direct?entrant=" + std::to_string(second), {}},
  };
  for (const auto& k : cas) {
    auto rep = c.get(k.requete);
    ASSERT_EQ(rep.statut, 200) << k.requete;
    const json j = lire(rep);
    EXPECT_TRUE(j["evenements"].is_array()) << k.requete;
    std::vector<std::int64_t> ids;
    for (const auto& en : j["entrants"]) ids.push_back(en["id"].get<std::int64_t>());
    // Comparing whole vectors checks the order, oldest first, as well as the selection.
    EXPECT_EQ(ids, k.ids) << k.requete;
  }

  // No campaign exists in this test, so a missing, unreadable, zero or unknown id must lead to the
  // same empty replay with status 200. The %00 case decodes to a NUL byte, which has to be
  // tolerated like any other unreadable text.
  for (const char* requete :
       {"/api/radar/rejeu", "/api/radar/rejeu?campagne=abc", "/api/radar/rejeu?campagne=0",
        "/api/radar/rejeu?campagne=999999", "/api/radar/rejeu?campagne=%00"}) {
    auto rep = c.get(requete);
    ASSERT_EQ(rep.statut, 200) << requete;
    const json j = lire(rep);
    EXPECT_TRUE(j["evenements"].is_array()) << requete;
    EXPECT_EQ(j["total"], 0) << requete;
  }
}

TEST_F(PageRadar, ReponseAUnePisteMiseEnFileDeNotifications) {
  const std::string numero = "+2250707070707";
  // Two messages from one sender form a single lead; the third, from someone else, shows that a
  // reply does not spill over to other senders.
  recevoir(numero, "Bonjour je veux le prix");
  recevoir(numero, "Vous êtes où ?");
  recevoir("+2250505050505", "Autre correspondant");
  auto c = client();

  // The number is sent in spaced national form, while the rows hold +2250707070707; the route has
  // to normalise it before it can find the sender's messages.
  auto rep = poster(c, "/radar/pistes/repondre",
                    {{"msisdn", "07 07 07 07 07"}, {"texte", "  Bonjour, appelez-nous.  "}});
  ASSERT_EQ(rep.statut, 200) << rep.corps;
  const json j = lire(rep);
  EXPECT_EQ(j["ok"], true);
  // No gateway phone has been created in this test, so the answer reports none and the text
  // announces a delayed departure, although the request itself succeeds.
  EXPECT_EQ(j["passerelle"], false);
  EXPECT_EQ(j["info"], "En file : il partira dès que le téléphone passerelle se reconnecte.");
  // The returned id is followed back to the stored message, which proves that the answer describes
  // a queued SMS and not just an accepted request.
  const auto etat = etat_notification(j["message_id"].get<std::int64_t>());
  ASSERT_TRUE(etat.has_value());
  EXPECT_EQ(etat->msisdn, numero);
  EXPECT_EQ(etat->statut, StatutMessage::en_attente);
  {
    auto con = db();
    // One reply settles the whole conversation: both messages of the sender take the action text,
    // hence 2 for a single POST.
    EXPECT_EQ(con->entier("SELECT COUNT(*) FROM entrants WHERE msisdn = ? AND action = ?",
                          {numero, "Répondu depuis le Radar"}),
              2);
    // The join checks that the message hangs on the notifications campaign, so that replies stay
    // apart from ordinary campaigns.
    EXPECT_EQ(
        con->entier("SELECT COUNT(*) FROM messages m JOIN campagnes k ON k.id = m.campagne_id "
                    "WHERE m.id = ? AND k.nom = ?",
                    {j["message_id"].get<std::int64_t>(), std::string(CAMPAGNE_NOTIFICATIONS)}),
        1);
  }
  EXPECT_EQ(non_traites("+2250505050505"), 1);

  // Refus de la file : 400 avec son texte, rien n'est marqué.
  {
    // The opt-out is added only now, with a valid number and later a valid text, so the first
    // refusal below can come only from the registry.
    auto con = db();
    con->executer(
        "INSERT INTO desabonnes (msisdn, motif, origine, cree_le) VALUES ('+2250505050505', 'x', "
        "'console', ?)",
        {now_iso()});
  }
  struct Refus {
    std::string corps;
    std::string type;
  };
  // Each case spoils one thing: an opted-out recipient, a number too short, a blank text, a wrong
  // content type, then a JSON array where an object is expected, and finally JSON that does not
  // parse. The array matters because it parses correctly and still has no members to read.
  const Refus refus[] = {
      {json{{"msisdn", "+2250505050505"}, {"texte", "Bonjour"}}.dump(),
       "application/json"},  // désabonné
      {json{{"msisdn", "12"}, {"texte", "Bonjour"}}.dump(), "application/json"},
      {json{{"msisdn", numero}, {"texte", "   "}}.dump(), "application/json"},
      {json{{"msisdn", numero}, {"texte", "Bonjour"}}.dump(),
       "text/plain"},  // pas du JSON : corps vide
      {"[1, 2]", "application/json"},
      {"{pas du json", "application/json"},
  };
  for (const auto& r : refus) {
    // Sent without the poster helper, which would re-encode the body and force the JSON type.
    auto rep = c.post("/radar/pistes/repondre", r.corps, r.type);
    ASSERT_EQ(rep.statut, 400) << r.corps;
    const json k = lire(rep);
    EXPECT_EQ(k["ok"], false) << r.corps;
    EXPECT_FALSE(k["erreur"].get<std::string>().empty()) << r.corps;
  }
  // This sender's message was pending before the refused reply and must still be, otherwise a lead
  // would vanish from the list without having been answered.
  EXPECT_EQ(non_traites("+2250505050505"), 1);
}

// Répondre à une ligne fixe (un standard qui a écrit par un service d'envoi) : refusé en clair,
// rien ne part et la piste reste à traiter.
TEST_F(PageRadar, ReponseAUneLigneFixeRefusee) {
  recevoir("+2252722445566", "Bonjour, c'est le standard");
  auto c = client();
  auto rep =
      poster(c, "/radar/pistes/repondre", {{"msisdn", "27 22 44 55 66"}, {"texte", "Bonjour"}});
  ASSERT_EQ(rep.statut, 400) << rep.corps;
  // The whole object is compared, so an extra member such as a message_id would fail the test too.
  EXPECT_EQ(lire(rep), (json{{"ok", false}, {"erreur", "Numéro fixe : il ne reçoit pas de SMS."}}));
  auto con = db();
  // Counts the entire table: the refusal has to come before any message is created, not after
  // queuing one.
  EXPECT_EQ(con->entier("SELECT COUNT(*) FROM messages"), 0);
  EXPECT_EQ(non_traites("+2252722445566"), 1);
}

TEST_F(PageRadar, PisteTraiteeCompteSesMessagesEtLeJournalise) {
  const std::string numero = "+2250707070707";
  recevoir(numero, "Un");
  recevoir(numero, "Deux");
  // Already handled before the request, so it must be left out of the total: three messages from
  // this number, but 2 newly handled.
  recevoir(numero, "Déjà vu", 1, "Répondu depuis le Radar");
  recevoir("+2250505050505", "Autre");
  auto c = client();

  auto rep = poster(c, "/radar/pistes/traiter", {{"msisdn", "0707070707"}});
  ASSERT_EQ(rep.statut, 200) << rep.corps;
  EXPECT_EQ(lire(rep), (json{{"ok", true}, {"traites", 2}}));
  // Repeating the request is harmless and reports 0, since no pending message is left. It also
  // shows that the international spelling is accepted alongside the national one used above.
  EXPECT_EQ(lire(poster(c, "/radar/pistes/traiter", {{"msisdn", numero}})),
            (json{{"ok", true}, {"traites", 0}}));
  EXPECT_EQ(non_traites("+2250505050505"), 1);
  {
    auto con = db();
    // Still 2 and not 3: the message answered earlier keeps its own action text instead of being
    // overwritten.
    EXPECT_EQ(con->entier("SELECT COUNT(*) FROM entrants WHERE action = 'Traité depuis le Radar'"),
              2);
    // Takes the oldest event, the one written by the first request, so the check does not depend
    // on whether the second request logs anything.
    const auto detail = con->ligne(
        "SELECT detail FROM evenements WHERE type = 'entrant_traite' ORDER BY id LIMIT 1");
    ASSERT_TRUE(detail.has_value());
    EXPECT_EQ(detail->texte("detail"), "07 07 07 07 07 — 2 message(s) via Radar");
  }

  // Unreadable, absent and null numbers share one answer; the null case makes sure that a member
  // of the wrong type gives a 400 and not an exception.
  for (const json& corps : {json{{"msisdn", "abc"}}, json::object(), json{{"msisdn", nullptr}}}) {
    auto refus = poster(c, "/radar/pistes/traiter", corps);
    EXPECT_EQ(refus.statut, 400) << corps;
    EXPECT_EQ(lire(refus), (json{{"ok", false}, {"erreur", "Numéro invalide."}})) << corps;
  }
}

TEST_F(PageRadar, SeulUnDesabonnementDouteuxSeRetablit) {
  const std::string douteux =
      "+2250707070707";  // « stop » dans une longue phrase : plus une demande
  const std::string vrai = "+2250505050505";
  {
    auto con = db();
    // Both senders get the same contact, registry and message rows, with consent already
    // withdrawn. Only the text received differs, so it alone can make one opt-out doubtful and the
    // other not.
    for (const auto& [numero, corps] :
         {std::pair{
              douteux,
              std::string("Ne stop pas, je veux encore recevoir vos promotions sur les pagnes et "
                          "les chaussures du marché")},
          std::pair{vrai, std::string("STOP")}}) {
      con->executer("INSERT INTO contacts (msisdn, opt_in, cree_le) VALUES (?, 0, ?)",
                    {numero, now_iso()});
      con->executer(
          "INSERT INTO desabonnes (msisdn, motif, origine, cree_le) VALUES (?, 'STOP reçu par "
          "SMS', 'sms', ?)",
          {numero, now_iso()});
      con->executer(
          "INSERT INTO entrants (msisdn, corps, traite, action, recu_le) VALUES (?, ?, 1, "
          "'desabonnement', ?)",
          {numero, corps, now_iso()});
    }
  }
  auto c = client();
  const json etat = lire(c.get("/api/radar"));
  // Asserted before indexing, so an empty list stops the test here instead of reading an element
  // that does not exist.
  ASSERT_EQ(etat["stop_douteux"].size(), 1u) << etat["stop_douteux"];
  ASSERT_EQ(etat["stop_douteux"][0]["msisdn"], douteux);

  // Refusés : le vrai STOP, l'écriture nationale du douteux (comparaison exacte), rien.
  for (const json& corps :
       {json{{"msisdn", vrai}}, json{{"msisdn", "0707070707"}}, json::object()}) {
    auto refus = poster(c, "/radar/stop/retablir", corps);
    EXPECT_EQ(refus.statut, 400) << corps;
    EXPECT_EQ(lire(refus),
              (json{{"ok", false}, {"erreur", "Ce désabonnement n'est pas signalé douteux."}}))
        << corps;
  }
  // Sends the number exactly as the radar listed it, the only spelling the route accepts here.
  auto rep = poster(c, "/radar/stop/retablir", {{"msisdn", douteux}});
  ASSERT_EQ(rep.statut, 200) << rep.corps;
  EXPECT_EQ(lire(rep), (json{{"ok", true}}));

  auto con = db();
  // Restoring has two halves, the registry row removed and opt_in set back to 1. Doing only one
  // would leave the contact in a contradictory state, so both are checked, along with the other
  // sender staying opted out.
  EXPECT_EQ(con->entier("SELECT COUNT(*) FROM desabonnes WHERE msisdn = ?", {douteux}), 0);
  EXPECT_EQ(con->entier("SELECT COUNT(*) FROM desabonnes WHERE msisdn = ?", {vrai}), 1);
  EXPECT_EQ(con->entier("SELECT opt_in FROM contacts WHERE msisdn = ?", {douteux}), 1);
  EXPECT_EQ(con->entier("SELECT opt_in FROM contacts WHERE msisdn = ?", {vrai}), 0);
  EXPECT_EQ(
      con->entier(
          "SELECT COUNT(*) FROM evenements WHERE type = 'desabonnement_annule' AND detail = ?",
          {std::string("07 07 07 07 07 — faux STOP, rétabli via Radar")}),
      1);
}

// Une demande à moitié dite reçue d'un téléphone se rétablit d'un clic ; une demande en toutes
// lettres n'est pas douteuse et reste au registre.
TEST_F(PageRadar, DemandeDouteuseRecueSeRetablit) {
  const std::string douteux = "+2250707070707", net = "+2250505050505";
  // Goes through the reception code rather than direct inserts, so the opt-outs and their doubtful
  // status result from the message texts themselves.
  recevoir_sms(0, douteux, "Vous envoyez trop");
  recevoir_sms(0, net, "Arrêtez de m'envoyer vos messages");
  auto c = client();
  const json etat = lire(c.get("/api/radar"));
  ASSERT_EQ(etat["stop_douteux"].size(), 1u) << etat["stop_douteux"];
  EXPECT_EQ(etat["stop_douteux"][0]["corps"], "Vous envoyez trop");
  // The plain request is refused even though the sender is in the registry: being opted out is not
  // enough, it must also be listed as doubtful.
  EXPECT_EQ(poster(c, "/radar/stop/retablir", {{"msisdn", net}}).statut, 400);
  auto rep = poster(c, "/radar/stop/retablir", {{"msisdn", douteux}});
  ASSERT_EQ(rep.statut, 200) << rep.corps;
  EXPECT_FALSE(est_desabonne(douteux));
  EXPECT_TRUE(est_desabonne(net));
}

// Les annonces vocales, avec un PATH choisi pour le programme : sans espeak-ng, ou avec un
// faux espeak-ng qui note ce qu'on lui fait dire.
class VoixRadar : public ::testing::Test {
 protected:
  // Called by each test once its programs directory is ready. PATH is given to the launched
  // process, so the test's own environment stays untouched.
  void lancer(const std::filesystem::path& chemin_programmes) {
    serveur_ = std::make_unique<test::ServeurLance>(
        dossier_.chemin(), std::vector<std::string>{},
        std::map<std::string, std::string>{{"PATH", chemin_programmes}});
  }
  // Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value; the body
  // is still parsed and returned after a status mismatch.
  json voix(const json& corps, int statut_attendu) {
    auto c = serveur_->client();
    auto rep = c.post("/radar/voix", corps.dump(), "application/json");
    EXPECT_EQ(rep.statut, statut_attendu) << corps << rep.corps;
    return json::parse(rep.corps);
  }
  // Reads the setting back through the radar state, independently of what the POST claimed.
  json voix_active() {
    auto c = serveur_->client();
    return json::parse(c.get("/api/radar").corps)["voix"];
  }
  test::DossierTemporaire dossier_;
  test::DossierTemporaire programmes_;
  // Declared last so that it is destroyed first: the program is released before the directories it
  // uses.
  std::unique_ptr<test::ServeurLance> serveur_;
};

TEST_F(VoixRadar, SansProgrammeDeParoleLeReglageNeChangePas) {
  lancer(programmes_.chemin());  // dossier vide : aucun espeak-ng
  EXPECT_EQ(voix_active(), (json{{"serveur_possible", false}, {"active", false}}));
  // The values 1 and "oui" count as switching on, like true, so they too must meet the refusal.
  for (const json& corps : {json{{"actif", true}}, json{{"actif", 1}}, json{{"actif", "oui"}}}) {
    EXPECT_EQ(voix(corps, 400),
              (json{{"ok", false}, {"erreur", "Cet ordinateur ne sait pas parler."}}));
    EXPECT_EQ(voix_active()["active"], false);
  }
  // Éteindre reste possible et ne dit rien.
  for (const json& corps : {json{{"actif", false}}, json::object(), json{{"actif", "non"}}})
    EXPECT_EQ(voix(corps, 200), (json{{"ok", true}, {"actif", false}}));
}

TEST_F(VoixRadar, AvecProgrammeDeParoleLAnnonceEstDite) {
  const auto note = programmes_.chemin() / "dit.txt";
  const auto faux = programmes_.chemin() / "espeak-ng";
  {
    // The block closes the file before the launch, so the script is complete on disk. It appends
    // all its arguments as one line, which keeps earlier announcements when it is called again.
    std::ofstream f(faux);
    f << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << note.string() << "'\n";
  }
  ::chmod(faux.c_str(), 0755);
  // Launched only after the script exists and is executable, so the program can find it whenever
  // it looks.
  lancer(programmes_.chemin());
  EXPECT_EQ(voix({{"actif", true}}, 200), (json{{"ok", true}, {"actif", true}}));
  EXPECT_EQ(voix_active(), (json{{"serveur_possible", true}, {"active", true}}));

  // La phrase part dans un fil à part : on attend qu'elle soit dite.
  const std::string phrase =
      "Annonces vocales activées. Je vous préviens dès qu'un prospect répond.";
  std::string dit;
  // Rereads the note until the phrase appears or 20 seconds pass. The steady clock keeps the limit
  // immune to system time changes, and a note not yet created simply reads as empty.
  for (const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       dit.find(phrase) == std::string::npos && std::chrono::steady_clock::now() < limite;) {
    std::ifstream f(note);
    dit.assign(std::istreambuf_iterator<char>(f), {});
    std::this_thread::yield();
  }
  // Checked again outside the loop, because leaving it may also mean that the time ran out; the
  // failure then prints what was actually said.
  EXPECT_NE(dit.find(phrase), std::string::npos) << dit;

  EXPECT_EQ(voix({{"actif", false}}, 200), (json{{"ok", true}, {"actif", false}}));
  EXPECT_EQ(voix_active()["active"], false);
}

}  // namespace
}  // namespace orva
