// Modèles de messages : ordre d'affichage, refus des textes vides, lecture d'un corps.
#include "core/modeles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/dossier_temporaire.h"

namespace orva {
namespace {

using test::AvecBase;

class Modeles : public AvecBase {
 protected:
  // The base class must run first, because the deletions below need the database it prepares.
  void SetUp() override {
    AvecBase::SetUp();
    // Les modèles d'usine sont retirés : seuls ceux du test comptent.
    for (const auto& m : modeles_par_nom()) supprimer_modele(m.id);
  }
};

// Reduces templates to their names, so one comparison checks both order and number and a failure
// prints readable lists.
std::vector<std::string> noms(const std::vector<Modele>& modeles) {
  std::vector<std::string> r;
  for (const auto& m : modeles) r.push_back(m.nom);
  return r;
}

// "Relance" is saved first, so insertion order can satisfy neither check. By category, Clients
// comes before Ventes, then Accueil before Relance; by name alone, Accueil moves to the front.
TEST_F(Modeles, OrdreParCategoriePuisNomOuParNom) {
  ASSERT_TRUE(enregistrer_modele("Relance", "Texte 1", "Ventes"));
  ASSERT_TRUE(enregistrer_modele("Accueil", "Texte 2", "Ventes"));
  ASSERT_TRUE(enregistrer_modele("Bienvenue", "Texte 3", "Clients"));
  EXPECT_EQ(noms(modeles_tries()), (std::vector<std::string>{"Bienvenue", "Accueil", "Relance"}));
  EXPECT_EQ(noms(modeles_par_nom()), (std::vector<std::string>{"Accueil", "Bienvenue", "Relance"}));
}

TEST_F(Modeles, NomEtCorpsRognesEtObligatoires) {
  struct Cas {
    const char* nom;
    const char* corps;
    bool enregistre;
  };
  // Surrounding blanks are removed before the test for emptiness, so a name or body made of
  // spaces, tabs or line breaks is refused like an empty one.
  const Cas cas[] = {
      {"  Promo  ", "\t-20 % ce samedi \n", true},
      {"   ", "Texte", false},
      {"Nom", " \r\n ", false},
      {"", "", false},
  };
  for (const auto& c : cas)
    EXPECT_EQ(enregistrer_modele(c.nom, c.corps, "Général"), c.enregistre) << c.nom;
  const auto modeles = modeles_par_nom();
  // A single template remains out of four attempts: a refusal must return false and also write
  // nothing.
  ASSERT_EQ(modeles.size(), 1u);
  EXPECT_EQ(modeles[0].nom, "Promo");
  EXPECT_EQ(modeles[0].corps, "-20 % ce samedi");
  EXPECT_EQ(modeles[0].categorie, "Général");
  EXPECT_EQ(corps_modele(modeles[0].id), "-20 % ce samedi");
  supprimer_modele(modeles[0].id);
  // modeles was read before the deletion, so its id can still be used to check that a deleted
  // template gives no body.
  EXPECT_FALSE(corps_modele(modeles[0].id).has_value());
}

}  // namespace
}  // namespace orva
