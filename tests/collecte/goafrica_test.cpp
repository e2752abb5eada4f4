// Annuaire : lecture des fiches, récoltes, et collectes contre un faux annuaire local.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>

#include "collecte/goafrica_details.h"
#include "core/base.h"
#include "core/numeros.h"
#include "core/socle/stockage.h"
#include "tests/support/annuaire_factice.h"
#include "tests/support/dossier_temporaire.h"

namespace orva::goafrica {
namespace {

using test::CarteFactice;
using test::html_carte;
using test::html_page;

// Base de test (pays de l'instance : Côte d'Ivoire) et annuaire factice désigné par
// ORVA_ANNUAIRE_BASE.
class Annuaire : public test::AvecBase {
 protected:
  // Points the collections at the local server, a member already built when SetUp runs. Some tests
  // overwrite the variable midway; the last argument 1 makes setenv replace an existing value.
  void SetUp() override {
    AvecBase::SetUp();
    setenv("ORVA_ANNUAIRE_BASE", annuaire_.adresse().c_str(), 1);
  }
  // The variable belongs to the whole process and would otherwise still name this test's server
  // after the fixture, and the server with it, is gone.
  void TearDown() override {
    unsetenv("ORVA_ANNUAIRE_BASE");
    AvecBase::TearDown();
  }
  // A zero delay removes the wait between pages. The journal closure holds this, so the options
  // must not outlive the fixture; its lines land in journal_, which tests compare, or clear
  // between two collections.
  OptionsCollecte options(int pages = 3) {
    OptionsCollecte o;
    o.pages = pages;
    o.delai = 0;
    o.journal = [this](const std::string& l) { journal_.push_back(l); };
    return o;
  }
  test::AnnuaireFactice annuaire_;
  std::vector<std::string> journal_;
};

using AnalyseCarte = test::AvecBase;

TEST_F(AnalyseCarte, ChampsDeLaFiche) {
  const CarteFactice c{"4521",
                       "QUINCAILLERIE AWA &amp; FILS",
                       " https://annuaire.ci/ci/4521-awa ",
                       "Quincailleries, Outillage",
                       {"Cocody Angré", "Abidjan - Côte d'Ivoire"},
                       {"07 07 07 07 07"}};
  const auto f = detail::analyser_carte(html_carte(c), "défaut");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->identifiant, "4521");
  EXPECT_EQ(f->entreprise, "QUINCAILLERIE AWA & FILS");
  EXPECT_EQ(f->url, "https://annuaire.ci/ci/4521-awa");
  EXPECT_EQ(f->categorie, "Quincailleries, Outillage");
  // The town is the last address line, cut before the dash and country; the line above it gives
  // the commune, and adresse joins the lines with a comma.
  EXPECT_EQ(f->ville, "Abidjan");
  EXPECT_EQ(f->commune, "Cocody Angré");
  EXPECT_EQ(f->adresse, "Cocody Angré, Abidjan - Côte d'Ivoire");
  EXPECT_EQ(f->numero, "+2250707070707");
  EXPECT_EQ(f->national, "0707070707");
  EXPECT_TRUE(f->mobile);
  EXPECT_FALSE(f->operateur.empty());
}

// The first non-empty tel: link decides alone: a landline followed by a mobile gives the landline,
// with mobile false. A card without a name, or whose number is absent or invalid, is not read at
// all. With one address line, that line is the town and commune stays empty; with three, commune
// is the middle one, Marcory. Of two data-company-id attributes, x1 is skipped and 77 taken, and
// &#48; in a link is decoded to 0 before the number is parsed.
TEST_F(AnalyseCarte, CasLimites) {
  struct Cas {
    const char* nom;
    std::string html;
    bool lue;
    std::string numero, categorie, ville, commune, identifiant;
    bool mobile;
  };
  const Cas cas[] = {
      {"sans identifiant, catégorie par défaut, une seule ligne d'adresse",
       html_carte({"", "ALPHA", "/a", "", {"Yopougon"}, {"0505050505"}}), true, "+2250505050505",
       "défaut", "Yopougon", "", "", true},
      {"fixe d'abord puis mobile : c'est le fixe qui compte",
       html_carte({"1", "BETA", "/b", "Garages", {}, {"27 22 44 55 66", "0707070707"}}), true,
       "+2252722445566", "Garages", "", "", "1", false},
      {"sans lien tel:", html_carte({"2", "GAMMA", "/c", "X", {}, {}}), false, "", "", "", "", "",
       false},
      {"numéro invalide", html_carte({"3", "DELTA", "/d", "X", {}, {"12"}}), false, "", "", "", "",
       "", false},
      {"sans nom", html_carte({"4", "", "/e", "X", {}, {"0707070707"}}), false, "", "", "", "", "",
       false},
      {"lien tel: vide puis plein : le premier non vide",
       "<article data-role=\"company\"><h2><a href=\"/f\">EPSILON</a></h2><a href=\"tel:\">x</a>"
       "<a href=\"TEL:+225&#48;707070708\">y</a></article>",
       true, "+2250707070708", "défaut", "", "", "", true},
      {"identifiant non numérique ignoré, balises en majuscules",
       "<ARTICLE DATA-ROLE=\"company\" data-company-id=\"x1\" data-company-id=\"77\"><H2><A "
       "HREF=\"\">vide</A>"
       "<A class=\"n\" HREF=\"/g\">ZETA<br>SARL</A></H2><DIV class=\"text-14 text-brand-blue\">  "
       "</DIV>"
       "<a href=\"tel:0102030405\">t</a></ARTICLE>",
       true, "+2250102030405", "défaut", "", "", "77", true},
      {"une ville après « - »",
       html_carte({"5",
                   "ETA",
                   "/h",
                   "Y",
                   {"Zone 4", "Marcory", "Abidjan - Côte d'Ivoire"},
                   {"0707070709"}}),
       true, "+2250707070709", "Y", "Abidjan", "Marcory", "5", true},
  };
  for (const auto& c : cas) {
    const auto f = detail::analyser_carte(c.html, "défaut");
    ASSERT_EQ(f.has_value(), c.lue) << c.nom;
    // A card that is not read has no Fiche, and reading through the empty optional would be
    // undefined.
    if (!f) continue;
    EXPECT_EQ(f->numero, c.numero) << c.nom;
    EXPECT_EQ(f->categorie, c.categorie) << c.nom;
    EXPECT_EQ(f->ville, c.ville) << c.nom;
    EXPECT_EQ(f->commune, c.commune) << c.nom;
    EXPECT_EQ(f->identifiant, c.identifiant) << c.nom;
    EXPECT_EQ(f->mobile, c.mobile) << c.nom;
  }
}

TEST(AnnuairePur, TexteDUnFragment) {
  // Each spelling of br becomes a line break, whereas bra, a different tag, becomes a space.
  // Blanks at both ends go.
  EXPECT_EQ(detail::texte("  <b>Cocody</b>&nbsp;Angr&eacute;<br>Abidjan<BR />x<br/>y<bra>z  "),
            "Cocody Angré\nAbidjan\nx\ny z");
  // A less-than sign followed by a space opens no tag and stays as text. Blanks shrink to one, but
  // a line break survives next to them.
  EXPECT_EQ(detail::texte("a\t\t b\n c < d"), "a b\n c < d");
}

// A card runs from its opening tag to the next company card or to the end of the page. The
// advertisement therefore stays attached to A, text before the first card is dropped, and the
// articles tag is not taken for an article.
TEST(AnnuairePur, DecoupageEnFiches) {
  const std::string page =
      "<p>avant</p><article data-role=\"company\">A</article><article class=\"pub\">pub</article>"
      "<article data-role=\"company\" data-company-id=\"2\">B</article><articles>";
  const auto c = detail::cartes(page);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0], "<article data-role=\"company\">A</article><article class=\"pub\">pub</article>");
  EXPECT_EQ(c[1], "<article data-role=\"company\" data-company-id=\"2\">B</article><articles>");
  EXPECT_TRUE(detail::cartes("<html>rien</html>").empty());
}

std::string repeter(std::string_view motif, std::size_t n) {
  std::string r;
  r.reserve(motif.size() * n);
  for (std::size_t i = 0; i < n; ++i) r += motif;
  return r;
}

// Temps d'un appel : moyenne sur 20 ms au moins ; une mesure qui dépasse la seconde suffit
// (l'ancien découpage y passait des dizaines de secondes).
double duree(const std::function<void()>& f) {
  using horloge = std::chrono::steady_clock;
  const auto t0 = horloge::now();
  int appels = 0;
  double ecoule = 0;
  // The call runs at least once, and short calls repeat until 20 ms have passed, so clock
  // resolution weighs little. A 3 ms call runs about 7 times and 21 ms / 7 is returned. The
  // elapsed time is at least 0.02, so the result is positive and can serve as a divisor.
  do {
    f();
    ++appels;
    ecoule = std::chrono::duration<double>(horloge::now() - t0).count();
  } while (ecoule < 0.02);
  return ecoule / appels;
}

// Rapport des meilleurs temps de `grande` et de `petite`, mesurées tour à tour : un moment où
// la machine est chargée pèse sur les deux mesures à la fois, pas sur la seule grande.
double rapport_des_durees(const std::function<void()>& petite, const std::function<void()>& grande,
                          double& t1, double& t4) {
  // Real measures are far below 1e300, so the first pass replaces both. The two values also go
  // back to the caller for its failure message.
  t1 = t4 = 1e300;
  for (int essai = 0; essai < 7; ++essai) {
    t1 = std::min(t1, duree(petite));
    t4 = std::min(t4, duree(grande));
    if (t4 > 1) break;
  }
  return t4 / t1;
}

// Splitting and reading are timed together, since a slow search for the end of a tag could sit in
// either. The count lets the caller check that a page gave no card.
std::size_t lire_page(const std::string& page) {
  std::size_t lues = 0;
  for (const auto carte : detail::cartes(page))
    if (detail::analyser_carte(carte)) ++lues;
  return lues;
}

TEST(AnnuairePur, PagesHostilesLuesEnTempsLineaire) {
  // Chaque balise cherchait son « > » (lointain ou absent) jusqu'au bout de la page.
  struct Forme {
    const char* nom;
    std::function<std::string(std::size_t)> page;
  };
  const std::string carte = "<article data-role=\"company\" data-company-id=\"1\">";
  // Each builder takes a repetition count, not a size in bytes: 1 000 000 times the nine
  // characters of the first form make 9 MB. Builders that capture carte do so by reference and are
  // used while it is still in scope.
  const Forme formes[] = {
      {"<article × N", [](std::size_t n) { return repeter("<article ", n); }},
      {"<h2> puis <a × N et un seul >",
       [&](std::size_t n) { return carte + "<h2>" + repeter("<a ", n) + ">"; }},
      {"nom fait de < × N",
       [&](std::size_t n) { return carte + "<h2><a href=\"/x\">" + std::string(n, '<') + "</a>"; }},
  };
  for (const auto& f : formes) {
    // Tailles hors du cache de second niveau toutes les deux : sinon, sous charge, la grande
    // seule payait la mémoire et le rapport d'une lecture linéaire montait à 8.
    const std::string petite = f.page(250'000), grande = f.page(1'000'000);
    // None of the forms can give a card: the first has no company marker and the others no tel:
    // link.
    EXPECT_EQ(lire_page(grande), 0u) << f.nom;
    double t1 = 0, t4 = 0;
    const double rapport =
        rapport_des_durees([&] { lire_page(petite); }, [&] { lire_page(grande); }, t1, t4);
    // Four times more input costs about 4 times more for a linear reading and about 16 times for a
    // quadratic one; 5 separates them with some room for noise.
    EXPECT_LT(rapport, 5.0) << f.nom << " : " << t1 << " s pour 250 000, " << t4
                            << " s pour 1 000 000";
  }
}

TEST_F(Annuaire, AdressesDesPagesEtSousCategories) {
  const std::string base = annuaire_.adresse();
  // Spaces and slashes around the slug are removed, and pages 0 and 1 share the address without p.
  // A complete address replaces base and country, but still gets its page number.
  EXPECT_EQ(detail::url_categorie(" /quincailleries/ ", "ci", 1),
            base + "/ci/annuaire/quincailleries");
  EXPECT_EQ(detail::url_categorie("quincailleries", "sn", 0), base + "/sn/annuaire/quincailleries");
  EXPECT_EQ(detail::url_categorie("quincailleries", "ci", 3),
            base + "/ci/annuaire/quincailleries?p=3");
  EXPECT_EQ(detail::url_categorie("https://ailleurs.ci/x", "ci", 2), "https://ailleurs.ci/x?p=2");

  // Nine links, two kept, in page order. A link may be relative or start with the directory's own
  // base. The repeated btp, cat-toutes, the other country, the category itself (mere), a slug with
  // a space, the other host and the empty slug are dropped.
  const std::string page =
      "<a href=\"/ci/annuaire/btp\">BTP</a><a href=\"" + base +
      "/ci/annuaire/plomberie\">P</a><a href=\"/ci/annuaire/btp\">bis</a>"
      "<a href=\"/ci/annuaire/cat-toutes\">c</a><a href=\"/sn/annuaire/autre\">sn</a>"
      "<a href=\"/ci/annuaire/mere\">moi</a><a href=\"/ci/annuaire/a b\">x</a>"
      "<a href=\"https://ailleurs.ci/ci/annuaire/z\">z</a><a href=\"/ci/annuaire/\">vide</a>";
  EXPECT_EQ(detail::sous_categories(page, "ci", "mere"),
            (std::vector<std::string>{"btp", "plomberie"}));
}

TEST(AnnuairePur, BaseEtTables) {
  // Starts from a known state, since the variable may be inherited from the shell that launches
  // the tests.
  unsetenv("ORVA_ANNUAIRE_BASE");
  EXPECT_EQ(adresse_annuaire(), BASE_DEFAUT);
  setenv("ORVA_ANNUAIRE_BASE", "http://127.0.0.1:8080/", 1);
  EXPECT_EQ(adresse_annuaire(), "http://127.0.0.1:8080");
  unsetenv("ORVA_ANNUAIRE_BASE");
  EXPECT_EQ(PAYS.size(), 14u);
  EXPECT_EQ(trouver_pays("sn")->nom, "Sénégal");
  ASSERT_EQ(CIBLES_ORVA.size(), 10u);
  // Sizes follow the order of CIBLES_ORVA, so adding, removing or moving a target or a category
  // means updating this list. The length is asserted first because the loop indexes both with the
  // same i.
  const std::vector<std::size_t> tailles{39, 7, 10, 8, 3, 7, 5, 4, 4, 8};
  for (std::size_t i = 0; i < CIBLES_ORVA.size(); ++i) {
    EXPECT_EQ(CIBLES_ORVA[i].categories.size(), tailles[i]) << CIBLES_ORVA[i].cle;
    EXPECT_FALSE(CIBLES_ORVA[i].besoin.empty());
    EXPECT_FALSE(CIBLES_ORVA[i].produit.empty());
  }
  EXPECT_EQ(CIBLES_ORVA.front().categories.back(), "tri-recyclage-collecte-dechets");
  // The inner catch checks the message and then rethrows, otherwise EXPECT_THROW would see no
  // exception and fail. The message lists the choices in alphabetical order.
  EXPECT_THROW(
      {
        try {
          collecter_cible("inconnue");
        } catch (const std::invalid_argument& e) {
          EXPECT_STREQ(e.what(),
                       "Cible inconnue : inconnue. Choix : auto, btp, commerce, ecoles, "
                       "electronique, gestion, "
                       "hotellerie, industrie, sante, services");
          throw;
        }
      },
      std::invalid_argument);
}

Fiche fiche(std::string numero, std::string categorie, std::string ville = "") {
  Fiche f;
  f.numero = std::move(numero);
  f.categorie = std::move(categorie);
  f.ville = std::move(ville);
  f.entreprise = "E";
  f.url = "/ci/1";
  return f;
}

TEST(AnnuairePur, RecolteFusionComptesLignes) {
  Recolte a;
  a.fiches = {fiche("+2250707070701", "Quincailleries", "Abidjan"),
              fiche("+2250707070702", "Garages")};
  a.pages_lues = 1;
  a.fixes_ecartes = 2;
  a.sans_numero = 1;
  a.erreurs = {"un"};
  Recolte b;
  b.fiches = {fiche("+2250707070702", "Autre"), fiche("+2250707070703", "Garages", "Abidjan"),
              fiche("+2250707070704", "", "Bouaké")};
  b.pages_lues = 2;
  b.fixes_ecartes = 1;
  b.sans_numero = 3;
  b.erreurs = {"deux"};
  // The 2 + 3 cards share +2250707070702, so 4 remain, and the one already in a wins over the one
  // from b. Counters are added and errors appended in order.
  a.fusionner(b);
  ASSERT_EQ(a.total(), 4u);
  EXPECT_EQ(a.fiches[1].categorie, "Garages");  // la première gardée
  EXPECT_EQ(a.pages_lues, 3);
  EXPECT_EQ(a.fixes_ecartes, 3);
  EXPECT_EQ(a.sans_numero, 4);
  EXPECT_EQ(a.erreurs, (std::vector<std::string>{"un", "deux"}));
  EXPECT_EQ(a.par_categorie(), (Effectifs{{"Garages", 2}, {"Quincailleries", 1}, {"—", 1}}));
  // Largest count first, ties by first appearance: the dash, standing for an empty town, comes
  // before Bouaké because its card comes earlier.
  EXPECT_EQ(a.par_ville(), (Effectifs{{"Abidjan", 2}, {"—", 1}, {"Bouaké", 1}}));

  // Étiquettes : le métier d'abord (virgules en espaces), puis les étiquettes données.
  Fiche f = fiche("+2250707070701", "Quincailleries,  outillage", "Abidjan");
  f.url = "https://annuaire.ci/ci/1-x";
  // The comma separates tags, so the one inside the category becomes a space and the run of blanks
  // is reduced. Blank entries in the given list are dropped.
  EXPECT_EQ(
      f.ligne_csv(" vip, promo ,, "),
      (Cellules{"+2250707070701", "", "", "E", "Abidjan", "Quincailleries outillage, vip, promo",
                "GoAfricaOnline — https://annuaire.ci/ci/1-x"}));
  // A category already among the given tags is not added again, and the given order stays. Index 5
  // is the tags column.
  EXPECT_EQ(fiche("+1", "Quincailleries").ligne_csv("vip, Quincailleries")[5],
            "vip, Quincailleries");
  EXPECT_EQ(fiche("+1", "").ligne_csv("")[5], "");
  const auto lignes = a.lignes("vip");
  ASSERT_EQ(lignes.size(), 5u);
  EXPECT_EQ(lignes[0],
            (Cellules{"numero", "prenom", "nom", "entreprise", "ville", "tags", "notes"}));
}

TEST_F(AnalyseCarte, VersResultat) {
  Recolte r;
  Fiche f = fiche("+2250707070707", "Quincailleries", "Abidjan");
  f.commune = "Cocody";
  f.adresse = "Cocody, " + std::string(300, 'x');
  f.operateur = "Orange";
  r.fiches = {f, fiche("+2250707070708", "")};
  r.pages_lues = 2;
  r.erreurs = {"attention"};
  const auto res = r.vers_resultat();
  EXPECT_EQ(res.source, "GoAfricaOnline");
  // pages gets one entry per page read, each with the same text giving the total: 2 pages, so
  // twice the same line.
  EXPECT_EQ(res.pages, (std::vector<std::string>{"2 page(s) d'annuaire", "2 page(s) d'annuaire"}));
  EXPECT_EQ(res.erreurs, r.erreurs);
  ASSERT_EQ(res.trouvailles.size(), 2u);
  const auto& t = res.trouvailles[0];
  EXPECT_EQ(t.affichage, "07 07 07 07 07");
  EXPECT_EQ(t.operateur, "Orange");
  EXPECT_EQ(t.source, "/ci/1");
  // Category, commune and address are joined by a middle dot. In bytes, 14 + 4 + 6 + 4 + 9 = 37,
  // each dot with its two spaces taking four.
  EXPECT_EQ(t.contexte.substr(0, 37), "Quincailleries · Cocody · Cocody, x");
  EXPECT_EQ(t.contexte.size(), 200u + 2 * 1);  // 200 caractères, dont deux « · » de deux octets
  EXPECT_EQ(res.trouvailles[1].contexte, "");
}

// ---------------------------------------------------------------------------------------
// Collectes contre le faux annuaire

bool contient(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

TEST_F(Annuaire, QuaranteCinqFichesPuisPageIdentique) {
  // The fake site has one page for this category, and the second request gets the same 45 cards.
  // No identifier is new, which ends the collection before the third page allowed by options(3).
  annuaire_.categorie("ci", "quincailleries", {html_page(test::cartes_mobiles(45))});
  const auto r = collecter("quincailleries", options(3));
  EXPECT_EQ(r.total(), 45u);
  EXPECT_EQ(r.pages_lues, 2);
  EXPECT_TRUE(r.erreurs.empty());
  EXPECT_EQ(journal_, (std::vector<std::string>{
                          "  page 1 : 45 fiche(s) lue(s), 45 numéro(s) mobile(s) retenu(s)",
                          "  page 2 : 45 fiche(s) lue(s), 0 numéro(s) mobile(s) retenu(s)",
                          "  (fin de la catégorie : page 2 identique)"}));
  EXPECT_EQ(annuaire_.demandes("/ci/annuaire/quincailleries"), 2);
  // robots.txt avant chaque page.
  EXPECT_EQ(annuaire_.demandes("/robots.txt"), 2);
  const auto q = annuaire_.site().requetes();
  EXPECT_EQ(q.back().entete("user-agent"), AGENT);
  EXPECT_EQ(q.back().entete("accept"), "text/html,application/xhtml+xml");
  EXPECT_EQ(q.back().entete("accept-language"), "fr-FR,fr;q=0.9");
  EXPECT_EQ(q.back().cible, "/ci/annuaire/quincailleries?p=2");
}

TEST_F(Annuaire, PagesLuesSelonLeReglage) {
  annuaire_.categorie(
      "ci", "garages",
      {html_page(test::cartes_mobiles(3, 1)), html_page(test::cartes_mobiles(3, 10)),
       html_page(test::cartes_mobiles(3, 20))});
  struct Cas {
    int pages, lues;
  };
  // Zero or a negative value still reads one page. With 5 allowed, the site has three distinct
  // pages and the fourth read brings nothing new: 4 requests, but min(4, 3) * 3 = 9 cards.
  for (const auto& c : {Cas{0, 1}, Cas{-2, 1}, Cas{1, 1}, Cas{2, 2}, Cas{5, 4}}) {
    // The server counts requests over the whole test, hence the difference for each case.
    const auto avant = annuaire_.demandes("/ci/annuaire/garages");
    const auto r = collecter("garages", options(c.pages));
    EXPECT_EQ(annuaire_.demandes("/ci/annuaire/garages") - avant, c.lues) << c.pages;
    EXPECT_EQ(r.total(), static_cast<std::size_t>(std::min(c.lues, 3) * 3)) << c.pages;
  }
  // Fiches sans identifiant : jamais nouvelles, la collecte s'arrête dès la page 2.
  auto sans_id = test::cartes_mobiles(2, 50);
  for (auto& c : sans_id) c.identifiant.clear();
  auto autres = test::cartes_mobiles(2, 60);
  for (auto& c : autres) c.identifiant.clear();
  annuaire_.categorie(
      "ci", "anonymes",
      {html_page(sans_id), html_page(autres), html_page(test::cartes_mobiles(2, 70))});
  journal_.clear();
  const auto r = collecter("anonymes", options(5));
  EXPECT_EQ(r.pages_lues, 2);
  // Page 2 has different numbers, which are taken before the stop: 2 + 2 = 4. The stop depends on
  // identifiers, not on numbers.
  EXPECT_EQ(r.total(), 4u);
  EXPECT_EQ(journal_.back(), "  (fin de la catégorie : page 2 identique)");
}

TEST_F(Annuaire, CategoriesMeres) {
  annuaire_.categorie("ci", "btp",
                      {test::html_page_mere("ci", {"plomberie", "vitrerie", "sous-mere"})});
  annuaire_.categorie("ci", "plomberie", {html_page(test::cartes_mobiles(2, 1, "Plomberie"))});
  annuaire_.categorie("ci", "vitrerie", {html_page(test::cartes_mobiles(3, 2, "Vitrerie"))});
  annuaire_.categorie("ci", "sous-mere", {test::html_page_mere("ci", {"a", "b", "c", "d", "e"})});

  auto r = collecter("btp", options(1));
  EXPECT_EQ(r.total(), 4u);  // la fiche 2 est dans les deux enfants : prise une fois
  // Only pages with cards count, so btp itself and sous-mere are left out.
  EXPECT_EQ(r.pages_lues, 2);
  EXPECT_TRUE(
      contient(journal_, "  « btp » est une catégorie mère : 3 sous-catégorie(s) à parcourir"));
  // The default depth goes down one level. At the next one the sub-categories are not visited but
  // named in the error, the first four followed by an ellipsis: e is missing.
  EXPECT_EQ(
      r.erreurs,
      (std::vector<std::string>{
          "« sous-mere » est une catégorie mère : collectez ses sous-catégories (a, b, c, d…)."}));
  EXPECT_EQ(annuaire_.demandes("/ci/annuaire/a"), 0);

  auto o = options(1);
  // Depth 0 forbids the descent; the message quotes the name as typed, slashes included.
  o.profondeur = 0;
  r = collecter("/btp/", o);
  EXPECT_EQ(r.total(), 0u);
  EXPECT_EQ(r.erreurs, (std::vector<std::string>{
                           "« /btp/ » est une catégorie mère : collectez ses sous-catégories "
                           "(plomberie, vitrerie, sous-mere…)."}));

  // Budget : chaque enfant n'a que ce qui reste ; à 5 secondes ou moins, on s'arrête.
  double t = 0;
  o = options(1);
  o.delai = 5;
  o.budget = 10;
  // Simulated time moves only in pause, so the test does not wait. plomberie is read with more
  // than 5 seconds left; a 5-second pause then leaves 5 of the 10 and vitrerie is not started,
  // which gives 2 cards.
  o.horloge = [&] { return t; };
  o.pause = [&](double d) { t += d; };
  r = collecter("btp", o);
  EXPECT_EQ(r.total(), 2u);
  EXPECT_EQ(r.erreurs,
            (std::vector<std::string>{"Budget de temps atteint : catégorie mère incomplète."}));
}

TEST_F(Annuaire, SlugInconnuEtRobots) {
  auto r = collecter("inexistante", options());
  EXPECT_EQ(r.erreurs,
            (std::vector<std::string>{"Aucune fiche sur " + annuaire_.adresse() +
                                      "/ci/annuaire/inexistante — vérifiez le nom de la catégorie "
                                      "(collecte_goafrica --categories)."}));

  annuaire_.categorie("ci", "garages", {html_page(test::cartes_mobiles(2))});
  annuaire_.robots("User-agent: *\nDisallow: /ci/annuaire/garages\n");
  r = collecter("garages", options());
  EXPECT_EQ(r.erreurs, (std::vector<std::string>{"robots.txt interdit " + annuaire_.adresse() +
                                                 "/ci/annuaire/garages — rien n'a été collecté."}));
  EXPECT_EQ(annuaire_.demandes("/ci/annuaire/garages"), 0);
  auto o = options();
  o.respecter_robots = false;
  EXPECT_EQ(collecter("garages", o).total(), 2u);

  annuaire_.robots(std::nullopt);  // 404 : permis
  EXPECT_EQ(collecter("garages", options()).total(), 2u);

  // Page illisible : l'annuaire ne répond pas.
  setenv("ORVA_ANNUAIRE_BASE", "http://127.0.0.1:1", 1);
  r = collecter("garages", options());
  ASSERT_EQ(r.erreurs.size(), 1u);
  // Only the beginning is compared, since the rest describes the network failure and may vary by
  // system.
  EXPECT_EQ(r.erreurs[0].rfind("Page 1 illisible : ", 0), 0u) << r.erreurs[0];
}

TEST_F(Annuaire, FixesEtDoublons) {
  annuaire_.categorie(
      "ci", "divers",
      {html_page({{"1", "FIXE SEUL", "/1", "Divers", {}, {"27 22 44 55 66"}},
                  {"2", "FIXE PUIS MOBILE", "/2", "Divers", {}, {"2722445567", "0707070701"}},
                  {"3", "MOBILE", "/3", "Divers", {}, {"0707070702"}},
                  {"4", "MOBILE BIS", "/4", "Divers", {}, {"+225 07 07 07 07 02"}},
                  {"5", "SANS NUMERO", "/5", "Divers", {}, {}},
                  {"6", "", "/6", "Divers", {}, {"0707070703"}}})});
  // Cards 1 and 2 are set aside as landlines, although 2 also lists a mobile. Card 4 repeats the
  // number of card 3 in another form, so it is dropped and appears in neither counter. Cards 5 (no
  // phone) and 6 (no name) both go into sans_numero.
  auto r = collecter("divers", options(1));
  EXPECT_EQ(r.total(), 1u);
  EXPECT_EQ(r.fixes_ecartes, 2);
  EXPECT_EQ(r.sans_numero, 2);
  EXPECT_EQ(journal_.front(), "  page 1 : 6 fiche(s) lue(s), 1 numéro(s) mobile(s) retenu(s)");

  auto o = options(1);
  o.mobiles_seulement = false;
  // With landlines admitted, cards 1, 2 and 3 stay; 4 is still a duplicate, and the first card
  // keeps the number.
  r = collecter("divers", o);
  ASSERT_EQ(r.total(), 3u);
  EXPECT_EQ(r.fixes_ecartes, 0);
  EXPECT_EQ(r.fiches[1].numero, "+2252722445567");
  EXPECT_FALSE(r.fiches[1].mobile);
  EXPECT_EQ(r.fiches[2].entreprise, "MOBILE");
}

TEST_F(Annuaire, NumerosLusSelonLePaysDeLInstance) {
  definir_pays("SN");
  annuaire_.categorie("sn", "garages",
                      {html_page({{"1", "GARAGE DAKAR", "/1", "Garages", {}, {"77 123 45 67"}}})});
  auto o = options(1);
  // pays chooses the section of the directory, while the number is read with the country of the
  // instance. Both are set here, and 77 123 45 67 becomes +221771234567.
  o.pays = "sn";
  const auto r = collecter("garages", o);
  ASSERT_EQ(r.total(), 1u);
  EXPECT_EQ(r.fiches[0].numero, "+221771234567");
}

TEST_F(Annuaire, CibleEtBudget) {
  // The two categories overlap: cards 1 to 3, then 2 to 4, so the second adds one. A shared card
  // keeps the category in which it was first found.
  annuaire_.categorie("ci", "ecoles-primaires",
                      {html_page(test::cartes_mobiles(3, 1, "Écoles primaires"))});
  annuaire_.categorie("ci", "formations-education",
                      {html_page(test::cartes_mobiles(3, 2, "Formations, éducation"))});
  // L'horloge ne bouge pas : 6 secondes de budget suffisent pour commencer chaque catégorie.
  OptionsCible o;
  o.delai = 0;
  o.budget = 6;
  o.horloge = [] { return 0.0; };
  o.journal = [this](const std::string& l) { journal_.push_back(l); };
  auto r = collecter_cible("ecoles", o);
  EXPECT_EQ(r.total(), 4u);
  EXPECT_EQ(r.erreurs.size(), 1u);  // ecole-secondaire-technique : aucune fiche
  EXPECT_EQ(journal_.front(), "Cible « Écoles privées (fenêtre de la rentrée) » — 3 catégorie(s)");
  EXPECT_TRUE(contient(journal_, "\n· ecoles-primaires"));
  EXPECT_TRUE(contient(journal_, "  → 3 nouveau(x) (cumul 3)"));
  EXPECT_TRUE(contient(journal_, "  → 1 nouveau(x) (cumul 4)"));
  EXPECT_EQ(r.par_categorie(), (Effectifs{{"Écoles primaires", 3}, {"Formations, éducation", 1}}));

  // 5 secondes : rien n'est commencé.
  o.budget = 5;
  // With 5 seconds left the first category is refused before any request, robots.txt included;
  // comparing the request totals shows it.
  const auto avant = annuaire_.site().requetes().size();
  r = collecter_cible("ecoles", o);
  EXPECT_EQ(r.erreurs, (std::vector<std::string>{"Budget de temps atteint : cible incomplète."}));
  EXPECT_EQ(annuaire_.site().requetes().size(), avant);
}

TEST_F(Annuaire, BudgetEpuiseAuMilieuDUnePage) {
  // L'horloge avance à chaque lecture : le budget d'une seconde s'épuise au fil des fiches.
  annuaire_.categorie("ci", "grande", {html_page(test::cartes_mobiles(3000))});
  double t = 0;
  auto o = options(1);
  o.budget = 1;
  // Time passes through the number of clock readings, 1 ms each, so the result does not depend on
  // the machine's speed. A budget of 1 s allows about 1000 readings, and the collection must stop
  // below 1000 cards out of 3000.
  o.horloge = [&] { return t += 0.001; };
  auto r = collecter("grande", o);
  EXPECT_EQ(r.erreurs,
            (std::vector<std::string>{"Budget de temps atteint : collecte interrompue."}));
  EXPECT_GT(r.total(), 0u);  // ce qui était pris reste
  EXPECT_LT(r.total(), 1000u);

  // Page hostile : le découpage lui-même s'interrompt, sans prendre la page pour vide.
  annuaire_.categorie("ci", "hostile", {repeter("<article ", 400'000)});
  // The clock closure holds t by reference, so resetting it restarts the budget; 0.05 s is about
  // 50 readings.
  t = 0;
  o.budget = 0.05;
  r = collecter("hostile", o);
  EXPECT_EQ(r.erreurs,
            (std::vector<std::string>{"Budget de temps atteint : collecte interrompue."}));
  // The interrupted page is not counted, and the error is the one for the budget, not the one for
  // a category without cards.
  EXPECT_EQ(r.pages_lues, 0);
  EXPECT_LT(t, 1.0);  // arrêté en route, pas au bout des 400 000 balises
}

TEST_F(Annuaire, IndexDesCategories) {
  const std::string base = annuaire_.adresse();
  annuaire_.index("ci",
                  "<ul><li><a href=\"/ci/annuaire/zeta\">Z&ecirc;ta</a></li>"
                  "<li><a href=\"" +
                      base +
                      "/ci/annuaire/alpha\"><img src=\"a.png\"></a></li>"
                      "<li><a class=\"lien\" href=\"/ci/annuaire/alpha\" title=\"x\">\n  Alpha "
                      "&amp; Co\n</a></li>"
                      "<li><a href=\"/ci/annuaire/zeta\">Autre</a></li>"
                      "<li><a href=\"/ci/annuaire/cat-toutes\">Toutes</a></li>"
                      "<li><a href=\"/sn/annuaire/senegal\">SN</a></li></ul>");
  // The result is sorted by slug. The first non-empty label wins: the image link of alpha has
  // none, so the later link names it, and zeta keeps Zêta rather than Autre. cat-toutes is listed
  // here, unlike in sous_categories.
  EXPECT_EQ(lister_categories("ci"),
            (std::vector<std::pair<std::string, std::string>>{
                {"alpha", "Alpha & Co"}, {"cat-toutes", "Toutes"}, {"zeta", "Zêta"}}));

  // Des liens jamais fermés avant un seul « </a> » : chaque libellé s'arrête au lien suivant
  // (un navigateur ferme aussi le premier lien quand un autre s'ouvre).
  std::string ouverts;
  for (int i = 0; i < 2'000; ++i)
    ouverts +=
        "<a href=\"/ci/annuaire/s" + std::to_string(i) + "\">Libellé " + std::to_string(i) + " ";
  annuaire_.index(
      "ci",
      ouverts + "</a><a href=\"/ci/annuaire/deux\" href=\"/ci/annuaire/trois\">Même balise</a>");
  const auto liste = lister_categories("ci");
  // 2 000 open links plus deux and trois, two href of one tag that share its label. Sorting by
  // slug puts s0 right after deux.
  ASSERT_EQ(liste.size(), 2'002u);
  EXPECT_EQ(liste.front(), (std::pair<std::string, std::string>{"deux", "Même balise"}));
  EXPECT_EQ(liste[1], (std::pair<std::string, std::string>{"s0", "Libellé 0"}));
  EXPECT_EQ(liste.back(), (std::pair<std::string, std::string>{"trois", "Même balise"}));

  // The $ anchors the rule at the end, so it bans the index page and not the categories below it.
  annuaire_.robots("User-agent: *\nDisallow: /ci/annuaire$\n");
  try {
    lister_categories("ci");
    ADD_FAILURE() << "refus attendu";
  } catch (const ErreurRobots& e) {
    EXPECT_EQ(std::string(e.what()), "robots.txt interdit " + base + "/ci/annuaire");
  }
  setenv("ORVA_ANNUAIRE_BASE", "http://127.0.0.1:1", 1);
  EXPECT_THROW(lister_categories("ci"), std::runtime_error);
}

// L'annuaire choisi (ORVA_ANNUAIRE_BASE sur la boucle locale) est permis ; une redirection vers
// un autre service de la machine ne l'est pas, et la console jamais, même choisie.
TEST_F(Annuaire, LAnnuaireNeMeneNiAuReseauLocalNiALaConsole) {
  // This server would give one card if the redirection were followed, and it records its requests:
  // the zero total and the empty list both show that it was not contacted.
  test::SiteLocal autre([](const test::RequeteRecue&) {
    return test::ReponseSite::html(html_page(test::cartes_mobiles(1, 900)));
  });
  annuaire_.categorie("ci", "garages", {html_page(test::cartes_mobiles(2))});
  // robots.txt answers 404, which permits collection, so the refusal comes from the redirection
  // and not from a ban. autre is declared first because the closure uses it for as long as piege
  // runs.
  test::SiteLocal piege([&](const test::RequeteRecue& q) {
    if (q.cible == "/robots.txt") return test::ReponseSite::texte("absent", "text/plain", 404);
    return test::ReponseSite::redirection(autre.adresse() + q.cible);
  });
  setenv("ORVA_ANNUAIRE_BASE", piege.adresse().c_str(), 1);
  auto r = collecter("garages", options(1));
  EXPECT_EQ(r.total(), 0u);
  EXPECT_EQ(r.erreurs, (std::vector<std::string>{
                           "Page 1 illisible : Adresse refusée : " + piege.adresse() +
                           "/ci/annuaire/garages redirige vers " + autre.adresse() +
                           "/ci/annuaire/garages, une adresse locale ou privée (127.0.0.1) ; la "
                           "collecte ne quitte pas l'annuaire pour le réseau local."}));
  EXPECT_TRUE(autre.requetes().empty());

  // Une adresse complète saisie à la place d'un slug est un choix de l'utilisateur : permise.
  r = collecter(annuaire_.adresse() + "/ci/annuaire/garages", options(1));
  EXPECT_EQ(r.total(), 2u) << testing::PrintToString(r.erreurs);

  // L'annuaire sur le port de la console : rien de demandé, robots.txt compris.
  setenv("ORVA_ANNUAIRE_BASE", annuaire_.adresse().c_str(), 1);
  auto o = options(1);
  // console receives the directory's own port, so the refusal comes before robots.txt is asked
  // for: the request total stays the same, after lister_categories as well.
  o.console = {annuaire_.site().port(), {}};
  const auto avant = annuaire_.site().requetes().size();
  r = collecter("garages", o);
  EXPECT_EQ(r.total(), 0u);
  ASSERT_EQ(r.erreurs.size(), 1u);
  EXPECT_EQ(r.erreurs[0],
            "Page 1 illisible : Adresse refusée : " + annuaire_.adresse() +
                "/ci/annuaire/garages mène à la console ORVA SMS elle-même (127.0.0.1, port " +
                std::to_string(annuaire_.site().port()) +
                ") ; la collecte ne visite jamais la console.");
  EXPECT_THROW(lister_categories("ci", DELAI_PAGE, o.console), std::runtime_error);
  EXPECT_EQ(annuaire_.site().requetes().size(), avant);
}

}  // namespace
}  // namespace orva::goafrica
