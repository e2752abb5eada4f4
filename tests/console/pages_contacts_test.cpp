// Page Contacts : recherche, pages de 100, saisie, import (fichier et collage), suppression,
// désabonnement, export CSV, et texte hostile affiché comme du texte.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "console/pages/carnet.h"
#include "console/pages/refus_import.h"
#include "console/serveur/http.h"
#include "core/base.h"
#include "core/desabonnes.h"
#include "core/socle/dossiers.h"
#include "core/socle/horloge.h"
#include "tests/console/pages_carnet_fixture.h"

namespace orva {
namespace {

using test::Flash;

class PagesContacts : public test::PagesCarnet {
 protected:
  // Nombre de lignes du tableau (une case à cocher par contact affiché).
  static int lignes(const std::string& corps) { return compter(corps, "class=\"case-contact\""); }

  // Corps multipart/form-data : champs texte et un fichier facultatif.
  static std::string multipart(const std::vector<std::pair<std::string, std::string>>& champs,
                               const std::string& nom_fichier = "",
                               const std::string& contenu = "") {
    std::string corps;
    for (const auto& [k, v] : champs)
      corps += "--" + std::string(FRONTIERE) + "\r\nContent-Disposition: form-data; name=\"" + k +
               "\"\r\n\r\n" + v + "\r\n";
    corps += "--" + std::string(FRONTIERE) +
             "\r\nContent-Disposition: form-data; name=\"fichier\"; filename=\"" + nom_fichier +
             "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + contenu + "\r\n";
    corps += "--" + std::string(FRONTIERE) + "--\r\n";
    return corps;
  }
  Suite importer(const std::vector<std::pair<std::string, std::string>>& champs,
                 const std::string& nom_fichier = "", const std::string& contenu = "") {
    return suivre(c().post("/contacts/importer", multipart(champs, nom_fichier, contenu),
                           "multipart/form-data; boundary=" + std::string(FRONTIERE)));
  }
  // Lignes du tableau des lignes écartées : (ligne, cellule, motif), texte désechappé.
  static std::vector<std::vector<std::string>> refus_affiches(const std::string& corps) {
    std::vector<std::vector<std::string>> r;
    const std::string debut = "<tr class=\"refus\">";
    for (auto p = corps.find(debut); p != std::string::npos; p = corps.find(debut, p + 1)) {
      std::vector<std::string> cellules;
      auto fin = corps.find("</tr>", p);
      for (auto d = corps.find("<td>", p); d != std::string::npos && d < fin;
           d = corps.find("<td>", d + 1))
        cellules.push_back(desechapper(corps.substr(d + 4, corps.find("</td>", d) - d - 4)));
      r.push_back(std::move(cellules));
    }
    return r;
  }

  static std::string decrire(const std::vector<std::vector<std::string>>& lignes) {
    std::string s;
    for (const auto& l : lignes) {
      for (const auto& c : l) s += c + " | ";
      s += "\n";
    }
    return s;
  }
  static constexpr const char* FRONTIERE = "----orvaFrontiere7d1";
};

TEST_F(PagesContacts, RechercheParNumeroEtParNom) {
  const auto awa = contact("+2250707070707", "Awa", "Koné", "Boutique Awa", "Cocody", "client");
  contact("+2250707070708", "Yao", "Kouassi", "Garage Yao", "Yopougon", "prospect");
  contact("+2250505050505", "Fanta", "Traoré", "École Les Lauriers", "Abobo", "parent");
  const auto vip = liste("VIP");
  membre(vip, awa);

  struct Cas {
    std::string cible;
    std::vector<std::string> visibles;  // numéros affichés
    int total;
  };
  const Cas cas[] = {
      // Un numéro valide cherche l'égalité exacte en E.164 : 0707070707 ne trouve pas …08.
      {"/contacts?q=0707070707", {"07 07 07 07 07"}, 1},
      {"/contacts?q=%2B225%2007%2007%2007%2007%2007", {"07 07 07 07 07"}, 1},
      // Un bout de numéro qui n'est pas un numéro : contenu dans le msisdn.
      {"/contacts?q=0505", {"05 05 05 05 05"}, 1},
      {"/contacts?q=070707", {"07 07 07 07 07", "07 07 07 07 08"}, 2},
      // Prénom, nom, entreprise, tags, ville ; casse des lettres ASCII ignorée, blancs rognés.
      {"/contacts?q=awa", {"07 07 07 07 07"}, 1},
      {"/contacts?q=KOUASSI", {"07 07 07 07 08"}, 1},
      {"/contacts?q=garage", {"07 07 07 07 08"}, 1},
      {"/contacts?q=parent", {"05 05 05 05 05"}, 1},
      {"/contacts?q=%20%20yopougon%20", {"07 07 07 07 08"}, 1},
      {"/contacts?q=ko", {"07 07 07 07 07", "07 07 07 07 08"}, 2},
      {"/contacts?q=introuvable", {}, 0},
      // Filtre de liste, seul ou avec la recherche.
      {"/contacts?liste=" + std::to_string(vip), {"07 07 07 07 07"}, 1},
      {"/contacts?liste=" + std::to_string(vip) + "&q=yao", {}, 0},
      {"/contacts", {"07 07 07 07 07", "07 07 07 07 08", "05 05 05 05 05"}, 3},
  };
  for (const auto& k : cas) {
    const std::string corps = page(k.cible);
    EXPECT_EQ(lignes(corps), k.total) << k.cible;
    for (const auto& n : k.visibles)
      EXPECT_TRUE(contient(corps, "class=\"numero\">" + n + "<")) << k.cible << " : " << n;
  }
  // Un filtre illisible n'est pas pris pour « tout le carnet » : retour au carnet, avec le message.
  for (const std::string& liste : std::vector<std::string>{
           "abc", "1e9", std::to_string(vip) + "abc", "-1", "0", "99999999999999999999"}) {
    auto rep = c().get("/contacts?liste=" + encoder_url(liste));
    EXPECT_EQ(rep.statut, 302) << liste;
    EXPECT_EQ(rep.entete("location"), "/contacts") << liste;
    EXPECT_EQ(
        flashes(page("/contacts")),
        (std::vector<Flash>{{"erreur", "Identifiant de liste illisible : « " + liste + " »."}}));
  }
  // La recherche reste dans le champ, le filtre dans la liste déroulante.
  const std::string corps = page("/contacts?q=awa&liste=" + std::to_string(vip));
  EXPECT_TRUE(contient(corps, "value=\"awa\""));
  EXPECT_TRUE(
      contient(corps, "<option value=\"" + std::to_string(vip) + "\" selected>VIP (1)</option>"));
  EXPECT_TRUE(contient(corps, "aria-current=\"page\">Contacts"));
}

// Casse et accents ignorés sur les noms, entreprises et villes ; numéros par leurs chiffres quel
// que soit le groupement ; tout ce que la recherche exacte trouvait se trouve encore.
TEST_F(PagesContacts, RechercheSansAccentsNiGroupement) {
  contact("+2250707070707", "Aïcha", "Koné", "Pâtisserie Élégance", "Bouaké", "cliente fidèle");
  contact("+2250505050505", "Awa", "KONE", "Garage", "Abobo", "");
  contact("+2250101020304", "Éloïse", "N'Guessan", "Cœur de Lion", "Yamoussoukro", "");
  contact("+2250102030405", "Yao", "Kouassi", "Sœurs & Co", "San-Pédro", "");
  struct Cas {
    std::string q;                      // encodé pour l'adresse
    std::vector<std::string> visibles;  // numéros affichés
  };
  const Cas cas[] = {
      {"kone", {"07 07 07 07 07", "05 05 05 05 05"}},
      {"KON%C3%89", {"07 07 07 07 07", "05 05 05 05 05"}},
      {"Bouake", {"07 07 07 07 07"}},
      {"aicha", {"07 07 07 07 07"}},
      {"AICHA%20kone", {"07 07 07 07 07"}},
      {"elegance", {"07 07 07 07 07"}},
      {"fidele", {"07 07 07 07 07"}},
      {"eloise", {"01 01 02 03 04"}},
      {"coeur", {"01 01 02 03 04"}},
      {"san%20pedro", {}},
      {"san-pedro", {"01 02 03 04 05"}},
      // Chiffres dans n'importe quel groupement.
      {"07%2007%2007", {"07 07 07 07 07"}},
      {"07.07.07", {"07 07 07 07 07"}},
      {"01%2002", {"01 02 03 04 05", "01 01 02 03 04"}},
      {"(225)%2005%2005", {"05 05 05 05 05"}},
      // Comme avant : le « _ » joker du LIKE, un morceau de mot accentué, un numéro complet.
      {"c_ur", {"01 01 02 03 04"}},
      {"sœurs", {"01 02 03 04 05"}},
      {"Kon", {"07 07 07 07 07", "05 05 05 05 05"}},
      {"0505050505", {"05 05 05 05 05"}},
      {"07%2007%2007%2007%2008", {}},
  };
  for (const auto& k : cas) {
    const std::string corps = page("/contacts?q=" + k.q);
    EXPECT_EQ(lignes(corps), static_cast<int>(k.visibles.size())) << k.q;
    for (const auto& n : k.visibles)
      EXPECT_TRUE(contient(corps, "class=\"numero\">" + n + "<")) << k.q << " : " << n;
  }
}

// Un numéro refusé ne vide plus le formulaire : ce qui a été tapé revient, l'erreur à côté du
// champ, une seule fois et seulement dans le navigateur qui l'a envoyé.
TEST_F(PagesContacts, SaisieRefuseeGardeLesValeurs) {
  const auto vip = liste("VIP");
  const auto autre = liste("Prospects");
  const std::vector<std::pair<std::string, std::string>> champs = {
      {"msisdn", "07 07 07"},
      {"prenom", "Aïcha"},
      {"nom", "Koné"},
      {"entreprise", "Pâtisserie « Élégance »"},
      {"ville", "Bouaké"},
      {"email", "aicha@exemple.ci"},
      {"tags", "vip, <b>fidèle</b>"},
      {"notes", "Rappeler lundi"},
      {"liste_id", std::to_string(vip)}};
  auto rep = c().post_formulaire("/contacts/ajouter", champs);
  ASSERT_EQ(rep.statut, 302);
  EXPECT_EQ(rep.entete("location"), "/contacts");
  auto inconnu = serveur_->client();
  const std::string ailleurs = inconnu.get("/contacts").corps;
  const std::string corps = page("/contacts");
  EXPECT_EQ(
      flashes(corps),
      (std::vector<test::Flash>{{"erreur", "Numéro invalide. Format attendu : 07 07 07 07 07"}}));
  const auto debut = corps.find("action=\"/contacts/ajouter\"");
  ASSERT_NE(debut, std::string::npos);
  const std::string form = corps.substr(debut, corps.find("</form>", debut) - debut);
  struct Cas {
    std::string attendu;
  } cas[] = {
      {"value=\"07 07 07\" aria-invalid=\"true\" aria-describedby=\"ajout-msisdn-erreur\" "
       "autofocus"},
      {"value=\"Aïcha\""},
      {"value=\"Koné\""},
      {"value=\"Pâtisserie « Élégance »\""},
      {"value=\"Bouaké\""},
      {"value=\"aicha@exemple.ci\""},
      {"value=\"vip, &lt;b&gt;fidèle&lt;/b&gt;\""},
      {"value=\"Rappeler lundi\""},
      {"<option value=\"" + std::to_string(vip) + "\" selected>VIP</option>"},
      {"<p class=\"erreur-champ\" id=\"ajout-msisdn-erreur\" role=\"alert\">Numéro invalide. "
       "Format attendu : 07 07 07 07 07</p>"},
  };
  for (const auto& k : cas) EXPECT_TRUE(contient(form, k.attendu)) << k.attendu << "\n" << form;
  EXPECT_FALSE(contient(form, "<option value=\"" + std::to_string(autre) + "\" selected>"));
  EXPECT_TRUE(contient(corps, "id=\"ajouter\" open"));
  {
    auto con = db();
    EXPECT_EQ(con->entier("SELECT COUNT(*) FROM contacts"), 0);
  }
  // Une seule fois ; un autre navigateur ne la voit jamais.
  const std::string ensuite = page("/contacts");
  EXPECT_FALSE(contient(ensuite, "Aïcha"));
  EXPECT_FALSE(contient(ensuite, "erreur-champ"));
  EXPECT_FALSE(contient(ailleurs, "Aïcha"));
  EXPECT_FALSE(contient(inconnu.get("/contacts").corps, "Aïcha"));

  // Corrigé, le même formulaire enregistre le contact dans sa liste.
  auto bon = champs;
  bon[0].second = "07 07 07 07 07";
  auto s = poster("/contacts/ajouter", bon);
  EXPECT_EQ(s.location, "/contacts?liste=" + std::to_string(vip));
  EXPECT_EQ(s.flashes,
            (std::vector<test::Flash>{{"succes", "Contact ajouté : 07 07 07 07 07 (Orange)"}}));
}

TEST_F(PagesContacts, PagesDeCent) {
  {
    auto con = db();
    // Numéros et prénoms numérotés dans SQLite : l'ordre d'insertion est l'ordre des identifiants.
    auto ins = con->preparer(
        "INSERT INTO contacts (msisdn, prenom, cree_le) VALUES ('+225070100' || (1000 + ?1), "
        "'P' || ?1 || 'x', ?2)");
    for (int i = 0; i < 250; ++i) ins.executer({i, now_iso()});
  }
  struct Cas {
    std::string requete;
    int lignes;
    std::string titre;
    std::string premier;  // prénom de la première ligne
  };
  const Cas cas[] = {
      {"", 100, "Page 1 sur 3", "P249x"},
      {"?page=0", 100, "Page 1 sur 3", "P249x"},
      {"?page=-4", 100, "Page 1 sur 3", "P249x"},
      {"?page=abc", 100, "Page 1 sur 3", "P249x"},
      {"?page=2", 100, "Page 2 sur 3", "P149x"},
      {"?page=3", 50, "Page 3 sur 3", "P49x"},
      {"?page=9", 0, "Page 9 sur 3", ""},
      {"?page=99999999999999999999", 100, "Page 1 sur 3", "P249x"},
      {"?page=922337203685477580", 0, "sur 3", ""},
  };
  for (const auto& k : cas) {
    const std::string corps = page("/contacts" + k.requete);
    EXPECT_EQ(lignes(corps), k.lignes) << k.requete;
    EXPECT_TRUE(contient(corps, k.titre)) << k.requete;
    if (!k.premier.empty()) {
      const auto p = corps.find("data-etiquette=\"Nom\">");
      ASSERT_NE(p, std::string::npos) << k.requete;
      EXPECT_EQ(corps.substr(p + 21, k.premier.size() + 1), k.premier + " ") << k.requete;
    }
  }
  // Les liens de page gardent la recherche.
  const std::string corps = page("/contacts?q=x&page=2");
  EXPECT_TRUE(contient(corps, "href=\"/contacts?page=1&amp;q=x\""));
  EXPECT_TRUE(contient(corps, "href=\"/contacts?page=3&amp;q=x\""));
}

TEST(CarnetPages, NombreDePages) {
  // pages = nombre de pages de 100, au moins 1.
  struct Cas {
    int total;
    std::int64_t pages;
  };
  for (const auto& k : {Cas{0, 1}, Cas{100, 1}, Cas{101, 2}, Cas{250, 3}}) {
    test::DossierTemporaire d;
    fixer_dossiers(d.chemin());
    init_db();
    {
      auto con = db();
      auto ins = con->preparer("INSERT INTO contacts (msisdn, cree_le) VALUES (?, ?)");
      for (int i = 0; i < k.total; ++i)
        ins.executer({"+225070100" + std::to_string(1000 + i), now_iso()});
    }
    const PageContacts r = chercher_contacts({});
    EXPECT_EQ(r.pages, k.pages) << k.total;
    EXPECT_EQ(r.total, k.total);
  }
}

TEST_F(PagesContacts, SaisieCreeCompleteEtRefuse) {
  const auto vip = liste("VIP");
  // Numéro illisible : rien n'est enregistré.
  auto s = poster("/contacts/ajouter", {{"msisdn", "12"}, {"prenom", "Awa"}});
  EXPECT_EQ(s.location, "/contacts");
  EXPECT_EQ(s.flashes,
            (std::vector<Flash>{{"erreur", "Numéro invalide. Format attendu : 07 07 07 07 07"}}));
  EXPECT_EQ(entier("SELECT COUNT(*) FROM contacts"), 0);

  s = poster("/contacts/ajouter", {{"msisdn", "07 07 07 07 07"},
                                   {"prenom", "Awa"},
                                   {"nom", "Koné"},
                                   {"ville", "Cocody"},
                                   {"liste_id", std::to_string(vip)}});
  EXPECT_EQ(s.location, "/contacts?liste=" + std::to_string(vip));
  EXPECT_EQ(s.flashes,
            (std::vector<Flash>{{"succes", "Contact ajouté : 07 07 07 07 07 (Orange)"}}));
  EXPECT_EQ(texte("SELECT source FROM contacts WHERE msisdn = '+2250707070707'"), "saisie");
  EXPECT_EQ(entier("SELECT COUNT(*) FROM liste_contacts WHERE liste_id = ?", {vip}), 1);

  // Même numéro : les champs remplis remplacent, les vides gardent ; déjà membre, rien ne change.
  s = poster("/contacts/ajouter", {{"msisdn", "+2250707070707"},
                                   {"prenom", "Awa Marie"},
                                   {"nom", ""},
                                   {"liste_id", std::to_string(vip)}});
  EXPECT_EQ(s.flashes,
            (std::vector<Flash>{{"succes", "Contact mis à jour : 07 07 07 07 07 (Orange)"}}));
  EXPECT_EQ(texte("SELECT prenom || '/' || nom || '/' || ville FROM contacts"),
            "Awa Marie/Koné/Cocody");
  EXPECT_EQ(entier("SELECT COUNT(*) FROM liste_contacts"), 1);

  // Liste illisible : ignorée ; liste disparue : le contact reste, sans appartenance.
  s = poster("/contacts/ajouter", {{"msisdn", "0505050505"}, {"liste_id", "abc"}});
  EXPECT_EQ(s.location, "/contacts");
  s = poster("/contacts/ajouter", {{"msisdn", "0101010101"}, {"liste_id", "999"}});
  EXPECT_EQ(s.location, "/contacts?liste=999");
  ASSERT_EQ(s.flashes.size(), 2u);
  EXPECT_EQ(s.flashes[0].first, "succes");
  EXPECT_EQ(s.flashes[1].first, "erreur");
  EXPECT_EQ(entier("SELECT COUNT(*) FROM contacts WHERE msisdn = '+2250101010101'"), 1);
  EXPECT_EQ(entier("SELECT COUNT(*) FROM liste_contacts"), 1);
}

// Modifier un contact depuis le carnet : formulaire rempli de la fiche, mêmes règles qu'à
// l'ajout ; un refus revient avec tout ce qui a été tapé et l'erreur sous le champ, sans rien
// changer en base ; réussi, retour à la page du carnet d'où l'on venait.
TEST_F(PagesContacts, ModifierUnContact) {
  const auto awa = contact("+2250707070707", "Awa", "Koné", "Boutique Awa", "Cocody", "vip");
  contact("+2250505050505", "Yao", "Kouassi");
  const std::string fiche = "/contacts/" + std::to_string(awa) + "/modifier";
  const std::string racine = "http://127.0.0.1:" + std::to_string(serveur_->port());

  // Le lien depuis le carnet, puis le formulaire rempli de la fiche ; le carnet d'où l'on vient
  // (recherche comprise) est la page de retour.
  EXPECT_TRUE(contient(page("/contacts"), "href=\"" + fiche + "\">Modifier</a>"));
  const std::string formulaire =
      c().get(fiche, {{"Referer", racine + "/contacts?q=kon&page=1"}}).corps;
  for (const std::string& attendu :
       {"action=\"" + fiche + "\"", std::string("value=\"07 07 07 07 07\""),
        std::string("value=\"Awa\""), std::string("value=\"Koné\""),
        std::string("value=\"Boutique Awa\""), std::string("value=\"vip\""),
        std::string("name=\"retour\" value=\"/contacts?q=kon&amp;page=1\""),
        std::string("aria-current=\"page\">Contacts")})
    EXPECT_TRUE(contient(formulaire, attendu)) << attendu;
  EXPECT_FALSE(contient(formulaire, "erreur-champ"));
  // Un Referer d'ailleurs ne devient jamais la page de retour.
  EXPECT_TRUE(contient(c().get(fiche, {{"Referer", "https://ailleurs.example/contacts?q=x"}}).corps,
                       "name=\"retour\" value=\"/contacts\""));

  std::string photo_avant;
  auto photo = [&] {
    return texte(
        "SELECT group_concat(msisdn || '|' || prenom || '|' || nom || '|' || ville, ';') FROM "
        "contacts");
  };
  struct Cas {
    std::vector<std::pair<std::string, std::string>> champs;
    std::string champ_fautif;  // "" : modification acceptée
    Flash flash;
    std::string garde;  // valeur tapée qui revient dans le formulaire
  } cas[] = {
      {{{"msisdn", "0505050505"}, {"prenom", "Aïcha"}, {"nom", "Koné"}},
       "msisdn",
       {"erreur",
        "Le numéro 05 05 05 05 05 est déjà celui d'un autre contact (Yao Kouassi) : rien n'a été "
        "modifié."},
       "value=\"0505050505\""},
      {{{"msisdn", "07 07 07"}, {"prenom", "Aïcha"}},
       "msisdn",
       {"erreur", "Numéro invalide. Format attendu : 07 07 07 07 07"},
       "value=\"Aïcha\""},
      {{{"msisdn", "0707070707"}, {"prenom", "Aïcha"}, {"ville", std::string(101, 'v')}},
       "ville",
       {"erreur",
        "« Ville » est trop long : 101 caractères pour 100 au plus. Rien n'a été modifié."},
       "value=\"" + std::string(101, 'v') + "\""},
  };
  photo_avant = photo();
  for (const auto& k : cas) {
    auto champs = k.champs;
    champs.emplace_back("retour", "/contacts?q=kon");
    auto rep = c().post_formulaire(fiche, champs);
    ASSERT_EQ(rep.statut, 302) << k.flash.second;
    EXPECT_EQ(rep.entete("location"), fiche) << k.flash.second;
    EXPECT_EQ(photo(), photo_avant) << k.flash.second;
    const std::string corps = page(fiche);
    EXPECT_EQ(flashes(corps), std::vector<Flash>{k.flash});
    const std::string id_erreur = "modif-" + k.champ_fautif + "-erreur";
    EXPECT_TRUE(contient(corps, "aria-describedby=\"" + id_erreur + "\" autofocus")) << corps;
    const std::string debut_erreur =
        "<p class=\"erreur-champ\" id=\"" + id_erreur + "\" role=\"alert\">";
    const auto p = corps.find(debut_erreur);
    ASSERT_NE(p, std::string::npos) << corps;
    const auto q = p + debut_erreur.size();
    EXPECT_EQ(desechapper(corps.substr(q, corps.find("</p>", q) - q)), k.flash.second);
    EXPECT_TRUE(contient(corps, k.garde)) << k.garde;
    EXPECT_TRUE(contient(corps, "name=\"retour\" value=\"/contacts?q=kon\""));
    // Une seule fois : rouverte, la page montre de nouveau la fiche enregistrée.
    const std::string ensuite = page(fiche);
    EXPECT_FALSE(contient(ensuite, "erreur-champ"));
    EXPECT_TRUE(contient(ensuite, "value=\"Awa\""));
  }

  // Accepté : le numéro écrit autrement est normalisé, un champ vidé est effacé, retour au carnet.
  auto s = poster(fiche, {{"msisdn", "+225 05 44 55 66 77"},
                          {"prenom", "Aïcha"},
                          {"nom", "Koné"},
                          {"ville", ""},
                          {"retour", "/contacts?q=kon&page=1"}});
  EXPECT_EQ(s.location, "/contacts?q=kon&page=1");
  EXPECT_EQ(s.flashes, (std::vector<Flash>{{"succes", "Contact modifié : 05 44 55 66 77 (MTN)"}}));
  EXPECT_EQ(texte("SELECT msisdn || '|' || national || '|' || operateur || '|' || prenom || '|' || "
                  "ville || '|' || "
                  "entreprise FROM contacts WHERE id = ?",
                  {awa}),
            "+2250544556677|0544556677|MTN|Aïcha||");
  // Son propre numéro, même écrit autrement, n'est pas un doublon ; un retour hors du carnet
  // est remplacé par le carnet.
  for (const std::string retour :
       {"https://ailleurs.example/", "//ailleurs.example/contacts", "/campagnes", ""}) {
    s = poster(fiche, {{"msisdn", "0544556677"}, {"prenom", "Aïcha"}, {"retour", retour}});
    EXPECT_EQ(s.location, "/contacts") << retour;
    EXPECT_EQ(s.flashes, (std::vector<Flash>{{"succes", "Contact modifié : 05 44 55 66 77 (MTN)"}}))
        << retour;
  }

  // Contact inconnu ou identifiant illisible : la page introuvable, en français pour un navigateur.
  const std::map<std::string, std::string> navigateur = {
      {"Accept", "text/html,application/xhtml+xml"}};
  for (const std::string cible :
       {"/contacts/999999/modifier", "/contacts/abc/modifier", "/contacts/1e3/modifier",
        "/contacts/-1/modifier", "/contacts/99999999999999999999/modifier"}) {
    auto rep = c().get(cible, navigateur);
    EXPECT_EQ(rep.statut, 404) << cible;
    EXPECT_TRUE(contient(rep.corps, "Page introuvable <span class=\"compte\">(erreur 404)</span>"))
        << cible;
  }
  EXPECT_EQ(c().post_formulaire("/contacts/abc/modifier", {{"msisdn", "0101010101"}}).statut, 404);
  // Supprimé entre l'ouverture du formulaire et l'envoi : dit, rien de créé.
  const auto yao = entier("SELECT id FROM contacts WHERE msisdn = '+2250505050505'");
  supprimer_contact(yao);
  s = poster("/contacts/" + std::to_string(yao) + "/modifier",
             {{"msisdn", "0101010101"}, {"retour", "/contacts"}});
  EXPECT_EQ(s.location, "/contacts");
  EXPECT_EQ(
      s.flashes,
      (std::vector<Flash>{{"erreur", "Ce contact n'existe plus : rien n'a été enregistré."}}));
  EXPECT_EQ(entier("SELECT COUNT(*) FROM contacts"), 1);

  // Envoyé depuis un autre site : la garde refuse, rien ne change.
  const std::string avant = photo();
  auto rep = c().post_formulaire(fiche, {{"msisdn", "0101010101"}},
                                 {{"Origin", "https://ailleurs.example"}});
  EXPECT_EQ(rep.statut, 403);
  EXPECT_EQ(photo(), avant);
}

TEST_F(PagesContacts, ImportDuCollage) {
  auto s = importer(
      {{"colle", "\n 0707070707;Awa;Kone\n0505050505,Yao\n07 07 07 07 01\n\nabc\n0505050505\n"},
       {"liste_id", ""},
       {"nouvelle_liste", "  "}});
  EXPECT_EQ(s.location, "/contacts");
  EXPECT_EQ(s.flashes,
            (std::vector<Flash>{
                {"succes",
                 "Import terminé : 3 nouveau(x), 0 déjà connu(s), 1 doublon(s), 0 numéro(s) "
                 "corrigé(s), 1 illisible(s), 0 désabonné(s) ignoré(s)."}}));
  EXPECT_EQ(texte("SELECT prenom || '/' || nom || '/' || source FROM contacts WHERE msisdn = "
                  "'+2250707070707'"),
            "Awa/Kone/collage");
  EXPECT_EQ(texte("SELECT prenom FROM contacts WHERE msisdn = '+2250505050505'"), "Yao");
  EXPECT_EQ(entier("SELECT COUNT(*) FROM contacts WHERE msisdn = '+2250707070701'"), 1);
  EXPECT_EQ(entier("SELECT COUNT(*) FROM listes"), 0);

  // Le journal garde le compte rendu, sans le détail des lignes ni les identifiants.
  const auto detail =
      nlohmann::json::parse(texte("SELECT detail FROM evenements WHERE type = 'import'"));
  EXPECT_EQ(detail["total"], 5);
  EXPECT_EQ(detail["crees"], 3);
  EXPECT_FALSE(detail.contains("details"));
  EXPECT_FALSE(detail.contains("ids"));

  // Rien à importer : ni fichier, ni texte.
  s = importer({{"colle", "  \n "}});
  EXPECT_EQ(s.location, "/contacts");
  EXPECT_EQ(s.flashes,
            (std::vector<Flash>{
                {"erreur", "Rien à importer : choisissez un fichier ou collez des numéros."}}));
}

TEST_F(PagesContacts, ImportDeFichierDansUneListe) {
  const auto existante = liste("Clients");
  // Une nouvelle liste au nom d'une liste existante reçoit les lignes ; le collage suit le
  // fichier et porte son nom de source.
  auto s = importer({{"nouvelle_liste", " Clients "}, {"liste_id", "999"}, {"colle", "0101010101"}},
                    "clients.csv",
                    "numero;prenom;ville\r\n0707070707;Awa;Cocody\r\n0505050505;=1+2;Abobo\r\n");
  EXPECT_EQ(s.location, "/contacts?liste=" + std::to_string(existante));
  ASSERT_EQ(s.flashes.size(), 1u);
  EXPECT_EQ(s.flashes[0].second.rfind("Import terminé : 3 nouveau(x), 0 déjà connu(s)", 0), 0u)
      << s.flashes[0].second;
  EXPECT_EQ(entier("SELECT COUNT(*) FROM listes"), 1);
  EXPECT_EQ(entier("SELECT COUNT(*) FROM liste_contacts WHERE liste_id = ?", {existante}), 3);
  EXPECT_EQ(entier("SELECT COUNT(*) FROM contacts WHERE source = 'clients.csv'"), 3);

  // Une liste choisie par son identifiant ; une nouvelle liste créée avec sa description.
  s = importer({{"nouvelle_liste", "Parents CM2"}, {"colle", "0707070707"}});
  const auto parents = entier("SELECT id FROM listes WHERE nom = 'Parents CM2'");
  EXPECT_EQ(s.location, "/contacts?liste=" + std::to_string(parents));
  EXPECT_EQ(texte("SELECT description FROM listes WHERE id = ?", {parents}), "Créée à l'import");
  s = importer({{"liste_id", std::to_string(existante)}, {"colle", "0101010102"}});
  EXPECT_EQ(s.location, "/contacts?liste=" + std::to_string(existante));
  EXPECT_EQ(entier("SELECT COUNT(*) FROM liste_contacts WHERE liste_id = ?", {existante}), 4);

  // Fichier illisible : message, rien d'importé, et la nouvelle liste demandée n'est pas créée.
  const auto avant = entier("SELECT COUNT(*) FROM contacts");
  s = importer({{"nouvelle_liste", "Abîmée"}, {"colle", "0303030303"}}, "carnet.xlsx",
               "ceci n'est pas un classeur");
  EXPECT_EQ(s.location, "/contacts");
  ASSERT_EQ(s.flashes.size(), 1u);
  EXPECT_EQ(s.flashes[0].first, "erreur");
  EXPECT_EQ(s.flashes[0].second.rfind("Lecture impossible : ", 0), 0u) << s.flashes[0].second;
  EXPECT_GT(s.flashes[0].second.size(), std::string("Lecture impossible : ").size());
  EXPECT_EQ(entier("SELECT COUNT(*) FROM contacts"), avant);
  EXPECT_EQ(entier("SELECT COUNT(*) FROM listes WHERE nom = 'Abîmée'"), 0);

  // Liste choisie disparue entre-temps : rien n'est importé.
  s = importer({{"liste_id", "999"}, {"colle", "0303030303"}});
  EXPECT_EQ(s.location, "/contacts");
  ASSERT_EQ(s.flashes.size(), 1u);
  EXPECT_EQ(s.flashes[0].first, "erreur");
  EXPECT_EQ(entier("SELECT COUNT(*) FROM contacts"), avant);
}

TEST_F(PagesContacts, ImportMontreEtDonneLesLignesEcartees) {
  desabonner("0101010101", "Ajout manuel", "console");
  const std::string csv =
      "numero;prenom\n"
      "0707070707;Awa\n"
      "\n"
      "abc;Ali\n"
      "+225 07 07 07 07 07;Awa\n"
      "0101010101;Yao\n"
      "=cmd|' /C calc'!A0;Pirate\n"
      "27 22 44 55 66;Bureau\n";
  auto s = importer({{"nouvelle_liste", ""}}, "clients.csv", csv);
  ASSERT_EQ(s.location, "/contacts") << csv;
  const std::vector<std::vector<std::string>> attendu = {
      {"4", "abc", "illisible"},
      {"5", "+225 07 07 07 07 07", "en double"},
      {"6", "0101010101", "désabonné"},
      {"7", "=cmd|' /C calc'!A0", "illisible"},
      {"8", "27 22 44 55 66", "numéro fixe (gardé, ne reçoit pas de SMS)"},
  };
  EXPECT_EQ(decrire(refus_affiches(s.corps)), decrire(attendu)) << csv;
  EXPECT_TRUE(contient(s.corps, "Lignes écartées ou signalées par l'import : 5")) << s.corps;
  EXPECT_FALSE(contient(s.corps, "autre(s)")) << s.corps;
  // Le fixe reste importé : on ne change pas ce que le carnet garde.
  EXPECT_EQ(entier("SELECT COUNT(*) FROM contacts WHERE msisdn = '+2252722445566'"), 1);

  // Montré une fois : la page suivante du carnet ne le répète pas ; le CSV reste.
  EXPECT_TRUE(refus_affiches(page("/contacts")).empty());
  auto rep = c().get("/contacts/import/refus.csv");
  ASSERT_EQ(rep.statut, 200) << rep.corps;
  EXPECT_EQ(rep.entete("content-type").rfind("text/csv", 0), 0u);
  EXPECT_TRUE(contient(rep.entete("content-disposition"), "lignes_ecartees.csv"));
  EXPECT_EQ(rep.corps,
            "\xEF\xBB\xBFligne;cellule;motif\r\n"
            "4;abc;illisible\r\n"
            "5;+225 07 07 07 07 07;en double\r\n"
            "6;0101010101;désabonné\r\n"
            "7;'=cmd|' /C calc'!A0;illisible\r\n"
            "8;27 22 44 55 66;numéro fixe (gardé, ne reçoit pas de SMS)\r\n");

  // Un autre navigateur n'a rien importé : rien à lui donner.
  auto autre = serveur_->client();
  const auto refus_autre = autre.get("/contacts/import/refus.csv");
  EXPECT_EQ(refus_autre.statut, 404);
  EXPECT_FALSE(contient(refus_autre.corps, "abc")) << refus_autre.corps;

  // Un import sans refus oublie la liste du précédent.
  s = importer({{"colle", "0505050505"}});
  EXPECT_TRUE(refus_affiches(s.corps).empty());
  EXPECT_EQ(c().get("/contacts/import/refus.csv").statut, 404);
}

TEST_F(PagesContacts, CollageDePlusDeCinquanteLignesEcartees) {
  // Ligne vide en tête : les numéros restent ceux de la zone de texte.
  std::string colle = "\r\n";
  for (int i = 1; i <= 53; ++i) colle += "faux " + std::to_string(i) + "\r\n";
  const auto s = importer({{"colle", colle}});
  const auto affiches = refus_affiches(s.corps);
  ASSERT_EQ(affiches.size(), 50u) << s.corps;
  EXPECT_EQ(decrire({affiches.front(), affiches.back()}),
            decrire({{"2", "faux 1", "illisible"}, {"51", "faux 50", "illisible"}}));
  EXPECT_TRUE(contient(s.corps, "… et 3 autre(s)")) << s.corps;

  const auto rep = c().get("/contacts/import/refus.csv");
  ASSERT_EQ(rep.statut, 200);
  EXPECT_EQ(compter(rep.corps, "\r\n"), 54) << rep.corps;
  EXPECT_TRUE(contient(rep.corps, "\r\n54;faux 53;illisible\r\n")) << rep.corps;
}

TEST(CarnetPages, VueDesLignesEcartees) {
  struct Cas {
    std::size_t gardees;
    std::int64_t en_plus;
    std::size_t montrees;
    std::string total, autres;  // autres vide : pas de mention
  };
  const Cas cas[] = {
      {0, 0, 0, "0", ""},
      {50, 0, 50, "50", ""},
      {51, 0, 50, "51", "… et 1 autre(s)"},
      {2, 0, 2, "2", ""},
      {100'000, 2'500, 50, "102\u00a0500", "… et 102\u00a0450 autre(s)"},
  };
  for (const auto& k : cas) {
    const std::vector<LigneRefusee> refusees(k.gardees,
                                             LigneRefusee{7, "abc", MotifRefus::illisible});
    const auto vue = vue_refus(refusees, k.en_plus);
    const std::string quoi = std::to_string(k.gardees) + " + " + std::to_string(k.en_plus);
    EXPECT_EQ(vue["lignes"].size(), k.montrees) << quoi;
    EXPECT_EQ(vue["total_affiche"], k.total) << quoi;
    EXPECT_EQ(vue.value("autres", ""), k.autres) << quoi;
  }
}

TEST_F(PagesContacts, SaisieHorsBornesNeStockeRien) {
  const auto l = liste("VIP");
  struct Cas {
    std::vector<std::pair<std::string, std::string>> champs;  // en plus du numéro
    std::string erreur;
  };
  std::string ville_longue;
  for (int i = 0; i < 101; ++i) ville_longue += "é";
  const Cas cas[] = {
      {{{"prenom", std::string(101, 'a')}},
       "« Prénom » est trop long : 101 caractères pour 100 au plus. Contact non enregistré."},
      {{{"ville", ville_longue}},
       "« Ville » est trop long : 101 caractères pour 100 au plus. Contact non enregistré."},
      {{{"notes", std::string(2001, 'n')}},
       "« Notes » est trop long : 2001 caractères pour 2000 au plus. Contact non enregistré."},
      {{{"email", std::string(255, 'm')}},
       "« E-mail » est trop long : 255 caractères pour 254 au plus. Contact non enregistré."},
      // Une liste illisible n'est pas prise pour « aucune liste ».
      {{{"liste_id", "1e9"}}, "Identifiant de liste illisible : « 1e9 ». Contact non enregistré."},
      {{{"liste_id", std::to_string(l) + "abc"}},
       "Identifiant de liste illisible : « " + std::to_string(l) +
           "abc ». Contact non enregistré."},
      {{{"liste_id", "-1"}}, "Identifiant de liste illisible : « -1 ». Contact non enregistré."},
  };
  for (const auto& k : cas) {
    auto champs = k.champs;
    champs.emplace_back("msisdn", "0707070707");
    auto s = poster("/contacts/ajouter", champs);
    EXPECT_EQ(s.flashes, (std::vector<Flash>{{"erreur", k.erreur}})) << k.erreur;
    EXPECT_EQ(entier("SELECT COUNT(*) FROM contacts"), 0) << k.erreur;
    // Un champ trop long : l'erreur sous lui, ce qui a été tapé gardé.
    const std::string& champ = k.champs[0].first;
    if (champ != "liste_id") {
      EXPECT_TRUE(contient(s.corps, "aria-describedby=\"ajout-" + champ + "-erreur\" autofocus"))
          << s.corps;
      EXPECT_TRUE(contient(s.corps, "value=\"0707070707\"")) << k.erreur;
    }
  }
  // Aux bornes exactes, le contact est enregistré.
  auto s = poster("/contacts/ajouter", {{"msisdn", "0707070707"},
                                        {"prenom", std::string(100, 'a')},
                                        {"notes", std::string(2000, 'n')},
                                        {"liste_id", std::to_string(l)}});
  ASSERT_EQ(s.flashes.size(), 1u);
  EXPECT_EQ(s.flashes[0].first, "succes");
  EXPECT_EQ(entier("SELECT COUNT(*) FROM liste_contacts WHERE liste_id = ?", {l}), 1);
}

TEST_F(PagesContacts, ImportRefuseNeLaissePasDeListeVide) {
  const auto existante = liste("Clients");
  struct Cas {
    std::string nom;
    std::vector<std::pair<std::string, std::string>> champs;
    std::string fichier, contenu;
    std::string flash_erreur;  // début du message d'erreur attendu
  };
  const Cas cas[] = {
      {"fichier illisible",
       {{"nouvelle_liste", "Neuve"}},
       "carnet.xlsx",
       "ceci n'est pas un classeur",
       "Lecture impossible : "},
      {"rien à importer",
       {{"nouvelle_liste", "Neuve"}, {"colle", "  \n "}},
       "",
       "",
       "Rien à importer : choisissez un fichier ou collez des numéros."},
      {"aucune ligne valide",
       {{"nouvelle_liste", "Neuve"}, {"colle", "abc\n12\n"}},
       "",
       "",
       "Aucune ligne valide : la liste « Neuve » n'a pas été créée."},
      {"seulement des champs trop longs",
       {{"nouvelle_liste", "Neuve"}, {"colle", "0707070707;" + std::string(101, 'p')}},
       "",
       "",
       "1 ligne(s) refusée(s) pour un champ trop long"},
      {"nom de liste trop long",
       {{"nouvelle_liste", std::string(201, 'L')}, {"colle", "0707070707"}},
       "",
       "",
       "« Nom de la liste » est trop long : 201 caractères pour 200 au plus. Rien n'a été "
       "importé."},
      {"liste choisie illisible",
       {{"liste_id", "1e9"}, {"colle", "0707070707"}},
       "",
       "",
       "Identifiant de liste illisible : « 1e9 ». Rien n'a été importé."},
      {"liste choisie négative",
       {{"liste_id", "-" + std::to_string(existante)}, {"colle", "0707070707"}},
       "",
       "",
       "Identifiant de liste illisible : « -" + std::to_string(existante) +
           " ». Rien n'a été importé."},
  };
  for (const auto& k : cas) {
    auto s = importer(k.champs, k.fichier, k.contenu);
    bool trouve = false;
    for (const auto& [categorie, message] : s.flashes)
      trouve = trouve || (categorie == "erreur" && message.rfind(k.flash_erreur, 0) == 0);
    EXPECT_TRUE(trouve) << k.nom << " : " << (s.flashes.empty() ? "" : s.flashes.back().second);
    EXPECT_EQ(entier("SELECT COUNT(*) FROM listes"), 1) << k.nom;
    EXPECT_EQ(entier("SELECT COUNT(*) FROM contacts"), 0) << k.nom;
    EXPECT_EQ(entier("SELECT COUNT(*) FROM liste_contacts"), 0) << k.nom;
  }
  // Une liste existante du même nom reste, même quand aucune ligne n'y entre.
  importer({{"nouvelle_liste", "Clients"}, {"colle", "abc"}});
  EXPECT_EQ(entier("SELECT COUNT(*) FROM listes WHERE id = ?", {existante}), 1);
}

TEST_F(PagesContacts, ImportRefuseLesLignesAuxChampsTropLongs) {
  std::string csv = "numero;prenom;nom;entreprise;ville;email;tags;notes\n";
  csv += "0707070701;Awa;Koné;Boutique;Cocody;a@b.ci;vip;ok\n";
  csv += "0707070702;" + std::string(101, 'p') + ";;;;;;\n";
  csv += "0707070703;;;;;;;" + std::string(2001, 'n') + "\n";
  csv += "0707070704;;;" + std::string(200, 'e') + ";;;;" + std::string(2000, 'n') + "\n";
  auto s = importer({{"nouvelle_liste", "Import"}}, "carnet.csv", csv);
  ASSERT_EQ(s.flashes.size(), 2u);
  EXPECT_EQ(s.flashes[0],
            (Flash{"succes",
                   "Import terminé : 2 nouveau(x), 0 déjà connu(s), 0 doublon(s), 0 numéro(s) "
                   "corrigé(s), 2 illisible(s), 0 désabonné(s) ignoré(s)."}));
  EXPECT_EQ(s.flashes[1],
            (Flash{"erreur",
                   "2 ligne(s) refusée(s) pour un champ trop long, par exemple : Ligne 3 "
                   "ignorée : « Prénom » est trop long : 101 caractères pour 100 au plus."}));
  EXPECT_EQ(entier("SELECT COUNT(*) FROM contacts"), 2);
  EXPECT_EQ(
      entier("SELECT COUNT(*) FROM contacts WHERE msisdn IN ('+2250707070702', '+2250707070703')"),
      0);
  EXPECT_EQ(entier("SELECT length(notes) FROM contacts WHERE msisdn = '+2250707070704'"), 2000);

  // Le compte rendu garde le détail de chaque ligne refusée.
  const RapportImport r =
      importer_lignes({{"0707070705", std::string(101, 'x')}, {"0707070706", "Yao"}}, "essai");
  EXPECT_EQ(r.invalides, 1);
  EXPECT_EQ(r.trop_longs, 1);
  EXPECT_EQ(r.crees, 1);
  EXPECT_EQ(r.details,
            (std::vector<std::string>{
                "Ligne 1 ignorée : « Prénom » est trop long : 101 caractères pour 100 au plus."}));
}

TEST_F(PagesContacts, ImportDesExportsDeTelephonesEtDExcel) {
  // Les fichiers tels qu'un Android, un iPhone et un tableur les écrivent, déposés sur la page.
  auto octets = [](const std::string& nom) {
    std::ifstream f(std::filesystem::path(ORVA_DOSSIER_TESTS) / "fixtures" / "contacts" / nom,
                    std::ios::binary);
    std::ostringstream o;
    o << f.rdbuf();
    return o.str();
  };
  struct Cas {
    std::string fichier;
    std::vector<std::string> compte;  // morceaux du compte rendu
  };
  const Cas cas[] = {
      {"android_2_1.vcf",
       {"Import terminé : 3 nouveau(x)", " 0 numéro(s) corrigé(s), 0 illisible(s)"}},
      {"iphone_3_0.vcf",
       {"Import terminé : 2 nouveau(x)", " 0 numéro(s) corrigé(s), 0 illisible(s)"}},
      {"numeros_excel.xlsx",
       {"Import terminé : 4 nouveau(x), 1 déjà connu(s)",
        " 3 numéro(s) corrigé(s), 1 illisible(s)"}},
  };
  for (const auto& k : cas) {
    const auto s = importer({{"nouvelle_liste", k.fichier}}, k.fichier, octets(k.fichier));
    std::string compte_rendu;
    for (const auto& [categorie, message] : s.flashes)
      if (message.rfind("Import terminé", 0) == 0) compte_rendu = message;
    for (const auto& morceau : k.compte)
      EXPECT_TRUE(contient(compte_rendu, morceau)) << k.fichier << " : " << compte_rendu;
  }

  struct Attendu {
    std::string msisdn, prenom, nom, entreprise, ville, email, notes;
  };
  const Attendu attendus[] = {
      {"+2250788990022", "Sékou", "Touré", "Quincaillerie du Plateau", "Cocody",
       "sekou.toure@exemple.ci",
       "Client fidèle, préfère les messages du matin\nRappeler après la fête"},
      {"+2250102030405", "Adjoua", "Kouassi", "", "", "", ""},
      {"+2250711223344", "Aya Marie", "N’Guessan", "Salon Belle, Coiffure", "Yopougon",
       "aya@exemple.ci",
       "Cliente depuis 2019\nAime les promotions du samedi; pas d’appel avant 9 h. Mari : Koffi "
       "(même boutique)."},
      {"+2250755667788", "Ibrahim", "Bamba", "", "", "", ""},
      {"+2250505050505", "Adjoua", "Kouassi", "", "Yopougon", "", ""},
      {"+2250101020304", "Yao", "Brou", "", "Abobo", "", ""},
      {"+2250788900000", "Fanta", "Diallo", "", "Marcory", "", ""},
  };
  for (const auto& a : attendus)
    EXPECT_EQ(
        texte("SELECT prenom || '|' || nom || '|' || entreprise || '|' || ville || '|' || email || "
              "'|' || notes "
              "FROM contacts WHERE msisdn = ?",
              {a.msisdn}),
        a.prenom + "|" + a.nom + "|" + a.entreprise + "|" + a.ville + "|" + a.email + "|" + a.notes)
        << a.msisdn;
  // Le tableur complète Sékou, importé de sa carte, sans créer un second contact.
  EXPECT_EQ(entier("SELECT COUNT(*) FROM contacts WHERE msisdn = '+2250788990022'"), 1);
  EXPECT_EQ(entier("SELECT COUNT(*) FROM liste_contacts l JOIN listes s ON s.id = l.liste_id "
                   "WHERE s.nom = 'numeros_excel.xlsx'"),
            5);
  // Les fixes du bureau qui suivaient les portables ne sont pas entrés dans le carnet.
  EXPECT_EQ(
      entier("SELECT COUNT(*) FROM contacts WHERE msisdn IN ('+2252722445566', '+2252722001122', "
             "'+2252122334455', '+2252121000000')"),
      0);
}

TEST_F(PagesContacts, ImportDeCentMilleLignes) {
  // Le fichier d'un gros client : 100 000 lignes passent en une requête depuis la page.
  std::string csv = "Téléphone;Prénom;Ville\r\n";
  for (int i = 0; i < 100'000; ++i)
    csv += "07" + std::to_string(10'000'000 + i) + ";Awa;Abidjan\r\n";
  const auto s = importer({{"nouvelle_liste", "Gros fichier"}}, "clients.csv", csv);
  ASSERT_EQ(s.flashes.size(), 1u);
  EXPECT_EQ(s.flashes[0].second.rfind("Import terminé : 100000 nouveau(x), 0 déjà connu(s)", 0), 0u)
      << s.flashes[0].second;
  EXPECT_EQ(entier("SELECT COUNT(*) FROM liste_contacts"), 100'000);
  // La première page du carnet filtré s'affiche avec ses 100 lignes sur 1 000 pages.
  const std::string corps = page(s.location);
  EXPECT_EQ(lignes(corps), 100);
  EXPECT_TRUE(contient(corps, "Page 1 sur 1000"));
}

// Fichiers temporaires des envois reçus sur le disque encore présents dans le dossier de données.
int envois_restes() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dossier_donnees()))
    n += e.path().filename().string().rfind(".envoi-", 0) == 0;
  return n;
}

TEST_F(PagesContacts, GrosFichierAccepteALImportSeulement) {
  // 40 Mio de cartes d'un téléphone, photos comprises : au-delà des 32 Mio des autres routes,
  // reçus sur le disque par l'import, refusés (413, page en français) ailleurs.
  std::string vcf;
  const std::string ligne_photo = " " + std::string(75, 'A') + "\r\n";
  for (int i = 0; i < 3; ++i) {
    vcf += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Koné;Awa" + std::to_string(i) +
           ";;;\r\nTEL;TYPE=CELL:070707070" + std::to_string(i) +
           "\r\nPHOTO;ENCODING=b;TYPE=JPEG:/9j/\r\n";
    while (vcf.size() < (i + 1) * 14u * 1024 * 1024) vcf += ligne_photo;
    vcf += "END:VCARD\r\n";
  }
  ASSERT_GT(vcf.size(), 40u * 1024 * 1024);
  const auto s = importer({{"nouvelle_liste", "Téléphone"}}, "contacts.vcf", vcf);
  ASSERT_EQ(s.statut, 302);
  ASSERT_EQ(s.flashes.size(), 1u);
  EXPECT_EQ(s.flashes[0].second.rfind("Import terminé : 3 nouveau(x)", 0), 0u)
      << s.flashes[0].second;
  EXPECT_EQ(entier("SELECT COUNT(*) FROM contacts WHERE nom = 'Koné'"), 3);
  EXPECT_EQ(envois_restes(), 0);

  const std::map<std::string, std::string> navigateur = {
      {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"}};
  struct Cas {
    std::string cible;
    std::string corps;
    std::string type;
  };
  const Cas cas[] = {
      {"/contacts/ajouter", "msisdn=0505050505&notes=" + vcf, "application/x-www-form-urlencoded"},
      // L'autre route d'envoi de fichiers (documents à moissonner) garde le plafond commun.
      {"/collecte", multipart({{"mode", "fichier"}}, "contacts.vcf", vcf),
       "multipart/form-data; boundary=" + std::string(FRONTIERE)},
  };
  for (const auto& k : cas) {
    const auto rep = c().post(k.cible, k.corps, k.type, navigateur);
    EXPECT_EQ(rep.statut, 413) << k.cible;
    EXPECT_TRUE(contient(rep.corps, "Envoi trop volumineux")) << k.cible;
    EXPECT_TRUE(contient(rep.corps, "dépasse 32 Mio, la limite de la console")) << k.cible;
  }
  EXPECT_EQ(entier("SELECT COUNT(*) FROM contacts"), 3);
  EXPECT_EQ(envois_restes(), 0);
}

TEST_F(PagesContacts, ImportAuDelaDe256MioRefuseSansRienImporter) {
  // Annoncé plus gros que le plafond de l'import : refusé avant d'être lu, avec son plafond.
  const std::string debut =
      multipart({{"nouvelle_liste", "Énorme"}}, "clients.csv", "numero\r\n0707070707\r\n");
  const std::string requete =
      "POST /contacts/importer HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(c().port()) +
      "\r\nAccept: text/html\r\nContent-Type: multipart/form-data; boundary=" +
      std::string(FRONTIERE) + "\r\nContent-Length: " + std::to_string(257u * 1024 * 1024) +
      "\r\n\r\n" + debut;
  const std::string rep = test::envoyer_brut(c().port(), {requete});
  EXPECT_EQ(rep.rfind("HTTP/1.1 413", 0), 0u) << rep.substr(0, 200);
  EXPECT_TRUE(contient(rep, "dépasse 256 Mio, la limite de la console")) << rep.substr(0, 2000);
  EXPECT_EQ(entier("SELECT COUNT(*) FROM contacts"), 0);
  EXPECT_EQ(entier("SELECT COUNT(*) FROM listes"), 0);
  EXPECT_EQ(envois_restes(), 0);
  // Une lecture n'a pas le plafond de l'import : son corps au-delà de 32 Mio n'est pas lu.
  const std::string lecture = test::envoyer_brut(
      c().port(), {"GET /contacts HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(c().port()) +
                   "\r\nContent-Length: " + std::to_string(40u * 1024 * 1024) + "\r\n\r\nx"});
  EXPECT_EQ(lecture.rfind("HTTP/1.1 413", 0), 0u) << lecture.substr(0, 200);
}

TEST_F(PagesContacts, ImportInterrompuMontreCeQuiEstEnregistre) {
  // La base refuse une ligne du deuxième bloc : la page ne dit pas « Import terminé », elle dit
  // où l'import s'est arrêté et montre la liste de ce qui est enregistré.
  {
    auto con = db();
    con->executer(
        "CREATE TRIGGER refus BEFORE INSERT ON contacts WHEN NEW.msisdn = '+2250100000000' "
        "BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  }
  std::string csv = "numero;prenom\r\n";
  for (int i = 0; i < 30'000; ++i)
    csv += (i == 25'000 ? std::string("0100000000") : "07" + std::to_string(10'000'000 + i)) +
           ";Awa\r\n";
  const auto s = importer({{"nouvelle_liste", "Clients"}}, "clients.csv", csv);
  ASSERT_EQ(s.statut, 302);
  const std::int64_t liste = entier("SELECT id FROM listes WHERE nom = 'Clients'");
  EXPECT_EQ(s.location, "/contacts?liste=" + std::to_string(liste));
  EXPECT_EQ(s.flashes,
            (std::vector<Flash>{
                {"erreur",
                 "Import interrompu à la ligne 25002 (disque plein) : 25000 contact(s) "
                 "enregistré(s) avant l'arrêt, aucune ligne après. Refaites l'import une fois la "
                 "cause réglée : les contacts déjà enregistrés seront reconnus, sans doublon."}}));
  EXPECT_EQ(entier("SELECT COUNT(*) FROM liste_contacts WHERE liste_id = ?", {liste}), 25'000);
  EXPECT_EQ(envois_restes(), 0);
}

// Une ligne fixe saisie reste au carnet : la liste et la fiche disent qu'elle ne reçoit pas de
// SMS, et aucun chiffre de joignables ne la compte (accueil, nouvelle campagne, aperçu).
TEST_F(PagesContacts, LigneFixeGardeeMaisPasJoignable) {
  const std::string gardee =
      "Ligne fixe : le contact est gardé dans le carnet, mais il ne reçoit pas de SMS et aucune "
      "campagne ne lui sera envoyée.";
  struct Saisie {
    std::string numero;
    std::vector<Flash> flashes;
  };
  const Saisie saisies[] = {
      {"07 07 07 07 07", {{"succes", "Contact ajouté : 07 07 07 07 07 (Orange)"}}},
      {"27 22 44 55 66",
       {{"succes", "Contact ajouté : 27 22 44 55 66 (Orange (fixe))"}, {"info", gardee}}},
      {"05 05 05 05 05", {{"succes", "Contact ajouté : 05 05 05 05 05 (MTN)"}}},
  };
  for (const auto& k : saisies)
    EXPECT_EQ(poster("/contacts/ajouter", {{"msisdn", k.numero}}).flashes, k.flashes) << k.numero;
  ASSERT_EQ(entier("SELECT COUNT(*) FROM contacts"), 3);
  const std::string fixe =
      std::to_string(entier("SELECT id FROM contacts WHERE msisdn = '+2252722445566'"));
  const std::string mobile =
      std::to_string(entier("SELECT id FROM contacts WHERE msisdn = '+2250707070707'"));

  const std::string carnet = page("/contacts");
  EXPECT_EQ(compter(carnet, "<span class=\"pastille\">Fixe — ne reçoit pas de SMS</span>"), 1)
      << carnet;
  EXPECT_EQ(compter(carnet, ">Joignable</span>"), 2) << carnet;
  // Sur la ligne du fixe, pas de « Joignable ».
  const auto debut = carnet.find("27 22 44 55 66</td>");
  ASSERT_NE(debut, std::string::npos) << carnet;
  const std::string ligne = carnet.substr(debut, carnet.find("</tr>", debut) - debut);
  EXPECT_TRUE(contient(ligne, "Fixe — ne reçoit pas de SMS")) << ligne;
  EXPECT_FALSE(contient(ligne, "Joignable")) << ligne;

  struct Cas {
    std::string adresse;
    std::string present;  // texte attendu sur la page
    std::string absent;   // texte qui n'y est pas ("" : rien à vérifier)
  };
  const Cas cas[] = {
      {"/contacts/" + fixe + "/modifier", "Fixe — ne reçoit pas de SMS", ""},
      {"/contacts/" + mobile + "/modifier", "Ajouté le", "Fixe — ne reçoit pas de SMS"},
      {"/", "<strong>2</strong> <span>joignables</span>", ""},
      {"/", "<strong>3</strong> <span>contacts</span>", ""},
      {"/campagnes/nouvelle", "Tous les contacts joignables (2)", ""},
  };
  for (const auto& k : cas) {
    const std::string corps = page(k.adresse);
    EXPECT_TRUE(contient(corps, k.present)) << k.adresse << " : " << k.present;
    if (!k.absent.empty()) {
      EXPECT_FALSE(contient(corps, k.absent)) << k.adresse << " : " << k.absent;
    }
  }
  // Un mobile corrigé en fixe depuis sa fiche : même avertissement, et il quitte les joignables.
  const auto s = poster("/contacts/" + mobile + "/modifier",
                        {{"msisdn", "27 22 44 55 67"}, {"retour", "/contacts"}});
  EXPECT_EQ(s.flashes,
            (std::vector<Flash>{{"succes", "Contact modifié : 27 22 44 55 67 (Orange (fixe))"},
                                {"info", gardee}}));
  EXPECT_TRUE(contient(page("/"), "<strong>1</strong> <span>joignables</span>"));
  poster("/contacts/" + mobile + "/modifier",
         {{"msisdn", "07 07 07 07 07"}, {"retour", "/contacts"}});

  auto apercu = c().post("/api/apercu", R"({"corps":"Bonjour {prenom}"})", "application/json");
  ASSERT_EQ(apercu.statut, 200);
  const auto j = nlohmann::json::parse(apercu.corps);
  EXPECT_EQ(j["destinataires"], 2) << apercu.corps;
  EXPECT_EQ(j["sms_total"], 2) << apercu.corps;
}

TEST_F(PagesContacts, SuppressionEtRetour) {
  const auto a = contact("+2250707070707");
  const auto b = contact("+2250505050505");
  const auto l = liste("VIP");
  membre(l, a);
  {
    auto con = db();
    con->executer("INSERT INTO campagnes (nom, corps, cree_le) VALUES ('C', 'x', ?)", {now_iso()});
    con->executer(
        "INSERT INTO messages (campagne_id, contact_id, msisdn, corps, cree_le) VALUES (1, ?, "
        "'+2250707070707', 'x', ?)",
        {a, now_iso()});
  }
  // Sans Referer : vers /contacts ; avec : retour à la page d'où vient l'action.
  auto s = poster("/contacts/" + std::to_string(a) + "/supprimer", {});
  EXPECT_EQ(s.location, "/contacts");
  EXPECT_EQ(s.flashes, (std::vector<Flash>{{"succes", "Contact supprimé."}}));
  EXPECT_EQ(entier("SELECT COUNT(*) FROM contacts WHERE id = ?", {a}), 0);
  EXPECT_EQ(entier("SELECT COUNT(*) FROM liste_contacts"), 0);
  EXPECT_EQ(entier("SELECT COUNT(*) FROM messages"), 1);

  const std::string referent =
      "http://127.0.0.1:" + std::to_string(serveur_->port()) + "/contacts?q=05&page=1";
  s = poster("/contacts/" + std::to_string(b) + "/supprimer", {}, {{"Referer", referent}});
  EXPECT_EQ(s.location, referent);
  // Un contact inexistant : même message.
  s = poster("/contacts/424242/supprimer", {});
  EXPECT_EQ(s.flashes, (std::vector<Flash>{{"succes", "Contact supprimé."}}));

  // Identifiant qui n'est pas un nombre entier : 404.
  for (const char* cible :
       {"/contacts/abc/supprimer", "/contacts/-1/supprimer", "/contacts/1.5/desabonner",
        "/listes/x/supprimer", "/modeles/1e3/supprimer", "/listes/%20/ajouter-selection"})
    EXPECT_EQ(c().post_formulaire(cible, {}).statut, 404) << cible;
}

TEST_F(PagesContacts, DesabonnementPuisReintegration) {
  const auto a = contact("+2250707070707", "Awa");
  {
    auto con = db();
    con->executer(
        "INSERT INTO campagnes (nom, corps, statut, cree_le) VALUES ('C', 'x', 'active', ?)",
        {now_iso()});
    con->executer(
        "INSERT INTO messages (campagne_id, contact_id, msisdn, corps, cree_le) VALUES (1, ?, "
        "'+2250707070707', 'x', ?)",
        {a, now_iso()});
  }
  auto s = poster("/contacts/" + std::to_string(a) + "/desabonner", {});
  EXPECT_EQ(s.location, "/contacts");
  EXPECT_EQ(
      s.flashes,
      (std::vector<Flash>{{"succes", "Contact désabonné : il ne recevra plus aucune campagne."}}));
  EXPECT_EQ(texte("SELECT motif || '/' || origine FROM desabonnes WHERE msisdn = '+2250707070707'"),
            "Désabonné manuellement/console");
  EXPECT_EQ(entier("SELECT opt_in FROM contacts"), 0);
  EXPECT_EQ(texte("SELECT statut FROM messages"), "bloque");
  EXPECT_TRUE(contient(page("/contacts"), "Désabonné</span>"));

  // Contact inexistant : rien, pas de message.
  s = poster("/contacts/999/desabonner", {});
  EXPECT_EQ(s.location, "/contacts");
  EXPECT_TRUE(s.flashes.empty());
  EXPECT_EQ(entier("SELECT COUNT(*) FROM desabonnes"), 1);

  // Retrait du registre : le « + » encodé ou tel quel désigne le même numéro.
  s = poster("/desabonnes/%2B2250707070707/retirer", {});
  EXPECT_EQ(s.location, "/journal");
  EXPECT_EQ(
      s.flashes,
      (std::vector<Flash>{{"succes", "Contact réintégré (assurez-vous d'avoir son accord)."}}));
  EXPECT_EQ(entier("SELECT COUNT(*) FROM desabonnes"), 0);
  EXPECT_EQ(entier("SELECT opt_in FROM contacts"), 1);
  EXPECT_EQ(texte("SELECT statut FROM messages"), "bloque");
  const auto evenements = entier("SELECT COUNT(*) FROM evenements");

  poster("/contacts/" + std::to_string(a) + "/desabonner", {});
  s = poster("/desabonnes/+2250707070707/retirer", {});
  EXPECT_EQ(entier("SELECT COUNT(*) FROM desabonnes"), 0);
  EXPECT_EQ(entier("SELECT opt_in FROM contacts"), 1);
  // Seul le désabonnement a écrit au journal, pas le retrait.
  EXPECT_EQ(entier("SELECT COUNT(*) FROM evenements"), evenements + 1);

  // Une entrée brute du registre peut contenir une barre oblique ; un autre suffixe que
  // « retirer » n'est pas une route.
  {
    auto con = db();
    con->executer("INSERT INTO desabonnes (msisdn, cree_le) VALUES ('INFO/STOP', ?)", {now_iso()});
  }
  EXPECT_EQ(c().post_formulaire("/desabonnes/INFO/STOP/effacer", {}).statut, 404);
  EXPECT_EQ(c().post_formulaire("/desabonnes/retirer", {}).statut, 404);
  s = poster("/desabonnes/INFO/STOP/retirer", {});
  EXPECT_EQ(s.location, "/journal");
  EXPECT_EQ(entier("SELECT COUNT(*) FROM desabonnes"), 0);
}

TEST_F(PagesContacts, ExportCsv) {
  const auto a = contact("+2250707070707", "=HYPERLINK(\"http://x\")", "Koné", "Boutique; Awa",
                         "Cocody", "-vip");
  contact("+2250505050505", "Yao");
  const auto l = liste("VIP");
  membre(l, a);
  {
    auto con = db();
    con->executer("UPDATE contacts SET operateur = 'Orange', email = '@moi' WHERE id = ?", {a});
  }
  struct Cas {
    std::string cible;
    std::vector<std::string> lignes;  // après l'en-tête
  };
  const std::string entete =
      "msisdn;prenom;nom;entreprise;ville;email;operateur;tags;opt_in;cree_le";
  const std::string ligne_a =
      "+2250707070707;\"'=HYPERLINK(\"\"http://x\"\")\";Koné;\"Boutique; "
      "Awa\";Cocody;'@moi;Orange;'-vip;1;"
      "2025-03-05T14:07:00+00:00";
  const std::string ligne_b = "+2250505050505;Yao;;;;;;;1;2025-03-05T14:07:00+00:00";
  const Cas cas[] = {
      {"/contacts/export.csv", {ligne_a, ligne_b}},
      {"/contacts/export.csv?liste=" + std::to_string(l), {ligne_a}},
      {"/contacts/export.csv?liste=999", {}},
  };
  for (const auto& k : cas) {
    auto rep = c().get(k.cible);
    ASSERT_EQ(rep.statut, 200) << k.cible;
    EXPECT_EQ(rep.entete("content-type").rfind("text/csv", 0), 0u) << k.cible;
    const std::string dispo = rep.entete("content-disposition");
    EXPECT_EQ(dispo.rfind("attachment; filename=", 0), 0u) << dispo;
    EXPECT_TRUE(contient(dispo, "contacts_orva.csv")) << dispo;
    std::string attendu = "\xEF\xBB\xBF" + entete + "\r\n";
    for (const auto& l : k.lignes) attendu += l + "\r\n";
    EXPECT_EQ(rep.corps, attendu) << k.cible;
  }
}

TEST_F(PagesContacts, ExportRefuseUneListeIllisible) {
  contact("+2250707070707");
  for (const std::string liste : {"abc", "1e9", "12abc", "-1", "0", "99999999999999999999"}) {
    auto rep = c().get("/contacts/export.csv?liste=" + encoder_url(liste));
    EXPECT_EQ(rep.statut, 400) << liste;
    EXPECT_EQ(rep.corps, "Identifiant de liste illisible : « " + liste + " ».") << liste;
  }
}

TEST_F(PagesContacts, TexteHostileAfficheCommeTexte) {
  const std::string hostile = "<script>alert('x')</script><img src=x onerror=alert(1)>";
  poster("/contacts/ajouter",
         {{"msisdn", "0707070707"}, {"prenom", hostile}, {"ville", hostile}, {"tags", hostile}});
  const auto s = poster("/listes", {{"nom", hostile}});
  // Le message flash reprend le nom : lu comme texte une fois désechappé.
  EXPECT_EQ(s.flashes, (std::vector<Flash>{{"succes", "Liste « " + hostile + " » créée."}}));
  for (const std::string cible : {"/contacts", "/contacts?q=%3Cscript%3E", "/listes", "/"}) {
    const std::string corps = page(cible);
    EXPECT_FALSE(contient(corps, "<script>alert")) << cible;
    EXPECT_FALSE(contient(corps, "<img src=x")) << cible;
  }
  const std::string corps = page("/contacts?q=%3Cscript%3E");
  EXPECT_EQ(lignes(corps), 1);
  EXPECT_TRUE(contient(corps, "&lt;script&gt;alert(&apos;x&apos;)&lt;/script&gt;"));
  EXPECT_TRUE(contient(corps, "value=\"&lt;script&gt;\""));
  // Le flash de la page d'arrivée, lui aussi, est échappé.
  c().post_formulaire("/listes", {{"nom", hostile}});
  EXPECT_FALSE(contient(page("/listes"), "<script>alert"));
}

// Un fichier reçu qu'un arrêt brutal a laissé dans le dossier des données est retiré au
// démarrage suivant ; celui d'un envoi récent (une autre console du même dossier) reste.
TEST(EnvoisAbandonnes, RetiresAuDemarrageSaufLesRecents) {
  test::DossierTemporaire dossier("orva-envois-abandonnes-");
  const auto donnees = dossier.chemin() / "data";
  std::filesystem::create_directories(donnees);
  struct Cas {
    const char* nom;
    std::chrono::minutes age;
    bool garde;
  };
  const Cas cas[] = {
      {".envoi-vieux1", std::chrono::hours(2), false},
      {".envoi-recent", std::chrono::minutes(5), true},
      {"envoi-sans-point", std::chrono::hours(2), true},
      {"notes.txt", std::chrono::hours(48), true},
  };
  for (const auto& k : cas) {
    std::ofstream(donnees / k.nom) << "contenu";
    std::filesystem::last_write_time(donnees / k.nom,
                                     std::filesystem::file_time_type::clock::now() - k.age);
  }
  test::ConsoleEnProcessus console(dossier.chemin());
  for (const auto& k : cas) EXPECT_EQ(std::filesystem::exists(donnees / k.nom), k.garde) << k.nom;
}

}  // namespace
}  // namespace orva
