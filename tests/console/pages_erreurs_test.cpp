// Pages d'erreur vues par un navigateur : 404 et 413 dans le cadre de la console avec un
// retour ; les appels JSON, les téléphones et l'API gardent leur petite réponse.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/console/pages_reglages_fixture.h"

namespace orva {
namespace {

// Asks a running console for pages that do not exist and posts bodies that are too large, then
// checks which callers get the error inside the console's frame and which get a short reply. The
// menu's nav tag in the body is what tells the two apart. The requests vary by path, Accept header
// and Referer, with NAVIGATEUR as the Accept value that stands for a browser.
class PagesErreurs : public test::PagesReglages {
 protected:
  static constexpr const char* NAVIGATEUR =
      "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
};

TEST_F(PagesErreurs, IntrouvableDansLeCadreAvecUnRetour) {
  auto c = client();
  // A same-site Referer has to carry this server's own port, known only at run time. The case with
  // another host expects no link back, while this one expects the path with its query kept:
  // /campagnes?x=1.
  const std::string racine = "http://127.0.0.1:" + std::to_string(serveur().port());
  struct Cas {
    std::string cible;
    std::map<std::string, std::string> entetes;
    bool habillee;
    std::string retour;  // lien de retour attendu ("" : pas de lien « précédente »)
  } cas[] = {
      {"/nulle-part", {{"Accept", NAVIGATEUR}}, true, ""},
      {"/campagnes/999999",
       {{"Accept", NAVIGATEUR}, {"Referer", racine + "/campagnes?x=1"}},
       true,
       "/campagnes?x=1"},
      {"/contacts/1/rien",
       {{"Accept", NAVIGATEUR}, {"Referer", "https://ailleurs.example/contacts"}},
       true,
       ""},
      {"/nulle-part", {{"Accept", "application/json"}}, false, ""},
      {"/nulle-part", {}, false, ""},
      {"/api/inconnue", {{"Accept", NAVIGATEUR}}, false, ""},
      {"/static/absent.css", {{"Accept", "text/css,*/*;q=0.1"}}, false, ""},
  };
  // The path counts as much as the header: /api/inconnue stays short even with a browser's Accept.
  for (const auto& k : cas) {
    auto rep = c.get(k.cible, k.entetes);
    EXPECT_EQ(rep.statut, 404) << k.cible;
    const bool cadre = rep.corps.find("<nav class=\"menu\"") != std::string::npos;
    EXPECT_EQ(cadre, k.habillee) << k.cible << "\n" << rep.corps;
    if (!k.habillee) {
      EXPECT_NE(rep.corps.find("404 Page introuvable"), std::string::npos) << k.cible;
      // Short replies stop here; the title, the links and the x-frame-options header below are
      // checked on framed pages only.
      continue;
    }
    EXPECT_NE(rep.corps.find("Page introuvable <span class=\"compte\">(erreur 404)</span>"),
              std::string::npos);
    EXPECT_NE(rep.corps.find("href=\"/\">Aller à l'accueil</a>"), std::string::npos) << rep.corps;
    const bool precedente = rep.corps.find("Revenir à la page précédente") != std::string::npos;
    EXPECT_EQ(precedente, !k.retour.empty()) << k.cible;
    if (!k.retour.empty()) {
      EXPECT_NE(rep.corps.find("href=\"" + k.retour + "\" data-retour"), std::string::npos)
          << rep.corps;
    }
    EXPECT_EQ(rep.entete("x-frame-options"), "DENY");
  }
}

TEST_F(PagesErreurs, EnvoiTropGrosDansLeCadre) {
  auto c = client();
  // 33 MiB of 'a' after a 12-byte prefix makes 34,603,020 bytes, above the 32 MiB (33,554,432)
  // named in the message.
  const std::string enorme = "nom=x&corps=" + std::string(33 * 1024 * 1024, 'a');
  auto page = c.post(
      "/modeles", enorme, "application/x-www-form-urlencoded",
      {{"Accept", NAVIGATEUR}, {"Origin", "http://127.0.0.1:" + std::to_string(serveur().port())}});
  EXPECT_EQ(page.statut, 413);
  EXPECT_NE(page.corps.find("<nav class=\"menu\""), std::string::npos) << page.corps.substr(0, 300);
  EXPECT_NE(page.corps.find("Envoi trop volumineux"), std::string::npos);
  EXPECT_NE(page.corps.find("dépasse 32 Mio"), std::string::npos);
  auto machine =
      c.post("/api/apercu", enorme, "application/json", {{"Accept", "application/json"}});
  EXPECT_EQ(machine.statut, 413);
  EXPECT_EQ(machine.corps.find("<nav class=\"menu\""), std::string::npos);
  // Le serveur continue, et rien n'a été enregistré.
  EXPECT_EQ(c.get("/modeles").statut, 200);
  auto con = db();
  // The body carried nom=x, so a row under that name would mean the refused form had been saved.
  EXPECT_EQ(con->entier("SELECT COUNT(*) FROM modeles WHERE nom = 'x'"), 0);
}

}  // namespace
}  // namespace orva
