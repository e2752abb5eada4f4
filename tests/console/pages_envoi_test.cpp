// Avant et pendant l'envoi, par le vrai programme : estimation exacte (/api/estimation),
// retrait des accents en un clic, récapitulatif et annonce du démarrage, chiffres en direct,
// raison d'attente sur les pages, téléphones en difficulté.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "console/serveur/http.h"
#include "core/base.h"
#include "core/socle/horloge.h"
#include "core/socle/stockage.h"
#include "core/texte.h"
#include "tests/support/dossier_temporaire.h"
#include "tests/support/fin_du_jour.h"
#include "tests/support/serveur_test.h"

namespace orva {
namespace {

using Json = nlohmann::json;
using test::sql::entier;
using test::sql::executer;

// 100 caractères une fois le prénom posé : un SMS en GSM-7, deux en Unicode.
const std::string CORPS = "Bonjour {prenom}, " + std::string(78, 'x');

class PagesEnvoi : public ::testing::Test {
 protected:
  void SetUp() override {
    // Les campagnes de ces tests sont ouvertes de 00:00 à 23:59 : la raison attendue ne doit
    // pas devenir « hors fenêtre » la dernière minute du jour.
    test::attendre_hors_fin_du_jour();
    serveur_ = std::make_unique<test::ConsoleEnProcessus>(dossier_.chemin());
    c_ = std::make_unique<test::Client>(serveur_->client());
  }
  test::Client& c() { return *c_; }
  // Aïcha et Jérôme passent en Unicode (ï, ô), Éloïse aussi ; Awa est au registre.
  std::int64_t liste_accentuee() {
    executer("INSERT INTO listes (nom, cree_le) VALUES ('Clients', ?)", {now_iso()});
    const std::int64_t liste = entier("SELECT MAX(id) FROM listes");
    const std::vector<std::string> prenoms = {"Aïcha", "Kévin", "Éloïse", "Awa", "Jérôme"};
    for (std::size_t i = 0; i < prenoms.size(); ++i) {
      executer("INSERT INTO contacts (msisdn, prenom, cree_le) VALUES (?, ?, ?)",
               {"+22507000000" + std::to_string(10 + i), prenoms[i], now_iso()});
      executer(
          "INSERT INTO liste_contacts (liste_id, contact_id) VALUES (?, (SELECT MAX(id) FROM "
          "contacts))",
          {liste});
    }
    executer("INSERT INTO desabonnes (msisdn, cree_le) VALUES ('+2250700000013', ?)", {now_iso()});
    return liste;
  }
  void telephone(const std::string& derniere_vue, const std::string& nom = "Tecno") {
    executer("INSERT INTO passerelles (nom, jeton, derniere_vue, cree_le) VALUES (?, ?, ?, ?)",
             {nom, "GW-" + nom, derniere_vue, now_iso()});
  }
  Json estimer(const Json& corps) {
    auto rep = c().post("/api/estimation", corps.dump(), "application/json");
    EXPECT_EQ(rep.statut, 200) << rep.corps;
    return Json::parse(rep.corps);
  }
  std::int64_t creer(const std::vector<std::pair<std::string, std::string>>& champs) {
    auto rep = c().post_formulaire("/campagnes/nouvelle", champs);
    EXPECT_EQ(rep.statut, 302);
    const std::string lieu = rep.entete("location");
    return std::stoll(lieu.substr(lieu.rfind('/') + 1));
  }
  test::ReponseHttp demarrer(std::int64_t cid) {
    auto rep = c().post_formulaire("/campagnes/" + std::to_string(cid) + "/action",
                                   {{"action", "demarrer"}});
    EXPECT_EQ(rep.statut, 302);
    return c().get(rep.entete("location"));
  }
  static bool contient(const std::string& page, std::string_view texte) {
    std::string e = echapper_html(texte), r;
    for (std::size_t i = 0; i < e.size();)
      if (e.compare(i, 5, "&#39;") == 0) {
        r += "&apos;";
        i += 5;
      } else {
        r += e[i++];
      }
    return page.find(r) != std::string::npos;
  }

  test::DossierTemporaire dossier_;
  std::unique_ptr<test::ConsoleEnProcessus> serveur_;
  std::unique_ptr<test::Client> c_;
};

TEST_F(PagesEnvoi, EstimationExacteDUneListeAccentuee) {
  const auto liste = liste_accentuee();
  // Fenêtre ouverte toute la journée, dimanche compris : les raisons attendues ne doivent
  // pas dépendre de l'heure à laquelle le test tourne.
  const Json base = {{"corps", CORPS},           {"liste_id", liste},      {"ajouter_stop", false},
                     {"fenetre_debut", "00:00"}, {"fenetre_fin", "23:59"}, {"jours_ouvres", false}};
  Json e = estimer(base);
  // Quatre destinataires (Awa au registre), trois en Unicode de deux SMS : 7, pas 4.
  EXPECT_EQ(e["destinataires"], 4);
  EXPECT_EQ(e["ignores"], 1);
  EXPECT_EQ(e["sms_total"], 7);
  EXPECT_EQ(e["unicode"], 3);
  EXPECT_EQ(e["sms_max"], 2);
  EXPECT_EQ(e["caracteres_unicode"], (Json{"ï", "ô"}));
  EXPECT_EQ(e["accents_retirables"], true);
  // Sans téléphone, pas de fin, et le récapitulatif le dit.
  EXPECT_TRUE(e["fin_estimee"].is_null());
  EXPECT_EQ(e["attente"]["raison"], "aucun_telephone");
  EXPECT_EQ(e["avertissements"],
            (Json{"Aucun téléphone n'est en ligne : les messages attendront qu'un téléphone "
                  "se connecte (page Téléphones)."}));

  // Un téléphone en ligne : la fin se calcule (au plus tôt maintenant).
  telephone(now_iso());
  Json avec = base;
  e = estimer(avec);
  ASSERT_TRUE(e["fin_estimee"].is_string()) << e.dump();
  EXPECT_GE(e["fin_estimee"].get<std::string>(), now_iso().substr(0, 10));
  EXPECT_TRUE(e["avertissements"].empty());
  // Quota horaire à 0 : la fin est impossible, avec la raison.
  avec["quota_horaire"] = "0";
  e = estimer(avec);
  EXPECT_TRUE(e["fin_estimee"].is_null());
  EXPECT_EQ(e["fin_texte"], "Impossible à prévoir : Quota horaire à 0 : aucun envoi possible");

  // Canal API sans agrégateur réglé.
  Json api = base;
  api["canal"] = "api";
  e = estimer(api);
  EXPECT_EQ(e["attente"]["raison"], "agregateur_absent");
  EXPECT_EQ(e["avertissements"][0],
            "L'agrégateur SMS n'est pas configuré (adresse et clé dans Paramètres) : rien "
            "ne partira tant qu'il ne l'est pas.");

  // Le retrait des accents en un clic ramène tout en GSM-7.
  EXPECT_EQ(c().post("/api/sans-accents", "", "application/json").statut, 200);
  EXPECT_EQ(param("auto_sans_accents"), "1");
  e = estimer(base);
  EXPECT_EQ(e["unicode"], 0);
  EXPECT_EQ(e["sms_total"], 4);
  EXPECT_EQ(e["accents_retirables"], false);

  // Comme l'aperçu : une liste illisible est refusée, jamais comptée comme tout le carnet.
  EXPECT_EQ(c().post("/api/estimation", R"({"liste_id": "abc"})", "application/json").statut, 400);

  // Un corps qui n'est pas du JSON compte comme vide : tout le carnet, texte vide.
  auto brut = c().post("/api/estimation", "corps=x", "application/x-www-form-urlencoded");
  ASSERT_EQ(brut.statut, 200);
  EXPECT_EQ(Json::parse(brut.corps)["destinataires"], 4);
}

// Les lignes fixes d'une liste : l'estimation ne les compte pas et dit combien elle en écarte,
// la campagne créée ne leur met rien en file, sa fiche le redit.
TEST_F(PagesEnvoi, LignesFixesEcarteesDeLEstimationEtDeLaFile) {
  struct Cas {
    std::string liste;
    std::vector<std::string> numeros;
    std::int64_t destinataires, fixes;
    std::string texte;  // fixes_texte
  };
  const Cas cas[] = {
      {"Trois fixes",
       {"0707070707", "27 22 44 55 66", "25 22 44 55 66", "0505050505", "21 22 44 55 66"},
       2,
       3,
       "3 numéros fixes écartés (ils ne reçoivent pas de SMS)"},
      {"Un fixe",
       {"0101010101", "+225 27 22 44 55 67"},
       1,
       1,
       "1 numéro fixe écarté (il ne reçoit pas de SMS)"},
      {"Sans fixe", {"0707070708", "+33612345678"}, 2, 0, ""},
      {"Rien que des fixes",
       {"27 22 44 55 68", "21 22 44 55 68"},
       0,
       2,
       "2 numéros fixes écartés (ils ne reçoivent pas de SMS)"},
  };
  for (const auto& k : cas) {
    executer("INSERT INTO listes (nom, cree_le) VALUES (?, ?)", {k.liste, now_iso()});
    const std::string liste = std::to_string(entier("SELECT MAX(id) FROM listes"));
    for (const auto& n : k.numeros)
      ASSERT_EQ(
          c().post_formulaire("/contacts/ajouter", {{"msisdn", n}, {"liste_id", liste}}).statut,
          302)
          << n;
    const Json e =
        estimer({{"corps", "Bonjour"}, {"liste_id", std::stoll(liste)}, {"ajouter_stop", false}});
    EXPECT_EQ(e["destinataires"], k.destinataires) << k.liste;
    EXPECT_EQ(e["sms_total"], k.destinataires) << k.liste;
    EXPECT_EQ(e["fixes"], k.fixes) << k.liste;
    EXPECT_EQ(e["fixes_texte"], k.texte) << k.liste;

    const auto cid = creer({{"corps", "Bonjour"}, {"liste_id", liste}});
    EXPECT_EQ(entier("SELECT COUNT(*) FROM messages WHERE campagne_id = ?", {cid}), k.destinataires)
        << k.liste;
    EXPECT_EQ(entier("SELECT COUNT(*) FROM messages m JOIN contacts c ON c.id = m.contact_id "
                     "WHERE m.campagne_id = ? AND c.fixe = 1",
                     {cid}),
              0)
        << k.liste;
    const auto fiche = c().get("/campagnes/" + std::to_string(cid));
    if (k.destinataires == 0) {
      EXPECT_TRUE(
          contient(fiche.corps,
                   "désabonnés, déjà servis ou des lignes fixes. Démarrer ne fera rien partir."))
          << k.liste;
    }
    if (k.fixes > 0)
      EXPECT_TRUE(contient(fiche.corps, k.texte + ".")) << k.liste;
    else
      EXPECT_FALSE(contient(fiche.corps, "fixe écarté") || contient(fiche.corps, "fixes écartés"))
          << k.liste;
  }
}

TEST_F(PagesEnvoi, RecapitulatifEtAnnonceDuDemarrage) {
  // Rien à envoyer : liste vide.
  executer("INSERT INTO listes (nom, cree_le) VALUES ('Vide', ?)", {now_iso()});
  const auto vide = creer(
      {{"corps", "Bonjour"}, {"liste_id", std::to_string(entier("SELECT MAX(id) FROM listes"))}});
  auto fiche = c().get("/campagnes/" + std::to_string(vide));
  EXPECT_TRUE(contient(fiche.corps, "Aucun message à envoyer : la liste est vide")) << fiche.corps;
  auto apres = demarrer(vide);
  EXPECT_TRUE(contient(apres.corps, "Campagne active : la passerelle va commencer l'envoi."));
  EXPECT_TRUE(contient(apres.corps, "Rien à envoyer : aucun message en file."));

  // Des messages mais aucun téléphone : le récapitulatif puis l'annonce le disent.
  const auto liste = liste_accentuee();
  const auto cid = creer({{"corps", CORPS},
                          {"liste_id", std::to_string(liste)},
                          {"fenetre_debut", "00:00"},
                          {"fenetre_fin", "23:59"}});
  fiche = c().get("/campagnes/" + std::to_string(cid));
  EXPECT_TRUE(contient(fiche.corps, "Aucun téléphone n'est en ligne")) << fiche.corps;
  EXPECT_TRUE(contient(fiche.corps, "Confirmer le démarrage"));
  EXPECT_TRUE(contient(fiche.corps, "Retirer les accents de tous les messages"));
  apres = demarrer(cid);
  EXPECT_TRUE(
      contient(apres.corps, "4 message(s) en file, mais l'envoi attend. Aucun téléphone en ligne"))
      << apres.corps;

  // Canal API sans agrégateur.
  const auto api = creer({{"corps", "Bonjour"}, {"canal", "api"}});
  fiche = c().get("/campagnes/" + std::to_string(api));
  EXPECT_TRUE(contient(fiche.corps, "L'agrégateur SMS n'est pas configuré"));

  // Retrait des accents depuis la fiche : réglage posé, file refaite sans Unicode.
  auto rep = c().post_formulaire("/campagnes/" + std::to_string(cid) + "/sans-accents", {});
  ASSERT_EQ(rep.statut, 302);
  auto page = c().get(rep.entete("location"));
  EXPECT_TRUE(
      contient(page.corps, "Accents retirés de tous les messages. File régénérée : 4 message(s)."));
  EXPECT_EQ(
      entier("SELECT SUM(parts) FROM messages WHERE campagne_id = ? AND statut = 'en_attente'",
             {cid}),
      4);
  EXPECT_EQ(c().post_formulaire("/campagnes/999/sans-accents", {}).statut, 404);
}

TEST_F(PagesEnvoi, ChiffresEnDirectEtRaisonDAttente) {
  const auto liste = liste_accentuee();
  const auto cid = creer({{"nom", "Soldes"},
                          {"corps", CORPS},
                          {"liste_id", std::to_string(liste)},
                          {"fenetre_debut", "00:00"},
                          {"fenetre_fin", "23:59"}});
  const std::string direct = "/api/campagnes/" + std::to_string(cid) + "/direct";
  Json j = Json::parse(c().get(direct).corps);
  EXPECT_EQ(j["statut"], "brouillon");
  EXPECT_EQ(j["stats"]["total"], 4);
  EXPECT_EQ(j["attente"]["raison"], "brouillon");
  EXPECT_EQ(j["close"], false);

  demarrer(cid);
  j = Json::parse(c().get(direct).corps);
  EXPECT_EQ(j["statut_libelle"], "Active");
  EXPECT_EQ(j["attente"]["raison"], "aucun_telephone");
  EXPECT_EQ(j["attente"]["texte"], "Aucun téléphone en ligne (aucun n'a encore été vu)");
  // La liste et l'accueil disent la même raison.
  EXPECT_TRUE(
      contient(c().get("/campagnes").corps, "Aucun téléphone en ligne (aucun n'a encore été vu)"));
  EXPECT_TRUE(contient(c().get("/").corps, "Aucun téléphone en ligne (aucun n'a encore été vu)"));

  // Un téléphone en ligne, quota horaire atteint : la raison change sans recharger la fiche.
  telephone(now_iso());
  executer("UPDATE campagnes SET quota_horaire = 2 WHERE id = ?", {cid});
  executer(
      "UPDATE messages SET statut = 'livre', envoye_le = ?, livre_le = ? WHERE id IN (SELECT id "
      "FROM messages "
      "WHERE campagne_id = ? ORDER BY id LIMIT 2)",
      {now_iso(), now_iso(), cid});
  j = Json::parse(c().get(direct).corps);
  EXPECT_EQ(j["attente"]["raison"], "quota_horaire");
  EXPECT_EQ(j["stats"]["livre"], 2);
  EXPECT_EQ(j["progression_affichee"], "50\u00a0%");
  EXPECT_EQ(j["repartition"][0]["statut"], "livre");
  EXPECT_EQ(j["repartition"][0]["largeur"], "50.00");

  // Toutes les campagnes d'un coup, pour la liste et l'accueil ; 404 pour une inconnue.
  Json toutes = Json::parse(c().get("/api/campagnes/direct").corps);
  ASSERT_EQ(toutes["campagnes"].size(), 1u);
  EXPECT_EQ(toutes["campagnes"][0]["id"], cid);
  EXPECT_EQ(c().get("/api/campagnes/999/direct").statut, 404);

  // Annulée, elle est close : la page ne la suit plus.
  c().post_formulaire("/campagnes/" + std::to_string(cid) + "/action", {{"action", "annuler"}});
  j = Json::parse(c().get(direct).corps);
  EXPECT_EQ(j["close"], true);
  EXPECT_EQ(c().get("/campagnes").corps.find("campagne_direct.js"), std::string::npos);
}

TEST_F(PagesEnvoi, TelephoneMuetSignaleSurLesPages) {
  using namespace std::chrono;
  const std::string il_y_a_20_min = iso(now().utc - minutes(20));
  telephone(il_y_a_20_min, "Itel");
  executer(
      "INSERT INTO campagnes (id, nom, corps, statut, canal, cree_le) VALUES (7, 'Promo', 'x', "
      "'active', "
      "'passerelle', ?)",
      {now_iso()});
  executer(
      "INSERT INTO messages (campagne_id, msisdn, corps, statut, passerelle_id, reserve_le, "
      "cree_le) VALUES "
      "(7, '+2250700000001', 'x', 'en_cours', (SELECT id FROM passerelles), ?, ?)",
      {il_y_a_20_min, now_iso()});
  const std::string debut = "« Itel » ne donne plus de nouvelles depuis 20 min";
  EXPECT_TRUE(contient(c().get("/passerelle").corps, debut));
  EXPECT_TRUE(contient(c().get("/passerelle/liste").corps, debut));
  EXPECT_TRUE(contient(c().get("/").corps, debut));
  EXPECT_TRUE(contient(c().get("/").corps, "Téléphones à vérifier"));
}

}  // namespace
}  // namespace orva
