// Moisson d'un site : des sites de test servis sur 127.0.0.1 par les tests eux-mêmes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "collecte/web_details.h"
#include "tests/support/dossier_temporaire.h"
#include "tests/support/site_local.h"

namespace orva::collecte {
namespace {

using test::ReponseSite;
using test::RequeteRecue;
using test::SiteLocal;

TEST(AdressesWeb, NettoyageDomainePriorite) {
  struct Propre {
    std::string_view entree, attendu;
  };
  for (const auto& c :
       std::initializer_list<Propre>{{"  exemple.ci/a#b ", "https://exemple.ci/a"},
                                     {"", ""},
                                     {"   ", ""},
                                     {"HTTP://Exemple.ci", "HTTP://Exemple.ci"},
                                     {"http://exemple.ci/#", "http://exemple.ci/"},
                                     {"ftp://exemple.ci", "https://ftp://exemple.ci"}})
    EXPECT_EQ(detail::url_propre(c.entree), c.attendu) << c.entree;

  struct Domaine {
    std::string_view a, b;
    bool meme;
  };
  for (const auto& c :
       std::initializer_list<Domaine>{{"https://www.exemple.ci/a", "http://exemple.ci/b", true},
                                      {"https://WWW.Exemple.CI", "https://exemple.ci/", true},
                                      {"https://www.www.exemple.ci", "https://exemple.ci", false},
                                      {"https://boutique.exemple.ci", "https://exemple.ci", false},
                                      {"http://127.0.0.1:8080/x", "http://127.0.0.1:8081/x", false},
                                      {"http://moi@exemple.ci/", "http://exemple.ci/", false},
                                      {"https://mailto:a@exemple.ci", "https://exemple.ci", false}})
    EXPECT_EQ(detail::meme_domaine(c.a, c.b), c.meme) << c.a << " " << c.b;

  struct Priorite {
    std::string_view url;
    int p;
  };
  // 0 goes before 1 in the visiting order. The word is searched in the address as written:
  // "Équipe" in raw UTF-8 matches despite its capital, whereas the percent-encoded form is not
  // decoded and stays at 1. A match in the query string counts as well.
  for (const auto& c : std::initializer_list<Priorite>{{"https://x.ci/Contactez-nous", 0},
                                                       {"https://x.ci/notre-%C3%A9quipe", 1},
                                                       {"https://x.ci/notre-Équipe", 0},
                                                       {"https://x.ci/mentions-legales.html", 0},
                                                       {"https://x.ci/?page=about", 0},
                                                       {"https://x.ci/produits", 1}})
    EXPECT_EQ(detail::priorite(c.url), c.p) << c.url;

  // Resolution replaces the last path segment, as a browser does, and keeps the fragment; removing
  // it is the job of url_propre.
  EXPECT_EQ(detail::resoudre("http://x.ci/a/b.html", "c.html"), "http://x.ci/a/c.html");
  EXPECT_EQ(detail::resoudre("http://x.ci/a/b.html", "/d?e=1#f"), "http://x.ci/d?e=1#f");
  EXPECT_EQ(detail::resoudre("http://x.ci/a/", "//y.ci/z"), "http://y.ci/z");
  // Schemes that cannot be crawled give an empty string, which callers can test for instead of
  // parsing the result.
  EXPECT_EQ(detail::resoudre("http://x.ci/a/", "mailto:a@x.ci"), "");
  EXPECT_EQ(detail::resoudre("http://x.ci/a/", "javascript:void(0)"), "");
}

TEST(AdressesWeb, JeuDeCaracteresDeclare) {
  struct Cas {
    std::string corps;
    std::string attendu;
  };
  // Each row picks bytes whose reading depends on the chosen charset. Byte 0x80 is the euro sign
  // in Windows-1252, and 0xFF is invalid in UTF-8, hence the replacement character. In the last
  // row 0xA4 would be the euro sign in ISO-8859-15; getting the currency sign U+00A4 proves that
  // the late declaration was ignored.
  const Cas cas[] = {
      {"<meta charset=\"ISO-8859-1\"><p>Soci\xE9t\xE9</p>", "Société"},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; CHARSET='windows-1252'\">\x80 5",
       "€ 5"},
      {"<meta charset=utf-8>Soci\xC3\xA9t\xC3\xA9 \xFF", "Société \xEF\xBF\xBD"},
      // Nom inconnu : le décodeur commun (UTF-8, sinon Windows-1252).
      {"<meta charset=\"x-inconnu\">Soci\xE9t\xE9", "Société"},
      // Au-delà des 2048 premiers octets, la déclaration ne compte plus.
      {std::string(2100, ' ') + "charset=iso-8859-15 \xA4", "\xC2\xA4"},
  };
  for (const auto& c : cas) {
    const auto texte = detail::decoder_page(c.corps);
    // A substring search is enough because the decoded page still contains its markup around the
    // expected text.
    EXPECT_NE(texte.find(c.attendu), std::string::npos)
        << c.corps.substr(0, 60) << " -> " << texte.substr(0, 80);
  }
}

// Un petit site : chemin -> réponse ; 404 ailleurs.
class Site {
 public:
  // The handler captures this, so a Site must stay where it was built: a copied or moved one would
  // leave the server calling the old object.
  explicit Site(std::map<std::string, ReponseSite> pages)
      : pages_(std::move(pages)), site_([this](const RequeteRecue& q) { return repondre(q); }) {}
  std::string adresse() const { return site_.adresse(); }
  // url("") gives the address without a final slash, which is how a start page typed that way
  // appears in the results; url("/") is a different string.
  std::string url(const std::string& chemin) const { return site_.adresse() + chemin; }
  SiteLocal& serveur() { return site_; }
  std::vector<std::string> cibles() const { return site_.cibles(); }

 private:
  ReponseSite repondre(const RequeteRecue& q) {
    // The lookup is on the exact request target. A test that lists no /robots.txt therefore serves
    // a 404 for it, which the collection takes as permission to go on.
    const auto it = pages_.find(q.cible);
    return it == pages_.end() ? ReponseSite::texte("introuvable", "text/plain", 404) : it->second;
  }
  // Declared before the server on purpose: members are built in order and destroyed in reverse, so
  // the pages exist before the first request can arrive and outlive the server that reads them.
  std::map<std::string, ReponseSite> pages_;
  SiteLocal site_;
};

// No pause between requests, so tests run fast; those that study pacing or time limits override
// these values.
OptionsWeb rapide(int profondeur = 1) {
  OptionsWeb o;
  o.profondeur = profondeur;
  o.delai = 0;
  o.timeout = 5;
  return o;
}

bool contient(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

using Moisson = test::AvecBase;

TEST_F(Moisson, PagesDeContactDAbordEtLiensRetenus) {
  const std::string autre_port = "http://127.0.0.1:1";  // même hôte, autre port : jamais demandé
  // The start page mixes links to follow with links to drop: the same page written twice, an
  // image, a stylesheet, archives, a path forbidden by robots.txt, another port, a subdomain, and
  // mailto: and tel: links.
  Site s({
      {"/robots.txt", ReponseSite::texte("User-agent: *\nDisallow: /prive\n")},
      {"/", ReponseSite::html(
                "<html><head><title>Accueil | BOUTIQUE AWA</title></head><body>"
                "<a href=\"/produits\">Produits</a> <a href=\"produits#haut\">encore</a>"
                "<a href=\"/logo.PNG\">l</a><a href=\"/style.css\">s</a><a href=\"/a.zip\">z</a>"
                "<a href=\"/app.apk\">a</a><a href=\"/cdn-cgi/trace\">p</a>"
                "<a href=\"/tarifs.pdf\">PDF</a><a href=\"/prive/x\">privé</a>"
                "<a href=\"" +
                autre_port +
                "/ailleurs\">port</a>"
                "<a href=\"http://sous.exemple.ci/\">sous-domaine</a>"
                "<a href=\"mailto:info@awa.ci\">m</a><a href=\"tel:0707070707\">t</a>"
                "<a href=\"/contact\">Contact</a></body></html>")},
      {"/produits", ReponseSite::html("<p>Rien ici. <a href=\"/niveau2\">plus loin</a></p>")},
      {"/contact",
       ReponseSite::html("<p>BOUTIQUE AWA<br>Tél : 05 05 05 05 05 — awa@boutique-awa.ci</p>")},
      {"/tarifs.pdf", ReponseSite::texte("%PDF-1.4 07 08 08 08 08", "application/pdf")},
  });
  const auto r = collecter_web(s.adresse(), rapide(1));
  EXPECT_EQ(r.source, s.adresse());
  EXPECT_TRUE(r.erreurs.empty()) << r.erreurs.front();
  // The contact page comes last in the HTML but is fetched right after the start page. /produits
  // is requested once for its two links, and /niveau2 is not requested because it lies at depth 2.
  EXPECT_EQ(s.cibles(),
            (std::vector<std::string>{"/robots.txt", "/", "/contact", "/produits", "/tarifs.pdf"}));
  // The PDF was requested but is not a page read: its content type is not one that gets analysed,
  // so its number is not collected, and it raises no error either.
  EXPECT_EQ(r.pages, (std::vector<std::string>{s.url(""), s.url("/contact"), s.url("/produits")}));
  // Le numéro du lien tel: de l'accueil et celui de la page de contact, avec son adresse.
  ASSERT_EQ(r.avec_numero().size(), 2u);
  // This number exists only in the href of the tel: link, so the links themselves are searched,
  // not just the visible text.
  EXPECT_EQ(r.avec_numero()[0].numero, "+2250707070707");
  EXPECT_EQ(r.avec_numero()[0].source, s.url(""));
  EXPECT_EQ(r.avec_numero()[1].numero, "+2250505050505");
  EXPECT_EQ(r.avec_numero()[1].email, "awa@boutique-awa.ci");
  EXPECT_EQ(r.avec_numero()[1].entreprise, "BOUTIQUE AWA");

  // En-têtes : la page annonce ce qu'elle accepte ; robots.txt ne reçoit que l'agent.
  const auto requetes = s.serveur().requetes();
  // Requests are in order of arrival: 0 is robots.txt, 1 is the start page.
  EXPECT_EQ(requetes[0].entete("user-agent"), USER_AGENT);
  EXPECT_EQ(requetes[1].entete("user-agent"), USER_AGENT);
  EXPECT_EQ(requetes[1].entete("accept"), "text/html,application/xhtml+xml,text/plain;q=0.8");
  EXPECT_EQ(requetes[1].entete("accept-language"), "fr-FR,fr;q=0.9");
  EXPECT_EQ(requetes[0].entete("accept-language"), "");
}

TEST_F(Moisson, ProfondeurEtPlafondDePages) {
  Site s({{"/", ReponseSite::html("<a href=\"/a\">a</a><a href=\"/b\">b</a><a href=\"/c\">c</a>")},
          {"/a", ReponseSite::html("<a href=\"/a2\">a2</a>")},
          {"/b", ReponseSite::html("b")},
          {"/c", ReponseSite::html("c")},
          {"/a2", ReponseSite::html("a2")}});
  struct Cas {
    int profondeur, max_pages;
    std::vector<std::string> pages;
  };
  // Depth counts links from the start page, which is depth 0. Row three shows that a level is
  // finished before the next begins: /a2 comes after /b and /c although /a, which links to it, was
  // read before them. In the last row the cap of 2 includes the start page.
  const Cas cas[] = {{0, 12, {"/"}},
                     {1, 12, {"/", "/a", "/b", "/c"}},
                     {2, 12, {"/", "/a", "/b", "/c", "/a2"}},
                     {2, 2, {"/", "/a"}}};
  for (const auto& c : cas) {
    auto o = rapide(c.profondeur);
    o.max_pages = c.max_pages;
    // The fragment is cut before the visit, so the first page is reported as "/" and matches
    // s.url("/").
    const auto r = collecter_web(s.adresse() + "/#ancre", o);
    std::vector<std::string> attendu;
    for (const auto& p : c.pages) attendu.push_back(s.url(p));
    EXPECT_EQ(r.pages, attendu) << c.profondeur << "/" << c.max_pages;
  }
}

TEST_F(Moisson, WwwDevantLHoteNeChangePasLeSite) {
  // libcurl résout localhost et ses sous-noms sur la boucle locale, sans DNS.
  std::atomic<int> port{0};
  // The link must contain the server's own port, which is known only once the server is built. The
  // handler therefore reads it through a reference, and it is set before the first request; the
  // atomic allows that read from another thread.
  SiteLocal site([&port](const RequeteRecue& q) {
    if (q.cible == "/")
      return ReponseSite::html("<a href=\"http://www.localhost:" + std::to_string(port) +
                               "/contact\">c</a>");
    if (q.cible == "/contact") return ReponseSite::html("Tél : 07 07 07 07 07");
    return ReponseSite::texte("", "text/plain", 404);
  });
  port = site.port();
  const std::string p = std::to_string(site.port());
  const auto r = collecter_web("http://localhost:" + p + "/", rapide());
  // Both names count as one site, yet each page keeps the address under which it was requested.
  EXPECT_EQ(r.pages, (std::vector<std::string>{"http://localhost:" + p + "/",
                                               "http://www.localhost:" + p + "/contact"}));
  EXPECT_EQ(r.avec_numero().size(), 1u);
}

TEST_F(Moisson, RobotsIndisponibleOuRefus) {
  struct Cas {
    std::optional<ReponseSite> robots;
    bool lu;
  };
  // Any of the error statuses tried here, 403 and 500 included, counts as having no rules. In the
  // fifth row a group naming this robot wins over the permissive "*" group; in the sixth, a ban on
  // another robot changes nothing.
  const Cas cas[] = {
      {ReponseSite::texte("x", "text/plain", 404), true},
      {ReponseSite::texte("x", "text/plain", 403), true},
      {ReponseSite::texte("x", "text/plain", 500), true},
      {ReponseSite::texte("User-agent: *\nDisallow: /\n"), false},
      {ReponseSite::texte(
           "User-agent: ORVA-SMS-Collecte\nDisallow: /\n\nUser-agent: *\nAllow: /\n"),
       false},
      {ReponseSite::texte("User-agent: autre\nDisallow: /\n"), true},
  };
  for (const auto& c : cas) {
    std::map<std::string, ReponseSite> pages{{"/", ReponseSite::html("Tél : 07 07 07 07 07")}};
    if (c.robots) pages["/robots.txt"] = *c.robots;
    Site s(pages);
    const auto r = collecter_web(s.adresse(), rapide());
    EXPECT_EQ(r.pages.size(), c.lu ? 1u : 0u) << c.robots->corps;
    if (!c.lu) {
      // A refusal is reported as a single message, and the request list shows that the start page
      // was not fetched to find out.
      EXPECT_EQ(r.erreurs, (std::vector<std::string>{"robots.txt interdit l'exploration de " +
                                                     s.adresse() + ". Rien n'a été collecté."}));
      EXPECT_EQ(s.cibles(), (std::vector<std::string>{"/robots.txt"}));
    }
  }
  // Passer outre robots.txt : il n'est même pas demandé.
  Site s({{"/robots.txt", ReponseSite::texte("User-agent: *\nDisallow: /\n")},
          {"/", ReponseSite::html("x")}});
  auto o = rapide();
  o.respecter_robots = false;
  EXPECT_EQ(collecter_web(s.adresse(), o).pages.size(), 1u);
  // The same ban that blocked the earlier case is served here, so reading the page proves that the
  // option took effect.
  EXPECT_EQ(s.cibles(), (std::vector<std::string>{"/"}));
}

TEST_F(Moisson, TypesDeContenuEtJeuDeCaracteres) {
  // No content type is set on this response, although its body contains a link.
  ReponseSite sans_type;
  sans_type.corps = "Tél : 07 07 07 07 07 <a href=\"/contact\">contact</a>";
  // The header claims UTF-8 while the page declares ISO-8859-1 and contains the byte 0xE9, which
  // is invalid UTF-8 at that place. The accents must still come out right in the context below.
  ReponseSite latin = ReponseSite::texte(
      "<meta charset=\"iso-8859-1\"><p>Soci\xE9t\xE9 IVOIRE : 05 05 05 05 05</p>",
      "text/html; charset=utf-8");
  // Mixed case checks that the media type is compared without regard to case.
  ReponseSite xhtml = ReponseSite::texte("<p>Tél : 01 01 01 01 01</p>", "Application/XHTML+XML");
  // A type with no subtype is still read as text.
  ReponseSite sans_sous_type = ReponseSite::texte("Tél : 07 08 08 08 08", "text");
  Site s({{"/brut", sans_type},
          {"/latin", latin},
          {"/xhtml", xhtml},
          {"/texte", sans_sous_type},
          {"/contact", ReponseSite::html("x")}});

  auto r = collecter_web(s.url("/brut"), rapide());
  // The number is collected from the untyped body, but /contact is not visited, even though it
  // exists and would be allowed at this depth.
  EXPECT_EQ(r.pages, (std::vector<std::string>{s.url("/brut")}));  // liens du texte brut non suivis
  ASSERT_EQ(r.avec_numero().size(), 1u);
  EXPECT_EQ(r.avec_numero()[0].numero, "+2250707070707");

  r = collecter_web(s.url("/latin"), rapide());
  ASSERT_EQ(r.avec_numero().size(), 1u);
  EXPECT_NE(r.avec_numero()[0].contexte.find("Société IVOIRE"), std::string::npos)
      << r.avec_numero()[0].contexte;

  for (const auto* chemin : {"/xhtml", "/texte"}) {
    r = collecter_web(s.url(chemin), rapide());
    EXPECT_EQ(r.avec_numero().size(), 1u) << chemin;
  }
}

TEST_F(Moisson, AdressesMasqueesSignaleesUneFois) {
  // Both pages carry this marker, so a warning issued per page would appear twice. Its link under
  // /cdn-cgi/ must also be skipped: the server would answer 404 and add an error to the exact list
  // expected below.
  const std::string marque =
      "<a href=\"/cdn-cgi/l/email-protection#abc\" class=\"__cf_email__\" "
      "data-cfemail=\"abc\">[email protected]</a>";
  Site s({{"/", ReponseSite::html("Tél : 07 07 07 07 07 " + marque + "<a href=\"/contact\">c</a>")},
          {"/contact", ReponseSite::html("Tél : 05 05 05 05 05 " + marque)}});
  const auto r = collecter_web(s.adresse(), rapide());
  EXPECT_EQ(r.pages.size(), 2u);
  EXPECT_EQ(r.avec_numero().size(), 2u);
  EXPECT_EQ(
      r.erreurs,
      (std::vector<std::string>{
          "Ce site masque ses adresses email (protection Cloudflare) : elles ne sont lisibles que "
          "dans un navigateur. Les numéros, eux, sont bien collectés."}));
}

TEST_F(Moisson, EchecsDePageEtPauseEntreDebutsDeRequete) {
  Site s({{"/", ReponseSite::html(
                    "<a href=\"/panne\">1</a><a href=\"/absente\">2</a><a href=\"/ok\">3</a>")},
          {"/panne", ReponseSite::texte("erreur", "text/html", 500)},
          {"/ok", ReponseSite::html("Tél : 07 07 07 07 07")}});
  auto o = rapide();
  o.delai = 0.3;
  const auto r = collecter_web(s.adresse(), o);
  // Failures are listed in visiting order with their status, and they do not stop the crawl: /ok
  // comes after both and its number is still read.
  EXPECT_EQ(r.erreurs, (std::vector<std::string>{s.url("/panne") + " → HTTP 500",
                                                 s.url("/absente") + " → HTTP 404"}));
  EXPECT_EQ(r.pages.size(), 2u);
  // Mesuré à l'horloge du serveur : jamais deux débuts de requête à moins de 0,3 s, échecs compris
  // (robots.txt, demandé avant la première page, n'entre pas dans le compte). La marge couvre
  // l'écart entre le départ d'une requête chez le client et son arrivée au serveur ; sans pause,
  // l'écart serait de l'ordre de la milliseconde.
  const auto q = s.serveur().requetes();
  ASSERT_EQ(q.size(), 5u);
  // Starts at 2 because request 0 is robots.txt and request 1 the first page. The gaps checked are
  // / to /panne, /panne to /absente and /absente to /ok, so a failed page does not cancel the
  // pause that follows.
  for (std::size_t i = 2; i < q.size(); ++i) {
    const auto ecart = std::chrono::duration<double>(q[i].arrivee - q[i - 1].arrivee).count();
    EXPECT_GE(ecart, 0.25) << q[i].cible;
  }
}

TEST_F(Moisson, BudgetDeTempsTesteAvantChaquePage) {
  Site s({{"/", ReponseSite::html("<a href=\"/a\">a</a><a href=\"/b\">b</a><a href=\"/c\">c</a>")},
          {"/a", ReponseSite::html("a")},
          {"/b", ReponseSite::html("b")},
          {"/c", ReponseSite::html("c")}});
  // Horloge de test : seules les pauses font passer le temps.
  double t = 0;
  auto o = rapide();
  o.delai = 1.0;
  o.budget = 1.5;
  o.horloge = [&] { return t; };
  o.pause = [&](double d) { t += d; };
  const auto r = collecter_web(s.adresse(), o);
  EXPECT_EQ(r.pages.size(), 3u);
  // The message rounds the budget to whole seconds, so 1.5 is shown as 2.
  EXPECT_EQ(r.erreurs,
            (std::vector<std::string>{"Temps imparti atteint (2 s) — 3 page(s) lue(s)."}));
}

TEST_F(Moisson, BudgetDeTempsTesteAuMilieuDUnePage) {
  // Horloge de test : chaque lecture fait passer une milliseconde.
  double t = 0;
  auto o = rapide();
  o.budget = 0.05;
  // Each reading moves time forward by 1 ms, so a budget of 0.05 s is used up after about fifty
  // readings, whatever the speed of the machine. A loop that never consulted the clock would not
  // be stopped by it.
  o.horloge = [&] { return t += 0.001; };

  // Un robots.txt de 25 600 règles à joker : le contrôle de la première page consulte l'horloge
  // en route et s'arrête au bout du budget, au lieu de le laisser filer jusqu'à la page suivante.
  std::string robots = "User-agent: *\n";
  for (int i = 0; i < 25'600; ++i) robots += "Allow: /*x" + std::to_string(i) + "\n";
  Site s({{"/robots.txt", ReponseSite::texte(robots)},
          {"/", ReponseSite::html("<p>07 07 07 07 07</p><a href=\"/a\">a</a>")},
          {"/a", ReponseSite::html("a")}});
  auto r = collecter_web(s.adresse(), o);
  // Running out of time during the robots.txt check is reported as a time limit, not as a refusal
  // by the site, and the start page is not requested. The 0.05 s budget is rounded to 0 in the
  // text.
  EXPECT_EQ(r.erreurs,
            (std::vector<std::string>{"Temps imparti atteint (0 s) — 0 page(s) lue(s)."}));
  EXPECT_EQ(s.cibles(), (std::vector<std::string>{"/robots.txt"}));

  // Des milliers de liens sur la page de départ : le budget s'épuise en les parcourant ; la
  // page lue et son numéro restent.
  std::string liens = "<p>07 07 07 07 07</p>";
  for (int i = 0; i < 3000; ++i) liens += "<a href=\"/p" + std::to_string(i) + "\">p</a>";
  Site grand({{"/", ReponseSite::html(liens)}});
  // The clock must be reset because the options are reused and their clock holds a reference to t,
  // which the first run pushed past the budget.
  t = 0;
  o.max_pages = 60;
  r = collecter_web(grand.adresse(), o);
  EXPECT_EQ(r.erreurs,
            (std::vector<std::string>{"Temps imparti atteint (0 s) — 1 page(s) lue(s)."}));
  EXPECT_EQ(r.avec_numero().size(), 1u);
  // None of the 3000 linked pages was requested: time ran out while the links were being examined.
  // What had been extracted from the page before that is kept.
  EXPECT_EQ(grand.cibles(), (std::vector<std::string>{"/robots.txt", "/"}));
}

TEST_F(Moisson, AdresseVide) {
  const auto r = collecter_web("   ", rapide());
  // The source keeps the text as typed, blanks included, while the cleaned form is the one tested
  // for emptiness.
  EXPECT_EQ(r.source, "   ");
  EXPECT_EQ(r.erreurs, (std::vector<std::string>{"Adresse vide."}));
}

TEST_F(Moisson, ServeursHostilesBornes) {
  std::string motif = "<p>07 07 07 07 07</p>\n";
  while (motif.size() < 64 * 1024) motif += "<p>" + std::string(200, 'x') + "</p>\n";
  // The body repeats endlessly and holds the same number in each block of about 64 KiB, so
  // duplicates must merge for the count of one below.
  ReponseSite sans_fin = ReponseSite::html(motif);
  sans_fin.sans_fin = true;
  ReponseSite goutte = ReponseSite::html(std::string(200, 'x'));
  // One byte per second for 200 bytes would take over three minutes, and data keeps arriving, so
  // the limit has to apply to the whole transfer and not only to silence.
  goutte.morceau = 1;
  goutte.pause = std::chrono::milliseconds(1000);
  // The fixed seed makes the random robots.txt identical on each run, so a failure can be
  // reproduced.
  std::mt19937 alea(7);
  std::string bruit(600 * 1024, '\0');
  for (auto& c : bruit) c = static_cast<char>(alea());
  Site s({{"/robots.txt", ReponseSite::texte(bruit)},
          {"/", ReponseSite::html(
                    "<a href=\"/sans-fin\">1</a><a href=\"/goutte\">2</a><a href=\"/boucle\">3</a>"
                    "<a href=\"/fichier\">4</a><a href=\"/ftp\">5</a>")},
          {"/sans-fin", sans_fin},
          {"/goutte", goutte},
          {"/boucle", ReponseSite::redirection("/boucle")},
          {"/fichier", ReponseSite::redirection("file:///etc/passwd")},
          {"/ftp", ReponseSite::redirection("ftp://127.0.0.1/")}});
  auto o = rapide();
  o.timeout = 1.5;
  const auto debut = std::chrono::steady_clock::now();
  const auto r = collecter_web(s.adresse(), o);
  // A generous wall-clock bound: it catches a collection that hangs without failing on a slow
  // machine.
  EXPECT_LT(std::chrono::steady_clock::now() - debut, std::chrono::seconds(20));
  // La page sans fin est coupée à 3 Mio et lue ; les autres finissent en avertissements.
  EXPECT_TRUE(contient(r.pages, s.url("/sans-fin")));
  EXPECT_EQ(r.avec_numero().size(), 1u);
  EXPECT_EQ(r.pages.size(), 2u);
  // One error each for the slow page, the redirect loop, and the file: and ftp: redirects. The
  // endless page is not among them because its truncated body was accepted.
  EXPECT_EQ(r.erreurs.size(), 4u) << testing::PrintToString(r.erreurs);
  for (const auto& e : r.erreurs) EXPECT_NE(e.find(" → "), std::string::npos) << e;
  // Aucune redirection hors http(s) n'a été suivie.
  const auto cibles = s.cibles();
  // Six allows the first request plus five followed redirects.
  EXPECT_LE(std::count(cibles.begin(), cibles.end(), "/boucle"), 6);
  EXPECT_FALSE(contient(cibles, "/etc/passwd"));
}

// ---------------------------------------------------------------- réseau local et console

// Un site hostile saisi sur 127.0.0.1 : ses pages redirigent vers d'autres adresses de la machine.
class SiteHostile {
 public:
  explicit SiteHostile(std::map<std::string, std::string> redirections)
      : redirections_(std::move(redirections)),
        site_([this](const RequeteRecue& q) { return repondre(q); }) {}
  std::string adresse() const { return site_.adresse(); }
  std::string port() const { return std::to_string(site_.port()); }
  std::vector<std::string> cibles() const { return site_.cibles(); }

 private:
  ReponseSite repondre(const RequeteRecue& q) {
    // The start page links to every redirecting path, then to /suite, an ordinary page that shows
    // the crawl goes on after the refusals.
    if (q.cible == "/") {
      std::string liens;
      for (const auto& [chemin, cible] : redirections_) liens += "<a href=\"" + chemin + "\">x</a>";
      return ReponseSite::html(liens + "<a href=\"/suite\">suite</a>");
    }
    if (q.cible == "/suite") return ReponseSite::html("<p>07 01 02 03 04</p>");
    const auto it = redirections_.find(q.cible);
    if (it == redirections_.end()) return ReponseSite::texte("introuvable", "text/plain", 404);
    // « {port} » : le port du site lui-même, connu une fois lié.
    std::string cible = it->second;
    // The replaced length, 6, is that of "{port}". It is done per request because the redirect
    // table is filled before the server has a port.
    if (auto p = cible.find("{port}"); p != std::string::npos)
      cible.replace(p, 6, std::to_string(site_.port()));
    return ReponseSite::redirection(cible);
  }
  const std::map<std::string, std::string> redirections_;
  // As in Site, the server comes after the data its handler reads.
  SiteLocal site_;
};

TEST_F(Moisson, LeReseauLocalSeulementPourLAdresseSaisie) {
  // Un autre service de la machine, sur un autre port de la boucle locale.
  Site autre({{"/", ReponseSite::html("<p>07 09 09 09 09</p>")}});
  // Each target reaches the local network in a different way: another port, a name for the
  // loopback, a subdomain of it, the unspecified address and a link-local one. Four of them use
  // this site's own port or ask for it, so the port alone cannot justify letting them through.
  SiteHostile s({{"/vers-autre-port", autre.url("/")},
                 {"/vers-localhost", "http://localhost:{port}/suite"},
                 {"/vers-sous-domaine", "http://piege.localhost:{port}/suite"},
                 {"/vers-0", "http://0.0.0.0:{port}/suite"},
                 {"/vers-lien-local", "http://169.254.169.254:{port}/latest/meta-data/"}});
  const auto r = collecter_web(s.adresse(), rapide());
  // Le départ et sa page ordinaire sont lus ; aucune redirection hors du point saisi n'est suivie.
  EXPECT_EQ(r.pages, (std::vector<std::string>{s.adresse(), s.adresse() + "/suite"}));
  EXPECT_EQ(r.avec_numero().size(), 1u);
  // Checked on the other server itself: an error message would not prove that no request had been
  // sent before the refusal.
  EXPECT_TRUE(autre.cibles().empty()) << testing::PrintToString(autre.cibles());
  const auto cibles = s.cibles();
  // Three redirects aim at /suite on this same server under other host names. A count of one means
  // that only the direct link reached it.
  EXPECT_EQ(std::count(cibles.begin(), cibles.end(), "/suite"), 1)
      << testing::PrintToString(cibles);
  const std::string suite = " ; la collecte ne quitte pas le site de départ pour le réseau local.";
  // Builds the full expected message, with both the redirect target as written and the IP address
  // it resolved to, so the exact wording is part of what is tested.
  const auto refus = [&](const std::string& chemin, const std::string& cible,
                         const std::string& ip) {
    return "Adresse refusée : " + s.adresse() + chemin + " redirige vers " + cible +
           ", une adresse locale ou privée (" + ip + ")" + suite;
  };
  const std::string p = s.port();
  ASSERT_EQ(r.erreurs.size(), 5u) << testing::PrintToString(r.erreurs);
  // These targets contain a literal IP address, so the address in the message is known in advance,
  // unlike the localhost names handled afterwards.
  for (const auto& [chemin, cible, ip] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"/vers-0", "http://0.0.0.0:" + p + "/suite", "0.0.0.0"},
           {"/vers-autre-port", autre.url("/"), "127.0.0.1"},
           {"/vers-lien-local", "http://169.254.169.254:" + p + "/latest/meta-data/",
            "169.254.169.254"}})
    EXPECT_TRUE(contient(r.erreurs, refus(chemin, cible, ip)))
        << chemin << " " << testing::PrintToString(r.erreurs);
  // localhost et *.localhost résolvent vers la boucle locale, en IPv4 ou en IPv6.
  for (const auto& [chemin, cible] : std::vector<std::pair<std::string, std::string>>{
           {"/vers-localhost", "http://localhost:" + p + "/suite"},
           {"/vers-sous-domaine", "http://piege.localhost:" + p + "/suite"}})
    EXPECT_TRUE(contient(r.erreurs, refus(chemin, cible, "127.0.0.1")) ||
                contient(r.erreurs, refus(chemin, cible, "::1")))
        << chemin << " " << testing::PrintToString(r.erreurs);
}

TEST_F(Moisson, LaConsoleNEstJamaisDemandee) {
  // Un site qui tient lieu de console : son port est celui qu'on donne à la moisson.
  Site console({{"/", ReponseSite::html("<p>07 05 05 05 05</p>")},
                {"/contacts", ReponseSite::html("<p>07 05 05 05 06</p>")}});
  const std::string port_console = console.adresse().substr(console.adresse().rfind(':') + 1);
  auto o = rapide();
  // Tells the collection which port is the console's; the options are then shared by both halves
  // of the test.
  o.console = {std::stoi(port_console), {}};

  // Saisie comme adresse de départ, sous tous ses noms : un refus, rien de demandé, robots.txt
  // compris.
  for (const std::string& depart : {console.adresse(), "http://localhost:" + port_console,
                                    "http://[::ffff:127.0.0.1]:" + port_console + "/contacts"}) {
    const auto r = collecter_web(depart, o);
    EXPECT_TRUE(r.pages.empty()) << depart;
    ASSERT_EQ(r.erreurs.size(), 1u) << depart << " " << testing::PrintToString(r.erreurs);
    // Only the start and end of the message are compared, because the address in parentheses
    // depends on how each name resolves.
    EXPECT_TRUE(r.erreurs[0].starts_with("Adresse refusée : " + depart +
                                         " mène à la console ORVA SMS elle-même ("))
        << r.erreurs[0];
    EXPECT_TRUE(r.erreurs[0].ends_with(", port " + port_console +
                                       ") ; la collecte ne visite jamais la console."))
        << r.erreurs[0];
  }
  EXPECT_TRUE(console.cibles().empty()) << testing::PrintToString(console.cibles());

  // Un site qui y redirige : refusé de même, la console n'a rien reçu.
  SiteHostile s({{"/contacts", "http://localhost:" + port_console + "/contacts"},
                 {"/ia", "http://127.0.0.1:" + port_console + "/api/slogans?moteur=ia"}});
  const auto r = collecter_web(s.adresse(), o);
  EXPECT_EQ(r.pages, (std::vector<std::string>{s.adresse(), s.adresse() + "/suite"}));
  EXPECT_EQ(r.erreurs.size(), 2u) << testing::PrintToString(r.erreurs);
  // Two separate properties hold for each error: it names the redirect, and it gives the console
  // as the reason rather than the general local network rule, which would also apply to these
  // targets.
  for (const auto& e : r.erreurs)
    EXPECT_NE(e.find(" redirige vers http://"), std::string::npos) << e;
  for (const auto& e : r.erreurs)
    EXPECT_NE(e.find("la console ORVA SMS elle-même"), std::string::npos) << e;
  // The server keeps its request list for the whole test, so this covers the redirects as well as
  // the direct attempts.
  EXPECT_TRUE(console.cibles().empty()) << testing::PrintToString(console.cibles());
}

}  // namespace
}  // namespace orva::collecte
