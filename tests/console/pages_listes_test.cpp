// Pages Listes, Modèles, ajout au registre des désabonnés et page d'accueil.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/pages/carnet.h"
#include "core/notifications.h"
#include "core/saisie.h"
#include "core/socle/horloge.h"
#include "tests/console/pages_carnet_fixture.h"

namespace orva {
namespace {

using test::Flash;

class PagesListes : public test::PagesCarnet {};

TEST_F(PagesListes, CreationDeuxFoisEtNomVide) {
  const std::vector<Flash> cree = {{"succes", "Liste « Clients VIP » créée."}};
  // The name is trimmed before it is stored, so "  Clients VIP " becomes "Clients VIP" in the
  // message and in the later lookup by name.
  auto s = poster("/listes", {{"nom", "  Clients VIP "}, {"description", " Les meilleurs "}});
  EXPECT_EQ(s.location, "/listes");
  EXPECT_EQ(s.flashes, cree);
  // Même nom : même message, une seule liste, la description d'origine reste.
  s = poster("/listes", {{"nom", "Clients VIP"}, {"description", "autre"}});
  EXPECT_EQ(s.flashes, cree);
  EXPECT_EQ(entier("SELECT COUNT(*) FROM listes"), 1);
  // The surrounding spaces survive, so the description is stored untrimmed, unlike the name. The
  // value "autre" from the second post is dropped.
  EXPECT_EQ(texte("SELECT description FROM listes"), " Les meilleurs ");
  // Nom vide ou blanc : rien, pas de message ; description absente : vide.
  for (const char* nom : {"", "   "}) {
    s = poster("/listes", {{"nom", nom}});
    EXPECT_EQ(s.location, "/listes");
    EXPECT_TRUE(s.flashes.empty()) << "[" << nom << "]";
  }
  // A missing name field is handled like a blank one: no list and no message.
  s = poster("/listes", {{"description", "sans nom"}});
  EXPECT_TRUE(s.flashes.empty());
  // Created after "Clients VIP" but expected before it on the page, so display in creation order
  // would fail the check below.
  poster("/listes", {{"nom", "Abonnés"}});
  EXPECT_EQ(texte("SELECT description FROM listes WHERE nom = 'Abonnés'"), "");

  // La page : listes par nom, avec leur nombre de membres.
  const auto vip = entier("SELECT id FROM listes WHERE nom = 'Clients VIP'");
  membre(vip, contact("+2250707070707"));
  membre(vip, contact("+2250505050505"));
  const std::string corps = page("/listes");
  EXPECT_LT(corps.find(">Abonnés<"), corps.find(">Clients VIP<"));
  // "Abonnés" has no members, so the 2 can only come from the two contacts just put in "Clients
  // VIP".
  EXPECT_TRUE(contient(corps, "data-etiquette=\"Contacts\" class=\"nombre\">2<"));
  EXPECT_TRUE(contient(corps, "aria-current=\"page\">Listes"));
}

TEST_F(PagesListes, SuppressionGardeLesContacts) {
  const auto l = liste("VIP");
  const auto a = contact("+2250707070707");
  membre(l, a);
  {
    // The inner block ends the life of con before the request below, so the test no longer holds
    // this handle while the server deletes.
    auto con = db();
    con->executer("INSERT INTO campagnes (nom, corps, liste_id, cree_le) VALUES ('C', 'x', ?, ?)",
                  {l, now_iso()});
  }
  const auto s = poster("/listes/" + std::to_string(l) + "/supprimer", {},
                        {{"Referer", "http://127.0.0.1/ailleurs"}});
  EXPECT_EQ(s.location, "/listes");
  EXPECT_EQ(s.flashes,
            (std::vector<Flash>{{"succes", "Liste supprimée (les contacts sont conservés)."}}));
  EXPECT_EQ(entier("SELECT COUNT(*) FROM listes"), 0);
  // Deleting a list takes its membership rows with it, while the contact itself stays.
  EXPECT_EQ(entier("SELECT COUNT(*) FROM liste_contacts"), 0);
  EXPECT_EQ(entier("SELECT COUNT(*) FROM contacts"), 1);
  // The campaign keeps the identifier of the deleted list: it is neither deleted in cascade nor
  // set to null. Code reading liste_id must therefore expect a list that no longer exists.
  EXPECT_EQ(entier("SELECT liste_id FROM campagnes"), l);
}

TEST_F(PagesListes, AjoutDeLaSelection) {
  const auto l = liste("VIP");
  const auto a = contact("+2250707070707");
  const auto b = contact("+2250505050505");
  // Contact a is a member from the start, so the list holds 1 row and a refused post must leave
  // exactly 1.
  membre(l, a);
  const std::string cible = "/listes/" + std::to_string(l) + "/ajouter-selection";
  // Une valeur illisible refuse tout : elle ne désigne jamais un autre contact.
  for (const std::string& illisible : std::vector<std::string>{
           "abc", "1e9", std::to_string(b) + "abc", "-1", "0", "99999999999999999999"}) {
    // The valid contact b comes before the unreadable value, so a handler inserting as it reads
    // would already have added it. If b has id 2, "2abc" must not be taken as 2. The twenty-digit
    // value is beyond the 64-bit range, and "-1" and "0" are numbers but not accepted as
    // identifiers.
    auto s = poster(cible, {{"contact_id", std::to_string(b)}, {"contact_id", illisible}});
    EXPECT_EQ(s.flashes,
              (std::vector<Flash>{
                  {"erreur", "Aucun contact ajouté : Identifiant de contact illisible : « " +
                                 illisible + " »."}}));
    EXPECT_EQ(entier("SELECT COUNT(*) FROM liste_contacts WHERE liste_id = ?", {l}), 1)
        << illisible;
  }
  // Les cases vides tombent ; le compte inclut les contacts déjà membres.
  auto s = poster(
      cible,
      {{"contact_id", std::to_string(a)}, {"contact_id", std::to_string(b)}, {"contact_id", ""}});
  EXPECT_EQ(s.location, "/listes");
  // Two contacts were submitted but only b is new: the message says 2 while the table goes from 1
  // row to 2.
  EXPECT_EQ(s.flashes, (std::vector<Flash>{{"succes", "2 contact(s) ajouté(s) à la liste."}}));
  EXPECT_EQ(entier("SELECT COUNT(*) FROM liste_contacts WHERE liste_id = ?", {l}), 2);

  // Retour à la page d'origine ; aucune case cochée.
  const std::string referent =
      "http://127.0.0.1:" + std::to_string(serveur_->port()) + "/contacts?page=2";
  // This Referer carries the port the server really listens on, and the redirect returns to it
  // whole, query string included. With no contact submitted, the answer is still a success, with a
  // count of 0.
  s = poster(cible, {}, {{"Referer", referent}});
  EXPECT_EQ(s.location, referent);
  EXPECT_EQ(s.flashes, (std::vector<Flash>{{"succes", "0 contact(s) ajouté(s) à la liste."}}));

  // Un contact inexistant : rien n'est ajouté du tout, l'utilisateur est prévenu.
  const auto c3 = contact("+2250101010101");
  // c3 exists and comes first, 999 does not exist. Finding no row for c3 afterwards proves that
  // the addition is all or nothing.
  s = poster(cible, {{"contact_id", std::to_string(c3)}, {"contact_id", "999"}});
  // ASSERT stops the test here, because reading flashes[0] from an empty vector would be undefined
  // behaviour.
  ASSERT_EQ(s.flashes.size(), 1u);
  EXPECT_EQ(s.flashes[0].first, "erreur");
  EXPECT_EQ(entier("SELECT COUNT(*) FROM liste_contacts WHERE contact_id = ?", {c3}), 0);
  // Liste inexistante : de même.
  s = poster("/listes/999/ajouter-selection", {{"contact_id", std::to_string(c3)}});
  EXPECT_EQ(s.flashes[0].first, "erreur");
  // The 2 rows are still a and b in "VIP"; neither refused request left anything behind.
  EXPECT_EQ(entier("SELECT COUNT(*) FROM liste_contacts"), 2);
}

TEST_F(PagesListes, Modeles) {
  // The table may hold templates before the test starts, so counts are compared with this starting
  // value rather than with zero.
  const auto avant = entier("SELECT COUNT(*) FROM modeles");
  struct Cas {
    // The name must be the first field in each case, because champs[0].second labels the failures.
    std::vector<std::pair<std::string, std::string>> champs;
    bool enregistre;
  };
  const Cas cas[] = {
      {{{"nom", "Sans corps"}, {"corps", "   "}}, false},
      {{{"nom", "Sans corps"}}, false},
      {{{"nom", "  "}, {"corps", "Bonjour"}}, false},
      {{{"nom", " Promo "}, {"corps", " Bonjour {prenom} \n"}, {"categorie", " Ventes "}}, true},
      {{{"nom", "Rappel"}, {"corps", "RDV demain"}}, true},
      {{{"nom", "Vide"}, {"corps", "x"}, {"categorie", ""}}, true},
  };
  for (const auto& k : cas) {
    // Counted again for each case, so the expected change is 0 or 1 whatever the previous cases
    // saved.
    const auto n = entier("SELECT COUNT(*) FROM modeles");
    const auto s = poster("/modeles", k.champs);
    EXPECT_EQ(s.location, "/modeles");
    EXPECT_EQ(entier("SELECT COUNT(*) FROM modeles"), n + (k.enregistre ? 1 : 0))
        << k.champs[0].second;
    if (k.enregistre)
      EXPECT_EQ(s.flashes, (std::vector<Flash>{{"succes", "Modèle enregistré."}}))
          << k.champs[0].second;
    else
      EXPECT_TRUE(s.flashes.empty()) << k.champs[0].second;
  }
  // Three cases are marked as saved, hence the starting value plus 3.
  EXPECT_EQ(entier("SELECT COUNT(*) FROM modeles"), avant + 3);
  // Nom et corps rognés, catégorie telle quelle ; « Général » quand le champ manque.
  EXPECT_EQ(
      texte("SELECT nom || '|' || corps || '|' || categorie FROM modeles WHERE nom = 'Promo'"),
      "Promo|Bonjour {prenom}| Ventes ");
  EXPECT_EQ(texte("SELECT categorie FROM modeles WHERE nom = 'Rappel'"), "Général");
  // An empty category that was sent stays empty; only an absent field gets "Général", as for
  // "Rappel" above.
  EXPECT_EQ(texte("SELECT categorie FROM modeles WHERE nom = 'Vide'"), "");

  // Par catégorie puis nom.
  const std::string corps = page("/modeles");
  // The category " Ventes " keeps its leading space, which sorts before the G of "Général", so
  // "Promo" comes first. Trimming categories would put "Ventes" after "Général" and reverse this
  // order.
  EXPECT_LT(corps.find(">Promo<"), corps.find(">Rappel<"));
  EXPECT_TRUE(contient(corps, "aria-current=\"page\">Modèles"));

  const auto id = entier("SELECT id FROM modeles WHERE nom = 'Rappel'");
  const auto s = poster("/modeles/" + std::to_string(id) + "/supprimer", {});
  EXPECT_EQ(s.location, "/modeles");
  // Unlike the deletion of a list, the deletion of a template gives no message.
  EXPECT_TRUE(s.flashes.empty());
  EXPECT_EQ(entier("SELECT COUNT(*) FROM modeles WHERE id = ?", {id}), 0);

  // Texte hostile dans un modèle : affiché comme du texte.
  poster(
      "/modeles",
      {{"nom", "<b>gras</b>"}, {"corps", "<script>alert(1)</script>"}, {"categorie", "<i>c</i>"}});
  const std::string hostile = page("/modeles");
  EXPECT_FALSE(contient(hostile, "<script>alert"));
  EXPECT_FALSE(contient(hostile, "<b>gras"));
  // The two checks above would also pass if the page dropped the text. This one proves that the
  // script is displayed, with its angle brackets turned into entities.
  EXPECT_TRUE(contient(hostile, "&lt;script&gt;alert(1)&lt;/script&gt;"));
}

// La page des modèles dit ce que donne {civilite}, titre inconnu : le nom y est déjà.
TEST_F(PagesListes, ModelesDisentCeQueDonneLaCivilite) {
  // The page goes through desechapper first, so the expected phrases can be written with plain
  // apostrophes and quotes.
  const std::string corps = desechapper(page("/modeles"));
  const auto aide = corps.find("id=\"aide-civilite\"");
  // ASSERT is needed because substr throws when its start is npos.
  ASSERT_NE(aide, std::string::npos);
  // Only the help paragraph is kept, up to its closing tag, so the same words elsewhere on the
  // page cannot satisfy the checks. This local variable hides the query helper of the same name
  // until the end of the test.
  const std::string texte = corps.substr(aide, corps.find("</p>", aide) - aide);
  for (const char* attendu : {"« Bonjour {civilite} » donne « Bonjour M./Mme Traoré »",
                              "n'ajoutez ni", "Sans nom de famille, « Bonjour Cher client »"})
    EXPECT_TRUE(contient(texte, attendu)) << attendu << "\n" << texte;
}

// Renommer une liste : même rognage qu'à la création, nom vide ou déjà pris refusé avec ce qui a
// été tapé gardé dans le formulaire de la liste, liste disparue signalée.
TEST_F(PagesListes, RenommerUneListe) {
  const auto clients = liste("Clients");
  // This second list supplies the name already taken, and the loop checks that it keeps that name
  // after every request.
  const auto vip = liste("VIP");
  const std::string cible = "/listes/" + std::to_string(clients) + "/renommer";
  // The cases run in order on the same list. The first sets "Clients fidèles" and the two refusals
  // must leave it in place. The last one posts that same name again: it must succeed, so the
  // duplicate check has to leave out the list being renamed.
  struct Cas {
    std::string nom, description;
    std::string location;
    test::Flash flash;
    std::string nom_attendu;  // nom en base après la requête
    std::string garde;        // texte gardé dans le formulaire rouvert ("" : aucun)
  } cas[] = {
      {"  Clients fidèles ",
       "Depuis 2024",
       "/listes",
       {"succes", "Liste renommée : « Clients fidèles »."},
       "Clients fidèles",
       ""},
      {"   ",
       "x",
       "/listes#liste-" + std::to_string(clients),
       {"erreur", "Le nom de la liste ne peut pas être vide : rien n'a changé."},
       "Clients fidèles",
       "value=\"x\""},
      {"VIP",
       "doublon",
       "/listes#liste-" + std::to_string(clients),
       {"erreur", "Une autre liste s'appelle déjà « VIP » : choisissez un autre nom."},
       "Clients fidèles",
       "value=\"VIP\" aria-invalid=\"true\""},
      {"Clients fidèles",
       "",
       "/listes",
       {"succes", "Liste renommée : « Clients fidèles »."},
       "Clients fidèles",
       ""},
  };
  for (const auto& k : cas) {
    auto rep = c().post_formulaire(cible, {{"nom", k.nom}, {"description", k.description}});
    ASSERT_EQ(rep.statut, 302) << k.nom;
    // A success returns to the plain page, while a refusal goes to the anchor of the list
    // concerned, where the form is reopened.
    EXPECT_EQ(rep.entete("location"), k.location) << k.nom;
    // A single fetch supplies both the flash messages and the refilled form, so the two are
    // checked on the same response.
    const std::string corps = page("/listes");
    EXPECT_EQ(flashes(corps), std::vector<test::Flash>{k.flash}) << k.nom;
    auto con = db();
    EXPECT_EQ(con->ligne("SELECT nom FROM listes WHERE id = ?", {clients})->texte("nom"),
              k.nom_attendu)
        << k.nom;
    EXPECT_EQ(con->ligne("SELECT nom FROM listes WHERE id = ?", {vip})->texte("nom"), "VIP");
    if (!k.garde.empty()) {
      // The " open" right after the identifier proves that this list's block is unfolded. With a
      // blank name, the text kept is the description "x"; with a duplicate, it is the refused
      // name, marked invalid.
      const auto debut = corps.find("id=\"liste-" + std::to_string(clients) + "\" open");
      ASSERT_NE(debut, std::string::npos) << k.nom;
      // The search stops at the closing tag of this block, so a value shown in another list's form
      // does not count.
      EXPECT_TRUE(contient(corps.substr(debut, corps.find("</details>", debut) - debut), k.garde))
          << k.nom;
    }
  }
  // The last case sent an empty description, which replaced "Depuis 2024": renaming writes the
  // description too, even when it is empty.
  EXPECT_EQ(
      db()->ligne("SELECT description FROM listes WHERE id = ?", {clients})->texte("description"),
      "");
  auto s = poster("/listes/999999/renommer", {{"nom", "Fantôme"}});
  EXPECT_EQ(s.flashes, (std::vector<test::Flash>{{"erreur", "Cette liste n'existe plus."}}));
  // An identifier that is not a number gives a 404, whereas a well-formed but unknown one, just
  // above, gives an error message.
  EXPECT_EQ(c().post_formulaire("/listes/abc/renommer", {{"nom", "x"}}).statut, 404);
}

// Modifier un modèle : mêmes règles qu'à la création ; un texte trop long est refusé, sans rien
// enregistrer, et revient en entier dans son formulaire.
TEST_F(PagesListes, ModifierUnModeleEtTexteTropLong) {
  {
    auto con = db();
    // Emptying the table leaves a single template, so its identifier can be read without a filter
    // and the final count can be exactly 1.
    con->executer("DELETE FROM modeles");
    con->executer(
        "INSERT INTO modeles (nom, categorie, corps, cree_le) VALUES ('Promo', 'Général', "
        "'Bonjour', ?)",
        {now_iso()});
  }
  const auto mid = db()->entier("SELECT id FROM modeles");
  const std::string cible = "/modeles/" + std::to_string(mid) + "/modifier";
  // 1601 letters plus the 4 characters of " fin" make 1605, over the limit of 1600. The distinct
  // ending would be lost if the text were cut before being shown again.
  const std::string long_texte = std::string(1601, 'e') + " fin";
  // Each case starts from what the previous one left. The second case, without a category, turns
  // "Promotion" back into "Général"; the two refusals then expect that second state unchanged.
  struct Cas {
    std::vector<std::pair<std::string, std::string>> champs;
    test::Flash flash;
    std::string nom, categorie, corps;  // en base ensuite
  } cas[] = {
      {{{"nom", " Soldes "}, {"categorie", "Promotion"}, {"corps", " -20 % ce samedi "}},
       {"succes", "Modèle enregistré."},
       "Soldes",
       "Promotion",
       "-20 % ce samedi"},
      {{{"nom", "Soldes"}, {"corps", "Sans catégorie"}},
       {"succes", "Modèle enregistré."},
       "Soldes",
       "Général",
       "Sans catégorie"},
      {{{"nom", "  "}, {"corps", "x"}},
       {"erreur", "Le nom et le texte du modèle sont obligatoires : rien n'a été enregistré."},
       "Soldes",
       "Général",
       "Sans catégorie"},
      {{{"nom", "Soldes"}, {"corps", long_texte}},
       {"erreur",
        "« Texte du modèle » est trop long : 1605 caractères pour 1600 au plus. Modèle non "
        "enregistré."},
       "Soldes",
       "Général",
       "Sans catégorie"},
  };
  for (const auto& k : cas) {
    auto s = poster(cible, k.champs);
    // A blank name gives an error message here, whereas the creation test above expects no message
    // for it.
    EXPECT_EQ(s.flashes, std::vector<test::Flash>{k.flash}) << k.champs[0].second;
    auto l = db()->ligne("SELECT * FROM modeles WHERE id = ?", {mid});
    EXPECT_EQ(l->texte("nom"), k.nom);
    EXPECT_EQ(l->texte("categorie"), k.categorie);
    EXPECT_EQ(l->texte("corps"), k.corps);
  }
  // Le texte refusé revient en entier, dans le formulaire du modèle rouvert.
  EXPECT_EQ(
      c().post_formulaire(cible, {{"nom", "Soldes"}, {"corps", long_texte}}).entete("location"),
      "/modeles#modele-" + std::to_string(mid));
  // The post just above was refused, and this page must show its text again in the form of the
  // same template.
  const std::string corps = c().get("/modeles").corps;
  EXPECT_TRUE(contient(corps, "id=\"modele-" + std::to_string(mid) + "\" open"));
  // The ">" and the closing tag on either side require the whole text, with nothing cut and
  // nothing added.
  EXPECT_TRUE(contient(corps, ">" + long_texte + "</textarea>"));
  // The page carries the same limit of 1600 that the server enforces.
  EXPECT_TRUE(contient(corps, "data-texte-max=\"1600\""));

  // Création : même refus du texte trop long, qui revient dans le formulaire de création.
  auto rep = c().post_formulaire("/modeles", {{"nom", "Long"}, {"corps", long_texte}});
  // A refused creation has no template identifier to point to, so it returns to the anchor of the
  // creation form.
  EXPECT_EQ(rep.entete("location"), "/modeles#nouveau-modele");
  const std::string apres = c().get("/modeles").corps;
  EXPECT_TRUE(contient(apres,
                       "id=\"modele-nom\" name=\"nom\" required placeholder=\"ex. Promotion du "
                       "week-end\" value=\"Long\""));
  EXPECT_TRUE(contient(apres, ">" + long_texte + "</textarea>"));
  // Still the single template inserted at the start: the refused creation added no row.
  EXPECT_EQ(db()->entier("SELECT COUNT(*) FROM modeles"), 1);
  EXPECT_EQ(poster("/modeles/999999/modifier", {{"nom", "x"}, {"corps", "y"}}).flashes,
            (std::vector<test::Flash>{{"erreur", "Ce modèle n'existe plus."}}));
}

TEST_F(PagesListes, AjoutManuelAuRegistre) {
  const auto a = contact("+2250707070707");
  // Commas and line breaks separate the numbers, the spaces inside a number do not, and blank
  // pieces are dropped. The input therefore gives three entries: two are normalised to the +225
  // form, and "abc", which is not a number, is kept as typed.
  const auto s =
      poster("/desabonnes/ajouter", {{"numeros", "0707070707, 05 05 05 05 05\n\n  \r\nabc,,"}});
  EXPECT_EQ(s.location, "/journal");
  EXPECT_EQ(entier("SELECT COUNT(*) FROM desabonnes"), 3);
  for (const char* n : {"+2250707070707", "+2250505050505", "abc"})
    EXPECT_EQ(texte("SELECT motif || '/' || origine FROM desabonnes WHERE msisdn = ?", {n}),
              "Ajout manuel/console")
        << n;
  // Adding a number to the register also reaches the contact that has it, whose opt_in must read
  // 0.
  EXPECT_EQ(entier("SELECT opt_in FROM contacts WHERE id = ?", {a}), 0);
  // Le message s'affiche sur la page d'arrivée, quelle que soit sa mise en page.
  auto rep = c().post_formulaire("/desabonnes/ajouter", {{"numeros", ""}});
  EXPECT_EQ(rep.statut, 302);
  EXPECT_EQ(rep.entete("location"), "/journal");
  // Even an empty entry gives the update message.
  EXPECT_TRUE(contient(c().get("/journal").corps, "Liste noire mise à jour."));
}

TEST_F(PagesListes, TextesTropLongsRefusesSansRienEnregistrer) {
  struct Cas {
    std::string cible;
    std::vector<std::pair<std::string, std::string>> champs;
    std::string erreur;
    std::string compte;  // requête qui doit rester à 0
  };
  std::string nom_accentue;
  // "é" takes two bytes in UTF-8, so the name is 402 bytes long. The expected message says 201,
  // which proves that the limit counts characters, not bytes.
  for (int i = 0; i < 201; ++i) nom_accentue += "é";
  // Each case exceeds its limit by exactly one character. In the last one a valid number precedes
  // the one that is too long, and the register must stay empty: the whole entry is refused, not
  // only the bad line.
  const Cas cas[] = {
      {"/listes",
       {{"nom", nom_accentue}},
       "« Nom de la liste » est trop long : 201 caractères pour 200 au plus. Liste non créée.",
       "SELECT COUNT(*) FROM listes"},
      {"/listes",
       {{"nom", "Clients"}, {"description", std::string(501, 'd')}},
       "« Description de la liste » est trop long : 501 caractères pour 500 au plus. Liste non "
       "créée.",
       "SELECT COUNT(*) FROM listes"},
      {"/modeles",
       {{"nom", std::string(101, 'n')}, {"corps", "Bonjour"}},
       "« Nom du modèle » est trop long : 101 caractères pour 100 au plus. Modèle non enregistré.",
       "SELECT COUNT(*) FROM modeles WHERE cree_le > '2000'"},
      {"/modeles",
       {{"nom", "Promo"}, {"corps", std::string(1601, 'x')}},
       "« Texte du modèle » est trop long : 1601 caractères pour 1600 au plus. Modèle non "
       "enregistré.",
       "SELECT COUNT(*) FROM modeles WHERE nom = 'Promo'"},
      {"/modeles",
       {{"nom", "Promo"}, {"corps", "x"}, {"categorie", std::string(61, 'c')}},
       "« Catégorie du modèle » est trop long : 61 caractères pour 60 au plus. Modèle non "
       "enregistré.",
       "SELECT COUNT(*) FROM modeles WHERE nom = 'Promo'"},
      {"/desabonnes/ajouter",
       {{"numeros", "0707070707\n" + std::string(41, '9')}},
       "« Numéro » est trop long : 41 caractères pour 40 au plus. (« 99999999999999999999… ») Rien "
       "n'a été ajouté au "
       "registre.",
       "SELECT COUNT(*) FROM desabonnes"},
  };
  // Read before the loop, because templates already present may match this filter.
  const auto modeles_avant = entier("SELECT COUNT(*) FROM modeles WHERE cree_le > '2000'");
  for (const auto& k : cas) {
    const auto s = poster(k.cible, k.champs);
    EXPECT_EQ(s.flashes, (std::vector<Flash>{{"erreur", k.erreur}})) << k.erreur;
    // The query filtering on cree_le is compared with the count taken before the loop; the others
    // must give 0.
    EXPECT_EQ(entier(k.compte), k.compte.find("cree_le") != std::string::npos ? modeles_avant : 0)
        << k.erreur;
  }
  // Aux bornes exactes, tout est enregistré.
  EXPECT_EQ(
      poster("/listes", {{"nom", std::string(200, 'L')}, {"description", std::string(500, 'd')}})
          .flashes.size(),
      1u);
  // The refused posts left no list, so this 1 is the list created at the exact limits of 200 and
  // 500 characters.
  EXPECT_EQ(entier("SELECT COUNT(*) FROM listes"), 1);
  poster("/modeles", {{"nom", std::string(100, 'n')},
                      {"corps", std::string(1600, 'x')},
                      {"categorie", std::string(60, 'c')}});
  EXPECT_EQ(entier("SELECT COUNT(*) FROM modeles WHERE cree_le > '2000'"), modeles_avant + 1);
  poster("/desabonnes/ajouter", {{"numeros", std::string(40, '9')}});
  EXPECT_EQ(entier("SELECT COUNT(*) FROM desabonnes"), 1);
}

TEST_F(PagesListes, Accueil) {
  {
    auto con = db();
    const auto l = liste("Clients");
    // Dix campagnes : les 8 affichées sont les actives, puis en pause, puis brouillons, puis le
    // reste, chaque groupe par identifiant décroissant.
    const char* statuts[] = {"terminee", "active",    "brouillon", "pause", "active",
                             "annulee",  "brouillon", "terminee",  "pause", "brouillon"};
    // The SQL below refers to campaign 2 by number, so it relies on identifiers following
    // insertion order from 1. The dash closing each name keeps "Campagne-1-" from matching inside
    // "Campagne-10-".
    for (int i = 0; i < 10; ++i)
      con->executer(
          "INSERT INTO campagnes (nom, corps, statut, liste_id, cree_le) VALUES (?, 'x', ?, ?, ?)",
          {"Campagne-" + std::to_string(i + 1) + "-", statuts[i],
           i == 1 ? Param(l) : Param(nullptr), now_iso()});
    // One message delivered and seven waiting give the figures expected below: 1 / 8 handled, 12.5
    // % progress and 7 in the queue.
    for (int i = 0; i < 8; ++i)
      con->executer(
          "INSERT INTO messages (campagne_id, msisdn, corps, statut, cree_le) VALUES (2, "
          "'+2250707070707', "
          "'x', ?, ?)",
          {i == 0 ? "livre" : "en_attente", now_iso()});
    con->executer("INSERT INTO contacts (msisdn, cree_le) VALUES ('+2250707070707', ?)",
                  {now_iso()});
    con->executer(
        "INSERT INTO entrants (msisdn, corps, recu_le) VALUES ('+2250505050505', '<b>Je veux</b>', "
        "?)",
        {now_iso()});
    con->executer(
        "INSERT INTO passerelles (nom, jeton, derniere_vue, cree_le) VALUES ('Tecno', "
        "'jeton-secret', ?, ?)",
        {now_iso(), now_iso()});
    // Without derniere_vue this phone has not been seen, so it must come after "Tecno", seen just
    // now.
    con->executer("INSERT INTO passerelles (nom, jeton, cree_le) VALUES ('Itel', 'jeton-2', ?)",
                  {now_iso()});
    // Message 1 is the first one inserted above; its number must appear beside the event on the
    // page.
    con->executer(
        "INSERT INTO evenements (message_id, type, detail, cree_le) VALUES (1, 'livre', 'ok', ?)",
        {now_iso()});
    // Les types du journal se lisent avec les libellés de la page Journal, compte rendu d'import
    // compris.
    con->executer(
        "INSERT INTO evenements (type, detail, cree_le) VALUES ('telephone_alerte', 'Tecno muet', "
        "?)",
        {now_iso()});
    con->executer(
        "INSERT INTO evenements (type, detail, cree_le) VALUES ('campagne_preparee', '8 "
        "message(s)', ?)",
        {now_iso()});
    // The label expected for this type is its own key with a space and a capital, "Telephone
    // inconnu", without the accents found in "Téléphone en difficulté".
    con->executer(
        "INSERT INTO evenements (type, detail, cree_le) VALUES ('telephone_inconnu', '', ?)",
        {now_iso()});
    con->executer(
        "INSERT INTO evenements (type, detail, cree_le) VALUES ('import', ?, ?)",
        {R"({"total":1500,"crees":1200,"existants":300,"invalides":0,"doublons":0,"desabonnes":0,"corriges":0})",
         now_iso()});
  }
  const std::string corps = page("/");
  // Active: 5, 2. Paused: 9, 4. Drafts: 10, 7, 3. The rest would be 8, 6, 1, but only one of the
  // eight places remains, so 8 closes the list and campaigns 6 and 1 are left out.
  const std::vector<std::string> ordre = {"Campagne-5-", "Campagne-2-",  "Campagne-9-",
                                          "Campagne-4-", "Campagne-10-", "Campagne-7-",
                                          "Campagne-3-", "Campagne-8-"};
  std::size_t precedent = 0;
  for (const auto& nom : ordre) {
    const auto p = corps.find(">" + nom + "<");
    ASSERT_NE(p, std::string::npos) << nom;
    // Each name must stand strictly after the previous one, which checks the whole order in one
    // pass.
    EXPECT_GT(p, precedent) << nom;
    precedent = p;
  }
  EXPECT_FALSE(contient(corps, ">Campagne-1-<"));
  EXPECT_FALSE(contient(corps, ">Campagne-6-<"));
  // Résumé de la campagne 2 : 1 traité sur 8, liste nommée, 12,5 % d'avancement.
  EXPECT_TRUE(contient(corps, "Liste « Clients »"));
  EXPECT_TRUE(contient(corps, "1 / 8 traités"));
  // The attribute takes a decimal point, unlike the percentages meant for reading, which take a
  // comma.
  EXPECT_TRUE(contient(corps, "aria-valuenow=\"12.5\""));
  // Chiffres du tableau de bord, téléphones (en ligne d'abord), SMS reçus échappés, jeton jamais
  // montré.
  EXPECT_TRUE(contient(corps, "<strong>1</strong> <span>contacts</span>"));
  EXPECT_TRUE(contient(corps, "<strong>7</strong> <span>messages en file</span>"));
  // Alphabetical order would put "Itel" first, so this order can only pass if the phone's state
  // counts before its name.
  EXPECT_LT(corps.find("<strong>Tecno</strong>"), corps.find("<strong>Itel</strong>"));
  EXPECT_TRUE(contient(corps, "En ligne</span>"));
  EXPECT_TRUE(contient(corps, "&lt;b&gt;Je veux&lt;/b&gt;"));
  EXPECT_FALSE(contient(corps, "jeton-secret"));
  // L'événement d'un message montre son numéro.
  EXPECT_TRUE(contient(corps, "<strong>SMS livré</strong>\n        · 07 07 07 07 07"));
  const auto debut = corps.find("id=\"titre-journal\"");
  ASSERT_NE(debut, std::string::npos);
  // The search is limited to the journal section, so a label or a raw key elsewhere on the page
  // has no effect.
  const std::string recents = corps.substr(debut, corps.find("</section>", debut) - debut);
  for (const std::string libelle :
       {"Téléphone en difficulté", "File préparée", "Telephone inconnu", "Import de contacts"})
    EXPECT_TRUE(contient(recents, "<strong>" + libelle + "</strong>")) << libelle << "\n"
                                                                       << recents;
  EXPECT_TRUE(contient(recents,
                       "1\u00a0500 ligne(s) : 1\u00a0200 nouveau(x), 300 déjà connu(s), 0 "
                       "doublon(s), 0 illisible(s), "
                       "0 désabonné(s) ignoré(s)"));
  // The last string is the start of the import JSON as it would look once escaped: the page must
  // show the sentence built from it, not the raw detail.
  for (const char* brut :
       {"telephone_alerte", "campagne_preparee", "telephone_inconnu", "{&quot;total"})
    EXPECT_FALSE(contient(recents, brut)) << brut;
}

// « Messages en file » ne compte que ce qui partira : les messages d'une campagne active (une
// campagne planifiée l'est), pas ceux d'un brouillon, d'une pause ou d'une campagne close.
TEST_F(PagesListes, AccueilFileDesSeulesCampagnesQuiEnvoient) {
  struct Cas {
    const char* statut;
    const char* planifie_a;
    const char* en_file;
  };
  // Each campaign receives five messages. Two waiting and one in progress make 3; the delivered
  // and the blocked ones do not count. A date in 2099 does not lower the figure, since the
  // campaign is already active.
  const Cas cas[] = {{"active", nullptr, "3"},    {"active", "2099-01-01T08:00:00+00:00", "3"},
                     {"brouillon", nullptr, "0"}, {"pause", nullptr, "0"},
                     {"terminee", nullptr, "0"},  {"annulee", nullptr, "0"}};
  for (const auto& k : cas) {
    {
      auto con = db();
      // Everything is cleared for each case, otherwise the messages of the previous campaigns
      // would add to the count. Messages go first because they refer to campaigns.
      con->executer("DELETE FROM messages");
      con->executer("DELETE FROM campagnes");
      // Both branches are wrapped in Param so that they share one type, and an absent date is
      // passed as null.
      con->executer(
          "INSERT INTO campagnes (nom, corps, statut, planifie_a, cree_le) VALUES ('Soldes', 'x', "
          "?, ?, ?)",
          {k.statut, k.planifie_a ? Param(k.planifie_a) : Param(nullptr), now_iso()});
      // Read before the messages are inserted, since those insertions would change the last
      // identifier.
      const auto cid = con->dernier_id();
      for (const char* statut : {"en_attente", "en_attente", "en_cours", "livre", "bloque"})
        con->executer(
            "INSERT INTO messages (campagne_id, msisdn, corps, statut, cree_le) "
            "VALUES (?, '+2250707070707', 'x', ?, ?)",
            {cid, statut, now_iso()});
    }
    const std::string entree = std::string(k.statut) + (k.planifie_a ? " planifiée" : "");
    EXPECT_TRUE(contient(
        page("/"), std::string("<strong>") + k.en_file + "</strong> <span>messages en file</span>"))
        << entree;
  }
}

// La campagne des messages de service, toujours active, n'occupe pas la tête des campagnes de
// l'utilisateur : elle se lit à part, sous son nom de service, sans liste.
TEST_F(PagesListes, AccueilMessagesDeServiceAPart) {
  {
    auto con = db();
    // Eight drafts fill exactly the eight places of the home page. If the service campaign, which
    // is active, were ranked with them, it would come first and push "Campagne-1-" out.
    for (int i = 1; i <= 8; ++i)
      con->executer(
          "INSERT INTO campagnes (nom, corps, statut, cree_le) VALUES (?, 'x', 'brouillon', ?)",
          {"Campagne-" + std::to_string(i) + "-", now_iso()});
  }
  ASSERT_TRUE(enfiler_notification("0707070707", "Votre colis est prêt.", "Radar", true).accepte);
  const std::string corps = page("/");
  for (int i = 1; i <= 8; ++i)
    EXPECT_TRUE(contient(corps, ">Campagne-" + std::to_string(i) + "-<")) << i;
  const auto section = corps.find("<h3 id=\"titre-service\">Messages de service</h3>");
  ASSERT_NE(section, std::string::npos);
  // "Campagne-1-" has the lowest identifier, so it is the last of the drafts; if it precedes the
  // heading, the others do too.
  EXPECT_LT(corps.find(">Campagne-1-<"), section);
  EXPECT_TRUE(contient(corps.substr(section), ">Messages de service</a>"));
  EXPECT_TRUE(contient(corps.substr(section), "(sans liste)"));
  // The internal name of the campaign must not appear anywhere on the page, only its display name.
  EXPECT_FALSE(contient(corps, std::string(CAMPAGNE_NOTIFICATIONS)));
  // The drafts have no messages, so the 1 is the notification queued above.
  EXPECT_TRUE(contient(corps, "<strong>1</strong> <span>messages en file</span>"));
}

TEST(CarnetPages, EntierDeFormulaire) {
  struct Cas {
    const char* entree;
    std::optional<std::int64_t> attendu;
  };
  // Spaces around the number and a leading sign are accepted, but not a space between sign and
  // digits. "1.5" and "1e3" are refused whole rather than read as 1, and a value beyond 64 bits
  // gives no result instead of being capped. Zero and negatives pass, so a caller wanting a
  // positive identifier must check that itself.
  const Cas cas[] = {{"12", 12},
                     {" 7 ", 7},
                     {"+3", 3},
                     {"-2", -2},
                     {"0", 0},
                     {"", std::nullopt},
                     {"abc", std::nullopt},
                     {"1.5", std::nullopt},
                     {"1e3", std::nullopt},
                     {"99999999999999999999", std::nullopt},
                     {"- 1", std::nullopt},
                     {"+", std::nullopt}};
  for (const auto& k : cas) EXPECT_EQ(entier_saisi(k.entree), k.attendu) << "[" << k.entree << "]";
}

TEST(CarnetPages, NombresEtPourcentagesAffiches) {
  const std::string nb = "\u00a0";
  struct Cas {
    std::int64_t n;
    std::string attendu;
  };
  // Digits are grouped in threes from the right, with no separator in front: 100000 gives "100
  // 000". The minus sign is not counted as a digit, so -1500 gives "-1 500".
  for (const auto& k :
       {Cas{0, "0"}, Cas{999, "999"}, Cas{1000, "1" + nb + "000"}, Cas{100000, "100" + nb + "000"},
        Cas{1234567, "1" + nb + "234" + nb + "567"}, Cas{-1500, "-1" + nb + "500"}})
    EXPECT_EQ(nombre_fr(k.n), k.attendu) << k.n;
  struct CasP {
    double v;
    std::string attendu;
  };
  // A zero decimal is dropped, so 100.0 shows as "100 %", while 12.5 keeps its decimal after a
  // comma. The no-break space keeps the sign on the same line as the number.
  for (const auto& k : {CasP{12.5, "12,5" + nb + "%"}, CasP{100.0, "100" + nb + "%"},
                        CasP{0.0, "0" + nb + "%"}, CasP{66.7, "66,7" + nb + "%"}})
    EXPECT_EQ(pourcent_fr(k.v), k.attendu) << k.v;
}

}  // namespace
}  // namespace orva
