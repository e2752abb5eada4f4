// Fiches produits : lecture du formulaire, enregistrement, liste et chargement.
#include "core/fiches.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/socle/horloge.h"
#include "core/socle/stockage.h"
#include "tests/support/dossier_temporaire.h"

namespace orva {
namespace {

using test::AvecBase;
using Formulaire = std::multimap<std::string, std::string>;

// Only the two ends of CHAMPS_FICHE are pinned here; the full order is checked in
// FormulaireComplet, against the keys of the JSON. The second loop covers the other side: a
// predicate that accepted everything would pass the first loop alone.
TEST(Fiches, ChampsDansLOrdre) {
  EXPECT_EQ(CHAMPS_FICHE.front(), "nom");
  EXPECT_EQ(CHAMPS_FICHE.back(), "cta");
  for (auto champ : CHAMPS_LISTE) EXPECT_TRUE(est_champ_liste(champ)) << champ;
  for (auto champ : {"nom", "quoi", "cta"}) EXPECT_FALSE(est_champ_liste(champ)) << champ;
}

TEST(Fiches, ListesDuFormulaire) {
  struct Cas {
    std::string saisie;
    std::vector<std::string> attendu;
  };
  // Each input goes through the whole form reading, under the key of one list field. In the first
  // row the text splits into three lines: the empty one is dropped, and the leading dash and
  // bullet go with the blanks around them, which leaves two items. Runs of dashes, bullets and
  // blanks are removed at both ends of a line, never inside it.
  const std::vector<Cas> cas = {
      {"- devis gratuit\n\n• livraison", {"devis gratuit", "livraison"}},
      {"un\r\ndeux\rtrois\n", {"un", "deux", "trois"}},
      {"\t-\t•  ", {}},                        // rien que des puces
      {"  - e-commerce -  ", {"e-commerce"}},  // le tiret du milieu reste
      {"•• double puce\n--tirets", {"double puce", "tirets"}},
      {"mot\u00a0insécable", {"mot\u00a0insécable"}},  // l'intérieur ne change pas
      {"", {}},
  };
  for (const auto& c : cas) {
    const Fiche f = fiche_depuis_formulaire({{"preuves", c.saisie}});
    EXPECT_EQ(f.preuves, c.attendu) << c.saisie;
  }
}

TEST(Fiches, FormulaireComplet) {
  const Fiche f = fiche_depuis_formulaire(
      {{"nom", "  Boutique Awa \n"}, {"quoi", " une épicerie\nde quartier "}, {"pirate", "x"}});
  std::vector<std::string> cles;
  // items() only refers to the object it walks, so the JSON is kept in a variable that outlives
  // the loop.
  const auto j = f.json();
  for (const auto& [cle, valeur] : j.items()) cles.push_back(cle);
  // Comparing the whole list checks three things at once: the order, that empty fields are still
  // written, and that the unknown key "pirate" is dropped.
  EXPECT_EQ(cles, std::vector<std::string>(CHAMPS_FICHE.begin(), CHAMPS_FICHE.end()));
  EXPECT_EQ(f.nom, "Boutique Awa");
  EXPECT_EQ(f.quoi, "une épicerie\nde quartier");  // un champ texte garde ses lignes
  EXPECT_EQ(f.cta, "");
  EXPECT_EQ(f.cible, std::vector<std::string>());

  // Dix mille lignes collées dans une liste : toutes gardées.
  std::string lignes;
  // Every line ends with a newline, so the empty piece after the last one must not count as item
  // 10001.
  for (int i = 0; i < 10000; ++i) lignes += "- preuve " + std::to_string(i) + "\n";
  EXPECT_EQ(fiche_depuis_formulaire({{"preuves", lignes}}).preuves.size(), 10000u);
}

// The helpers read the table with plain SQL, so a test sees what is stored and not what the
// loading code makes of it. The expected counts need a table that starts out empty.
class FichesBase : public AvecBase {
 protected:
  static std::int64_t creer(const std::string& nom) {
    Fiche f;
    f.nom = nom;
    return fiche_enregistrer(f);
  }
  // The id must exist: the row is dereferenced without a check.
  static std::string donnees_brutes(std::int64_t id) {
    auto con = db();
    return con->ligne("SELECT donnees FROM fiches_produits WHERE id = ?", {id})->texte("donnees");
  }
  static std::int64_t nombre_de_fiches() {
    auto con = db();
    return con->entier("SELECT COUNT(*) FROM fiches_produits");
  }
};

TEST_F(FichesBase, EnregistrerPuisCharger) {
  Fiche f = fiche_depuis_formulaire(
      {{"nom", " Pressing Étoile "}, {"quoi", "un pressing"}, {"preuves", "livraison\nrepassage"}});
  // A fixed moment is passed so that the stored creation date can be compared as exact text; the
  // nullopt before it asks for a new row.
  const Instant moment = *parse_iso("2025-03-04T10:00:00+00:00");
  const std::int64_t id = fiche_enregistrer(f, std::nullopt, moment);

  const auto chargee = fiche_charger(id);
  ASSERT_TRUE(chargee);
  EXPECT_EQ(chargee->json().begin().key(), "id");
  EXPECT_EQ(chargee->id, id);
  EXPECT_EQ(chargee->nom, "Pressing Étoile");
  EXPECT_EQ(chargee->preuves, (std::vector<std::string>{"livraison", "repassage"}));

  // Accents écrits tels quels dans la base, pas en \u00c9.
  const std::string brut = donnees_brutes(id);
  EXPECT_NE(brut.find("Étoile"), std::string::npos) << brut;
  EXPECT_EQ(brut.find("\\u"), std::string::npos) << brut;
  auto con = db();
  EXPECT_EQ(con->ligne("SELECT cree_le FROM fiches_produits WHERE id = ?", {id})->texte("cree_le"),
            "2025-03-04T10:00:00+00:00");
}

TEST_F(FichesBase, LeNomDeLaLigneLEmporte) {
  const std::int64_t id = creer("Nom de la ligne");
  {
    auto con = db();
    // The JSON contradicts the row on purpose: the name and id 999 must lose to the columns, while
    // "quoi", which is read from the JSON, must come through.
    con->executer("UPDATE fiches_produits SET donnees = ? WHERE id = ?",
                  {R"({"nom":"Nom du JSON","id":999,"quoi":"q","pirate":"jamais lu"})", id});
  }
  const auto f = fiche_charger(id);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->nom, "Nom de la ligne");
  EXPECT_EQ(f->id, id);
  EXPECT_EQ(f->quoi, "q");
  EXPECT_FALSE(f->json().contains("pirate"));
}

// Ce que la base garde se lit au mieux : une liste écrite comme un seul texte reste un
// élément, pas une suite de lettres ; ce qui n'est pas un texte ne compte pas.
TEST_F(FichesBase, ChampsDAutreFormeLusAuMieux) {
  const std::int64_t id = creer("Forme");
  struct Cas {
    std::string donnees;
    std::vector<std::string> cible, preuves;
    std::string quoi;
  };
  // In the second row, 3 and null are dropped from the list but the empty string stays, and "
  // livraison " keeps its blanks: trimming belongs to the form reading, not to loading.
  const std::vector<Cas> cas = {
      {R"({"cible":"étudiant","quoi":" un pressing "})", {"étudiant"}, {}, " un pressing "},
      {R"({"preuves":[" livraison ",3,"",null],"quoi":["q"]})", {}, {" livraison ", ""}, ""},
      {R"({"cible":7,"quoi":null})", {}, {}, ""},
      {"[]", {}, {}, ""},  // pas un enregistrement : une fiche vide
  };
  for (const auto& c : cas) {
    {
      // The whole column is replaced for each case, so nothing carries over from the previous one.
      // The inner braces release the connection before the fiche is loaded.
      auto con = db();
      con->executer("UPDATE fiches_produits SET donnees = ? WHERE id = ?", {c.donnees, id});
    }
    const auto f = fiche_charger(id);
    ASSERT_TRUE(f) << c.donnees;
    EXPECT_EQ(f->cible, c.cible) << c.donnees;
    EXPECT_EQ(f->preuves, c.preuves) << c.donnees;
    EXPECT_EQ(f->quoi, c.quoi) << c.donnees;
    EXPECT_EQ(f->nom, "Forme") << c.donnees;
  }
}

TEST_F(FichesBase, DonneesAbimeesDonnentUneFicheVide) {
  const std::int64_t id = creer("Abîmée");
  {
    auto con = db();
    con->executer("UPDATE fiches_produits SET donnees = '{pas du json' WHERE id = ?", {id});
  }
  const auto f = fiche_charger(id);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->nom, "Abîmée");
  // The listing must also get past the damaged row, and still count it.
  EXPECT_EQ(fiches_lister().size(), 1u);
}

TEST_F(FichesBase, SansNomRienNEstEnregistre) {
  for (const char* nom : {"", "   ", "\n\t"}) {
    Fiche f;
    f.nom = nom;
    f.quoi = "quelque chose";
    // The exact message is checked as well as the type, hence the try block; the failure line is
    // reached only if nothing was thrown.
    try {
      fiche_enregistrer(f);
      ADD_FAILURE() << "accepté : « " << nom << " »";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Donnez un nom au produit ou service.");
    }
  }
  EXPECT_THROW(fiche_enregistrer(Fiche()), std::invalid_argument);
  // A refused fiche must leave no row behind.
  EXPECT_EQ(nombre_de_fiches(), 0);
}

TEST_F(FichesBase, ListeParNomSansCasse) {
  // Sorting by bytes would put "Banane" before "banane", since capitals come first. Here the two
  // compare equal, and the expected result keeps them in the order they were created.
  for (auto nom : {"banane", "Ananas", "cacao", "Banane"}) creer(nom);
  std::vector<std::string> noms;
  for (const auto& f : fiches_lister()) noms.push_back(f.nom);
  EXPECT_EQ(noms, (std::vector<std::string>{"Ananas", "banane", "Banane", "cacao"}));
}

TEST_F(FichesBase, ModifierEtSupprimer) {
  const std::int64_t id = creer("Avant");
  Fiche f;
  f.nom = "Après";
  f.cta = "Appelez vite";
  // The row to change is chosen by the second argument; the id inside f is never set here.
  EXPECT_EQ(fiche_enregistrer(f, id), id);
  EXPECT_EQ(fiche_charger(id)->nom, "Après");
  EXPECT_EQ(fiche_charger(id)->cta, "Appelez vite");

  // Un identifiant disparu : rien ne change, l'identifiant est rendu quand même.
  EXPECT_EQ(fiche_enregistrer(f, id + 100), id + 100);
  // Still one row: an update that finds nothing does not turn into an insertion.
  EXPECT_EQ(nombre_de_fiches(), 1);
  EXPECT_FALSE(fiche_charger(id + 100));

  fiche_supprimer(id + 100);  // absent : sans effet
  EXPECT_EQ(nombre_de_fiches(), 1);
  fiche_supprimer(id);
  EXPECT_FALSE(fiche_charger(id));
}

TEST_F(FichesBase, IdentifiantEnTexte) {
  const std::int64_t id = creer("Une");
  const std::string texte = std::to_string(id);
  struct Cas {
    std::string fid;
    bool trouve;
  };
  // Blanks around the number and a plus sign are accepted, but the whole text has to be an
  // integer. The twenty-digit value does not fit in 64 bits and must give an empty result, not an
  // exception.
  const std::vector<Cas> cas = {
      {texte, true},       {" " + texte + " ", true},
      {"+" + texte, true}, {texte + "x", false},
      {"abc", false},      {"", false},
      {"1.5", false},      {"99999999999999999999", false},
      {"-1", false},
  };
  for (const auto& c : cas) EXPECT_EQ(fiche_charger(c.fid).has_value(), c.trouve) << c.fid;
}

}  // namespace
}  // namespace orva
