// API d'envoi contre le vrai programme : jeton (en-tête, requête, corps, formulaire), ouverture
// et révocation, refus sans téléphone en ligne, refus de la file, suivi d'un message.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "console/api/envoi_api.h"
#include "core/base.h"
#include "core/desabonnes.h"
#include "tests/console/passerelle_fixture.h"

namespace orva {
namespace {

using Json = nlohmann::json;

const char* const REFUS_JETON =
    "Jeton d'API absent ou invalide. Console ORVA SMS → Paramètres → API.";

class ApiEnvoi : public test::AvecConsole {
 protected:
  // Ouvre l'API par l'action de la page des réglages et renvoie le jeton stocké.
  std::string ouvrir(test::Client& c) {
    auto rep = c.post_formulaire("/parametres/api-jeton", {{"action", "generer"}});
    EXPECT_EQ(rep.statut, 302);
    EXPECT_EQ(rep.entete("location"), "/parametres");
    return param("api_jeton");
  }
  test::ReponseHttp envoyer(test::Client& c, const Json& corps,
                            const std::map<std::string, std::string>& entetes,
                            const std::string& cible = "/api/envoi") {
    return c.post(cible, corps.dump(), "application/json", entetes);
  }
  std::int64_t nb_messages() { return compter("SELECT COUNT(*) FROM messages"); }
};

TEST_F(ApiEnvoi, FermeeParDefaut) {
  auto c = client();
  auto rep = envoyer(c, {{"numero", "0707070707"}, {"texte", "Prêt"}, {"jeton", ""}},
                     {{"X-ORVA-Token", ""}});
  EXPECT_EQ(rep.statut, 401);
  EXPECT_EQ(lire(rep), (Json{{"ok", false}, {"erreur", REFUS_JETON}}));
  auto etat = c.get("/api/envoi/1");
  EXPECT_EQ(etat.statut, 401);
  EXPECT_EQ(lire(etat), (Json{{"ok", false}, {"erreur", "Jeton d'API absent ou invalide."}}));
}

TEST_F(ApiEnvoi, SansTelephoneEnLigneRienNEstEnfile) {
  auto c = client();
  const std::string jeton = ouvrir(c);
  creer_passerelle("Vue il y a longtemps", "", std::nullopt, 1, 121);
  creer_passerelle("Éteinte", "", std::nullopt, 0, 5);
  auto rep = envoyer(c, {{"numero", "0707070707"}, {"texte", "Prêt"}}, {{"X-ORVA-Token", jeton}});
  EXPECT_EQ(rep.statut, 503);
  EXPECT_EQ(lire(rep), (Json{{"ok", false},
                             {"erreur",
                              "Aucun téléphone passerelle connecté. Message NON enfilé : utilisez "
                              "votre fournisseur de secours."},
                             {"code", "passerelle_absente"}}));
  EXPECT_EQ(nb_messages(), 0);
}

TEST_F(ApiEnvoi, JetonDeChaqueEndroitPuisRevocation) {
  auto c = client();
  const std::string jeton = ouvrir(c);
  EXPECT_TRUE(std::regex_match(jeton, std::regex("[A-Za-z0-9_-]{32}"))) << jeton;
  auto page = c.get("/parametres");
  EXPECT_NE(
      page.corps.find(
          "Nouveau jeton généré. Recopiez-le dans le logiciel qui doit envoyer (ex. Kessamo : "
          "Paramètres → Notifications)."),
      std::string::npos);
  creer_passerelle("En ligne", "", std::nullopt, 1, 10);

  struct Cas {
    std::string nom, cible, corps, type;
    std::map<std::string, std::string> entetes;
    int statut;
  } cas[] = {
      {"en-tête",
       "/api/envoi",
       R"({"numero":"0707070707","texte":"A"})",
       "application/json",
       {{"X-ORVA-Token", jeton}},
       201},
      {"requête",
       "/api/envoi?jeton=" + jeton,
       R"({"numero":"0707070707","texte":"B"})",
       "application/json",
       {},
       201},
      {"json",
       "/api/envoi",
       R"({"jeton":")" + jeton + R"(","numero":"0707070707","texte":"C"})",
       "application/json",
       {},
       201},
      {"formulaire",
       "/api/envoi",
       "jeton=" + jeton + "&numero=0707070707&texte=D",
       "application/x-www-form-urlencoded",
       {},
       201},
      {"json sans type json",
       "/api/envoi",
       R"({"jeton":")" + jeton + R"(","numero":"0707070707","texte":"E"})",
       "text/plain",
       {},
       401},
      {"faux",
       "/api/envoi",
       R"({"numero":"0707070707","texte":"F"})",
       "application/json",
       {{"X-ORVA-Token", jeton + "x"}},
       401},
      {"en-tête d'abord",
       "/api/envoi?jeton=" + jeton,
       R"({"numero":"0707070707","texte":"G"})",
       "application/json",
       {{"X-ORVA-Token", "faux"}},
       401},
  };
  for (const auto& k : cas) {
    auto rep = c.post(k.cible, k.corps, k.type, k.entetes);
    EXPECT_EQ(rep.statut, k.statut) << k.nom << " " << rep.corps;
  }
  EXPECT_EQ(nb_messages(), 4);

  // Un nouveau jeton remplace l'ancien à l'instant.
  const std::string nouveau = ouvrir(c);
  EXPECT_NE(nouveau, jeton);
  EXPECT_EQ(
      envoyer(c, {{"numero", "0707070707"}, {"texte", "H"}}, {{"X-ORVA-Token", jeton}}).statut,
      401);
  EXPECT_EQ(
      envoyer(c, {{"numero", "0707070707"}, {"texte", "H"}}, {{"X-ORVA-Token", nouveau}}).statut,
      201);

  auto rep = c.post_formulaire("/parametres/api-jeton", {{"action", "revoquer"}});
  EXPECT_EQ(rep.statut, 302);
  EXPECT_EQ(rep.entete("location"), "/parametres");
  EXPECT_EQ(param("api_jeton"), "");
  EXPECT_NE(c.get("/parametres")
                .corps.find("Jeton révoqué : les logiciels connectés ne peuvent plus envoyer."),
            std::string::npos);
  EXPECT_EQ(
      envoyer(c, {{"numero", "0707070707"}, {"texte", "I"}}, {{"X-ORVA-Token", nouveau}}).statut,
      401);
  EXPECT_EQ(
      envoyer(c, {{"numero", "0707070707"}, {"texte", "I"}}, {}, "/api/envoi?jeton=" + nouveau)
          .statut,
      401);
  EXPECT_EQ(c.get("/api/envoi/1", {{"X-ORVA-Token", nouveau}}).statut, 401);

  // Les jetons ne vont jamais au journal.
  for (const auto& j : {jeton, nouveau})
    EXPECT_EQ(compter("SELECT COUNT(*) FROM evenements WHERE instr(detail, ?) > 0", {j}), 0);
}

TEST_F(ApiEnvoi, MessageEnfileEtSuivi) {
  auto c = client();
  const std::string jeton = ouvrir(c);
  creer_passerelle("En ligne", "", std::nullopt, 1, 0);
  auto rep = envoyer(c,
                     {{"numero", "07 07 07 07 07"},
                      {"texte", "Votre réparation est terminée"},
                      {"source", std::string(80, 's')}},
                     {{"X-ORVA-Token", jeton}});
  ASSERT_EQ(rep.statut, 201) << rep.corps;
  auto j = lire(rep);
  const auto id = j["id"].get<std::int64_t>();
  EXPECT_EQ(j, (Json{{"ok", true},
                     {"id", id},
                     {"statut", "en_attente"},
                     {"suivi", "http://127.0.0.1:" + std::to_string(serveur().port()) +
                                   "/api/envoi/" + std::to_string(id)}}));
  const Ligne m = ligne("messages", id);
  EXPECT_EQ(m.texte("msisdn"), "+2250707070707");
  EXPECT_EQ(m.texte("corps"), "Votre réparation est terminée");

  auto etat = c.get("/api/envoi/" + std::to_string(id), {{"X-ORVA-Token", jeton}});
  ASSERT_EQ(etat.statut, 200);
  auto e = lire(etat);
  // nlohmann::json trie ses clés : l'ordre se vérifie sur le texte brut.
  const auto& brut = etat.corps;
  const char* ordre[] = {"\"ok\"",         "\"id\"",     "\"msisdn\"",  "\"statut\"",
                         "\"tentatives\"", "\"erreur\"", "\"cree_le\"", "\"envoye_le\"",
                         "\"livre_le\"",   "\"libelle\""};
  for (std::size_t i = 1; i < std::size(ordre); ++i)
    EXPECT_LT(brut.find(ordre[i - 1]), brut.find(ordre[i])) << ordre[i];
  EXPECT_EQ(e["statut"], "en_attente");
  EXPECT_EQ(e["libelle"], "En file");
  EXPECT_EQ(e["msisdn"], "+2250707070707");

  // Une fois livré par le téléphone, le suivi le dit.
  {
    auto con = db();
    con->executer("UPDATE messages SET statut = 'livre', livre_le = ? WHERE id = ?",
                  {now_iso(), id});
  }
  EXPECT_EQ(lire(c.get("/api/envoi/" + std::to_string(id) + "?jeton=" + jeton))["libelle"],
            "Livré (AR)");

  auto inconnu = c.get("/api/envoi/999999", {{"X-ORVA-Token", jeton}});
  EXPECT_EQ(inconnu.statut, 404);
  EXPECT_EQ(lire(inconnu), (Json{{"ok", false}, {"erreur", "Message inconnu."}}));
  EXPECT_EQ(c.get("/api/envoi/99999999999999999999999", {{"X-ORVA-Token", jeton}}).statut, 404);
  EXPECT_EQ(c.get("/api/envoi/12abc", {{"X-ORVA-Token", jeton}}).statut, 404);
}

TEST_F(ApiEnvoi, RefusDeLaFile) {
  auto c = client();
  const std::string jeton = ouvrir(c);
  creer_passerelle("En ligne", "", std::nullopt, 1, 0);
  desabonner("+2250505050505");
  const std::map<std::string, std::string> avec{{"X-ORVA-Token", jeton}};
  struct Cas {
    std::string nom, corps, type;
    int statut;
  } cas[] = {
      {"numéro invalide", R"({"numero":"12","texte":"A"})", "application/json", 400},
      {"texte vide", R"({"numero":"0707070707","texte":"   "})", "application/json", 400},
      {"texte trop long", Json{{"numero", "0707070707"}, {"texte", std::string(1001, 'a')}}.dump(),
       "application/json", 400},
      {"1500 caractères", Json{{"numero", "0707070707"}, {"texte", std::string(1500, 'a')}}.dump(),
       "application/json", 400},
      {"types faux", R"({"numero":["0707070707"],"texte":{"a":1}})", "application/json", 400},
      {"pas du json", "{numero:", "application/json", 400},
      {"stop respecté (vrai)", R"({"numero":"0505050505","texte":"A","respecter_stop":true})",
       "application/json", 400},
      {"stop respecté (1)", R"({"numero":"0505050505","texte":"A","respecter_stop":1})",
       "application/json", 400},
      {"stop respecté (texte)", R"({"numero":"0505050505","texte":"A","respecter_stop":"non"})",
       "application/json", 400},
      {"stop respecté (formulaire 0)", "numero=0505050505&texte=A&respecter_stop=0",
       "application/x-www-form-urlencoded", 400},
      {"stop ignoré (faux)", R"({"numero":"0505050505","texte":"A","respecter_stop":false})",
       "application/json", 201},
      {"stop ignoré (0)", R"({"numero":"0505050505","texte":"A","respecter_stop":0})",
       "application/json", 201},
      {"stop ignoré (texte vide)", R"({"numero":"0505050505","texte":"A","respecter_stop":""})",
       "application/json", 201},
      {"stop ignoré (formulaire vide)",
       "numero=0505050505&texte=A&respecter_stop=", "application/x-www-form-urlencoded", 201},
      {"numéro en nombre", R"({"numero":2250707070707,"texte":"A"})", "application/json", 201},
  };
  for (const auto& k : cas) {
    auto rep = c.post("/api/envoi", k.corps, k.type, avec);
    EXPECT_EQ(rep.statut, k.statut) << k.nom << " " << rep.corps;
    auto j = lire(rep);
    if (k.statut == 400) {
      EXPECT_EQ(j["ok"], false) << k.nom;
      EXPECT_TRUE(j["erreur"].is_string() && !j["erreur"].get<std::string>().empty()) << k.nom;
    }
  }
  auto stop =
      lire(c.post("/api/envoi", R"({"numero":"0505050505","texte":"A","respecter_stop":true})",
                  "application/json", avec));
  EXPECT_NE(stop["erreur"].get<std::string>().find("désabonné"), std::string::npos) << stop.dump();
}

// Une ligne fixe ne reçoit pas de SMS : refusée en clair, rien n'est mis en file ; un mobile
// ou un numéro étranger passe.
TEST_F(ApiEnvoi, LigneFixeRefusee) {
  auto c = client();
  const std::string jeton = ouvrir(c);
  creer_passerelle("En ligne", "", std::nullopt, 1, 0);
  const std::map<std::string, std::string> avec{{"X-ORVA-Token", jeton}};
  struct Cas {
    std::string corps, type;
    int statut;
  } cas[] = {
      {R"({"numero":"27 22 44 55 66","texte":"Votre commande est prête"})", "application/json",
       400},
      {R"({"numero":"+225 25 22 44 55 66","texte":"A"})", "application/json", 400},
      {R"({"numero":2252122445566,"texte":"A"})", "application/json", 400},
      {"numero=2722445566&texte=A", "application/x-www-form-urlencoded", 400},
      {R"({"numero":"07 07 07 07 07","texte":"A"})", "application/json", 201},
      {R"({"numero":"+33612345678","texte":"A"})", "application/json", 201},
  };
  for (const auto& k : cas) {
    const auto avant = nb_messages();
    auto rep = c.post("/api/envoi", k.corps, k.type, avec);
    EXPECT_EQ(rep.statut, k.statut) << k.corps << " " << rep.corps;
    if (k.statut == 400) {
      EXPECT_EQ(lire(rep),
                (Json{{"ok", false}, {"erreur", "Numéro fixe : il ne reçoit pas de SMS."}}))
          << k.corps;
      EXPECT_EQ(nb_messages(), avant) << k.corps;
    } else {
      EXPECT_EQ(nb_messages(), avant + 1) << k.corps;
    }
  }
}

TEST(VraiJson, ValeursDeRespecterStop) {
  struct Cas {
    const char* json;
    bool attendu;
  } cas[] = {{"true", true},  {"false", false}, {"1", true},     {"0", false},
             {"0.0", false},  {"-2.5", true},   {"\"0\"", true}, {"\"\"", false},
             {"null", false}, {"[]", false},    {"{}", false},   {"18446744073709551615", true}};
  for (const auto& c : cas) EXPECT_EQ(vrai_json(Json::parse(c.json)), c.attendu) << c.json;
}

}  // namespace
}  // namespace orva
