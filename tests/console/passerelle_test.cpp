// Protocole des téléphones passerelles contre le vrai programme : appairage et sa limite,
// jeton, bonjour, file, compte rendu, SMS reçus, corps mal formés.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>

#include "console/passerelle/appairage.h"
#include "console/passerelle/appairage_details.h"
#include "console/passerelle/protocole.h"
#include "console/serveur/lecture_souple.h"
#include "core/base.h"
#include "core/desabonnes.h"
#include "core/passerelles.h"
#include "core/passerelles_details.h"
#include "radar/classement.h"
#include "radar/pistes.h"
#include "tests/console/passerelle_fixture.h"

namespace orva {
namespace {

using namespace std::chrono;
using Json = nlohmann::json;

// Gives the TEST_F cases one shared fixture; the plain TEST cases further down call functions
// directly and need neither console nor database.
class Protocole : public test::AvecConsole {};

// Formats an instant the given number of seconds in the past as the same kind of ISO text the date
// columns hold, so a test can age a row without waiting.
std::string il_y_a(int secondes) { return iso(now().utc - seconds(secondes)); }

// ---------------------------------------------------------------- appairage

TEST_F(Protocole, AppairageEnMinusculesPuisCodeUse) {
  auto p = creer_passerelle("Tecno boutique", "AC3K7X");
  // The stored code is AC3K7X while the body sends it in lower case with spaces around it, so a
  // 200 requires trimming and case folding before the lookup. The last argument is empty because a
  // phone has no token until this very answer gives it one.
  auto rep = gw("/api/gw/appairage", R"({"code":"  ac3k7x ","appareil":"Pixel 7"})", "");
  ASSERT_EQ(rep.statut, 200) << rep.corps;
  auto j = lire(rep);
  EXPECT_EQ(j["ok"], true);
  EXPECT_EQ(j["jeton"], p.jeton);
  EXPECT_EQ(j["nom"], "Tecno boutique");
  EXPECT_TRUE(std::regex_match(j["orva_id"].get<std::string>(), std::regex("ORVA-ID-.+")));

  // The row is read again after the request: pairing must blank the code, record the device name
  // and count as a contact.
  const Ligne l = ligne("passerelles", p.id);
  EXPECT_EQ(l.texte("code_appairage"), "");
  EXPECT_EQ(l.texte("appareil"), "Pixel 7");
  EXPECT_TRUE(detail::passerelle_est_vivante(l));
  EXPECT_EQ(compter("SELECT COUNT(*) FROM evenements WHERE type = 'appairage' AND detail = ?",
                    {"Tecno boutique ← Pixel 7"}),
            1);
  // The search covers the detail of every event type, not just the pairing one, so a token copied
  // into any journal line fails the test.
  EXPECT_EQ(compter("SELECT COUNT(*) FROM evenements WHERE instr(detail, ?) > 0", {p.jeton}), 0);

  // The second try gets 404 and not 410, because a used code is erased and no longer matches a
  // row, whereas an expired one is kept.
  auto encore = gw("/api/gw/appairage", R"({"code":"AC3K7X"})", "");
  EXPECT_EQ(encore.statut, 404);
  EXPECT_EQ(lire(encore)["erreur"], "Code d'appairage inconnu");
}

TEST_F(Protocole, AppairageParFormulaireEtCodesInconnus) {
  auto p = creer_passerelle("Itel", "MNP349");
  // This row with an empty code gives the first case its meaning: a lookup by plain equality would
  // match "" against it and hand out the token of a phone already paired.
  creer_passerelle("Déjà appairée", "");
  struct Cas {
    std::string corps, type;
    int statut;
  } cas[] = {
      {R"({"code":""})", "application/json", 404},
      {R"({"code":"ZZZZZZ"})", "application/json", 404},
      {R"({"code":123456})", "application/json", 404},
      {R"(["MNP349"])", "application/json", 404},
      {"pas du json", "application/json", 404},
      {"code=mnp349&appareil=Nokia", "application/x-www-form-urlencoded", 200},
  };
  // Order matters: the form case comes last because its success uses up MNP349. The array case
  // carries that same valid code and must still get 404, since a body that is not an object has no
  // "code" member.
  for (const auto& c : cas) {
    auto rep = gw("/api/gw/appairage", c.corps, "", c.type);
    EXPECT_EQ(rep.statut, c.statut) << c.corps;
    EXPECT_EQ(rep.entete("content-type"), "application/json") << c.corps;
  }
  EXPECT_EQ(ligne("passerelles", p.id).texte("appareil"), "Nokia");
}

TEST_F(Protocole, CodeExpireGardeSaPlace) {
  // The two ages frame a lifetime of 1800 seconds: 1801 is just past it, while 1795 leaves five
  // seconds for the test to reach its request before the code really expires.
  auto vieille = creer_passerelle("Vieille", "TUV479", il_y_a(1801));
  auto limite = creer_passerelle("Limite", "TUV347", il_y_a(1795));
  // Asking twice proves that the refusal does not erase the code. If it did, the second answer
  // would be 404, "unknown", and the user would no longer learn that a new code is needed.
  for (int i = 0; i < 2; ++i) {
    auto rep = gw("/api/gw/appairage", R"({"code":"TUV479"})", "");
    EXPECT_EQ(rep.statut, 410);
    EXPECT_EQ(lire(rep)["erreur"], "Code d'appairage expiré, créez-en un nouveau");
  }
  EXPECT_EQ(ligne("passerelles", vieille.id).texte("code_appairage"), "TUV479");
  EXPECT_EQ(gw("/api/gw/appairage", R"({"code":"TUV347"})", "").statut, 200);
  EXPECT_EQ(ligne("passerelles", limite.id).texte("code_appairage"), "");
}

TEST_F(Protocole, NeuviemeTentativeRefuseeParAdresseDuTunnel) {
  creer_passerelle("Tel", "ACDEF3");
  // The test connects from the local machine, the one origin whose CF-Connecting-IP header is
  // believed, so each header value stands for a separate visitor.
  const std::map<std::string, std::string> visiteur_a{{"CF-Connecting-IP", "198.51.100.7"}};
  const std::map<std::string, std::string> visiteur_b{{"CF-Connecting-IP", "198.51.100.8"}};
  auto c = client();
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(
        c.post("/api/gw/appairage", R"({"code":"FAUX00"})", "application/json", visiteur_a).statut,
        404)
        << i;
  // The code is now the right one and is still refused, so the limit is applied before the code is
  // looked up. The code is not used up either: visitor B pairs with it below.
  auto refus = c.post("/api/gw/appairage", R"({"code":"ACDEF3"})", "application/json", visiteur_a);
  EXPECT_EQ(refus.statut, 429);
  EXPECT_EQ(lire(refus)["erreur"], "Trop de tentatives, réessayez plus tard");
  // Un autre visiteur du même tunnel, et la machine elle-même, ont leur propre compte.
  EXPECT_EQ(c.post("/api/gw/appairage", R"({"code":"FAUX00"})", "application/json").statut, 404);
  EXPECT_EQ(
      c.post("/api/gw/appairage", R"({"code":"ACDEF3"})", "application/json", visiteur_b).statut,
      200);
}

TEST(IpClient, SeulLeTunnelLocalParlePourUnAutre) {
  struct Cas {
    std::string distante, entete, attendu;
  } cas[] = {
      {"127.0.0.1", "", "127.0.0.1"},
      {"127.0.0.1", "203.0.113.9", "203.0.113.9"},
      {"192.168.1.20", "203.0.113.9",
       "192.168.1.20"},  // appareil du réseau local : pas de déguisement
      {"127.0.0.2", "203.0.113.9", "127.0.0.2"},
      {"::1", "203.0.113.9", "::1"},
      {"", "203.0.113.9", "?"},
      {"", "", "?"},
  };
  for (const auto& c : cas)
    EXPECT_EQ(detail::ip_client(c.distante, c.entete), c.attendu)
        << c.distante << " / " << c.entete;
}

// The clock is an argument in seconds, so the test can jump through more than half an hour without
// sleeping. Calls for one address must be read in order, as each one depends on the attempts
// before it.
TEST(LimiteAppairage, FenetreGlissanteDeSixCentsSecondes) {
  const std::string a = "limite-test-a";
  const double t0 = 1'000'000;
  // Eight attempts from t0 to t0+7 fill the window; the ninth, at t0+8, is refused.
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(compter_tentative_appairage(a, t0 + i)) << i;
  EXPECT_FALSE(compter_tentative_appairage(a, t0 + 8));
  // Qui insiste garde sa fenêtre pleine.
  EXPECT_FALSE(compter_tentative_appairage(a, t0 + 300));
  // Les plus anciennes sortent de la fenêtre une à une.
  EXPECT_FALSE(compter_tentative_appairage(a, t0 + 600.5));  // 9 restantes (t0+1 .. t0+600.5)
  // The count is kept per address: this one is accepted at t0+8, the moment at which the first
  // address was refused.
  EXPECT_TRUE(compter_tentative_appairage("limite-test-b", t0 + 8));
  // Après 600 secondes de silence tout recommence, et l'adresse oisive est oubliée.
  EXPECT_TRUE(compter_tentative_appairage(a, t0 + 1300));
  // At t0+2000 the window starts at t0+1400. The last attempts, at t0+1300 and t0+8, are both
  // older, so both addresses must leave the table, which would otherwise grow with each new
  // visitor.
  detail::oublier_adresses_inactives(t0 + 2000);
  EXPECT_FALSE(limite_appairage().suivie(a));
  EXPECT_FALSE(limite_appairage().suivie("limite-test-b"));
}

// ---------------------------------------------------------------- jeton

TEST_F(Protocole, JetonDesTroisEndroits) {
  auto p = creer_passerelle();
  auto c = client();
  // The token is accepted from the X-ORVA-Jeton header (trimmed), a Bearer header, the query
  // string or a form field, but not from a JSON body. The header takes precedence: a wrong one
  // gives 401 even when the query string holds the right token, with no fallback.
  struct Cas {
    std::string nom, cible, corps, type;
    std::map<std::string, std::string> entetes;
    int statut;
  } cas[] = {
      {"en-tête",
       "/api/gw/bonjour",
       "{}",
       "application/json",
       {{"X-ORVA-Jeton", " " + p.jeton + " "}},
       200},
      {"bearer",
       "/api/gw/bonjour",
       "{}",
       "application/json",
       {{"Authorization", "Bearer " + p.jeton}},
       200},
      {"requête", "/api/gw/bonjour?jeton=" + p.jeton, "{}", "application/json", {}, 200},
      {"formulaire",
       "/api/gw/bonjour",
       "jeton=" + p.jeton,
       "application/x-www-form-urlencoded",
       {},
       200},
      {"en-tête d'abord",
       "/api/gw/bonjour?jeton=" + p.jeton,
       "{}",
       "application/json",
       {{"X-ORVA-Jeton", "GW-faux"}},
       401},
      {"absent", "/api/gw/bonjour", "{}", "application/json", {}, 401},
      {"faux", "/api/gw/bonjour", "{}", "application/json", {{"X-ORVA-Jeton", p.jeton + "x"}}, 401},
      {"json", "/api/gw/bonjour", R"({"jeton":")" + p.jeton + "\"}", "application/json", {}, 401},
  };
  for (const auto& k : cas) {
    auto rep = c.post(k.cible, k.corps, k.type, k.entetes);
    EXPECT_EQ(rep.statut, k.statut) << k.nom;
    if (k.statut == 401) {
      EXPECT_EQ(lire(rep)["erreur"], "Jeton de passerelle invalide") << k.nom;
    }
  }
}

TEST_F(Protocole, PasserelleEteinteOuSupprimeeRefuseePartout) {
  // The fourth argument, 0, creates the gateway switched off. Its token exists in the table, so
  // the refusal has to come from the state of the row and not from a failed lookup.
  auto eteinte = creer_passerelle("Éteinte", "", std::nullopt, 0);
  auto supprimee = creer_passerelle("Supprimée");
  {
    // The deletion happens after creation so that the test holds a token that was once valid. The
    // braces let go of the connection before the requests begin.
    auto con = db();
    con->executer("DELETE FROM passerelles WHERE id = ?", {supprimee.id});
  }
  for (const auto& jeton : {eteinte.jeton, supprimee.jeton})
    for (const std::string route :
         {"/api/gw/bonjour", "/api/gw/file", "/api/gw/rapport", "/api/gw/entrant"}) {
      // One body serves the four routes: a result list for the report, a number and a text for the
      // incoming SMS. Had a token been accepted, the STOP would have left a row in entrants, which
      // the count after the loop would reveal.
      auto rep = gw(route, R"({"resultats":[],"numero":"0707070707","texte":"STOP"})", jeton);
      EXPECT_EQ(rep.statut, 401) << route;
      // Comparing the whole object shows that a switched-off and a deleted gateway get the same
      // answer, with no extra member telling them apart.
      EXPECT_EQ(lire(rep), (Json{{"ok", false}, {"erreur", "Jeton de passerelle invalide"}}))
          << route;
    }
  EXPECT_EQ(compter("SELECT COUNT(*) FROM entrants"), 0);
  // A refused request must not count as a contact, or a switched-off phone would seem to have been
  // seen.
  EXPECT_TRUE(ligne("passerelles", eteinte.id).nul("derniere_vue"));
}

// ---------------------------------------------------------------- bonjour

TEST_F(Protocole, BonjourEcritLEtatDuTelephone) {
  auto p = creer_passerelle();
  const std::string long_appareil(200, 'a');
  // std::string(n, c) repeats a single byte, and "é" takes two in UTF-8, hence this helper.
  auto repeter = [](const std::string& motif, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += motif;
    return s;
  };
  // Battery values are truncated towards zero (87.6 gives 87, -3.9 gives -3), may come as text,
  // saturate at the int64 maximum for 1e300 and become -1 when unreadable. Names are cut by
  // characters, not bytes: 100 "é" become 80, that is 160 bytes. A body that is not a JSON object
  // under a JSON type is treated as empty and still gets 200.
  struct Cas {
    std::string corps, type;
    std::string appareil, sim;
    std::int64_t batterie;
  } cas[] = {
      {R"({"appareil":"Tecno Spark","sim":"Orange CI","batterie":87.6})", "application/json",
       "Tecno Spark", "Orange CI", 87},
      {R"({"batterie":"87.6"})", "application/json", "", "", 87},
      {R"({"batterie":" 42 "})", "application/vnd.orva+json; charset=utf-8", "", "", 42},
      {R"({"batterie":-3.9})", "application/json", "", "", -3},
      {R"({"batterie":"plein"})", "application/json", "", "", -1},
      {R"({"batterie":null,"appareil":12})", "application/json", "12", "", -1},
      {R"({"batterie":true,"appareil":["x"],"sim":{"a":1}})", "application/json", "", "", -1},
      {R"({"batterie":1e300})", "application/json", "", "",
       std::numeric_limits<std::int64_t>::max()},
      {R"({"appareil":")" + long_appareil + R"(","sim":")" + repeter("é", 100) + "\"}",
       "application/json", std::string(120, 'a'), repeter("é", 80), -1},
      {"appareil=Nokia&sim=MTN&batterie=50", "application/x-www-form-urlencoded", "", "", -1},
      {R"({"appareil":"Tecno","batterie":50})", "text/plain", "", "", -1},
      {R"([{"batterie":50}])", "application/json", "", "", -1},
      {R"({"batterie":50)", "application/json", "", "", -1},
  };
  // The same gateway serves all the cases, so each one overwrites the last. The second case
  // expects an empty device name right after "Tecno Spark": an absent field is reset, not left as
  // it was.
  for (const auto& c : cas) {
    auto rep = gw("/api/gw/bonjour", c.corps, p.jeton, c.type);
    ASSERT_EQ(rep.statut, 200) << c.corps;
    const Ligne l = ligne("passerelles", p.id);
    EXPECT_EQ(l.texte("appareil"), c.appareil) << c.corps;
    EXPECT_EQ(l.texte("sim"), c.sim) << c.corps;
    EXPECT_EQ(l.entier("batterie"), c.batterie) << c.corps;
    EXPECT_TRUE(detail::passerelle_est_vivante(l)) << c.corps;
  }
}

TEST_F(Protocole, ReponseDuBonjour) {
  // The last argument sets a daily quota of 500, the base for both remaining-quota checks.
  auto p = creer_passerelle("Tecno", "", std::nullopt, 1, std::nullopt, 500);
  creer_campagne(4);
  const std::int64_t en_pause = creer_campagne(3);
  {
    auto con = db();
    // The three messages of the paused campaign must not be counted, which is why en_attente is 4
    // and not 7.
    con->executer("UPDATE campagnes SET statut = 'pause' WHERE id = ?", {en_pause});
    // With 120 messages sent today, the remaining quota is 500 - 120 = 380.
    con->executer("UPDATE passerelles SET envoyes_jour = 120 WHERE id = ?", {p.id});
  }
  auto j = lire(gw("/api/gw/bonjour", "{}", p.jeton));
  EXPECT_EQ(j["ok"], true);
  EXPECT_EQ(j["nom"], "Tecno");
  EXPECT_EQ(j["en_attente"], 4);
  EXPECT_TRUE(j["delai"].is_number_integer());
  EXPECT_EQ(j["quota_restant"], 380);
  EXPECT_TRUE(std::regex_match(j["horloge"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00)")));
  {
    auto con = db();
    // 900 sent exceeds the quota of 500; the answer must stop at 0 instead of announcing -400 to
    // the phone.
    con->executer("UPDATE passerelles SET envoyes_jour = 900 WHERE id = ?", {p.id});
  }
  EXPECT_EQ(lire(gw("/api/gw/bonjour", "{}", p.jeton))["quota_restant"], 0);
  // L'ordre des membres est celui de l'application Android.
  auto brut = gw("/api/gw/bonjour", "{}", p.jeton).corps;
  // The raw text is searched because a parsed nlohmann::json object sorts its keys and loses the
  // order sent. Both pairs run against the alphabet ("ok" before "nom", "quota_restant" before
  // "horloge"), so a reply built from a sorted object would fail.
  EXPECT_LT(brut.find("\"ok\""), brut.find("\"nom\""));
  EXPECT_LT(brut.find("\"quota_restant\""), brut.find("\"horloge\""));
}

// ---------------------------------------------------------------- file

TEST_F(Protocole, TailleDuLot) {
  // The batch size stays between 1 and 20 and is 3 when max is missing or unreadable. The body
  // wins over the query string: ?max=7 with "2.9" in the body gives 2. An integer too large for 64
  // bits is still readable and is brought down to 20, unlike 1e400.
  struct Cas {
    std::string cible, corps, type, methode;
    std::size_t attendu;
  } cas[] = {
      {"/api/gw/file", R"({"max":50})", "application/json", "POST", 20},
      {"/api/gw/file", R"({"max":"beaucoup"})", "application/json", "POST", 3},
      {"/api/gw/file", "{}", "application/json", "POST", 3},
      {"/api/gw/file?max=2", "", "", "GET", 2},
      {"/api/gw/file?max=7", R"({"max":"2.9"})", "application/json", "POST", 2},
      {"/api/gw/file", "max=4", "application/x-www-form-urlencoded", "POST", 4},
      {"/api/gw/file", R"({"max":0})", "application/json", "POST", 1},
      {"/api/gw/file", R"({"max":-8})", "application/json", "POST", 1},
      {"/api/gw/file", R"({"max":1e400})", "application/json", "POST",
       3},  // hors des réels : illisible
      {"/api/gw/file", R"({"max":99999999999999999999999})", "application/json", "POST", 20},
  };
  for (const auto& c : cas) {
    // Each round has its own gateway and 25 messages, more than the ceiling of 20, so the limit on
    // the batch comes from max and not from a short queue.
    auto p = creer_passerelle();
    const std::int64_t cid = creer_campagne(25);
    std::map<std::string, std::string> entetes{{"X-ORVA-Jeton", p.jeton}};
    if (!c.type.empty()) entetes["Content-Type"] = c.type;
    auto rep = client().requete(c.methode, c.cible, c.corps, entetes);
    ASSERT_EQ(rep.statut, 200) << c.cible << " " << c.corps;
    auto j = lire(rep);
    EXPECT_EQ(j["messages"].size(), c.attendu) << c.cible << " " << c.corps;
    // The reply alone is not enough: the same number of rows must be marked en_cours for this
    // gateway, since that reservation is what keeps another phone from receiving them.
    EXPECT_EQ(
        compter("SELECT COUNT(*) FROM messages WHERE statut = 'en_cours' AND passerelle_id = ?",
                {p.id}),
        static_cast<std::int64_t>(c.attendu));
    auto con = db();
    // Between 5 and 24 messages are still waiting at this point. Cancelling the campaign takes
    // them out of the queue, so the next round draws on its own 25.
    con->executer("UPDATE campagnes SET statut = 'annulee' WHERE id = ?", {cid});
  }
}

TEST_F(Protocole, MessagesDuLotEtDerniereVue) {
  auto p = creer_passerelle();
  auto vide = lire(gw("/api/gw/file", "{}", p.jeton));
  // The delay is copied from the reply because its value is not fixed here; the comparison still
  // checks that the member set is exactly these three.
  EXPECT_EQ(vide, (Json{{"ok", true}, {"delai", vide["delai"]}, {"messages", Json::array()}}));
  EXPECT_TRUE(ligne("passerelles", p.id).nul("derniere_vue"))
      << "une file vide ne compte pas comme contact";

  const std::int64_t cid = creer_campagne(2);
  {
    auto con = db();
    // This text would fit in one SMS, so setting parts to 2 shows that the reply passes on the
    // stored column and does not recompute it.
    con->executer(
        "UPDATE messages SET corps = 'Soldes à -50 % chez Awa', parts = 2 WHERE campagne_id = ?",
        {cid});
  }
  auto j = lire(gw("/api/gw/file", "{}", p.jeton));
  ASSERT_EQ(j["messages"].size(), 2u);
  const auto& m = j["messages"][0];
  EXPECT_EQ(m, (Json{{"id", m["id"]},
                     {"numero", "+2250700000000"},
                     {"texte", "Soldes à -50 % chez Awa"},
                     {"parts", 2},
                     {"ar", true}}));
  // Messages leave in increasing id order, oldest first.
  EXPECT_LT(j["messages"][0]["id"].get<std::int64_t>(), j["messages"][1]["id"].get<std::int64_t>());
  EXPECT_TRUE(detail::passerelle_est_vivante(ligne("passerelles", p.id)));
}

// ---------------------------------------------------------------- compte rendu

TEST_F(Protocole, CompteRenduMelangeNeTraiteQueLesElementsLisibles) {
  auto p = creer_passerelle();
  creer_campagne(13);  // identifiants 1 à 13
  {
    auto con = db();
    // Both messages are reserved for this gateway beforehand because a report only counts for the
    // phone that holds the message. Without this, even the valid element would be ignored.
    con->executer("UPDATE messages SET statut = 'en_cours', passerelle_id = ? WHERE id IN (12, 13)",
                  {p.id});
  }
  // Only the first of the four elements counts: "12" reads as a number, "douze" does not, 5 is not
  // an object and "perdu" is not a known status. An unreadable element is skipped without
  // rejecting the rest, so traites is 1 and message 13 stays en_cours.
  auto rep = gw("/api/gw/rapport",
                R"({"resultats":[{"id":"12","statut":"livre"},{"id":"douze","statut":"livre"},5,
                                 {"id":13,"statut":"perdu"}]})",
                p.jeton);
  ASSERT_EQ(rep.statut, 200);
  EXPECT_EQ(lire(rep), (Json{{"ok", true}, {"traites", 1}}));
  EXPECT_EQ(ligne("messages", 12).texte("statut"), "livre");
  EXPECT_EQ(ligne("messages", 13).texte("statut"), "en_cours");
  EXPECT_TRUE(detail::passerelle_est_vivante(ligne("passerelles", p.id)));
}

// Un téléphone qui rend compte des messages d'un autre les ferait repartir : double envoi.
TEST_F(Protocole, UnTelephoneNeRendCompteQueDeSesMessages) {
  auto a = creer_passerelle("Tecno A");
  auto b = creer_passerelle("Itel B");
  creer_campagne(4);
  // A takes three of the four messages. The fourth, id 4, stays in the queue and serves later as
  // the message nobody has reserved.
  auto lot = lire(gw("/api/gw/file", R"({"max":3})", a.jeton));
  ASSERT_EQ(lot["messages"].size(), 3u);
  Json envoyes = Json::array(), remis = Json::array();
  for (const auto& m : lot["messages"]) {
    envoyes.push_back({{"id", m["id"]}, {"statut", "envoye"}});
    // This second list reports the same ids as en_attente, the status that would put them back in
    // the queue. It is sent with B's token only.
    remis.push_back({{"id", m["id"]}, {"statut", "en_attente"}});
  }
  EXPECT_EQ(lire(gw("/api/gw/rapport", Json{{"resultats", envoyes}}.dump(), a.jeton))["traites"],
            3);

  struct Cas {
    const char* quoi;
    Json resultats;
  };
  const Cas cas[] = {
      {"remise en file des messages de A", remis},
      {"échec des messages de A",
       Json::array({{{"id", lot["messages"][0]["id"]}, {"statut", "echec"}}})},
      {"message jamais réservé", Json::array({{{"id", 4}, {"statut", "envoye"}}})},
      {"message inexistant", Json::array({{{"id", 999}, {"statut", "envoye"}}})},
  };
  for (const auto& c : cas) {
    auto rep = lire(gw("/api/gw/rapport", Json{{"resultats", c.resultats}}.dump(), b.jeton));
    // A foreign, unreserved or nonexistent message is not an error: B gets 200 with traites at 0.
    EXPECT_EQ(rep, (Json{{"ok", true}, {"traites", 0}})) << c.quoi;
  }
  for (const auto& m : lot["messages"])
    EXPECT_EQ(ligne("messages", m["id"].get<std::int64_t>()).texte("statut"), "envoye");
  EXPECT_EQ(ligne("messages", 4).texte("statut"), "en_attente");
  // B asks for up to five. Had its report put A's messages back in the queue, it would receive
  // four here and three customers would get the SMS twice.
  EXPECT_TRUE(lire(gw("/api/gw/file", R"({"max":5})", b.jeton))["messages"].size() == 1u)
      << "B ne reçoit que le message jamais parti";
  auto con = db();
  // Exactly three events, those of A's own report: ignored reports must leave no trace in the
  // journal either.
  EXPECT_EQ(con->entier("SELECT COUNT(*) FROM evenements WHERE type = 'envoye'"), 3);
  EXPECT_EQ(con->entier("SELECT COUNT(*) FROM evenements WHERE type IN ('en_attente', 'echec')"),
            0);
}

TEST_F(Protocole, CompteRenduSansListeMetQuandMemeLaDerniereVue) {
  auto p = creer_passerelle();
  // An empty list, a list of the wrong type, a missing one and a body that is not JSON all amount
  // to nothing to process, with the same 200 reply.
  for (const std::string corps :
       {R"({"resultats":[]})", R"({"resultats":"tout"})", "{}", "n'importe quoi"}) {
    auto rep = gw("/api/gw/rapport", corps, p.jeton);
    EXPECT_EQ(lire(rep), (Json{{"ok", true}, {"traites", 0}})) << corps;
  }
  // Contrast this with an empty queue request, which does not set derniere_vue. The check comes
  // once, after the four requests.
  EXPECT_TRUE(detail::passerelle_est_vivante(ligne("passerelles", p.id)));
}

TEST(ElementRapport, LectureDeChaqueElement) {
  const std::string longue(300, 'x');
  // A numeric id is truncated (7.9 gives 7), but a text id must be all digits once trimmed, so
  // "7.5" and "-7" are refused; too many digits saturate at the int64 maximum. The status is
  // case-sensitive, and en_cours is refused although messages do carry it: a phone cannot report
  // that state. The error text is cut to 200 characters.
  struct Cas {
    std::string element;
    std::optional<ElementRapport> attendu;
  } cas[] = {
      {R"({"id":7,"statut":"envoye"})", ElementRapport{7, StatutMessage::envoye, ""}},
      {R"({"id":" 7 ","statut":"echec","erreur":"Pas de crédit"})",
       ElementRapport{7, StatutMessage::echec, "Pas de crédit"}},
      {R"({"id":7.9,"statut":"livre"})", ElementRapport{7, StatutMessage::livre, ""}},
      {R"({"id":7,"statut":"bloque","erreur":42})", ElementRapport{7, StatutMessage::bloque, "42"}},
      {R"({"id":7,"statut":"en_attente"})", ElementRapport{7, StatutMessage::en_attente, ""}},
      {R"({"id":7,"statut":"echec","erreur":")" + longue + "\"}",
       ElementRapport{7, StatutMessage::echec, std::string(200, 'x')}},
      {R"({"id":"99999999999999999999999","statut":"livre"})",
       ElementRapport{std::numeric_limits<std::int64_t>::max(), StatutMessage::livre, ""}},
      {R"({"id":"7a","statut":"livre"})", std::nullopt},
      {R"({"id":"-7","statut":"livre"})", std::nullopt},
      {R"({"id":"7.5","statut":"livre"})", std::nullopt},
      {R"({"id":"","statut":"livre"})", std::nullopt},
      {R"({"id":true,"statut":"livre"})", std::nullopt},
      {R"({"id":null,"statut":"livre"})", std::nullopt},
      {R"({"statut":"livre"})", std::nullopt},
      {R"({"id":7,"statut":"en_cours"})", std::nullopt},
      {R"({"id":7,"statut":"LIVRE"})", std::nullopt},
      {R"({"id":7})", std::nullopt},
      {R"([7,"livre"])", std::nullopt},
      {R"("7")", std::nullopt},
  };
  for (const auto& c : cas)
    EXPECT_EQ(lire_element_rapport(Json::parse(c.element)), c.attendu) << c.element;
}

// ---------------------------------------------------------------- SMS reçus

TEST_F(Protocole, StopDUnNomOuDUnMobile) {
  auto p = creer_passerelle();
  {
    auto con = db();
    // The test sets its own STOP reply, so the expected text does not depend on the default
    // setting.
    con->executer(
        "UPDATE parametres SET valeur = 'Vous ne recevrez plus nos SMS.' WHERE cle = "
        "'reponse_stop'");
  }
  // A STOP signed with a name such as "Orange" is stored but triggers nothing, as there is no
  // number to unsubscribe or answer. A local number is first brought to its +225 form, the one the
  // register is then asked about.
  struct Cas {
    std::string numero, texte;
    std::string msisdn, action, reponse;
  } cas[] = {
      {"Orange", "STOP", "Orange", "", ""},
      {"0707070707", "STOP", "+2250707070707", "desabonnement", "Vous ne recevrez plus nos SMS."},
      {"+2250505050505", "Bonjour, je veux le catalogue", "+2250505050505", "", ""},
  };
  for (const auto& c : cas) {
    auto rep =
        gw("/api/gw/entrant", Json{{"numero", c.numero}, {"texte", c.texte}}.dump(), p.jeton);
    ASSERT_EQ(rep.statut, 200) << c.numero;
    EXPECT_EQ(lire(rep), (Json{{"ok", true}, {"action", c.action}, {"reponse", c.reponse}}))
        << c.numero;
    auto con = db();
    auto e = con->ligne("SELECT * FROM entrants ORDER BY id DESC LIMIT 1");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->texte("msisdn"), c.msisdn);
    EXPECT_EQ(e->texte("corps"), c.texte);
    EXPECT_EQ(e->texte("action"), c.action);
    // A message that triggered an action is already handled; the others stay at 0, still to be
    // dealt with.
    EXPECT_EQ(e->entier("traite"), c.action.empty() ? 0 : 1);
  }
  EXPECT_TRUE(est_desabonne("+2250707070707"));
  EXPECT_FALSE(est_desabonne("Orange"));
  EXPECT_TRUE(detail::passerelle_est_vivante(ligne("passerelles", p.id)));
}

// Une demande d'arrêt en toutes lettres inscrit le numéro au registre et reçoit la réponse
// STOP ; une demande douteuse aussi, et le radar la montre parmi les désabonnements douteux ;
// une réponse ordinaire ne touche à rien. Avant, « Arrêtez de m'envoyer vos messages » restait
// joignable et passait au radar pour un remerciement.
TEST_F(Protocole, DemandesDArretEnFrancaisInscritesAuRegistre) {
  auto p = creer_passerelle();
  // This test does not write the reponse_stop setting, so this is the reply the console gives by
  // default.
  const std::string reponse_stop = "C'est note : vous ne recevrez plus nos messages.";
  // The two flags are independent of the reply: a doubtful request is registered and answered
  // exactly like a clear one. Only the radar separates them, filing it under "perso" and listing
  // it among the doubtful ones.
  struct Cas {
    std::string numero, texte;
    bool inscrit, douteux;
    std::string categorie;  // au radar
  } cas[] = {
      {"+2250707070701", "Arrêtez de m'envoyer vos messages", true, false, "stop"},
      {"+2250707070702", "stp enlève mon num", true, false, "stop"},
      {"+2250707070703", "Je ne veux plus recevoir vos SMS", true, false, "stop"},
      {"+2250707070704", "Vous envoyez trop", true, true, "perso"},
      {"+2250707070705", "Arrêtez", true, true, "perso"},
      {"+2250707070706", "Ne vous arrêtez pas, vos promos sont top", false, false, "perso"},
      {"+2250707070707", "Le car s'arrête à Cocody ?", false, false, "perso"},
  };
  for (const auto& c : cas) {
    auto rep =
        gw("/api/gw/entrant", Json{{"numero", c.numero}, {"texte", c.texte}}.dump(), p.jeton);
    ASSERT_EQ(rep.statut, 200) << c.texte;
    EXPECT_EQ(lire(rep), (Json{{"ok", true},
                               {"action", c.inscrit ? "desabonnement" : ""},
                               {"reponse", c.inscrit ? reponse_stop : ""}}))
        << c.texte;
    EXPECT_EQ(est_desabonne(c.numero), c.inscrit) << c.texte;
  }
  std::vector<std::string> douteux, attendus;
  for (const auto& d : radar::stop_douteux()) douteux.push_back(d.msisdn);
  for (const auto& c : cas)
    if (c.douteux) attendus.push_back(c.numero);
  // The lists are compared in order. The numbers increase along the table, so order of arrival and
  // order of number agree here.
  EXPECT_EQ(douteux, attendus);
  const auto classes = radar::entrants_classes();
  for (const auto& c : cas) {
    // Each case uses its own number, so looking up by msisdn finds that case's single message.
    auto e = std::find_if(classes.begin(), classes.end(),
                          [&](const auto& x) { return x.msisdn == c.numero; });
    ASSERT_NE(e, classes.end()) << c.texte;
    EXPECT_EQ(e->classement.categorie, c.categorie) << c.texte;
  }
}

TEST_F(Protocole, EntrantLongOuMalForme) {
  auto p = creer_passerelle();
  std::string long_texte;
  // Alternating one-byte and two-byte characters makes the unit of the cut visible: 1500
  // characters weigh 2250 bytes, and the 1000 kept weigh 1500. A cut at 1000 bytes would give a
  // different text.
  for (int i = 0; i < 1500; ++i) long_texte += (i % 2 ? "é" : "a");
  struct Cas {
    std::string corps;
    std::string msisdn, corps_stocke;
  } cas[] = {
      {Json{{"numero", "0707070707"}, {"texte", long_texte}}.dump(), "+2250707070707",
       couper_caracteres(long_texte, 1000)},
      {R"({"numero":2250707070707,"texte":12.5})", "+2250707070707", "12.5"},
      {R"({"numero":["x"],"texte":{"a":1}})", "", ""},
      {"{}", "", ""},
  };
  // Numbers are accepted where text is expected: 2250707070707 gains its "+", and 12.5 is stored
  // as "12.5". Arrays, objects and missing fields become empty strings, yet the message is still
  // recorded and answered with 200.
  for (const auto& c : cas) {
    auto rep = gw("/api/gw/entrant", c.corps, p.jeton);
    ASSERT_EQ(rep.statut, 200) << c.corps.substr(0, 60);
    auto con = db();
    auto e = con->ligne("SELECT * FROM entrants ORDER BY id DESC LIMIT 1");
    EXPECT_EQ(e->texte("msisdn"), c.msisdn);
    EXPECT_EQ(e->texte("corps"), c.corps_stocke);
  }
}

// ---------------------------------------------------------------- entrées hostiles

TEST_F(Protocole, CorpsHostilesJamaisUneErreurInterne) {
  auto p = creer_passerelle("Tel", "ACE349");
  const std::string routes[] = {"/api/gw/appairage", "/api/gw/bonjour", "/api/gw/file",
                                "/api/gw/rapport", "/api/gw/entrant"};
  // The bodies cover JSON that is valid but not an object, cut short, not valid UTF-8, of the
  // wrong type at each level, and 1500 opening braces, which would strain a parser that recurses
  // at each level.
  const std::string corps[] = {
      "",
      "null",
      "[]",
      "42",
      "\"texte\"",
      "{",
      "{\"a\":}",
      "\xff\xfe{}",
      R"({"resultats":{"id":1}})",
      R"({"resultats":[null,[],{"id":{}}]})",
      R"({"code":{"x":1},"appareil":[1,2]})",
      R"({"numero":null,"texte":null,"max":[],"batterie":{}})",
      std::string(1500, '{'),
      R"({"texte":")" + std::string(1500, 'z') + "\"}",
  };
  int n = 0;
  auto c_http = client();
  for (const auto& route : routes)
    for (const auto& c : corps)
      for (const std::string type :
           {"application/json", "text/plain", "application/x-www-form-urlencoded"}) {
        // Une adresse de tunnel par essai : la limite d'appairage n'est pas le sujet ici.
        const std::map<std::string, std::string> entetes{
            {"X-ORVA-Jeton", p.jeton}, {"CF-Connecting-IP", "10.0.0." + std::to_string(++n)}};
        auto rep = c_http.post(route, c, type, entetes);
        // 404 is admitted for pairing, where no body holds a known code. A 401, a 429 or any 5xx
        // fails the test.
        EXPECT_TRUE(rep.statut == 200 || rep.statut == 404)
            << route << " " << type << " " << c.substr(0, 40) << " -> " << rep.statut;
      }
}

TEST_F(Protocole, CorpsDeTrenteTroisMegaOctetsRefuse) {
  auto p = creer_passerelle();
  const std::string enorme = "{\"texte\":\"" + std::string(33 * 1024 * 1024, 'a') + "\"}";
  // The token is valid, so the refusal can only be due to the size, and the message must not reach
  // the table.
  auto rep = gw("/api/gw/entrant", enorme, p.jeton);
  EXPECT_EQ(rep.statut, 413);
  EXPECT_EQ(compter("SELECT COUNT(*) FROM entrants"), 0);
  EXPECT_EQ(gw("/api/gw/bonjour", "{}", p.jeton).statut, 200) << "le serveur continue";
}

// Un pair sans jeton valide, au-delà de la limite d'appairage ou qui promet plus de 1 Mio reçoit
// son refus alors qu'il n'a envoyé que le début de son corps : la console n'attend ni ne lit le
// reste. (Si elle l'attendait, elle répondrait 400 au bout de son délai de lecture ; avant, les
// 600 000 objets vides de l'appairage occupaient un cœur 44 s.)
TEST_F(Protocole, RefusAvantLaLectureDuCorps) {
  auto p = creer_passerelle("Tel", "ACDEF3");
  set_param("api_jeton", "jeton-api-de-test");
  std::string objets = R"({"code":"X","x":[)";
  for (int i = 0; i < 600'000; ++i) objets += i ? ",{}" : "{}";
  objets += "]}";
  const std::string tunnel = "CF-Connecting-IP: 198.51.100.9\r\n";
  for (int i = 0; i < LIMITE_APPAIRAGE_TENTATIVES; ++i)
    ASSERT_EQ(client()
                  .post("/api/gw/appairage", R"({"code":"FAUX00"})", "application/json",
                        {{"CF-Connecting-IP", "198.51.100.9"}})
                  .statut,
              404)
        << i;
  struct Cas {
    const char* quoi;
    std::string cible;
    std::string entetes;
    // The length promised in Content-Length, not the length sent. 900,000 stays under 1 MiB
    // (1,048,576), so those refusals must come from the token or the attempt limit; 2 << 20 is
    // 2,097,152 and goes over it even with a good token.
    std::size_t annonce;
    std::string statut;
    std::string texte;
  };
  const Cas cas[] = {
      {"appairage, 600 000 objets vides (1,8 Mo)", "/api/gw/appairage", "", objets.size(), "413",
       "413 Requête trop volumineuse"},
      {"appairage au-delà de la limite des tentatives", "/api/gw/appairage", tunnel, 900'000, "429",
       "Trop de tentatives, réessayez plus tard"},
      {"bonjour, jeton faux", "/api/gw/bonjour", "X-ORVA-Jeton: GW-faux\r\n", 900'000, "401",
       "Jeton de passerelle invalide"},
      {"compte rendu sans jeton", "/api/gw/rapport", "", 900'000, "401",
       "Jeton de passerelle invalide"},
      {"SMS reçu, jeton faux dans l'adresse", "/api/gw/entrant?jeton=GW-faux", "", 900'000, "401",
       "Jeton de passerelle invalide"},
      {"file, bon jeton, 2 Mio", "/api/gw/file", "X-ORVA-Jeton: " + p.jeton + "\r\n", 2 << 20,
       "413", "413 Requête trop volumineuse"},
      {"API d'envoi, jeton faux", "/api/envoi", "X-ORVA-Token: faux\r\n", 900'000, "401",
       "Jeton d'API absent ou invalide."},
      {"API d'envoi, bon jeton, 2 Mio", "/api/envoi", "X-ORVA-Token: jeton-api-de-test\r\n",
       2 << 20, "413", "413 Requête trop volumineuse"},
  };
  for (const auto& c : cas) {
    // The request is written by hand because an ordinary client would send the length it
    // announces. Only 64 KiB of body follow the headers, and the server has to answer without the
    // rest.
    const std::string requete =
        "POST " + c.cible + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + c.entetes +
        "Content-Type: application/json\r\nContent-Length: " + std::to_string(c.annonce) +
        "\r\n\r\n" + objets.substr(0, 64 * 1024);
    const std::string lu = test::envoyer_brut(serveur().port(), {requete});
    EXPECT_TRUE(lu.starts_with("HTTP/1.1 " + c.statut)) << c.quoi << " : " << lu.substr(0, 300);
    EXPECT_NE(lu.find(c.texte), std::string::npos) << c.quoi << " : " << lu.substr(0, 600);
    // The connection must be closed after such a refusal: the unread rest of the body would
    // otherwise be taken for the start of the next request.
    EXPECT_NE(lu.find("Connection: close"), std::string::npos)
        << c.quoi << " : " << lu.substr(0, 300);
  }
  EXPECT_EQ(compter("SELECT COUNT(*) FROM entrants"), 0);
  // Sous le plafond, le bon jeton fait lire tout le corps : 1 Mio pile passe, un octet de plus non.
  std::string bonjour = R"({"batterie":57})";
  // Trailing spaces leave the JSON valid, so the body can be brought to exactly 1,048,576 bytes
  // without changing its meaning. The battery at 57 then proves that it was read and parsed.
  bonjour.resize(1 << 20, ' ');
  EXPECT_EQ(gw("/api/gw/bonjour", bonjour, p.jeton).statut, 200);
  EXPECT_EQ(ligne("passerelles", p.id).entier("batterie"), 57);
  EXPECT_EQ(gw("/api/gw/bonjour", bonjour + " ", p.jeton).statut, 413);
  // 300 000 objets vides (900 Ko) sous le plafond : refusés comme illisibles, en quelques
  // millisecondes, et le téléphone reçoit sa réponse ordinaire.
  std::string moitie = R"({"appareil":"Pixel","x":[)";
  for (int i = 0; i < 300'000; ++i) moitie += i ? ",{}" : "{}";
  moitie += "]}";
  EXPECT_EQ(gw("/api/gw/bonjour", moitie, p.jeton).statut, 200);
  // The device name stays empty although the body said "Pixel": the whole object was dropped, not
  // just the list.
  EXPECT_EQ(ligne("passerelles", p.id).texte("appareil"), "");
}

// ---------------------------------------------------------------- en ligne

TEST_F(Protocole, EnLigneMoinsDeCentVingtSecondes) {
  // The limit is strict: 119 seconds is online, 120 is not. An empty, unreadable or NULL date
  // counts as offline and not as an error.
  struct Cas {
    std::optional<std::string> derniere_vue;
    bool attendu;
  } cas[] = {
      {il_y_a(0), true}, {il_y_a(119), true}, {il_y_a(120), false},  {il_y_a(3600), false},
      {"", false},       {"hier", false},     {std::nullopt, false},
  };
  // Taken once, after the dates of the table, and passed to each check. The time spent on the
  // inserts thus cannot push the 119-second row over the limit.
  const Instant maintenant = now();
  std::vector<Ligne> lignes;
  {
    auto con = db();
    for (const auto& c : cas) {
      con->executer(
          "INSERT INTO passerelles (nom, jeton, derniere_vue, cree_le) VALUES ('T', ?, ?, ?)",
          {generer_jeton_passerelle(), c.derniere_vue, now_iso()});
    }
    // Sorting by id restores the order of insertion, which lets lignes[i] be compared with cas[i]
    // below.
    lignes = con->lignes("SELECT * FROM passerelles ORDER BY id");
  }
  auto en_ligne = detail::passerelles_en_ligne(lignes, maintenant);
  for (std::size_t i = 0; i < lignes.size(); ++i) {
    EXPECT_EQ(detail::passerelle_est_vivante(lignes[i], maintenant), cas[i].attendu)
        << cas[i].derniere_vue.value_or("NULL");
    EXPECT_EQ(en_ligne[lignes[i].entier("id")], cas[i].attendu);
  }
  EXPECT_TRUE(une_passerelle_repond(maintenant));
  // Moving the clock 120 seconds forward ages even the most recent row to the limit, so no gateway
  // answers any more.
  EXPECT_FALSE(une_passerelle_repond(Instant{maintenant.utc + seconds(120)}));
  {
    auto con = db();
    // The dates are left as they were, so only the actif flag can explain the change of answer.
    con->executer("UPDATE passerelles SET actif = 0");
  }
  EXPECT_FALSE(une_passerelle_repond(maintenant)) << "une passerelle éteinte ne compte pas";
}

}  // namespace
}  // namespace orva
