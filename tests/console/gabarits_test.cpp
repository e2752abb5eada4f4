// Gabarits : chacun s'analyse et se rend, les partiels s'insèrent, le menu marque sa page.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

#include "console/pages/rendu.h"
#include "console/pages/rendu_details.h"
#include "console/serveur/http.h"
#include "tests/support/dossier_temporaire.h"

namespace orva {
namespace {

using test::AvecBase;

std::size_t occurrences(const std::string& texte, const std::string& motif) {
  std::size_t n = 0;
  for (auto p = texte.find(motif); p != std::string::npos; p = texte.find(motif, p + motif.size()))
    ++n;
  return n;
}

class Gabarits : public AvecBase {};

// Un gabarit cassé (balise mal fermée, partiel introuvable, fonction employée comme variable)
// fait échouer ce test au lieu d'une page au premier visiteur.
TEST_F(Gabarits, ChacunSeRendSansErreur) {
  const auto noms = noms_gabarits();
  ASSERT_GT(noms.size(), 10u);
  for (const auto& nom : noms) {
    std::string sortie;
    EXPECT_NO_THROW(sortie = rendre_gabarit(nom, {})) << nom;
    EXPECT_EQ(sortie.find("{{"), std::string::npos) << nom;
  }
}

TEST_F(Gabarits, LeMenuMarqueLaPageRendueEtElleSeule) {
  for (const auto& entree : MENU) {
    Requete r;
    const Reponse rep = rendre(r, "listes.html", {{"page", entree.page}});
    const std::string lien = "<a href=\"" + std::string(entree.lien) + "\" aria-current=\"page\">" +
                             std::string(entree.libelle) + "</a>";
    EXPECT_EQ(occurrences(rep.corps, "aria-current=\"page\""), 1u) << entree.page;
    EXPECT_NE(rep.corps.find(lien), std::string::npos) << entree.page;
    for (const auto& autre : MENU)
      EXPECT_NE(rep.corps.find("href=\"" + std::string(autre.lien) + "\""), std::string::npos)
          << autre.page;
  }
}

TEST(Partiels, InsertionRecursiveEtErreurs) {
  const std::map<std::string, std::string> fichiers = {
      {"pastille", "<b>{{statut}}</b>\n"},
      {"ligne", "<li>{{> pastille}}</li>\n"},
      {"boucle", "a{{> boucle_b}}"},
      {"boucle_b", "b{{>boucle}}"},
  };
  auto lire = [&](const std::string& nom) -> std::optional<std::string_view> {
    auto it = fichiers.find(nom);
    if (it == fichiers.end()) return std::nullopt;
    return std::string_view(it->second);
  };
  // Le saut de ligne final du fichier du partiel ne coupe pas la ligne qui l'inclut.
  EXPECT_EQ(detail::inserer_partiels("<ul>{{> ligne }}{{>pastille}}</ul>\n", "page", lire),
            "<ul><li><b>{{statut}}</b></li><b>{{statut}}</b></ul>\n");
  EXPECT_EQ(detail::inserer_partiels("sans partiel {{x}}", "page", lire), "sans partiel {{x}}");
  struct Cas {
    const char* texte;
    const char* nom;
  };
  const Cas fautifs[] = {
      {"{{> absent}}", "page"},  // partiel introuvable
      {"{{> pastille", "page"},  // balise non fermée
      {"{{> boucle}}", "page"},  // inclusion circulaire
      {"x{{> page}}", "page"},   // le gabarit s'inclut lui-même
  };
  for (const auto& c : fautifs)
    EXPECT_THROW(detail::inserer_partiels(c.texte, c.nom, lire), std::runtime_error) << c.texte;
}

}  // namespace
}  // namespace orva
