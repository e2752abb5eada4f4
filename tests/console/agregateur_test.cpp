// Canal agrégateur contre un faux agrégateur HTTP lancé par le test sur http://127.0.0.1 (les
// adresses d'agrégateur sont des réglages de l'utilisateur : rien n'impose https ici).
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "console/api/agregateur.h"
#include "console/api/agregateur_details.h"
#include "core/base.h"
#include "core/socle/coffre.h"
#include "core/socle/horloge.h"
#include "core/socle/stockage.h"
#include "tests/support/dossier_temporaire.h"

namespace orva {
namespace {

using Json = nlohmann::json;
using namespace std::chrono;

// Un agrégateur qui répond ce qu'on lui dit et garde chaque requête reçue.
class FauxAgregateur {
 public:
  // The pattern accepts a POST on any path. Recording the request and choosing the reply happen
  // under one lock, because the handler runs on the server's threads while the test reads or
  // changes the same fields.
  FauxAgregateur() {
    srv_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard v(m_);
      corps_.push_back(req.body);
      types_.push_back(req.get_header_value("Content-Type"));
      res.status = statut_;
      res.set_content(reponse_, "application/json");
    });
    // The port is bound before the thread starts, so url() is already correct when the constructor
    // returns.
    port_ = srv_.bind_to_any_port("127.0.0.1");
    fil_ = std::thread([this] { srv_.listen_after_bind(); });
    // stop() n'a d'effet qu'une fois la boucle d'écoute lancée.
    while (!srv_.is_running()) std::this_thread::yield();
  }
  ~FauxAgregateur() {
    // Stopping makes the listening call return, which lets join() finish. Destroying a thread that
    // is still joinable would end the program.
    srv_.stop();
    fil_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/sms/send"; }
  // Applies to requests handled from now on; the status and the body change together under the
  // lock.
  void repondre(int statut, std::string corps) {
    std::lock_guard v(m_);
    statut_ = statut;
    reponse_ = std::move(corps);
  }
  // Returns a copy made under the lock, so the caller can go through it while requests still
  // arrive.
  std::vector<std::string> corps() {
    std::lock_guard v(m_);
    return corps_;
  }
  std::vector<std::string> types() {
    std::lock_guard v(m_);
    return types_;
  }

 private:
  httplib::Server srv_;
  std::thread fil_;
  int port_ = 0;
  std::mutex m_;
  int statut_ = 200;  // GUARDED_BY(m_)
  std::string reponse_ =
      R"({"message_id":"9001","message":"Successfully Sent"})";  // GUARDED_BY(m_)
  std::vector<std::string> corps_, types_;                       // GUARDED_BY(m_)
};

// L'horloge de la passe : un mercredi à midi, sauf quand un test la déplace.
Instant g_maintenant;
// A plain function handed to the pass as its clock. Changing g_maintenant moves the time for the
// next pass.
Instant horloge_test() { return g_maintenant; }
std::vector<seconds> g_pauses;
// Takes the place of a real sleep: the requested pause is written down and the pass goes on at
// once, so tests can check pauses without waiting.
void pause_notee(seconds s) { g_pauses.push_back(s); }

class Agregateur : public test::AvecBase {
 protected:
  void SetUp() override {
    AvecBase::SetUp();
    g_maintenant = *parse_iso("2024-05-15T12:00:00+00:00");
    g_pauses.clear();
  }
  void configurer(const std::string& url, const std::string& cle,
                  const std::string& expediteur = " ORVA ") {
    set_param("api_url", "  " + url + " ");
    enregistrer_cle_api(cle);
    set_param("api_expediteur", expediteur);
  }
  static std::int64_t campagne_api(int n, int delai_min = 0, const std::string& canal = "api",
                                   std::optional<std::string> planifie_a = std::nullopt) {
    auto con = db();
    con->executer(
        "INSERT INTO campagnes (nom, corps, statut, canal, delai_min, planifie_a, cree_le) "
        "VALUES ('Promo', 'x', 'active', ?, ?, ?, ?)",
        {canal, delai_min, planifie_a, now_iso()});
    const std::int64_t cid = con->dernier_id();
    for (int i = 0; i < n; ++i)
      con->executer(
          "INSERT INTO messages (campagne_id, msisdn, corps, cree_le) VALUES (?, ?, ?, ?)",
          {cid, "+22507070707" + std::to_string(10 + i), "Promo n°" + std::to_string(i),
           now_iso()});
    return cid;
  }
  static std::vector<Ligne> messages(std::int64_t cid) {
    auto con = db();
    return con->lignes("SELECT * FROM messages WHERE campagne_id = ? ORDER BY id", {cid});
  }
  static std::string statut_campagne(std::int64_t cid) {
    auto con = db();
    return con->ligne("SELECT statut FROM campagnes WHERE id = ?", {cid})->texte("statut");
  }
  static int compter(const std::vector<Ligne>& ms, const std::string& statut) {
    int n = 0;
    for (const auto& m : ms) n += m.texte("statut") == statut;
    return n;
  }
  static void passe() { detail::pousser_canal_api_http(horloge_test, pause_notee); }
};

TEST(CorpsAgregateur, AsciiEtOrdreDesMembres) {
  EXPECT_EQ(
      corps_agregateur("K-1", "+2250707070707", "ORVA", "Café « promo » ✓"),
      R"({"api_key":"K-1","to":"2250707070707","from":"ORVA","sms":"Caf\u00e9 \u00ab promo \u00bb \u2713","type":"plain","channel":"generic"})");
  EXPECT_EQ(Json::parse(corps_agregateur("K", "++225", "", "a\"b\\"))["to"], "225");
  // Un texte stocké en UTF-8 abîmé part quand même (caractère de remplacement).
  EXPECT_NE(corps_agregateur("K", "+1", "", "a\xff").find("\\ufffd"), std::string::npos);
}

TEST_F(Agregateur, NonConfigureAucuneRequete) {
  FauxAgregateur faux;
  struct Cas {
    // Either setting missing is enough to refuse, and a value made only of spaces counts as
    // missing.
    std::string url, cle;
  } cas[] = {{"", "cle"}, {faux.url(), ""}, {"   ", "cle"}, {faux.url(), "   "}};
  for (const auto& c : cas) {
    configurer(c.url, c.cle);
    auto r = envoyer_via_api("+2250707070707", "Bonjour");
    EXPECT_FALSE(r.ok) << c.url << "|" << c.cle;
    EXPECT_EQ(r.detail, "Connecteur API non configuré");
  }
  // The refusal must come before any network call, even in the cases where the address was valid.
  EXPECT_TRUE(faux.corps().empty());
}

TEST_F(Agregateur, RequeteEtReponses) {
  FauxAgregateur faux;
  configurer(faux.url(), "  cle-tres-secrete ");
  const std::string long_corps(450, 'r');
  std::string corps_accentue;
  for (int i = 0; i < 150; ++i) corps_accentue += "é";  // 300 octets
  struct Cas {
    int statut;
    std::string reponse;
    bool ok;
    std::string detail;
  } cas[] = {
      {200, R"({"message_id":"1"})", true, R"({"message_id":"1"})"},
      {200, "Insufficient balance", true, "Insufficient balance"},  // le corps n'est pas interprété
      {201, long_corps, true, std::string(300, 'r')},
      {302, "", true, ""},
      {401, R"({"message":"Invalid API key"})", false,
       R"(HTTP 401 : {"message":"Invalid API key"})"},
      {500, long_corps, false, "HTTP 500 : " + std::string(200, 'r')},
      {400, corps_accentue + "x", false, "HTTP 400 : " + corps_accentue.substr(0, 200)},
      // Le 200e octet coupe un « é » en deux : la moitié devient un caractère de remplacement.
      {400, "é" + std::string(197, 'x') + "é", false,
       "HTTP 400 : é" + std::string(197, 'x') + "\xEF\xBF\xBD"},
  };
  for (const auto& c : cas) {
    faux.repondre(c.statut, c.reponse);
    auto r = envoyer_via_api("+2250707070707", "Bonjour Awa");
    EXPECT_EQ(r.ok, c.ok) << c.statut << " " << c.reponse.substr(0, 30);
    EXPECT_EQ(r.detail, c.detail) << c.statut << " " << c.reponse.substr(0, 30);
  }
  ASSERT_FALSE(faux.corps().empty());
  EXPECT_EQ(
      faux.corps()[0],
      R"({"api_key":"cle-tres-secrete","to":"2250707070707","from":"ORVA","sms":"Bonjour Awa","type":"plain","channel":"generic"})");
  EXPECT_EQ(faux.types()[0], "application/json");
}

TEST_F(Agregateur, ErreurReseau) {
  int port;
  {
    FauxAgregateur ferme;  // son port est libre une fois l'agrégateur arrêté
    port = std::stoi(ferme.url().substr(std::string("http://127.0.0.1:").size()));
  }
  configurer("http://127.0.0.1:" + std::to_string(port) + "/api/sms/send", "cle-tres-secrete");
  auto r = envoyer_via_api("+2250707070707", "Bonjour");
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.detail.empty());
  EXPECT_EQ(r.detail.find("cle-tres-secrete"), std::string::npos);
  configurer("ftp://127.0.0.1/x", "cle");
  EXPECT_FALSE(envoyer_via_api("+2250707070707", "Bonjour").ok)
      << "seuls http et https sont permis";
}

TEST_F(Agregateur, NonConfigureEchoueCinqMessagesEspaces) {
  FauxAgregateur faux;
  // The address is valid and only the key is missing, so the empty request list at the end shows
  // that nothing was sent.
  configurer(faux.url(), "");
  struct Cas {
    int delai_min;
    seconds pause;
  } cas[] = {{0, 1s}, {3, 3s}};
  // A delay of 0 still gives a one-second pause, while a delay of 3 gives three seconds.
  for (const auto& c : cas) {
    g_pauses.clear();
    // Seven messages exceed the five handled per pass, so two must remain pending.
    const auto cid = campagne_api(7, c.delai_min);
    passe();
    auto ms = messages(cid);
    EXPECT_EQ(compter(ms, "echec"), 5);
    EXPECT_EQ(compter(ms, "en_attente"), 2);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(ms[i].texte("erreur"), "Connecteur API non configuré");
      EXPECT_EQ(ms[i].entier("tentatives"), 1);
    }
    // One pause per message tried, including after the fifth and even though each one failed.
    EXPECT_EQ(g_pauses, std::vector<seconds>(5, c.pause)) << c.delai_min;
    auto con = db();
    // Takes the two pending messages out of play. Otherwise the next round's pass could spend part
    // of its five on them.
    con->executer("UPDATE campagnes SET statut = 'annulee' WHERE id = ?", {cid});
  }
  EXPECT_TRUE(faux.corps().empty());
}

TEST_F(Agregateur, CinqParPasseJusquALaFin) {
  FauxAgregateur faux;
  configurer(faux.url(), "cle");
  const auto cid = campagne_api(7);
  const auto autre_canal = campagne_api(3, 0, "passerelle");
  passe();
  auto ms = messages(cid);
  EXPECT_EQ(compter(ms, "envoye"), 5);
  ASSERT_EQ(faux.corps().size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Json::parse(faux.corps()[i])["to"], "22507070707" + std::to_string(10 + i));
    EXPECT_TRUE(ms[i].nul("passerelle_id"));
    EXPECT_EQ(ms[i].texte("erreur"), "");
    EXPECT_FALSE(ms[i].nul("envoye_le"));
  }
  EXPECT_EQ(statut_campagne(cid), "active");
  passe();
  EXPECT_EQ(compter(messages(cid), "envoye"), 7);
  EXPECT_EQ(statut_campagne(cid), "terminee");
  EXPECT_EQ(compter(messages(autre_canal), "en_attente"), 3)
      << "les campagnes des téléphones ne sont pas touchées";
}

TEST_F(Agregateur, ReponseQuatreCentUnEchoueLeMessage) {
  FauxAgregateur faux;
  faux.repondre(401, R"({"message":"Unauthorized"})");
  configurer(faux.url(), "mauvaise-cle");
  const auto cid = campagne_api(1);
  passe();
  auto ms = messages(cid);
  EXPECT_EQ(ms[0].texte("statut"), "echec");
  EXPECT_EQ(ms[0].texte("erreur"), R"(HTTP 401 : {"message":"Unauthorized"})");
  // A campaign ends when nothing is left to send, even if its only message failed.
  EXPECT_EQ(statut_campagne(cid), "terminee");
}

TEST_F(Agregateur, SeuleLaFenetreCompte) {
  FauxAgregateur faux;
  configurer(faux.url(), "cle");
  // Planifiée dans longtemps : le canal agrégateur n'attend pas la date.
  const auto cid = campagne_api(12, 0, "api", "2099-01-01T08:00:00+00:00");
  struct Cas {
    std::string instant;
    int envoyes_apres;
  } cas[] = {
      {"2024-05-19T12:00:00+00:00", 0},  // dimanche, jours ouvrés seulement
      {"2024-05-15T22:00:00+00:00", 0},  // après 19:00
      {"2024-05-15T07:59:59+00:00", 0},  // avant 08:00
      {"2024-05-15T08:00:00+00:00", 5},
      {"2024-05-15T19:00:00+00:00", 10},  // l'heure de fin compte pour sa première seconde
  };
  for (const auto& c : cas) {
    g_maintenant = *parse_iso(c.instant);
    passe();
    EXPECT_EQ(compter(messages(cid), "envoye"), c.envoyes_apres) << c.instant;
  }
  EXPECT_EQ(messages(cid)[0].texte("reserve_le"), "2024-05-15T08:00:00+00:00");
}

TEST_F(Agregateur, CampagneEnPauseOuMessageDejaPrisNonEnvoyes) {
  FauxAgregateur faux;
  configurer(faux.url(), "cle");
  const auto en_pause = campagne_api(2);
  const auto cid = campagne_api(3);
  {
    auto con = db();
    con->executer("UPDATE campagnes SET statut = 'pause' WHERE id = ?", {en_pause});
    con->executer(
        "UPDATE messages SET statut = 'bloque' WHERE id = (SELECT MIN(id) FROM messages WHERE "
        "campagne_id = ?)",
        {cid});
  }
  passe();
  EXPECT_EQ(compter(messages(en_pause), "en_attente"), 2);
  auto ms = messages(cid);
  EXPECT_EQ(ms[0].texte("statut"), "bloque");
  EXPECT_EQ(compter(ms, "envoye"), 2);
  EXPECT_EQ(faux.corps().size(), 2u);
  EXPECT_EQ(g_pauses.size(), 2u) << "pas de pause pour un message qui n'est pas parti";
}

}  // namespace
}  // namespace orva
