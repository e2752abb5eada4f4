// Pages Campagnes : création et valeurs par défaut du formulaire, avertissements, actions
// sur l'état, correction du texte, rapport CSV, aperçu JSON, 404 et échappement du HTML.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "console/pages/campagne_logique.h"
#include "console/serveur/http.h"
#include "core/base.h"
#include "core/notifications.h"
#include "core/reglages_message.h"
#include "core/socle/horloge.h"
#include "core/socle/stockage.h"
#include "core/texte.h"
#include "tests/support/dossier_temporaire.h"
#include "tests/support/serveur_test.h"

namespace orva {
namespace {

using Champs = std::vector<std::pair<std::string, std::string>>;

// ---------------------------------------------------------------- fonctions sans HTTP

TEST(CampagnesFormulaire, NomParDefautDateDuJourUtc) {
  auto cinq_mars = parse_iso("2025-03-05T23:59:59+00:00");
  ASSERT_TRUE(cinq_mars);
  EXPECT_EQ(nom_campagne_defaut(*cinq_mars), "Campagne du 05/03/2025");
  // Le même instant écrit à l'heure d'un fuseau à l'est reste le 5 mars en UTC.
  FormulaireCampagne f =
      lire_formulaire_campagne({{"nom", "  \u00a0 "}, {"corps", "x"}}, *cinq_mars).campagne;
  EXPECT_EQ(f.nom, "Campagne du 05/03/2025");
}

TEST(CampagnesFormulaire, EntiersSaisis) {
  struct Cas {
    std::string_view entree;
    std::optional<std::int64_t> attendu;
  };
  const Cas cas[] = {{"120", 120},
                     {" 7 ", 7},
                     {"-3", -3},
                     {"+5", 5},
                     {"", std::nullopt},
                     {"abc", std::nullopt},
                     {"12.5", std::nullopt},
                     {"1e3", std::nullopt},
                     {"-", std::nullopt},
                     {"99999999999999999999", std::nullopt},
                     {"0", 0}};
  for (const auto& c : cas) EXPECT_EQ(entier_saisi(c.entree), c.attendu) << c.entree;
}

TEST(CampagnesFormulaire, EntiersLusAvecIndulgenceDansLeJson) {
  struct Cas {
    nlohmann::json entree;
    std::int64_t attendu;
  };
  const Cas cas[] = {{3, 3},
                     {87.6, 87},
                     {-2.9, -2},
                     {"12", 12},
                     {" 4.7 ", 4},
                     {"abc", 0},
                     {nullptr, 0},
                     {true, 0},
                     {nlohmann::json::array(), 0},
                     {1e300, 0},
                     {"", 0},
                     // Au-delà de 2^63 - 1 : le défaut, pas un nombre négatif.
                     {nlohmann::json(std::numeric_limits<std::uint64_t>::max()), 0},
                     {nlohmann::json(std::uint64_t{1} << 63), 0},
                     {nlohmann::json(std::uint64_t{42}), 42}};
  for (const auto& c : cas) EXPECT_EQ(entier_lu_json(c.entree), c.attendu) << c.entree.dump();
}

TEST(CampagnesFormulaire, ChampsAbsentsOuVidesPrennentLeurDefaut) {
  const auto t = *parse_iso("2025-03-05T10:00:00+00:00");
  const SaisieCampagne s = lire_formulaire_campagne({{"corps", " Bonjour "},
                                                     {"quota_horaire", " "},
                                                     {"delai_min", ""},
                                                     {"liste_id", ""},
                                                     {"canal", ""},
                                                     {"accuse_reception", ""},
                                                     {"fenetre_debut", ""},
                                                     {"planifie_a", "  "}},
                                                    t);
  EXPECT_TRUE(s.erreurs.empty()) << s.erreurs.front();
  const FormulaireCampagne& f = s.campagne;
  EXPECT_EQ(f.corps, "Bonjour");
  EXPECT_EQ(f.quota_horaire, 120);
  EXPECT_EQ(f.delai_min, 4);
  EXPECT_EQ(f.delai_max, 12);
  EXPECT_FALSE(f.liste_id.has_value());
  EXPECT_EQ(f.canal, "passerelle");
  EXPECT_FALSE(f.accuse_reception);
  EXPECT_FALSE(f.ajouter_stop);
  EXPECT_FALSE(f.jours_ouvres);
  EXPECT_EQ(f.fenetre_debut, "08:00");
  EXPECT_EQ(f.fenetre_fin, "19:00");
  EXPECT_FALSE(f.planifie_a.has_value());
}

TEST(CampagnesFormulaire, ChampsHorsBornesRefusesAvecLeurNom) {
  const auto t = *parse_iso("2025-03-05T10:00:00+00:00");
  struct Cas {
    Champs champs;
    std::string erreur;  // l'unique message attendu
  };
  const std::string long_nom(121, 'n');
  const Cas cas[] = {
      {{{"quota_horaire", "beaucoup"}},
       "« SMS par heure au plus » doit être un nombre entier de 0 à 1000000 (saisi : « beaucoup "
       "»)."},
      {{{"quota_horaire", "1000001"}},
       "« SMS par heure au plus » doit être un nombre entier de 0 à 1000000 (saisi : « 1000001 "
       "»)."},
      {{{"quota_horaire", "-1"}},
       "« SMS par heure au plus » doit être un nombre entier de 0 à 1000000 (saisi : « -1 »)."},
      {{{"delai_min", "9223372036854775807"}},
       "« Pause minimale (secondes) » doit être un nombre entier de 0 à 3600 (saisi : « "
       "9223372036854775807 »)."},
      {{{"delai_min", "2.5"}},
       "« Pause minimale (secondes) » doit être un nombre entier de 0 à 3600 (saisi : « 2.5 »)."},
      {{{"delai_max", "1e3"}},
       "« Pause maximale (secondes) » doit être un nombre entier de 0 à 3600 (saisi : « 1e3 »)."},
      {{{"delai_min", "30"}, {"delai_max", "10"}},
       "« Pause minimale (secondes) » (30 s) dépasse « Pause maximale (secondes) » (10 s)."},
      {{{"liste_id", "1e9"}}, "Identifiant de liste illisible : « 1e9 »."},
      {{{"liste_id", "12abc"}}, "Identifiant de liste illisible : « 12abc »."},
      {{{"liste_id", "-1"}}, "Identifiant de liste illisible : « -1 »."},
      {{{"liste_id", "0"}}, "Identifiant de liste illisible : « 0 »."},
      {{{"liste_id", "99999999999999999999"}},
       "Identifiant de liste illisible : « 99999999999999999999 »."},
      {{{"fenetre_debut", "25:00"}},
       "« Envoyer à partir de » doit être une heure de 00:00 à 23:59 (saisi : « 25:00 »)."},
      {{{"fenetre_fin", "7h"}},
       "« Jusqu'à » doit être une heure de 00:00 à 23:59 (saisi : « 7h »)."},
      {{{"fenetre_debut", "20:00"}, {"fenetre_fin", "08:00"}},
       "La fenêtre d'envoi commence à 20:00 et finit à 08:00 : aucun SMS ne partirait. L'heure de "
       "début doit "
       "précéder celle de fin."},
      {{{"planifie_a", "demain"}},
       "« Ne pas commencer avant » doit être une date et une heure (saisi : « demain »)."},
      {{{"nom", long_nom}},
       "« Nom de la campagne » est trop long : 121 caractères pour 120 au plus."},
      {{{"corps", std::string(1601, 'x')}},
       "« Message » est trop long : 1601 caractères pour 1600 au plus."},
      {{{"canal", std::string(21, 'c')}},
       "« Canal d'envoi » est trop long : 21 caractères pour 20 au plus."},
  };
  for (const auto& k : cas) {
    ChampsFormulaire champs{{"corps", "Bonjour"}};
    for (const auto& [cle, valeur] : k.champs) {
      champs.erase(cle);
      champs.emplace(cle, valeur);
    }
    const SaisieCampagne s = lire_formulaire_campagne(champs, t);
    EXPECT_EQ(s.erreurs, std::vector<std::string>{k.erreur})
        << k.champs.front().first << "=" << k.champs.front().second;
  }
  // Aux bornes exactes, tout passe.
  const SaisieCampagne bornes = lire_formulaire_campagne({{"corps", std::string(1600, 'x')},
                                                          {"nom", std::string(120, 'n')},
                                                          {"quota_horaire", "1 000 000"},
                                                          {"delai_min", "3600"},
                                                          {"delai_max", "3600"},
                                                          {"fenetre_debut", "00:00"},
                                                          {"fenetre_fin", "23:59"}},
                                                         t);
  EXPECT_TRUE(bornes.erreurs.empty()) << bornes.erreurs.front();
  EXPECT_EQ(bornes.campagne.quota_horaire, 1000000);
}

// ---------------------------------------------------------------- la console en service

class PagesCampagnes : public ::testing::Test {
 protected:
  // The server comes first because the client is obtained from it. Each test gets its own folder,
  // so counts over whole tables start from a fresh database.
  void SetUp() override {
    serveur_ = std::make_unique<test::ConsoleEnProcessus>(dossier_.chemin());
    c_ = std::make_unique<test::Client>(serveur_->client());
  }

  test::Client& c() { return *c_; }

  // Contacts +22507000000NN ; renvoie leurs identifiants.
  std::vector<std::int64_t> contacts(int n, std::int64_t liste = 0, int depart = 10) {
    std::vector<std::int64_t> ids;
    auto con = db();
    for (int i = 0; i < n; ++i) {
      con->executer("INSERT INTO contacts (msisdn, prenom, nom, cree_le) VALUES (?, ?, ?, ?)",
                    {"+22507000000" + std::to_string(depart + i),
                     "Awa" + std::to_string(depart + i), "Kone", now_iso()});
      ids.push_back(con->dernier_id());
      if (liste)
        con->executer("INSERT INTO liste_contacts (liste_id, contact_id) VALUES (?, ?)",
                      {liste, ids.back()});
    }
    return ids;
  }
  std::int64_t liste(const std::string& nom) {
    auto con = db();
    con->executer("INSERT INTO listes (nom, cree_le) VALUES (?, ?)", {nom, now_iso()});
    return con->dernier_id();
  }

  // Crée par le formulaire ; renvoie l'identifiant lu dans la redirection.
  std::int64_t creer(Champs champs) {
    // The redirect is not followed, so the creation message stays waiting and appears on the next
    // page this client loads.
    auto rep = c().post_formulaire("/campagnes/nouvelle", champs);
    EXPECT_EQ(rep.statut, 302);
    const std::string lieu = rep.entete("location");
    const auto p = lieu.rfind('/');
    // "/campagnes/12" gives 12. If the creation was refused, the address ends in "nouvelle" and
    // stoll throws, which fails the calling test instead of letting it go on with a false
    // identifier.
    return std::stoll(lieu.substr(p + 1));
  }
  // Suit la redirection et renvoie la page (avec ses messages flash).
  test::ReponseHttp suivre(const test::ReponseHttp& rep) {
    EXPECT_EQ(rep.statut, 302);
    return c().get(rep.entete("location"));
  }
  test::ReponseHttp action(std::int64_t cid, const std::string& a) {
    return c().post_formulaire("/campagnes/" + std::to_string(cid) + "/action", {{"action", a}});
  }
  Ligne campagne(std::int64_t cid) {
    auto con = db();
    // The result is dereferenced without a check, so the campaign must exist. After a deletion,
    // use compter instead. The row is read again at each call and therefore reflects the latest
    // action.
    return *con->ligne("SELECT * FROM campagnes WHERE id = ?", {cid});
  }
  std::int64_t compter(const std::string& sql, const Params& p = {}) {
    auto con = db();
    return con->entier(sql, p);
  }
  // Le texte tel que les gabarits l'échappent (l'apostrophe devient &apos;).
  static std::string echappe(std::string_view texte) {
    // echapper_html writes an apostrophe as "&#39;" whereas the pages contain "&apos;". The five
    // characters are replaced as a block and everything else is copied byte by byte: "l'ancien"
    // becomes "l&#39;ancien", then "l&apos;ancien".
    std::string e = echapper_html(texte), r;
    for (std::size_t i = 0; i < e.size();) {
      if (e.compare(i, 5, "&#39;") == 0) {
        r += "&apos;";
        i += 5;
      } else {
        r += e[i++];
      }
    }
    return r;
  }
  static bool contient(const std::string& page, std::string_view texte) {
    // The text is escaped here, so callers pass it raw. Passing text that is already escaped would
    // turn its "&" into "&amp;" and the search would fail.
    return page.find(echappe(texte)) != std::string::npos;
  }

  // The declaration order matters: members are destroyed in reverse, so the client goes first,
  // then the server, and the folder last, once nothing in the fixture uses it any more.
  test::DossierTemporaire dossier_;
  std::unique_ptr<test::ConsoleEnProcessus> serveur_;
  std::unique_ptr<test::Client> c_;
};

TEST_F(PagesCampagnes, NomParDefautEtFlashDeCreation) {
  contacts(3);
  const std::string avant = nom_campagne_defaut();
  auto rep =
      c().post_formulaire("/campagnes/nouvelle", {{"nom", "   "}, {"corps", "Bonjour {prenom}"}});
  const std::string apres = nom_campagne_defaut();
  auto page = suivre(rep);
  ASSERT_EQ(page.statut, 200);
  EXPECT_TRUE(contient(page.corps, "Campagne créée : 3 message(s) prêt(s).")) << page.corps;
  const auto cid = std::stoll(rep.entete("location").substr(std::string("/campagnes/").size()));
  const auto camp = campagne(cid);
  EXPECT_TRUE(camp.texte("nom") == avant || camp.texte("nom") == apres) << camp.texte("nom");
  EXPECT_EQ(camp.texte("statut"), "brouillon");
  EXPECT_EQ(compter("SELECT COUNT(*) FROM messages WHERE campagne_id = ? AND statut = 'en_attente'",
                    {cid}),
            3);
}

TEST_F(PagesCampagnes, VariableMalOrthographieeAvertitSansEmpecher) {
  contacts(1);
  // {ville2} n'est pas un marqueur (chiffre) : il reste tel quel et n'est pas signalé.
  auto rep = c().post_formulaire(
      "/campagnes/nouvelle", {{"nom", "Promo"}, {"corps", "Bonjour {vile} et {prenon}, {ville2}"}});
  auto page = suivre(rep);
  EXPECT_TRUE(contient(page.corps, "Variables inconnues ignorées : {prenon}, {vile}"))
      << page.corps;
  EXPECT_TRUE(contient(page.corps, "Campagne créée : 1 message(s) prêt(s)."));
  EXPECT_EQ(compter("SELECT COUNT(*) FROM campagnes WHERE nom = 'Promo'"), 1);
}

TEST_F(PagesCampagnes, AvertissementsSignatureEtIdentiteDansLOrdre) {
  set_param("signature_sms", "Boutique Élégance");
  auto page =
      suivre(c().post_formulaire("/campagnes/nouvelle", {{"corps", "Voir {site} {prenon}"}}));
  const std::string inconnues = echappe("Variables inconnues ignorées : {prenon}");
  const std::string signature = echappe(
      "Le message ne dit pas qui écrit : « Boutique Élégance » n'y figure pas. Un SMS anonyme se "
      "lit comme du "
      "spam — vous pouvez encore modifier le texte avant de lancer la campagne.");
  const std::string identite = echappe(
      "À renseigner dans Paramètres → Mon entreprise, sinon ces variables partiront vides : "
      "{site}");
  const auto a = page.corps.find(inconnues), b = page.corps.find(signature),
             d = page.corps.find(identite);
  ASSERT_NE(a, std::string::npos) << page.corps;
  ASSERT_NE(b, std::string::npos);
  ASSERT_NE(d, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, d);
}

TEST_F(PagesCampagnes, MessageVideNeCreeRien) {
  auto rep = c().post_formulaire("/campagnes/nouvelle", {{"nom", "X"}, {"corps", " \n "}});
  // The address carries no "corps" parameter here, since there is no text worth giving back.
  EXPECT_EQ(rep.entete("location"), "/campagnes/nouvelle");
  EXPECT_TRUE(contient(suivre(rep).corps, "Le message est vide."));
  EXPECT_EQ(compter("SELECT COUNT(*) FROM campagnes"), 0);
}

TEST_F(PagesCampagnes, ChampsRefusesNeCreentRienEtGardentLeTexte) {
  contacts(2);
  const auto l = liste("Clients");
  struct Cas {
    Champs champs;
    std::string erreur;
  };
  const Cas cas[] = {
      {{{"quota_horaire", "cent"}},
       "« SMS par heure au plus » doit être un nombre entier de 0 à 1000000 (saisi : « cent »)."},
      {{{"delai_max", "1,5"}},
       "« Pause maximale (secondes) » doit être un nombre entier de 0 à 3600 (saisi : « 1,5 »)."},
      // Autrefois lue comme « tous les contacts ».
      {{{"liste_id", "1e9"}}, "Identifiant de liste illisible : « 1e9 »."},
      {{{"liste_id", std::to_string(l) + "abc"}},
       "Identifiant de liste illisible : « " + std::to_string(l) + "abc »."},
      {{{"liste_id", std::to_string(l + 1000)}},
       "La liste choisie n'existe plus : choisissez-en une autre."},
      {{{"nom", std::string(200, 'n')}},
       "« Nom de la campagne » est trop long : 200 caractères pour 120 au plus."},
  };
  for (const auto& k : cas) {
    Champs champs{{"corps", "Bonjour à tous & bonne fête"}};
    champs.insert(champs.end(), k.champs.begin(), k.champs.end());
    auto rep = c().post_formulaire("/campagnes/nouvelle", champs);
    ASSERT_EQ(rep.statut, 302) << k.erreur;
    EXPECT_EQ(rep.entete("location"),
              "/campagnes/nouvelle?corps=" + encoder_url("Bonjour à tous & bonne fête"));
    auto page = suivre(rep);
    EXPECT_TRUE(contient(page.corps, k.erreur)) << k.erreur;
    EXPECT_TRUE(contient(page.corps, "Campagne non créée : corrigez les champs signalés."))
        << k.erreur;
    // Le texte tapé revient dans le formulaire.
    EXPECT_NE(page.corps.find(">" + echappe("Bonjour à tous & bonne fête") + "</textarea>"),
              std::string::npos)
        << k.erreur;
  }
  EXPECT_EQ(compter("SELECT COUNT(*) FROM campagnes"), 0);
  EXPECT_EQ(compter("SELECT COUNT(*) FROM messages"), 0);

  // Un texte trop long ne revient pas par l'adresse s'il la rendrait démesurée.
  std::string enorme;
  for (int i = 0; i < 1700; ++i) enorme += "é";
  auto rep = c().post_formulaire("/campagnes/nouvelle", {{"corps", enorme}});
  EXPECT_EQ(rep.entete("location"), "/campagnes/nouvelle");
  EXPECT_TRUE(contient(suivre(rep).corps,
                       "« Message » est trop long : 1700 caractères pour 1600 au plus."));
  EXPECT_EQ(compter("SELECT COUNT(*) FROM campagnes"), 0);
}

TEST_F(PagesCampagnes, CasesDecocheesEtChampsDuFormulaire) {
  contacts(2);
  const auto l = liste("Clients");
  contacts(1, l, 50);
  struct Cas {
    std::string nom;
    Champs champs;
    std::vector<std::pair<std::string, std::string>> attendu;  // colonne, valeur en texte
  };
  const Cas cas[] = {
      {"rien de coché",
       {{"corps", "Salut"}},
       {{"accuse_reception", "0"},
        {"ajouter_stop", "0"},
        {"jours_ouvres", "0"},
        {"quota_horaire", "120"},
        {"delai_min", "4"},
        {"delai_max", "12"},
        {"fenetre_debut", "08:00"},
        {"fenetre_fin", "19:00"},
        {"canal", "passerelle"},
        {"liste_id", ""},
        {"planifie_a", ""},
        {"priorite", "0"}}},
      {"tout saisi",
       {{"corps", "Salut"},
        {"liste_id", std::to_string(l)},
        {"canal", "api"},
        {"accuse_reception", "1"},
        {"ajouter_stop", "on"},
        {"jours_ouvres", "1"},
        {"quota_horaire", "0"},
        {"delai_min", "7"},
        {"delai_max", "30"},
        {"fenetre_debut", "09:30"},
        {"fenetre_fin", "17:00"},
        {"planifie_a", "2025-03-05T14:30"}},
       {{"accuse_reception", "1"},
        {"ajouter_stop", "1"},
        {"jours_ouvres", "1"},
        {"quota_horaire", "0"},
        {"delai_min", "7"},
        {"delai_max", "30"},
        {"fenetre_debut", "09:30"},
        {"fenetre_fin", "17:00"},
        {"canal", "api"},
        {"liste_id", std::to_string(l)},
        {"planifie_a", "2025-03-05T14:30"}}},
  };
  for (const auto& k : cas) {
    const auto cid = creer(k.champs);
    const auto camp = campagne(cid);
    for (const auto& [col, val] : k.attendu)
      EXPECT_EQ(camp.texte(col), val) << k.nom << " : " << col;
  }
  // Sans la case STOP, les messages partent sans la mention.
  const auto sans = creer({{"corps", "Promo du jour"}});
  EXPECT_EQ(
      compter("SELECT COUNT(*) FROM messages WHERE campagne_id = ? AND corps = 'Promo du jour'",
              {sans}),
      3);
  const auto avec = creer({{"corps", "Promo du jour"}, {"ajouter_stop", "1"}});
  EXPECT_EQ(compter("SELECT COUNT(*) FROM messages WHERE campagne_id = ? AND corps LIKE '%STOP%'",
                    {avec}),
            3);
}

TEST_F(PagesCampagnes, PauseEtRepriseGardentLePremierDemarrage) {
  contacts(2);
  const auto cid = creer({{"nom", "Soldes"}, {"corps", "Soldes {prenom}"}});
  auto page = suivre(action(cid, "demarrer"));
  EXPECT_TRUE(contient(page.corps, "Campagne active : la passerelle va commencer l'envoi."));
  EXPECT_EQ(campagne(cid).texte("statut"), "active");
  EXPECT_FALSE(campagne(cid).texte("demarre_le").empty());
  // Un premier démarrage daté d'hier : une reprise ne doit pas le réécrire.
  {
    auto con = db();
    con->executer("UPDATE campagnes SET demarre_le = '2025-03-04T08:00:00+00:00' WHERE id = ?",
                  {cid});
  }
  EXPECT_TRUE(contient(suivre(action(cid, "pause")).corps, "Campagne mise en pause."));
  EXPECT_EQ(campagne(cid).texte("statut"), "pause");
  suivre(action(cid, "demarrer"));
  EXPECT_EQ(campagne(cid).texte("statut"), "active");
  EXPECT_EQ(campagne(cid).texte("demarre_le"), "2025-03-04T08:00:00+00:00");
  EXPECT_EQ(compter("SELECT COUNT(*) FROM evenements WHERE type = 'campagne_demarree' AND "
                    "campagne_id = ? AND "
                    "detail = 'Soldes'",
                    {cid}),
            2);
  // La file existante n'est pas reconstruite par un démarrage.
  EXPECT_EQ(
      compter(
          "SELECT COUNT(*) FROM evenements WHERE type = 'campagne_preparee' AND campagne_id = ?",
          {cid}),
      1);
}

TEST_F(PagesCampagnes, DemarrerSansFileLaPrepareDAbord) {
  const auto cid = creer({{"corps", "Bonjour"}});
  EXPECT_EQ(compter("SELECT COUNT(*) FROM messages WHERE campagne_id = ?", {cid}), 0);
  contacts(2);
  suivre(action(cid, "demarrer"));
  EXPECT_EQ(compter("SELECT COUNT(*) FROM messages WHERE campagne_id = ? AND statut = 'en_attente'",
                    {cid}),
            2);
  EXPECT_EQ(
      compter(
          "SELECT COUNT(*) FROM evenements WHERE type = 'campagne_preparee' AND campagne_id = ?",
          {cid}),
      2);
}

TEST_F(PagesCampagnes, AnnulerPuisRelancerLesEchecs) {
  contacts(4);
  const auto cid = creer({{"corps", "Bonjour"}});
  {
    auto con = db();
    auto ids = con->lignes("SELECT id FROM messages WHERE campagne_id = ? ORDER BY id", {cid});
    con->executer(
        "UPDATE messages SET statut = 'echec', tentatives = 3, erreur = 'Pas de réseau' WHERE id = "
        "?",
        {ids[0].entier("id")});
    con->executer("UPDATE messages SET statut = 'en_cours', tentatives = 1 WHERE id = ?",
                  {ids[1].entier("id")});
    con->executer("UPDATE messages SET statut = 'livre' WHERE id = ?", {ids[2].entier("id")});
  }
  EXPECT_TRUE(contient(suivre(action(cid, "annuler")).corps, "Campagne annulée."));
  EXPECT_EQ(campagne(cid).texte("statut"), "annulee");
  EXPECT_FALSE(campagne(cid).texte("termine_le").empty());
  EXPECT_EQ(
      compter(
          "SELECT COUNT(*) FROM messages WHERE campagne_id = ? AND statut = 'bloque' AND erreur = "
          "'Campagne annulée'",
          {cid}),
      2);
  EXPECT_EQ(
      compter("SELECT COUNT(*) FROM messages WHERE campagne_id = ? AND statut = 'livre'", {cid}),
      1);

  EXPECT_TRUE(
      contient(suivre(action(cid, "relancer_echecs")).corps, "1 message(s) remis en file."));
  const auto camp = campagne(cid);
  EXPECT_EQ(camp.texte("statut"), "active");
  EXPECT_TRUE(camp.nul("termine_le"));
  EXPECT_EQ(
      compter("SELECT COUNT(*) FROM messages WHERE campagne_id = ? AND statut = 'en_attente' AND "
              "tentatives = 0 AND erreur = ''",
              {cid}),
      1);
  EXPECT_EQ(
      compter("SELECT COUNT(*) FROM messages WHERE campagne_id = ? AND statut = 'bloque'", {cid}),
      2);

  // Sans échec : 0 remis, la campagne redevient quand même active.
  suivre(action(cid, "pause"));
  EXPECT_TRUE(
      contient(suivre(action(cid, "relancer_echecs")).corps, "0 message(s) remis en file."));
  EXPECT_EQ(campagne(cid).texte("statut"), "active");
}

TEST_F(PagesCampagnes, RegenererSupprimerEtActionInconnue) {
  contacts(2);
  const auto cid = creer({{"corps", "Bonjour"}});
  // Following this redirect also uses up the message left by the creation. The check further down
  // that no flash is shown depends on it.
  EXPECT_TRUE(contient(suivre(action(cid, "preparer")).corps, "File régénérée : 2 message(s)."));

  // An unknown action returns to the campaign page without a message and without touching the
  // status.
  auto rep = action(cid, "envoler");
  EXPECT_EQ(rep.entete("location"), "/campagnes/" + std::to_string(cid));
  auto page = c().get(rep.entete("location"));
  EXPECT_EQ(page.corps.find("class=\"flash "), std::string::npos);
  EXPECT_EQ(campagne(cid).texte("statut"), "brouillon");

  rep = action(cid, "supprimer");
  EXPECT_EQ(rep.entete("location"), "/campagnes");
  EXPECT_TRUE(contient(c().get("/campagnes").corps, "Campagne supprimée."));
  EXPECT_EQ(compter("SELECT COUNT(*) FROM campagnes WHERE id = ?", {cid}), 0);
  EXPECT_EQ(compter("SELECT COUNT(*) FROM messages WHERE campagne_id = ?", {cid}), 0);
  // The log outlives the campaign: its events keep the identifier after the campaign and its
  // messages are gone.
  EXPECT_GT(compter("SELECT COUNT(*) FROM evenements WHERE campagne_id = ?", {cid}), 0);
}

TEST_F(PagesCampagnes, CorrectionDuTexte) {
  contacts(3);
  const auto cid = creer({{"nom", "Rentrée"}, {"corps", "Ancien texte"}});
  {
    auto con = db();
    con->executer(
        "UPDATE messages SET statut = 'envoye' WHERE id = (SELECT MIN(id) FROM messages WHERE "
        "campagne_id = ?)",
        {cid});
  }
  const std::string url = "/campagnes/" + std::to_string(cid) + "/modifier";
  auto get = c().get(url);
  ASSERT_EQ(get.statut, 200);
  EXPECT_NE(get.corps.find("Ancien texte"), std::string::npos);

  auto vide = c().post_formulaire(url, {{"nom", "Autre"}, {"corps", "  "}});
  EXPECT_EQ(vide.entete("location"), url);
  EXPECT_TRUE(contient(suivre(vide).corps, "Le message est vide."));
  EXPECT_EQ(campagne(cid).texte("corps"), "Ancien texte");

  set_param("societe_nom", "Chez Awa");
  auto page = suivre(c().post_formulaire(url, {{"nom", ""}, {"corps", "Nouveau {prenon}"}}));
  EXPECT_TRUE(contient(page.corps, "Variables inconnues ignorées : {prenon}"));
  EXPECT_TRUE(contient(page.corps,
                       "Le message ne dit toujours pas qui écrit : « Chez Awa » n'y figure pas."));
  EXPECT_TRUE(contient(page.corps,
                       "Texte corrigé : 2 message(s) en file reprennent le nouveau texte. Les 1 "
                       "déjà partis gardent l'ancien."))
      << page.corps;
  EXPECT_EQ(campagne(cid).texte("nom"), "Rentrée");
  EXPECT_EQ(campagne(cid).texte("corps"), "Nouveau {prenon}");
  EXPECT_EQ(
      compter("SELECT COUNT(*) FROM messages WHERE campagne_id = ? AND corps = 'Ancien texte'",
              {cid}),
      1);
  EXPECT_EQ(compter("SELECT COUNT(*) FROM evenements WHERE type = 'campagne_modifiee' AND "
                    "campagne_id = ? AND detail = "
                    "'Rentrée — texte corrigé, 2 message(s) régénéré(s), 1 déjà traité(s)'",
                    {cid}),
            1);
}

TEST_F(PagesCampagnes, CampagneCloseNeSeCorrigePlus) {
  for (const std::string statut : {"terminee", "annulee"}) {
    const auto cid = creer({{"corps", "Texte d'origine"}});
    {
      auto con = db();
      con->executer("UPDATE campagnes SET statut = ? WHERE id = ?", {statut, cid});
    }
    const std::string fiche = "/campagnes/" + std::to_string(cid);
    auto get = c().get(fiche + "/modifier");
    EXPECT_EQ(get.statut, 302) << statut;
    EXPECT_EQ(get.entete("location"), fiche) << statut;
    EXPECT_TRUE(
        contient(c().get(fiche).corps, "Cette campagne est close : son texte ne se modifie plus."))
        << statut;
    auto post = c().post_formulaire(fiche + "/modifier", {{"corps", "Autre texte"}});
    EXPECT_EQ(post.entete("location"), fiche) << statut;
    EXPECT_EQ(campagne(cid).texte("corps"), "Texte d'origine") << statut;
  }
}

TEST_F(PagesCampagnes, ApercuAvecCarnetVide) {
  auto rep = c().post("/api/apercu", R"({"corps": "Bonjour {prenom}"})", "application/json");
  ASSERT_EQ(rep.statut, 200);
  auto j = nlohmann::ordered_json::parse(rep.corps);
  EXPECT_EQ(j["rendu"], "Bonjour cher client STOP: repondez STOP");
  EXPECT_EQ(j["destinataires"], 0);
  EXPECT_EQ(j["sms_total"], 0);
  EXPECT_FALSE(j.contains("ok"));
  std::vector<std::string> cles;
  for (auto it = j.begin(); it != j.end(); ++it) cles.push_back(it.key());
  const std::vector<std::string> ordre = {"caracteres",        "parts",     "encodage",
                                          "restant",           "unicode",   "rendu",
                                          "destinataires",     "sms_total", "inconnues",
                                          "sans_accents",      "signature", "signature_absente",
                                          "identite_manquante"};
  EXPECT_EQ(cles, ordre);
}

TEST_F(PagesCampagnes, ApercuAvecListeEtSansMention) {
  contacts(2);
  const auto l = liste("VIP");
  const auto ids = contacts(3, l, 30);
  {
    auto con = db();
    con->executer("UPDATE contacts SET opt_in = 0 WHERE id = ?", {ids[2]});
  }
  set_param("societe_nom", "Chez Awa");
  auto rep = c().post("/api/apercu",
                      nlohmann::json{{"corps", "Fête {prenom} {prenon} {site}"},
                                     {"liste_id", std::to_string(l) + ".0"},
                                     {"ajouter_stop", 0}}
                          .dump(),
                      "application/json; charset=utf-8");
  auto j = nlohmann::json::parse(rep.corps);
  EXPECT_EQ(j["rendu"], "Fête Awa30 {prenon}");
  EXPECT_EQ(j["destinataires"], 2);
  EXPECT_EQ(j["encodage"], "Unicode (UCS-2)");
  EXPECT_EQ(j["sms_total"], 2);
  EXPECT_EQ(j["inconnues"], nlohmann::json::array({"prenon"}));
  EXPECT_EQ(j["sans_accents"], "Fete Awa30 {prenon}");
  EXPECT_EQ(j["signature"], "Chez Awa");
  EXPECT_EQ(j["signature_absente"], true);
  EXPECT_EQ(j["identite_manquante"], nlohmann::json::array({"site"}));

  // Sans type JSON, le corps compte pour vide : tout le carnet, texte vide plus la mention.
  auto brut =
      nlohmann::json::parse(c().post("/api/apercu", R"({"corps": "Salut"})", "text/plain").corps);
  EXPECT_EQ(brut["destinataires"], 4);
  EXPECT_EQ(brut["rendu"], composer_message("", ContactTexte{}, true));
}

TEST_F(PagesCampagnes, ApercuRefuseUneListeIllisible) {
  contacts(2);
  const auto l = liste("VIP");
  contacts(1, l, 40);
  struct Cas {
    std::string liste_id;  // valeur JSON du membre
    int statut;
    std::int64_t destinataires;
  };
  const std::string id = std::to_string(l);
  const Cas cas[] = {
      {"0", 200, 3},
      {"null", 200, 3},
      {"\"\"", 200, 3},
      {id, 200, 1},
      {"\"" + id + "\"", 200, 1},
      {id + ".0", 200, 1},
      {"\"1e9\"", 400, 0},
      {"\"" + id + "abc\"", 400, 0},
      {"-1", 400, 0},
      {"\"-1\"", 400, 0},
      {id + ".5", 400, 0},
      {"1e300", 400, 0},
      {"99999999999999999999", 400, 0},
      {"[1]", 400, 0},
      {"true", 400, 0},
  };
  for (const auto& k : cas) {
    auto rep = c().post("/api/apercu", R"({"corps": "Salut", "liste_id": )" + k.liste_id + "}",
                        "application/json");
    EXPECT_EQ(rep.statut, k.statut) << k.liste_id;
    auto j = nlohmann::json::parse(rep.corps);
    if (k.statut == 200) {
      EXPECT_EQ(j["destinataires"], k.destinataires) << k.liste_id;
    } else {
      ASSERT_TRUE(j.contains("erreur")) << k.liste_id;
      EXPECT_TRUE(j["erreur"].get<std::string>().starts_with("Identifiant de liste illisible"))
          << j.dump();
      EXPECT_FALSE(j.contains("destinataires")) << k.liste_id;
    }
  }
}

TEST_F(PagesCampagnes, CorrectionTropLongueNeChangeRien) {
  contacts(1);
  const auto cid = creer({{"nom", "Promo"}, {"corps", "Ancien texte"}});
  struct Cas {
    Champs champs;
    std::string erreur;
  };
  const Cas cas[] = {
      {{{"corps", std::string(1601, 'x')}},
       "« Message » est trop long : 1601 caractères pour 1600 au plus."},
      {{{"corps", "Nouveau"}, {"nom", std::string(121, 'n')}},
       "« Nom de la campagne » est trop long : 121 caractères pour 120 au plus."},
  };
  for (const auto& k : cas) {
    auto rep = c().post_formulaire("/campagnes/" + std::to_string(cid) + "/modifier", k.champs);
    EXPECT_EQ(rep.entete("location"), "/campagnes/" + std::to_string(cid) + "/modifier");
    auto page = suivre(rep);
    EXPECT_TRUE(contient(page.corps, k.erreur)) << k.erreur;
    EXPECT_TRUE(contient(page.corps, "Texte non corrigé : rien n'a changé.")) << k.erreur;
    const auto camp = campagne(cid);
    EXPECT_EQ(camp.texte("nom"), "Promo");
    EXPECT_EQ(camp.texte("corps"), "Ancien texte");
  }
  EXPECT_EQ(compter("SELECT COUNT(*) FROM messages WHERE corps = 'Ancien texte'"), 1);
}

TEST_F(PagesCampagnes, ModeleIllisibleSignale) {
  // An unreadable template does not block the page: the warning is shown at once, without a
  // redirect, and the text given in the address fills the form.
  auto page = c().get("/campagnes/nouvelle?modele=1e9&corps=Bonjour");
  EXPECT_EQ(page.statut, 200);
  EXPECT_TRUE(contient(page.corps, "Identifiant de modèle illisible : « 1e9 »."));
  EXPECT_NE(page.corps.find(">Bonjour</textarea>"), std::string::npos);
}

TEST_F(PagesCampagnes, RapportCsv) {
  const auto ids = contacts(2);
  {
    auto con = db();
    con->executer("UPDATE contacts SET prenom = '=HYPERLINK(1)' WHERE id = ?", {ids[0]});
  }
  const auto cid = creer({{"corps", "Bonjour {prenom}"}});
  {
    auto con = db();
    con->executer("DELETE FROM contacts WHERE id = ?", {ids[1]});
    con->executer(
        "UPDATE messages SET statut = 'livre', envoye_le = '2025-03-05T10:00:00+00:00', livre_le = "
        "'2025-03-05T10:01:00+00:00' WHERE contact_id = ?",
        {ids[0]});
  }
  auto rep = c().get("/campagnes/" + std::to_string(cid) + "/rapport.csv");
  ASSERT_EQ(rep.statut, 200);
  EXPECT_NE(rep.entete("content-type").find("text/csv"), std::string::npos);
  EXPECT_NE(
      rep.entete("content-disposition").find("rapport_campagne_" + std::to_string(cid) + ".csv"),
      std::string::npos);
  const std::string attendu =
      "\xEF\xBB\xBFmsisdn;prenom;nom;statut;parts;envoye_le;livre_le;erreur;corps\r\n"
      "+2250700000010;'=HYPERLINK(1);Kone;livre;1;2025-03-05T10:00:00+00:00;2025-03-05T10:01:00+00:"
      "00;;"
      "Bonjour =HYPERLINK(1)\r\n"
      "+2250700000011;;;en_attente;1;;;;Bonjour Awa11\r\n";
  EXPECT_EQ(rep.corps, attendu);
}

TEST_F(PagesCampagnes, IdentifiantsInconnusOuIllisibles) {
  const auto cid = creer({{"corps", "x"}});
  const std::string absent = std::to_string(cid + 100);
  struct Cas {
    std::string methode, cible;
  };
  const Cas cas[] = {
      {"GET", "/campagnes/" + absent},
      {"GET", "/campagnes/" + absent + "/modifier"},
      {"POST", "/campagnes/" + absent + "/modifier"},
      {"POST", "/campagnes/" + absent + "/action"},
      {"GET", "/campagnes/" + absent + "/rapport.csv"},
      {"GET", "/campagnes/abc"},
      {"GET", "/campagnes/1.5"},
      {"GET", "/campagnes/-1"},
      {"POST", "/campagnes/x1/action"},
      {"GET", "/campagnes/%31a/rapport.csv"},
  };
  for (const auto& k : cas) {
    auto rep = c().requete(k.methode, k.cible, k.methode == "POST" ? "action=pause" : "",
                           {{"Content-Type", "application/x-www-form-urlencoded"}});
    EXPECT_EQ(rep.statut, 404) << k.methode << " " << k.cible;
  }
  EXPECT_EQ(campagne(cid).texte("statut"), "brouillon");
}

TEST_F(PagesCampagnes, DetailFiltreEtFenetre) {
  contacts(3);
  const auto cid =
      creer({{"corps", "Bonjour {prenom}"}, {"fenetre_debut", "00:00"}, {"fenetre_fin", "23:59"}});
  {
    auto con = db();
    con->executer(
        "UPDATE messages SET statut = 'echec', erreur = 'Crédit épuisé' WHERE id = (SELECT MIN(id) "
        "FROM "
        "messages WHERE campagne_id = ?)",
        {cid});
  }
  const std::string fiche = "/campagnes/" + std::to_string(cid);
  auto tout = c().get(fiche);
  ASSERT_EQ(tout.statut, 200);
  auto lignes = [](const std::string& page) {
    int n = 0;
    for (auto p = page.find("<tr data-statut="); p != std::string::npos;
         p = page.find("<tr data-statut=", p + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(lignes(tout.corps), 3);
  EXPECT_NE(tout.corps.find("07 00 00 00 10"), std::string::npos) << "numéro affiché en groupes";
  auto echecs = c().get(fiche + "?statut=echec");
  EXPECT_EQ(lignes(echecs.corps), 1);
  EXPECT_TRUE(contient(echecs.corps, "Crédit épuisé"));
  EXPECT_EQ(lignes(c().get(fiche + "?statut=livre").corps), 0);
  // La fenêtre 00:00–23:59 n'est fermée que la dernière minute du jour ou le dimanche ; un
  // brouillon dit d'abord qu'il n'est pas démarré, pas qu'il peut envoyer.
  EXPECT_TRUE(contient(tout.corps, "Brouillon : la campagne n'est pas démarrée"));
  EXPECT_FALSE(contient(tout.corps, "Envoi possible maintenant"));
  const bool dimanche = formater(now(), "%w") == "0";
  const bool derniere_minute = formater(now(), "%H:%M") == "23:59";
  if (!dimanche && !derniere_minute) {
    EXPECT_TRUE(contient(tout.corps, "ouverte maintenant (de 00:00 à 23:59, heure GMT)."));
  }
  if (dimanche) {
    EXPECT_TRUE(contient(tout.corps, "Dimanche : envoi suspendu"));
  }
}

TEST_F(PagesCampagnes, ListeEtNouvelleCampagne) {
  const auto a = creer({{"nom", "Première"}, {"corps", "x"}});
  const auto b = creer({{"nom", "Seconde"}, {"corps", "x"}});
  auto page = c().get("/campagnes");
  ASSERT_EQ(page.statut, 200);
  // Searching for the identifier attribute rather than the name avoids a false match elsewhere on
  // the page, for instance in a message about the creation.
  const auto pa = page.corps.find("data-id=\"" + std::to_string(a) + "\"");
  const auto pb = page.corps.find("data-id=\"" + std::to_string(b) + "\"");
  ASSERT_NE(pa, std::string::npos);
  ASSERT_NE(pb, std::string::npos);
  EXPECT_LT(pb, pa) << "la plus récente d'abord";

  std::int64_t mid;
  {
    auto con = db();
    // No template was inserted by this test: the new database already contains at least one.
    mid = con->entier("SELECT id FROM modeles ORDER BY id LIMIT 1");
  }
  // When both are given, the template wins over the text in the address.
  auto avec_modele = c().get("/campagnes/nouvelle?modele=" + std::to_string(mid) + "&corps=ignore");
  EXPECT_TRUE(contient(avec_modele.corps, "merci pour votre confiance"));
  EXPECT_EQ(avec_modele.corps.find(">ignore</textarea>"), std::string::npos);
  // A template that does not exist gives way to the text in the address instead of producing an
  // empty form.
  auto avec_corps = c().get("/campagnes/nouvelle?modele=99999&corps=Mon%20texte");
  EXPECT_NE(avec_corps.corps.find(">Mon texte</textarea>"), std::string::npos);
  auto sans_rien = c().get("/campagnes/nouvelle?modele=abc");
  // With neither a readable template nor a text, the input area stays empty.
  EXPECT_NE(sans_rien.corps.find("\"></textarea>"), std::string::npos);
}

TEST_F(PagesCampagnes, HtmlSaisiAfficheCommeTexte) {
  const std::string piege = "<script>alert('x')</script><img src=x onerror=alert(1)>";
  {
    auto con = db();
    con->executer("INSERT INTO listes (nom, cree_le) VALUES (?, ?)", {piege, now_iso()});
    con->executer("INSERT INTO modeles (nom, corps, cree_le) VALUES (?, ?, ?)",
                  {piege, piege, now_iso()});
  }
  contacts(1);
  {
    auto con = db();
    con->executer("UPDATE contacts SET prenom = ?", {piege});
    con->executer(
        "INSERT INTO liste_contacts (liste_id, contact_id) SELECT l.id, c.id FROM listes l, "
        "contacts c");
  }
  const auto cid = creer({{"nom", piege}, {"corps", piege + " {prenom}"}, {"liste_id", "1"}});
  {
    // Le formulaire refuse désormais ces valeurs : elles ne peuvent venir que d'une base plus
    // ancienne.
    auto con = db();
    con->executer("UPDATE campagnes SET canal = ?, fenetre_debut = ? WHERE id = ?",
                  {piege, piege, cid});
  }
  const std::string fiche = "/campagnes/" + std::to_string(cid);
  const std::vector<std::string> cibles = {"/campagnes", fiche, fiche + "/modifier",
                                           "/campagnes/nouvelle?corps=" + encoder_url(piege),
                                           "/campagnes/nouvelle"};
  for (const auto& cible : cibles) {
    auto rep = c().get(cible);
    ASSERT_EQ(rep.statut, 200) << cible;
    EXPECT_EQ(rep.corps.find("<script>alert"), std::string::npos) << cible;
    EXPECT_EQ(rep.corps.find("<img src=x"), std::string::npos) << cible;
    EXPECT_NE(rep.corps.find("&lt;script&gt;alert("), std::string::npos) << cible;
  }
  // Le JSON de l'aperçu rend le texte tel quel : c'est le script de la page qui l'écrit en texte.
  auto j = nlohmann::json::parse(c().post("/api/apercu",
                                          nlohmann::json{{"corps", piege}, {"liste_id", 1}}.dump(),
                                          "application/json")
                                     .corps);
  EXPECT_EQ(j["rendu"].get<std::string>().rfind(piege, 0), 0u);
}

// Une réponse tapée dans le radar (ou un message de l'API) passe par la campagne des messages de
// service : la liste des campagnes la montre à part, sous ce nom, sans « Tous les contacts
// joignables », qu'elle soit seule ou parmi celles de l'utilisateur.
TEST_F(PagesCampagnes, MessagesDeServiceAPart) {
  struct Cas {
    const char* cas;
    bool campagne_utilisateur;
  };
  const Cas cas[] = {{"seule", false}, {"avec une campagne de l'utilisateur", true}};
  for (const auto& k : cas) {
    {
      auto con = db();
      con->executer("DELETE FROM messages");
      con->executer("DELETE FROM campagnes");
    }
    ASSERT_TRUE(
        enfiler_notification("0707070707", "Bonjour, votre colis est prêt.", "Radar", true).accepte)
        << k.cas;
    if (k.campagne_utilisateur) creer({{"nom", "Soldes de juin"}, {"corps", "Promo chez nous"}});
    const std::string corps = c().get("/campagnes").corps;
    const auto section = corps.find("<h2 id=\"titre-service\">Messages de service</h2>");
    ASSERT_NE(section, std::string::npos) << k.cas;
    const std::string service = corps.substr(section);
    EXPECT_NE(service.find(">Messages de service</a>"), std::string::npos) << k.cas;
    EXPECT_NE(service.find("Sans liste : un destinataire par message"), std::string::npos) << k.cas;
    // Aucune carte ne promet l'envoi à tout le carnet : la seule campagne de l'utilisateur n'a pas
    // de liste et se lit avant la section.
    const auto tous = corps.find("Tous les contacts joignables");
    EXPECT_EQ(tous != std::string::npos, k.campagne_utilisateur) << k.cas;
    if (k.campagne_utilisateur) {
      EXPECT_LT(tous, section) << k.cas;
      EXPECT_LT(corps.find(">Soldes de juin</a>"), section) << k.cas;
    } else {
      // Seule, elle ne cache pas l'invitation à créer la première campagne.
      EXPECT_NE(corps.find("Créer ma première campagne"), std::string::npos) << k.cas;
    }
    EXPECT_EQ(corps.find(std::string(">") + std::string(CAMPAGNE_NOTIFICATIONS) + "</a>"),
              std::string::npos)
        << k.cas;
    // Sa fiche ne propose ni de corriger un texte commun ni de refaire une file vers tout le
    // carnet.
    const std::string fiche =
        c().get("/campagnes/" + std::to_string(campagne_notifications())).corps;
    EXPECT_NE(fiche.find("Messages de service : un destinataire par message, sans liste"),
              std::string::npos)
        << k.cas;
    EXPECT_EQ(fiche.find("Tous les contacts joignables"), std::string::npos) << k.cas;
    EXPECT_EQ(fiche.find("Régénérer la file"), std::string::npos) << k.cas;
    EXPECT_EQ(fiche.find("Corriger le texte"), std::string::npos) << k.cas;
  }
}

// Les actions qui refont une file, posées à la main sur la campagne des messages de service
// (la fiche ne les propose plus), ne touchent ni aux notifications en attente ni au carnet :
// avant, « preparer » effaçait la notification et mettait la description de la campagne en
// file pour chaque contact.
TEST_F(PagesCampagnes, FileDesMessagesDeServiceJamaisRefaite) {
  contacts(3);
  struct Cas {
    const char* cas;
    std::function<test::ReponseHttp(std::int64_t)> requete;
  };
  const Cas cas[] = {
      {"régénérer la file", [&](std::int64_t id) { return action(id, "preparer"); }},
      {"démarrer", [&](std::int64_t id) { return action(id, "demarrer"); }},
      {"corriger le texte",
       [&](std::int64_t id) {
         return c().post_formulaire("/campagnes/" + std::to_string(id) + "/modifier",
                                    {{"nom", "Promo"}, {"corps", "Promo pour tous"}});
       }},
      {"retirer les accents",
       [&](std::int64_t id) {
         return c().post_formulaire("/campagnes/" + std::to_string(id) + "/sans-accents", {});
       }},
  };
  for (const auto& k : cas) {
    {
      auto con = db();
      con->executer("DELETE FROM messages");
    }
    ASSERT_TRUE(
        enfiler_notification("0707070707", "Bonjour, votre colis est prêt.", "Radar", true).accepte)
        << k.cas;
    const std::int64_t id = campagne_notifications();
    const std::string avant = campagne(id).texte("corps");
    const auto rep = k.requete(id);
    EXPECT_EQ(rep.statut, 302) << k.cas;
    EXPECT_EQ(compter("SELECT COUNT(*) FROM messages"), 1) << k.cas;
    EXPECT_EQ(compter("SELECT COUNT(*) FROM messages WHERE corps LIKE 'Bonjour, votre colis%' "
                      "AND statut = 'en_attente'"),
              1)
        << k.cas;
    EXPECT_EQ(campagne(id).texte("corps"), avant) << k.cas;
  }
  const auto page = suivre(action(campagne_notifications(), "preparer"));
  EXPECT_TRUE(contient(page.corps, REFUS_FILE_SERVICE)) << page.corps.substr(0, 2000);
  EXPECT_THROW(preparer_campagne(campagne_notifications()), std::invalid_argument);
}

// L'avertissement de la signature juge le message rendu ({societe} y devient le nom de
// l'entreprise) et ne paraît qu'une fois sur la fiche où mènent la création et la correction.
TEST_F(PagesCampagnes, AvertissementSignatureUneFoisSurLeMessageRendu) {
  set_param("societe_nom", "Boutique Élégance");
  contacts(1);
  struct Cas {
    const char* corps;
    int avertissements;
  };
  const Cas cas[] = {
      {"Bonjour {prenom}, -20% chez {societe} !", 0},
      {"Bonjour {prenom}, -20% chez BOUTIQUE ELEGANCE !", 0},
      {"Bonjour {prenom}, -20% ce samedi !", 1},
  };
  auto compte = [](const std::string& page) {
    const std::string motif = "qui écrit : « Boutique Élégance »";
    int n = 0;
    for (auto p = page.find(motif); p != std::string::npos; p = page.find(motif, p + 1)) ++n;
    return n;
  };
  for (const auto& k : cas) {
    const auto creation =
        c().post_formulaire("/campagnes/nouvelle", {{"nom", "Promo"}, {"corps", k.corps}});
    const std::string fiche = creation.entete("location");
    EXPECT_EQ(compte(suivre(creation).corps), k.avertissements) << "création : " << k.corps;
    EXPECT_EQ(compte(c().get(fiche).corps), k.avertissements) << "fiche rouverte : " << k.corps;
    const auto correction =
        c().post_formulaire(fiche + "/modifier", {{"nom", "Promo"}, {"corps", k.corps}});
    EXPECT_EQ(compte(suivre(correction).corps), k.avertissements) << "correction : " << k.corps;
    // L'aperçu du formulaire suit la même règle.
    const auto apercu = nlohmann::json::parse(
        c().post("/api/apercu", nlohmann::json{{"corps", k.corps}}.dump(), "application/json")
            .corps);
    EXPECT_EQ(apercu["signature_absente"], k.avertissements == 1) << "aperçu : " << k.corps;
  }
}

}  // namespace
}  // namespace orva
