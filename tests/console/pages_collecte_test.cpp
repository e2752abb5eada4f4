// Page Collecte : moissons d'un texte, d'un site local, de fichiers déposés et d'un faux annuaire,
// relecture, export et import ; refus avant toute moisson ; moissons gardées (cinq au plus) ;
// catégories de l'annuaire gardées jusqu'au redémarrage, même vides.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "console/pages/collecte_details.h"
#include "core/desabonnes.h"
#include "tests/console/pages_carnet_fixture.h"
#include "tests/support/annuaire_factice.h"
#include "tests/support/pdf_piege.h"
#include "tests/support/site_local.h"

namespace orva {
namespace {

using test::Flash;

std::string repeter(const std::string& motif, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += motif;
  return r;
}

// Compared in full with the flash and with the page. Both are decoded by desechapper first,
// because an apostrophe may be written as an entity in HTML.
constexpr std::string_view PLUS_EN_MEMOIRE = "Cette collecte n'est plus en mémoire — relancez-la.";

// Adds a fake directory to the common fixture, along with what a harvest needs: sending the form,
// reading the token that names the kept harvest, and building a file upload by hand. The usual
// path is collecter or deposer, then jeton, then the result page, the export or the import, each
// of which receives that token.
class PagesCollecte : public test::PagesCarnet {
 protected:
  // L'annuaire de la console est toujours le faux : aucun test ne sort de la machine.
  void SetUp() override {
    ::setenv("ORVA_ANNUAIRE_BASE", annuaire_.adresse().c_str(), 1);
    // The variable is set before the console starts, and a console launched as a separate process
    // inherits it too. It is also read when a harvest runs: AnnuaireSurLaConsoleElleMemeRefuse
    // changes it after this point and sees the effect.
    test::PagesCarnet::SetUp();
  }
  void TearDown() override {
    test::PagesCarnet::TearDown();
    ::unsetenv("ORVA_ANNUAIRE_BASE");
  }

  Suite collecter(const std::vector<std::pair<std::string, std::string>>& champs) {
    return poster("/collecte", champs);
  }

  // Jeton de la moisson gardée, lu dans la redirection vers /collecte?r=…
  static std::string jeton(const Suite& s) {
    const std::string prefixe = "/collecte?r=";
    // A refusal redirects to /collecte without a token and gives an empty string here, so checking
    // that the token is not empty also checks that the harvest was kept.
    if (!s.location.starts_with(prefixe)) return "";
    return s.location.substr(prefixe.size());
  }

  struct Fichier {
    std::string nom;
    std::string contenu;
  };
  // Each part opens with two dashes and the boundary, and a blank line separates its headers from
  // its content; two more dashes after the last boundary close the body. Every file uses the same
  // field name, fichiers. Names go in unescaped, so they must hold neither a quote nor a line
  // break, and no content may contain the boundary.
  static std::string multipart(const std::vector<std::pair<std::string, std::string>>& champs,
                               const std::vector<Fichier>& fichiers) {
    std::string corps;
    const std::string f = FRONTIERE;
    for (const auto& [k, v] : champs)
      corps +=
          "--" + f + "\r\nContent-Disposition: form-data; name=\"" + k + "\"\r\n\r\n" + v + "\r\n";
    for (const auto& fichier : fichiers)
      corps += "--" + f + "\r\nContent-Disposition: form-data; name=\"fichiers\"; filename=\"" +
               fichier.nom + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
               fichier.contenu + "\r\n";
    corps += "--" + f + "--\r\n";
    return corps;
  }
  test::ReponseHttp deposer(const std::vector<Fichier>& fichiers) {
    // The mode travels as an ordinary part beside the files. The header carries the boundary
    // without the two leading dashes that multipart adds in the body.
    return c().post("/collecte", multipart({{"mode", "fichier"}}, fichiers),
                    "multipart/form-data; boundary=" + std::string(FRONTIERE));
  }
  static constexpr const char* FRONTIERE = "----orvaCollecte5e2";

  test::AnnuaireFactice annuaire_;
};

// ---------------------------------------------------------------- rouages

TEST(CollecteRouages, FormulaireWebEtPagesDeLAnnuaireBornes) {
  struct Cas {
    std::string profondeur, max_pages;
    int attendu_profondeur, attendu_pages;
  };
  // Depth is held between 0 and 3 and the page count between 1 and 60: 7 and 500 become 3 and 60,
  // -4 and -1 become 0 and 1. Text that is no number, or an empty field, gives the defaults 1 and
  // 12. Spaces around " 2 " are ignored, and 1e9 does not become a billion.
  const std::vector<Cas> cas = {{"7", "500", 3, 60}, {"0", "0", 0, 1},     {"-4", "-1", 0, 1},
                                {"abc", "", 1, 12},  {" 2 ", "30", 2, 30}, {"1e9", "12.5", 1, 12}};
  for (const auto& c : cas) {
    Requete r;
    r.formulaire = {
        {"url", "  exemple.ci  "}, {"profondeur", c.profondeur}, {"max_pages", c.max_pages}};
    const auto d = detail::demande_web(r);
    EXPECT_EQ(d.url, "exemple.ci");
    EXPECT_EQ(d.profondeur, c.attendu_profondeur) << c.profondeur;
    EXPECT_EQ(d.max_pages, c.attendu_pages) << c.max_pages;
  }
  // Same principle with other bounds: 1 to 15 pages, 3 when the field is empty or unreadable. So 0
  // rises to 1, 99 falls to 15 and 7 passes unchanged.
  for (const auto& [saisi, attendu] : std::vector<std::pair<std::string, int>>{
           {"0", 1}, {"99", 15}, {"", 3}, {"x", 3}, {"7", 7}}) {
    Requete r;
    r.formulaire = {{"pages", saisi}};
    EXPECT_EQ(detail::pages_annuaire(r), attendu) << saisi;
  }
}

TEST(CollecteRouages, CinqMoissonsGardeesSousDesJetonsAleatoires) {
  detail::Collectes collectes;
  std::vector<std::string> jetons;
  // Six harvests go in where five are kept, so storing "moisson 5" pushes out "moisson 0". The
  // tokens are all noted in order, which lets the checks below tell the forgotten one from the
  // others.
  for (int i = 0; i < 6; ++i) {
    collecte::Resultat r;
    r.source = "moisson " + std::to_string(i);
    jetons.push_back(collectes.garder(std::move(r)));
  }
  // A set of six proves that no token is repeated, not even the one whose harvest has been
  // dropped.
  EXPECT_EQ(std::set<std::string>(jetons.begin(), jetons.end()).size(), 6u);
  for (const auto& j : jetons) EXPECT_TRUE(std::regex_match(j, std::regex("[0-9a-f]{12}"))) << j;
  EXPECT_EQ(collectes.trouver(jetons[0]), nullptr);
  for (int i = 1; i < 6; ++i) {
    const auto r = collectes.trouver(jetons[i]);
    ASSERT_NE(r, nullptr) << i;
    EXPECT_EQ(r->source, "moisson " + std::to_string(i));
  }
  // An empty token, a short one, one in capitals and one of thirteen digits all give a null
  // pointer, never an exception, so a caller can pass on whatever the address contained.
  for (const char* inconnu : {"", "abc", "ABCDEF012345", "0000000000000"})
    EXPECT_EQ(collectes.trouver(inconnu), nullptr) << inconnu;
}

TEST(CollecteRouages, CategoriesDemandeesUneFoisMemeEnEchec) {
  // The first outcome for a country is final for the life of this object. For sn the failing call
  // is counted once, and the working one is then never tried; for ci the order is reversed, and
  // the stored list hides the later failure. Two calls in all.
  detail::CategoriesAnnuaire cache;
  int appels = 0;
  const auto en_panne = [&](std::string_view) -> detail::Categories {
    ++appels;
    // obtenir must absorb this exception and answer with an empty list, since a directory that
    // cannot be reached must not prevent the page from being displayed.
    throw std::runtime_error("réseau coupé");
  };
  const auto repond = [&](std::string_view) -> detail::Categories {
    ++appels;
    return {{"quincailleries", "Quincailleries"}};
  };
  EXPECT_TRUE(cache.obtenir("sn", en_panne).empty());
  EXPECT_TRUE(cache.obtenir("sn", repond).empty());  // l'échec est gardé
  EXPECT_EQ(appels, 1);
  EXPECT_EQ(cache.obtenir("ci", repond).size(), 1u);
  EXPECT_EQ(cache.obtenir("ci", en_panne).size(), 1u);
  EXPECT_EQ(appels, 2);
  EXPECT_TRUE(cache.obtenir("zz", repond).empty());  // hors de l'annuaire : aucune demande
  EXPECT_EQ(appels, 2);
}

// ---------------------------------------------------------------- texte, relecture, import

TEST_F(PagesCollecte, TexteRelueExporteEtImporteDansUneNouvelleListe) {
  // The number is unsubscribed before the harvest, yet it still counts among the two numbers
  // found: the filter acts at import, not while collecting.
  desabonner("+2250707070702", "STOP", "test");
  // Three finds are planted: a number with an address and a name, a second number, and an address
  // alone. The filler is 20 times 29 characters, 580 in all, and keeps the last address far enough
  // from the second number not to be attached to it. Both pieces of markup are there to check that
  // the page shows them as text.
  const std::string colle =
      "Quincaillerie du Plateau, Cocody\nTél : 07 07 07 07 01 <img src=x onerror=alert(1)> "
      "ventes@quincaillerie.ci\n"
      "Mobile : 07 07 07 07 02\n" +
      repeter("Horaires du lundi au samedi. ", 20) +
      "\nÉcrire aussi à <script>alert(2)</script> info@autre-boutique.ci";
  auto s = collecter({{"mode", "texte"}, {"texte", "  " + colle + "  "}});
  const std::string j = jeton(s);
  ASSERT_EQ(j.size(), 12u) << s.location;
  // Un texte ne compte aucune page : le message parle tout de même d'une source lue.
  EXPECT_EQ(
      s.flashes,
      (std::vector<Flash>{
          {"succes", "Collecte terminée : 2 numéro(s) et 2 email(s) sur 1 source(s) lue(s)."}}));
  // Both sides are parsed, so neither key order nor spacing matters. emails_sans_numero counts the
  // address placed after the filler, and pages stays at 0 although the message speaks of one
  // source.
  const auto resume =
      nlohmann::json::parse(texte("SELECT detail FROM evenements WHERE type = 'collecte'"));
  EXPECT_EQ(
      resume,
      nlohmann::json::parse(
          R"({"source":"texte collé","numeros":2,"emails":2,"emails_sans_numero":1,"pages":0,"erreurs":0})"));

  // Relecture : numéros en groupes, contexte montré comme du texte.
  const std::string corps = page("/collecte?r=" + j);
  // One row for each of the two numbers and one for the address that has no number.
  EXPECT_EQ(compter(corps, "<tr class=\"trouvaille\">"), 3);
  EXPECT_TRUE(contient(corps, "07 07 07 07 01"));
  EXPECT_TRUE(contient(corps, "ventes@quincaillerie.ci"));
  EXPECT_TRUE(contient(corps, "Cocody"));
  EXPECT_TRUE(contient(corps, "texte collé"));
  EXPECT_TRUE(contient(corps, "&lt;img src=x onerror=alert(1)&gt;"));
  // The raw page is searched here, without desechapper: once decoded, an escaped tag and a live
  // one would look the same. The next check includes alert(2), so that a script belonging to the
  // page itself would not make it fail.
  EXPECT_FALSE(contient(corps, "<img src=x"));
  EXPECT_FALSE(contient(corps, "<script>alert(2)"));
  EXPECT_TRUE(contient(corps, "href=\"/collecte/export.csv?r=" + j + "\""));
  EXPECT_TRUE(contient(corps, "name=\"jeton\" value=\"" + j + "\""));
  EXPECT_TRUE(contient(corps, "aria-current=\"page\">Collecte</a>"));

  // Export : tout, adresses seules comprises, en UTF-8 avec BOM.
  auto csv = c().get("/collecte/export.csv?r=" + j);
  EXPECT_EQ(csv.statut, 200);
  EXPECT_TRUE(contient(csv.entete("content-disposition"), "collecte_orva.csv"));
  // The first three bytes are the UTF-8 mark. A hexadecimal escape takes in every hexadecimal
  // digit that follows, and it stops here only because the header begins with n; a first column
  // starting with a letter from a to f would require cutting the literal in two.
  EXPECT_TRUE(csv.corps.starts_with(
      "\xEF\xBB\xBFnumero;email;nom;entreprise;ville;operateur;source;contexte\r\n+2250707070701;"))
      << csv.corps;
  // The header and three finds, each ended by CRLF, the last one included. The unsubscribed number
  // is exported like the others.
  EXPECT_EQ(compter(csv.corps, "\r\n"), 4);

  // Import dans une nouvelle liste : le désabonné est écarté, la source de la moisson suit.
  s = poster(
      "/collecte/importer",
      {{"jeton", j}, {"liste_id", ""}, {"nouvelle_liste", "  Quincailleries <b>Abidjan</b> "}});
  // The name is stored without its outer spaces but with its tags untouched; making it harmless is
  // the work of the display, not of the storage.
  const auto lid = entier("SELECT id FROM listes WHERE nom = 'Quincailleries <b>Abidjan</b>'");
  EXPECT_EQ(s.location, "/contacts?liste=" + std::to_string(lid));
  // Three finds, but only two are counted: one created and one unsubscribed. The address without a
  // number cannot become a contact and appears in none of the four totals.
  EXPECT_EQ(s.flashes, (std::vector<Flash>{{"succes",
                                            "Import terminé : 1 nouveau(x), 0 déjà connu(s), 0 "
                                            "doublon(s), 1 désabonné(s) ignoré(s)."}}));
  // La page d'arrivée dit quelle trouvaille a été écartée, et pourquoi.
  EXPECT_EQ(compter(s.corps, "<tr class=\"refus\">"), 1) << s.corps;
  EXPECT_TRUE(contient(s.corps, "</td><td>désabonné</td></tr>")) << s.corps;
  EXPECT_EQ(texte("SELECT description FROM listes WHERE id = ?", {lid}), "Créée par la collecte");
  // The contact's source is the word collecte followed by the label of the harvest, here "texte
  // collé".
  EXPECT_EQ(texte("SELECT source FROM contacts WHERE msisdn = '+2250707070701'"),
            "collecte texte collé");
  EXPECT_EQ(entier("SELECT COUNT(*) FROM liste_contacts WHERE liste_id = ?", {lid}), 1);
  const auto rapport =
      nlohmann::json::parse(texte("SELECT detail FROM evenements WHERE type = 'import'"));
  // The event keeps the totals only. The refused rows shown on the arrival page and the contact
  // identifiers stay out of the journal.
  EXPECT_FALSE(rapport.contains("details"));
  EXPECT_FALSE(rapport.contains("ids"));
  EXPECT_EQ(rapport["crees"], 1);
  EXPECT_EQ(rapport["desabonnes"], 1);

  // La moisson reste disponible : le même nom de liste reprend la liste, l'autre import voit
  // le contact déjà connu ; une liste choisie par son identifiant marche aussi.
  s = poster("/collecte/importer",
             {{"jeton", j}, {"nouvelle_liste", "Quincailleries <b>Abidjan</b>"}});
  EXPECT_EQ(s.flashes, (std::vector<Flash>{{"succes",
                                            "Import terminé : 0 nouveau(x), 1 déjà connu(s), 0 "
                                            "doublon(s), 1 désabonné(s) ignoré(s)."}}));
  EXPECT_EQ(entier("SELECT COUNT(*) FROM listes"), 1);
  const auto autre = liste("Fournisseurs");
  s = poster("/collecte/importer", {{"jeton", j}, {"liste_id", std::to_string(autre)}});
  EXPECT_EQ(s.location, "/contacts?liste=" + std::to_string(autre));
  // The contact already exists and belongs to another list; being known must not prevent it from
  // joining this one.
  EXPECT_EQ(entier("SELECT COUNT(*) FROM liste_contacts WHERE liste_id = ?", {autre}), 1);
  // Un nom de liste trop long : refus, rien de créé ni d'importé.
  s = poster("/collecte/importer", {{"jeton", j}, {"nouvelle_liste", std::string(201, 'L')}});
  EXPECT_EQ(s.location, "/collecte?r=" + j);
  ASSERT_EQ(s.flashes.size(), 1u);
  EXPECT_EQ(s.flashes[0].first, "erreur");
  EXPECT_TRUE(s.flashes[0].second.ends_with(" Rien n'a été importé.")) << s.flashes[0].second;
  // Two lists: the one created by the first import and Fournisseurs. The name of 201 characters is
  // refused before any insertion.
  EXPECT_EQ(entier("SELECT COUNT(*) FROM listes"), 2);
  // Sans liste : /contacts ; une liste disparue : rien d'importé, on revient à la relecture.
  s = poster("/collecte/importer", {{"jeton", j}, {"liste_id", "abc"}});
  // "abc" is not an identifier and counts as no list chosen, so the import goes ahead. 999 is
  // readable but matches no list, and there the import is refused rather than done without a list.
  EXPECT_EQ(s.location, "/contacts");
  s = poster("/collecte/importer", {{"jeton", j}, {"liste_id", "999"}});
  EXPECT_EQ(s.location, "/collecte?r=" + j);
  EXPECT_EQ(s.flashes[0].first, "erreur");
  // Four imports succeeded: the new list, the same name again, Fournisseurs and "abc". The two
  // refusals, the long name and list 999, leave no event.
  EXPECT_EQ(entier("SELECT COUNT(*) FROM evenements WHERE type = 'import'"), 4);
}

TEST_F(PagesCollecte, RefusAvantToutMoissonnage) {
  struct Cas {
    std::vector<std::pair<std::string, std::string>> champs;
    std::string message;
  };
  // The order of the checks shows in the cases. Without a mode the form is treated as a site, and
  // an unknown mode as pasted text. The country is checked before the target, and an unknown
  // target is refused even beside a usable category: there is no fallback from one to the other.
  const std::vector<Cas> cas = {
      {{{"url", "  "}}, "Indiquez l'adresse du site à explorer."},
      {{{"mode", "web"}, {"url", ""}}, "Indiquez l'adresse du site à explorer."},
      {{{"mode", "fichier"}}, "Choisissez au moins un fichier."},
      {{{"mode", "annuaire"}, {"pays", "fr"}, {"cible", "industrie"}}, "Pays inconnu."},
      {{{"mode", "annuaire"},
        {"pays", "ci"},
        {"cible", "boulangerie"},
        {"categorie", "quincailleries"}},
       "Cible métier inconnue."},
      {{{"mode", "annuaire"}, {"pays", "sn"}, {"cible", " "}, {"categorie", ""}},
       "Choisissez une cible métier ou une catégorie."},
      {{{"mode", "texte"}, {"texte", " \n\t "}}, "Collez le texte à analyser."},
      {{{"mode", "autre chose"}}, "Collez le texte à analyser."},
  };
  for (const auto& x : cas) {
    const auto s = collecter(x.champs);
    EXPECT_EQ(s.location, "/collecte") << x.message;
    EXPECT_EQ(s.flashes, (std::vector<Flash>{{"erreur", x.message}})) << x.message;
  }
  // Un champ de fichier sans nom (formulaire envoyé sans choix) ne compte pas.
  const auto s = suivre(deposer({{"", ""}}));
  EXPECT_EQ(s.flashes, (std::vector<Flash>{{"erreur", "Choisissez au moins un fichier."}}));
  // An event is written for a harvest that took place, so a series of refusals must leave none.
  EXPECT_EQ(entier("SELECT COUNT(*) FROM evenements WHERE type = 'collecte'"), 0);
  // Aucune page de catégorie demandée (l'affichage de la page lit seulement l'index).
  for (const auto& cible : annuaire_.site().cibles())
    EXPECT_EQ(cible.find("/annuaire/"), std::string::npos) << cible;
}

TEST_F(PagesCollecte, SixMoissonsLaPremiereEstOubliee) {
  // The texts end in 11 to 16, so jetons[0] holds the number ending in 11 and jetons[5] the one
  // ending in 16. Each harvest can then be recognised by its number alone.
  std::vector<std::string> jetons;
  for (int i = 1; i <= 6; ++i)
    jetons.push_back(
        jeton(collecter({{"mode", "texte"}, {"texte", "Tél 07 07 07 07 1" + std::to_string(i)}})));
  for (const auto& j : jetons) ASSERT_EQ(j.size(), 12u);

  auto s = poster("/collecte/importer", {{"jeton", jetons[0]}, {"nouvelle_liste", "Jamais créée"}});
  EXPECT_EQ(s.location, "/collecte");
  EXPECT_EQ(s.flashes, (std::vector<Flash>{{"erreur", std::string(PLUS_EN_MEMOIRE)}}));
  // The token is checked before the list is created; in the opposite order, a forgotten harvest
  // would leave an empty list behind.
  EXPECT_EQ(entier("SELECT COUNT(*) FROM listes"), 0);
  EXPECT_EQ(entier("SELECT COUNT(*) FROM contacts"), 0);
  EXPECT_EQ(c().get("/collecte/export.csv?r=" + jetons[0]).statut, 404);
  EXPECT_TRUE(contient(desechapper(page("/collecte?r=" + jetons[0])), PLUS_EN_MEMOIRE));

  // The two routes treat an unknown token differently: the export has no file to give and answers
  // 404, while the page still opens with status 200, its forms remaining usable. The last value
  // decodes to a script tag.
  for (const char* inconnu : {"", "abc", "zzzzzzzzzzzz", "%3Cscript%3E"}) {
    EXPECT_EQ(c().get(std::string("/collecte/export.csv?r=") + inconnu).statut, 404) << inconnu;
    EXPECT_EQ(c().get(std::string("/collecte?r=") + inconnu).statut, 200) << inconnu;
  }
  // With no token field at all, the answer is the same as for a forgotten harvest.
  EXPECT_EQ(poster("/collecte/importer", {}).flashes,
            (std::vector<Flash>{{"erreur", std::string(PLUS_EN_MEMOIRE)}}));

  // Les cinq suivantes sont toujours là.
  for (std::size_t i = 1; i < jetons.size(); ++i) {
    auto csv = c().get("/collecte/export.csv?r=" + jetons[i]);
    EXPECT_EQ(csv.statut, 200) << i;
    // Indices start at 0 and numbers at 1: jetons[1] must give +2250707070712. The semicolon
    // closes the column, so a longer number would not match.
    EXPECT_TRUE(contient(csv.corps, "+225070707071" + std::to_string(i + 1) + ";"))
        << i << csv.corps;
  }
  // No list field is sent: the contacts are created without being attached to anything, and the
  // arrival page is /contacts without a filter.
  s = poster("/collecte/importer", {{"jeton", jetons[5]}});
  EXPECT_EQ(s.location, "/contacts");
  EXPECT_EQ(entier("SELECT COUNT(*) FROM contacts WHERE msisdn = '+2250707070716'"), 1);
}

// ---------------------------------------------------------------- site web local

TEST_F(PagesCollecte, SiteWebBorneEtPageEnPanne) {
  // Une chaîne de pages / -> /n1 -> /n2 -> /n3 -> /n4, et une page en panne liée à l'accueil.
  test::SiteLocal site([](const test::RequeteRecue& q) {
    const std::string chemin = q.cible.substr(0, q.cible.find('?'));
    // A missing robots.txt forbids nothing, as the pages read afterwards show.
    if (chemin == "/robots.txt") return test::ReponseSite::texte("absent", "text/plain", 404);
    if (chemin == "/panne") return test::ReponseSite::texte("en panne", "text/plain", 500);
    // Each page carries a different number, so the total announced by the message also tells how
    // many of these pages were really read.
    const std::map<std::string, std::pair<std::string, std::string>> pages = {
        {"/", {"<a href=\"/n1\">suite</a> <a href=\"/panne\">contact</a>", "07 01 00 00 00"}},
        {"/n1", {"<a href=\"/n2\">suite</a>", "07 01 00 00 01"}},
        {"/n2", {"<a href=\"/n3\">suite</a>", "07 01 00 00 02"}},
        {"/n3", {"<a href=\"/n4\">suite</a>", "07 01 00 00 03"}},
        {"/n4", {"", "07 01 00 00 04"}},
    };
    const auto it = pages.find(chemin);
    if (it == pages.end()) return test::ReponseSite::texte("introuvable", "text/plain", 404);
    // The title and the image tag are already written as entities: a reader of HTML decodes them
    // into real brackets, and the result page has to encode them again when showing them.
    return test::ReponseSite::html(
        "<html><head><title>&lt;b&gt;Garage&lt;/b&gt; Koffi</title></head><body><p>"
        "Appelez le " +
        it->second.second + " &lt;img src=x onerror=alert(1)&gt;</p>" + it->second.first +
        "</body></html>");
  });
  // Requests for robots.txt are left out, since they do not count towards the page limit. The list
  // is rebuilt at each call and accumulates over the whole test.
  auto pages_lues = [&] {
    std::vector<std::string> r;
    for (const auto& cible : site.cibles())
      if (cible != "/robots.txt") r.push_back(cible);
    return r;
  };

  // Profondeur 7 et 500 pages : tenues à 3 niveaux (la quatrième page de la chaîne n'est pas
  // lue) ; la page en panne devient un avertissement, la moisson continue.
  auto s = collecter({{"mode", "web"},
                      {"url", " " + site.adresse() + "/ "},
                      {"profondeur", "7"},
                      {"max_pages", "500"}});
  const std::string j = jeton(s);
  ASSERT_FALSE(j.empty()) << s.location;
  const auto lues = pages_lues();
  // The start is level 0, so /n1, /n2 and /n3 are levels 1 to 3 and /n4 would be level 4. A set is
  // compared because the order of the visits is not part of the rule.
  EXPECT_EQ(std::set<std::string>(lues.begin(), lues.end()),
            (std::set<std::string>{"/", "/n1", "/n2", "/n3", "/panne"}));
  ASSERT_EQ(s.flashes.size(), 2u);
  // Five addresses were requested but four sources are announced: the one that answered 500 is not
  // counted as read and appears in the second message instead.
  EXPECT_EQ(
      s.flashes[0],
      (Flash{"succes", "Collecte terminée : 4 numéro(s) et 0 email(s) sur 4 source(s) lue(s)."}));
  EXPECT_EQ(s.flashes[1].first, "erreur");
  EXPECT_TRUE(contient(s.flashes[1].second, "/panne")) << s.flashes[1].second;

  // Le titre et le texte de la page sont montrés comme du texte.
  const std::string corps = page("/collecte?r=" + j);
  EXPECT_TRUE(contient(corps, "&lt;b&gt;Garage&lt;/b&gt; Koffi"));
  EXPECT_TRUE(contient(corps, "&lt;img src=x onerror=alert(1)&gt;"));
  EXPECT_FALSE(contient(corps, "<b>Garage"));
  EXPECT_FALSE(contient(corps, "<img src=x"));

  // 0 page demandée : une seule lue.
  const auto avant = pages_lues().size();
  s = collecter(
      {{"mode", "web"}, {"url", site.adresse()}, {"profondeur", "1"}, {"max_pages", "0"}});
  EXPECT_EQ(pages_lues().size(), avant + 1);
  EXPECT_EQ(
      s.flashes,
      (std::vector<Flash>{
          {"succes", "Collecte terminée : 1 numéro(s) et 0 email(s) sur 1 source(s) lue(s)."}}));
}

// Un site hostile, saisi sur 127.0.0.1 : il redirige vers la console elle-même et vers un autre
// service de la machine, et lie la route payante du modèle de langage. Le modèle de langage est
// un faux qui compte les appels (ORVA_IA_URL).
TEST_F(PagesCollecte, SiteHostileNeTourneJamaisLaConsoleContreElleMeme) {
  // The answer is well formed so that a call would succeed. With the address and key set below,
  // the paid route is fully usable, and an empty request list can only mean that nobody called it.
  test::SiteLocal ia([](const test::RequeteRecue&) {
    return test::ReponseSite::texte(R"({"content":[{"type":"text","text":"Slogan payant"}]})",
                                    "application/json");
  });
  ::setenv("ORVA_IA_URL", ia.adresse().c_str(), 1);
  ::setenv("ORVA_IA_CLE", "cle-de-test", 1);
  contact("+2250707070799", "Awa", "Secrète");
  // Without this check, the absence of the number from the harvest further down would prove
  // nothing: the page might simply not have shown it.
  ASSERT_TRUE(contient(page("/contacts"), "07 07 07 07 99"));  // la console le montre bien

  // It also serves a number, which would raise the total of the second harvest to 2 if this page
  // were read.
  test::SiteLocal autre_service(
      [](const test::RequeteRecue&) { return test::ReponseSite::html("<p>07 09 09 09 09</p>"); });
  const std::string console = "http://127.0.0.1:" + std::to_string(c().port());
  const std::string console_localhost = "http://localhost:" + std::to_string(c().port());
  // Captures by reference: the two console addresses and autre_service are declared earlier, so
  // they outlive this site and the thread of requests it serves.
  test::SiteLocal hostile([&](const test::RequeteRecue& q) {
    const std::string chemin = q.cible.substr(0, q.cible.find('?'));
    if (chemin == "/robots.txt") return test::ReponseSite::texte("absent", "text/plain", 404);
    if (chemin == "/") return test::ReponseSite::redirection(console_localhost + "/contacts");
    // Four ways out: a direct link to the console, a link on this site that redirects there by
    // number, another that redirects there through localhost, and one that redirects to a
    // different port. Only the page's own number, 07 01 02 03 04, may be harvested.
    if (chemin == "/liens")
      return test::ReponseSite::html("<a href=\"" + console +
                                     "/api/slogans?moteur=ia\">ia</a>"
                                     "<a href=\"/api/slogans?moteur=ia\">ia relative</a>"
                                     "<a href=\"/contact-ia\">contact</a>"
                                     "<a href=\"/autre\">autre</a><p>07 01 02 03 04</p>");
    // q.cible still carries ?moteur=ia, so the redirection leads to the paid variant of the route,
    // as the direct link does.
    if (chemin == "/api/slogans") return test::ReponseSite::redirection(console + q.cible);
    if (chemin == "/contact-ia")
      return test::ReponseSite::redirection(console_localhost + "/api/slogans?moteur=ia");
    if (chemin == "/autre") return test::ReponseSite::redirection(autre_service.adresse() + "/");
    return test::ReponseSite::texte("introuvable", "text/plain", 404);
  });

  // (a) Le départ redirige vers /contacts de la console : le contact n'entre pas dans la moisson.
  auto s = collecter({{"mode", "web"}, {"url", hostile.adresse()}, {"profondeur", "1"}});
  std::string j = jeton(s);
  ASSERT_FALSE(j.empty()) << s.location;
  // A refused start does not cancel the harvest: it is kept under a token, empty, with one success
  // message and one warning. The start still counts as one source.
  ASSERT_EQ(s.flashes.size(), 2u) << testing::PrintToString(s.flashes);
  EXPECT_EQ(
      s.flashes[0],
      (Flash{"succes", "Collecte terminée : 0 numéro(s) et 0 email(s) sur 1 source(s) lue(s)."}));
  EXPECT_EQ(s.flashes[1].first, "erreur");
  // The comparison stops at the opening bracket because what follows gives the resolved address,
  // and localhost may resolve differently from one machine to another.
  EXPECT_TRUE(s.flashes[1].second.starts_with("Adresse refusée : " + hostile.adresse() +
                                              " redirige vers " + console_localhost +
                                              "/contacts, la console ORVA SMS elle-même ("))
      << s.flashes[1].second;
  EXPECT_FALSE(contient(page("/collecte?r=" + j), "07 07 07 07 99"));
  EXPECT_FALSE(contient(c().get("/collecte/export.csv?r=" + j).corps, "2250707070799"));

  // (b) et (c) Des liens vers la route payante (directs ou par redirection) et vers un autre
  // port de la machine : aucun n'est demandé, la page elle-même est moissonnée.
  s = collecter({{"mode", "web"}, {"url", hostile.adresse() + "/liens"}, {"profondeur", "1"}});
  j = jeton(s);
  ASSERT_FALSE(j.empty()) << s.location;
  EXPECT_EQ(
      s.flashes[0],
      (Flash{"succes", "Collecte terminée : 1 numéro(s) et 0 email(s) sur 1 source(s) lue(s)."}));
  const std::string corps = desechapper(page("/collecte?r=" + j));
  // Exactly one: this wording comes from the relative link, which this site redirects to the
  // console. The direct link involves no redirection, so it must not produce the same sentence.
  EXPECT_EQ(compter(corps, "redirige vers " + console +
                               "/api/slogans?moteur=ia, la console ORVA SMS elle-même"),
            1)
      << corps;
  EXPECT_EQ(compter(corps, "redirige vers " + console_localhost +
                               "/api/slogans?moteur=ia, la console ORVA SMS"),
            1);
  EXPECT_EQ(
      compter(
          corps,
          "redirige vers " + autre_service.adresse() +
              "/, une adresse locale ou privée (127.0.0.1) ; la collecte ne quitte pas le site de "
              "départ pour le réseau local."),
      1);
  // This is the decisive check: a single request reaching the console's slogan route with
  // moteur=ia would have led to a call recorded here.
  EXPECT_TRUE(ia.requetes().empty()) << testing::PrintToString(ia.cibles());
  EXPECT_TRUE(autre_service.requetes().empty());

  // La console saisie elle-même : un refus, rien de demandé.
  s = collecter(
      {{"mode", "web"}, {"url", console + "/api/slogans?moteur=ia"}, {"profondeur", "0"}});
  ASSERT_EQ(s.flashes.size(), 2u) << testing::PrintToString(s.flashes);
  EXPECT_EQ(s.flashes[1],
            (Flash{"erreur", "Adresse refusée : " + console +
                                 "/api/slogans?moteur=ia mène à la console ORVA SMS elle-même "
                                 "(127.0.0.1, port " +
                                 std::to_string(c().port()) +
                                 ") ; la collecte ne visite jamais la console."}));
  EXPECT_TRUE(ia.requetes().empty()) << testing::PrintToString(ia.cibles());
  ::unsetenv("ORVA_IA_URL");
  ::unsetenv("ORVA_IA_CLE");
}

// Un annuaire choisi sur le port de la console elle-même : refusé, la console ne se demande rien.
TEST_F(PagesCollecte, AnnuaireSurLaConsoleElleMemeRefuse) {
  // The fixture has already pointed the variable at the fake directory; this replaces it with the
  // console's own address, under the name localhost. TearDown removes it in either case.
  const std::string console = "http://localhost:" + std::to_string(c().port());
  ::setenv("ORVA_ANNUAIRE_BASE", console.c_str(), 1);
  // No country is sent, and the message shows /ci/: Côte d'Ivoire is the default.
  const auto s = collecter({{"mode", "annuaire"}, {"categorie", "quincailleries"}, {"pages", "1"}});
  ASSERT_EQ(s.flashes.size(), 2u) << testing::PrintToString(s.flashes);
  EXPECT_TRUE(s.flashes[1].second.starts_with(
      "Page 1 illisible : Adresse refusée : " + console +
      "/ci/annuaire/quincailleries mène à la console ORVA SMS elle-même ("))
      << s.flashes[1].second;
  EXPECT_TRUE(s.flashes[1].second.ends_with(" ; la collecte ne visite jamais la console."))
      << s.flashes[1].second;
  // The fake directory received nothing, so the refused address was really the one in use and no
  // other was tried in its place.
  EXPECT_EQ(annuaire_.site().requetes().size(), 0u);
}

// ---------------------------------------------------------------- annuaire factice

TEST_F(PagesCollecte, AnnuaireLaCibleLEmporteEtLesFixesSontEcartes) {
  auto cartes = test::cartes_mobiles(2, 1, "Écoles primaires");
  cartes[1].nom = "&lt;script&gt;alert(1)&lt;/script&gt; École";
  // A landline card, placed in both categories: it is dropped by the first harvest and kept by the
  // second, which asks for all numbers.
  test::CarteFactice fixe{"2001",
                          "Lycée du fixe",
                          "/ci/2001-lycee",
                          "Écoles primaires",
                          {"Abidjan - Côte d'Ivoire"},
                          {"27 22 40 50 60"}};
  cartes.push_back(fixe);
  annuaire_.categorie("ci", "ecoles-primaires", {test::html_page(cartes)});
  annuaire_.categorie("ci", "quincailleries", {test::html_page({fixe})});

  // Cible et catégorie ensemble : la cible seule est collectée.
  auto s = collecter({{"mode", "annuaire"},
                      {"pays", "ci"},
                      {"cible", "ecoles"},
                      {"categorie", "quincailleries"},
                      {"pages", "1"}});
  const std::string j = jeton(s);
  ASSERT_FALSE(j.empty()) << s.location;
  EXPECT_EQ(annuaire_.demandes("/ci/annuaire/quincailleries"), 0);
  // A target stands for several categories, each requested in turn. Only ecoles-primaires has
  // cards here; formations-education is requested too, although nothing was prepared for it.
  EXPECT_EQ(annuaire_.demandes("/ci/annuaire/ecoles-primaires"), 1);
  EXPECT_EQ(annuaire_.demandes("/ci/annuaire/formations-education"), 1);
  ASSERT_GE(s.flashes.size(), 2u);
  // The note about landlines comes before the result. Of the three cards read, two mobiles remain,
  // which is the total given by the next message.
  EXPECT_EQ(s.flashes[0],
            (Flash{"info", "1 numéro(s) fixe(s) écarté(s) : un fixe ne reçoit pas de SMS."}));
  EXPECT_EQ(
      s.flashes[1],
      (Flash{"succes", "Collecte terminée : 2 numéro(s) et 0 email(s) sur 1 source(s) lue(s)."}));
  // Les deux catégories vides de la cible : deux avertissements, pas plus de trois montrés.
  EXPECT_EQ(s.flashes.size(), 4u);
  const std::string corps = page("/collecte?r=" + j);
  EXPECT_TRUE(
      contient(desechapper(corps),
               "GoAfricaOnline — Côte d'Ivoire — cible Écoles privées (fenêtre de la rentrée)"));
  EXPECT_TRUE(contient(corps, "&lt;script&gt;alert(1)&lt;/script&gt; École"));
  EXPECT_FALSE(contient(corps, "<script>alert(1)"));

  // Catégorie seule, 0 page demandée (une lue), fixes gardés.
  s = collecter({{"mode", "annuaire"},
                 {"pays", "ci"},
                 {"categorie", " quincailleries "},
                 {"pages", "0"},
                 {"tous_numeros", "1"}});
  // The path is requested without the spaces of the field, and only once although 0 pages were
  // asked for: the count is raised to 1.
  EXPECT_EQ(annuaire_.demandes("/ci/annuaire/quincailleries"), 1);
  // With tous_numeros the landline is the single number found, and the note about dropped
  // landlines disappears.
  EXPECT_EQ(
      s.flashes,
      (std::vector<Flash>{
          {"succes", "Collecte terminée : 1 numéro(s) et 0 email(s) sur 1 source(s) lue(s)."}}));
  // Two harvests have been recorded by now, so the most recent is taken by descending identifier.
  const auto resume = nlohmann::json::parse(
      texte("SELECT detail FROM evenements WHERE type = 'collecte' ORDER BY id DESC LIMIT 1"));
  EXPECT_EQ(resume["source"], "GoAfricaOnline — Côte d'Ivoire — quincailleries");
}

TEST_F(PagesCollecte, AnnuaireEnPanneAuMilieuGardeCeQuiEstLu) {
  // Both pages have cards, but the second is put out of order just below. The harvest must keep
  // the two numbers of page 1 and count one source, not fail as a whole.
  annuaire_.categorie(
      "ci", "imprimeries",
      {test::html_page(test::cartes_mobiles(2, 1)), test::html_page(test::cartes_mobiles(2, 3))});
  annuaire_.en_panne("/ci/annuaire/imprimeries?p=2");
  const auto s = collecter({{"mode", "annuaire"}, {"categorie", "imprimeries"}, {"pages", "2"}});
  ASSERT_FALSE(jeton(s).empty()) << s.location;
  ASSERT_EQ(s.flashes.size(), 2u);
  EXPECT_EQ(s.flashes[0], (Flash{"succes",
                                 "Collecte terminée : 2 numéro(s) et 0 email(s) sur 1 "
                                 "source(s) lue(s)."}));
  EXPECT_EQ(s.flashes[1].first, "erreur");
  EXPECT_TRUE(s.flashes[1].second.starts_with("Page 2 illisible : ")) << s.flashes[1].second;
  EXPECT_EQ(c().get("/collecte/export.csv?r=" + jeton(s)).statut, 200);
}

// Ouvrir la page Collecte, avec ou sans pays ni moisson à relire, ne demande rien à l'annuaire :
// les catégories ne partent que du bouton « Afficher les catégories ».
TEST_F(PagesCollecte, PageOuverteSansAppelALAnnuaire) {
  // The index is ready to answer, so if a page did ask for it, the category would show up and the
  // checks in the loop would fail.
  annuaire_.index("sn", "<a href=\"/sn/annuaire/imprimeries\">Imprimeries</a>");
  const std::string j = jeton(collecter({{"mode", "texte"}, {"texte", "Tél 07 07 07 07 07"}}));
  ASSERT_FALSE(j.empty());
  const std::vector<std::string> cibles = {"/collecte",
                                           "/collecte?pays=sn",
                                           "/collecte?pays=ci",
                                           "/collecte?r=" + j,
                                           "/collecte?r=" + j + "&pays=sn",
                                           "/collecte?pays=%3Cx%3E"};
  for (const auto& cible : cibles) {
    const auto rep = c().get(cible);
    EXPECT_EQ(rep.statut, 200) << cible;
    EXPECT_TRUE(contient(rep.corps, "Afficher les catégories")) << cible;
    EXPECT_TRUE(contient(rep.corps, "action=\"/collecte/categories#mode-annuaire\"")) << cible;
    EXPECT_FALSE(contient(rep.corps, "<option value=\"imprimeries\">")) << cible;
    // Connections are counted rather than requests, which also catches one opened without asking
    // anything. The counter is cumulative: zero after the last address holds for all those before
    // it.
    EXPECT_EQ(annuaire_.site().connexions_acceptees(), 0) << cible;
  }
  // This marker means the categories have not been requested yet. It differs from
  // categories-absentes, shown when a request has failed or the country is not covered.
  EXPECT_TRUE(contient(page("/collecte?pays=sn"), "categories-a-demander"));
  // La moisson en relecture suit la demande des catégories.
  EXPECT_TRUE(contient(page("/collecte?r=" + j), "name=\"r\" value=\"" + j + "\""));

  // Demandées : une requête, puis la liste vient du cache, page ouverte ou non.
  auto corps = page("/collecte/categories?pays=sn&r=" + j);
  EXPECT_TRUE(contient(corps, "<option value=\"imprimeries\">Imprimeries</option>")) << corps;
  EXPECT_TRUE(contient(corps, "<tr class=\"trouvaille\">"));
  EXPECT_EQ(annuaire_.demandes("/sn/annuaire"), 1);
  EXPECT_TRUE(
      contient(page("/collecte?pays=sn"), "<option value=\"imprimeries\">Imprimeries</option>"));
  EXPECT_FALSE(contient(page("/collecte?pays=sn"), "categories-a-demander"));
  // Still one request after two more openings of the page: the list now comes from memory, even on
  // the address that did not offer it before.
  EXPECT_EQ(annuaire_.demandes("/sn/annuaire"), 1);
}

TEST_F(PagesCollecte, CategoriesEnEchecGardeesJusquAuRedemarrage) {
  // L'index du Sénégal est refusé par robots.txt au premier affichage.
  annuaire_.robots("User-agent: *\nDisallow: /sn/annuaire\n");
  annuaire_.index("sn",
                  "<a href=\"/sn/annuaire/quincailleries\">Quincailleries</a>"
                  "<a href=\"/sn/annuaire/imprimeries\">Imprimeries</a>");
  annuaire_.index("ci", "<a href=\"/ci/annuaire/garages\">Garages</a>");
  // Gives 1 when the Senegal list is offered and 0 when it is not; this category was published
  // only for sn.
  auto categories = [](const std::string& corps) {
    return compter(corps, "<option value=\"quincailleries\">");
  };

  // Le vrai programme, deux fois de suite sur le même dossier : le cache vit dans le processus.
  auto console = std::make_unique<test::ServeurLance>(dossier_.chemin());
  auto client = console->client();
  auto corps = client.get("/collecte/categories?pays=sn").corps;
  EXPECT_EQ(categories(corps), 0);
  EXPECT_TRUE(contient(corps, "categories-absentes"));
  annuaire_.robots(std::nullopt);
  // Taken once the ban has been lifted, so from here on a new request would succeed. An empty list
  // and an unchanged total together show that the stored failure is being served, and that not
  // even robots.txt is read again.
  const auto demandes = annuaire_.site().requetes().size();
  corps = client.get("/collecte/categories?pays=sn").corps;
  EXPECT_EQ(categories(corps), 0);
  EXPECT_TRUE(contient(client.get("/collecte?pays=sn").corps, "categories-absentes"));
  EXPECT_EQ(annuaire_.site().requetes().size(), demandes);  // rien redemandé
  // Les autres pays ne sont pas touchés ; un pays hors de l'annuaire n'offre rien.
  EXPECT_EQ(compter(client.get("/collecte/categories").corps, "<option value=\"garages\">"), 1);
  EXPECT_EQ(compter(client.get("/collecte/categories").corps, "<option value=\"garages\">"), 1);
  EXPECT_EQ(compter(client.get("/collecte").corps, "<option value=\"garages\">"), 1);
  EXPECT_EQ(annuaire_.demandes("/ci/annuaire"), 1);
  EXPECT_TRUE(
      contient(client.get("/collecte/categories?pays=%3Cx%3E").corps, "categories-absentes"));
  EXPECT_TRUE(contient(client.get("/collecte?pays=%3Cx%3E").corps, "categories-absentes"));

  // The new process is started before the assignment ends the old one, so both exist on the same
  // folder for a moment. The client must be taken again, since the previous one addresses the
  // first console.
  console = std::make_unique<test::ServeurLance>(dossier_.chemin());
  client = console->client();
  corps = client.get("/collecte/categories?pays=sn").corps;
  // The failure was held in memory only: the new process asks again, and robots.txt no longer
  // forbids it.
  EXPECT_EQ(categories(corps), 1);
  EXPECT_TRUE(contient(corps, "<option value=\"imprimeries\">Imprimeries</option>"));
  EXPECT_FALSE(contient(corps, "categories-absentes"));
}

// Un numéro déjà dans les contacts, retrouvé par une moisson de la page : ce que l'utilisateur a
// saisi reste, les champs vides se remplissent, le contact rejoint la liste choisie.
TEST_F(PagesCollecte, MoissonImporteeCompleteSansRemplacer) {
  annuaire_.categorie("ci", "quincailleries", {test::html_page(test::cartes_mobiles(1))});
  // moisson is the form that finds the number again; complete lists the columns left empty by the
  // manual entry and the value the harvest must put there. The text brings an address, the
  // directory a company name.
  struct Cas {
    std::string nom;
    std::vector<std::pair<std::string, std::string>> moisson;
    std::map<std::string, std::string> complete;  // champs vides remplis par la moisson
  };
  const std::vector<Cas> cas = {
      {"texte collé",
       {{"mode", "texte"},
        {"texte",
         "Quincaillerie du Plateau, Cocody\nTél : 07 00 00 00 01 ventes@quincaillerie.ci"}},
       {{"email", "ventes@quincaillerie.ci"}}},
      {"annuaire",
       {{"mode", "annuaire"}, {"pays", "ci"}, {"categorie", "quincailleries"}, {"pages", "1"}},
       {{"entreprise", "ENTREPRISE 1"}}},
  };
  for (const auto& k : cas) {
    {
      // Each round starts without contacts, so that the second does not inherit the address filled
      // in by the first. The block releases con before the console handles the next request.
      auto con = db();
      con->executer("DELETE FROM contacts");
    }
    // The contact is created through the page rather than by the contact helper, so it receives
    // the source "saisie", which the import must preserve. The email and company are deliberately
    // left out.
    ASSERT_EQ(c().post_formulaire("/contacts/ajouter", {{"msisdn", "07 00 00 00 01"},
                                                        {"prenom", "Awa"},
                                                        {"ville", "Bouaké"},
                                                        {"notes", "Cliente fidèle depuis 2020"}})
                  .statut,
              302)
        << k.nom;
    auto s = collecter(k.moisson);
    const std::string j = jeton(s);
    ASSERT_FALSE(j.empty()) << k.nom << " : " << s.location;
    // The list name includes the name of the case, so the second round does not reuse the list of
    // the first.
    s = poster("/collecte/importer", {{"jeton", j}, {"nouvelle_liste", "Prospects " + k.nom}});
    EXPECT_EQ(s.flashes, (std::vector<Flash>{{"succes",
                                              "Import terminé : 0 nouveau(x), 1 déjà connu(s), 0 "
                                              "doublon(s), 0 désabonné(s) ignoré(s)."}}))
        << k.nom;
    const std::string e164 = "+2250700000001";
    EXPECT_EQ(texte("SELECT ville FROM contacts WHERE msisdn = ?", {e164}), "Bouaké") << k.nom;
    EXPECT_EQ(texte("SELECT notes FROM contacts WHERE msisdn = ?", {e164}),
              "Cliente fidèle depuis 2020")
        << k.nom;
    EXPECT_EQ(texte("SELECT prenom FROM contacts WHERE msisdn = ?", {e164}), "Awa") << k.nom;
    EXPECT_EQ(texte("SELECT source FROM contacts WHERE msisdn = ?", {e164}), "saisie") << k.nom;
    // A column name cannot be a bound parameter, so it is joined to the query; it comes only from
    // the table above. The number remains a parameter.
    for (const auto& [champ, valeur] : k.complete)
      EXPECT_EQ(texte("SELECT " + champ + " FROM contacts WHERE msisdn = ?", {e164}), valeur)
          << k.nom << " : " << champ;
    // Exactly one link: the contact joined the chosen list although it was already known, and only
    // once.
    EXPECT_EQ(
        entier("SELECT COUNT(*) FROM liste_contacts JOIN listes ON listes.id = liste_id "
               "JOIN contacts ON contacts.id = contact_id WHERE listes.nom = ? AND msisdn = ?",
               {"Prospects " + k.nom, e164}),
        1)
        << k.nom;
  }
}

// ---------------------------------------------------------------- fichiers déposés

TEST_F(PagesCollecte, GrosEnvoiDeFichiersEtFichierIllisible) {
  // 500 fichiers pour presque 32 Mio : tous lus, un numéro chacun.
  std::vector<Fichier> fichiers;
  // Each file takes 63 KiB of this filler, so 500 files make 31,500 KiB, just below the limit of
  // 32,768 KiB (32 MiB) once the headers are added.
  const std::string remplissage(64 * 1024, 'a');
  for (int i = 0; i < 500; ++i) {
    char numero[16];
    // Gives ten digits, from 0720000000 to 0720000499: the numbers are all different, so a total
    // of 500 shows that no file was skipped. With the final zero, 11 of the 16 bytes are used.
    std::snprintf(numero, sizeof numero, "07%08d", 20000000 + i);
    fichiers.push_back({"note_" + std::to_string(i) + ".txt",
                        "Tél " + std::string(numero) + "\n" + remplissage.substr(0, 63 * 1024)});
  }
  auto rep = deposer(fichiers);
  ASSERT_EQ(rep.statut, 302) << rep.corps.substr(0, 200);
  auto s = suivre(rep);
  // The whole upload counts as one source, however many files it holds.
  EXPECT_EQ(
      s.flashes,
      (std::vector<Flash>{
          {"succes", "Collecte terminée : 500 numéro(s) et 0 email(s) sur 1 source(s) lue(s)."}}));
  const auto resume =
      nlohmann::json::parse(texte("SELECT detail FROM evenements WHERE type = 'collecte'"));
  const std::string source = resume["source"];
  EXPECT_TRUE(source.starts_with("note_0.txt, note_1.txt, ")) << source;
  // The label is made by joining the file names, and 500 of them would be far too long: it is kept
  // within 200 bytes while still beginning with the first names.
  EXPECT_LE(source.size(), 200u);

  // Au-delà de 32 Mio : refus annoncé par le serveur, jamais une erreur 500.
  fichiers.push_back({"de_trop.txt", std::string(2 * 1024 * 1024, 'b')});
  // The extra 2 MiB brings the contents to 33,548 KiB, above the limit. The server answers 413
  // itself, so there is no redirection to follow and deposer is used without suivre.
  EXPECT_EQ(deposer(fichiers).statut, 413);

  // Un document illisible au milieu : la moisson s'arrête, rien n'est gardé.
  rep = deposer({{"a.txt", "Tél 07 07 07 07 31"},
                 {"b.docx", "ceci n'est pas une archive"},
                 {"c.txt", "Tél 07 07 07 07 32"}});
  EXPECT_EQ(rep.statut, 302);
  s = suivre(rep);
  // No token in the address: the number of a.txt, placed before the unreadable document, is not
  // kept either.
  EXPECT_EQ(s.location, "/collecte");
  ASSERT_EQ(s.flashes.size(), 1u);
  EXPECT_EQ(s.flashes[0].first, "erreur");
  EXPECT_TRUE(s.flashes[0].second.starts_with("Collecte impossible : ")) << s.flashes[0].second;
  // Still the single event of the large upload; neither the 413 nor the failed harvest added one.
  EXPECT_EQ(entier("SELECT COUNT(*) FROM evenements WHERE type = 'collecte'"), 1);

  // Un .docx et un .eml ensemble, noms de fichiers piégés montrés comme du texte.
  const auto lire = [](const std::string& nom) {
    // Opened in binary because a .docx is an archive whose bytes must arrive unchanged. A missing
    // file would give an empty string here, and the failure would only show in the checks that
    // follow.
    std::ifstream f(std::string(ORVA_DOSSIER_TESTS) + "/fixtures/collecte/" + nom,
                    std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  s = suivre(deposer(
      {{"lettre <i>.docx", lire("lettre.docx")}, {"signature.eml", lire("signature.eml")}}));
  const std::string j = jeton(s);
  ASSERT_FALSE(j.empty()) << s.location;
  const std::string corps = page("/collecte?r=" + j);
  EXPECT_TRUE(contient(corps, "07 08 09 10 11"));
  EXPECT_TRUE(contient(corps, "05 06 07 08 09"));
  EXPECT_TRUE(contient(corps, "awa.kone@exemple-boutique.ci"));
  // The source label joins both names in the order of the upload, with the tag of the first one
  // escaped.
  EXPECT_TRUE(contient(corps, "lettre &lt;i&gt;.docx, signature.eml"));
  EXPECT_FALSE(contient(corps, "<i>.docx"));
}

TEST_F(PagesCollecte, DocumentPiegeLuEnPartieAvecUnMessageFrancais) {
  // 30 000 pages sur un seul flux de contenu (moins de 5 Mo) : la lecture s'arrête à 2 000
  // pages, les autres fichiers du dépôt sont lus, et le message nomme le fichier et la borne.
  auto rep =
      deposer({{"piege.pdf", test::pdf_piege(30000, 1)}, {"note.txt", "Tél 05 05 05 05 05"}});
  ASSERT_EQ(rep.statut, 302) << rep.corps.substr(0, 200);
  const auto s = suivre(rep);
  EXPECT_EQ(
      s.flashes,
      (std::vector<Flash>{
          {"succes", "Collecte terminée : 2 numéro(s) et 1 email(s) sur 1 source(s) lue(s)."},
          {"erreur",
           "piege.pdf : 30\u00A0000 pages ; seules les 2\u00A0000 premières ont été lues."}}));
  // The user must get a sentence about the document, not the text of a C++ exception.
  EXPECT_FALSE(contient(s.corps, "std::")) << s.corps;
  // Le même avertissement reste sur la page du résultat.
  const std::string corps = page("/collecte?r=" + jeton(s));
  // The flash was already shown on the arrival page. Finding the sentence on a second visit shows
  // that the warning is stored with the harvest itself.
  EXPECT_TRUE(contient(corps, "seules les 2\u00A0000 premières ont été lues")) << corps;
  EXPECT_FALSE(contient(corps, "std::"));
}

}  // namespace
}  // namespace orva
