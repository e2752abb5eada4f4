// Valeurs par défaut : celles que le schéma et les réglages d'usine écrivent en texte sont celles
// du code, écrites une fois chacune.
#include <gtest/gtest.h>

#include <string>

#include "core/base.h"
#include "core/campagnes.h"
#include "core/envoi.h"
#include "core/passerelles.h"
#include "core/socle/stockage.h"
#include "tests/support/dossier_temporaire.h"

namespace orva {
namespace {

using test::AvecBase;

class Defauts : public AvecBase {
 protected:
  static std::string defaut_du_schema(const char* table, const char* colonne) {
    auto con = db();
    auto l = con->ligne("SELECT dflt_value FROM pragma_table_info(?) WHERE name = ?",
                        {std::string(table), std::string(colonne)});
    // A missing column gives a readable marker that matches no expected value, so the failure
    // names its cause instead of dereferencing an empty row.
    return l ? l->texte("dflt_value") : "(colonne absente)";
  }
};

TEST_F(Defauts, LeSchemaPorteLesDefautsDUneCampagne) {
  const DefautsCampagne& d = DEFAUTS_TABLE;
  struct Cas {
    const char* colonne;
    std::string attendu;
  };
  const Cas cas[] = {
      {"canal", "'" + std::string(texte(d.canal)) + "'"},
      {"accuse_reception", std::to_string(int{d.accuse_reception})},
      {"ajouter_stop", std::to_string(int{d.ajouter_stop})},
      {"quota_horaire", std::to_string(d.quota_horaire)},
      {"delai_min", std::to_string(d.delai_min)},
      {"delai_max", std::to_string(d.delai_max)},
      {"fenetre_debut", "'" + std::string(d.fenetre_debut) + "'"},
      {"fenetre_fin", "'" + std::string(d.fenetre_fin) + "'"},
      {"jours_ouvres", std::to_string(int{d.jours_ouvres})},
  };
  for (const auto& c : cas)
    EXPECT_EQ(defaut_du_schema("campagnes", c.colonne), c.attendu) << c.colonne;
  // Une campagne lue sans ces colonnes prend les mêmes valeurs que la table.
  executer("INSERT INTO campagnes (nom, corps, cree_le) VALUES ('C', 'x', '2026-01-01')");
  // front() needs at least one campaign, which the insert above provides; the copy keeps lue valid
  // once the returned list is gone.
  const Campagne lue = lister_campagnes().front();
  EXPECT_EQ(lue.quota_horaire, d.quota_horaire);
  EXPECT_EQ(lue.delai_min, d.delai_min);
  EXPECT_EQ(lue.delai_max, d.delai_max);
  EXPECT_EQ(lue.fenetre_debut, d.fenetre_debut);
  EXPECT_EQ(lue.fenetre_fin, d.fenetre_fin);
  EXPECT_EQ(lue.jours_ouvres, d.jours_ouvres);
  EXPECT_EQ(lue.ajouter_stop, d.ajouter_stop);
  EXPECT_EQ(lue.canal, d.canal);
}

TEST_F(Defauts, QuotasJournaliers) {
  // The constant is checked twice: as text in the schema, then as the initial value of the member.
  EXPECT_EQ(defaut_du_schema("passerelles", "quota_jour"), std::to_string(QUOTA_PASSERELLE_DEFAUT));
  EXPECT_EQ(Passerelle{}.quota_jour, QUOTA_PASSERELLE_DEFAUT);
  // Stays in place if PARAMS_DEFAUT lacks the key, so the comparison below fails with a clear
  // text.
  std::string reglage = "(absent)";
  for (const auto& p : PARAMS_DEFAUT)
    if (p.cle == "quota_jour_global") reglage = std::string(p.valeur);
  EXPECT_EQ(reglage, std::to_string(QUOTA_JOUR_GLOBAL_DEFAUT));
}

}  // namespace
}  // namespace orva
