// Validation d'une campagne : chaque refus des pages, dit par la validation et tenu par
// l'enregistrement.
#include "core/validation_campagne.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "core/campagnes.h"
#include "core/socle/stockage.h"
#include "tests/support/dossier_temporaire.h"

namespace orva {
namespace {

using test::AvecBase;

// The fixture adds nothing to AvecBase; the tests need a database because they insert campaigns,
// count rows and read one back.
class ValidationCampagne : public AvecBase {};

// Each case starts from the same valid campaign and changes only what it names, so the message
// obtained can be put down to that one change.
TEST_F(ValidationCampagne, EnregistrerRefuseCeQueLesPagesRefusent) {
  struct Cas {
    const char* nom;
    std::function<void(NouvelleCampagne&)> modifier;
    std::string refus;  // vide : la campagne est enregistrée
    // Refusé avant la validation (texte vide, seul) ou par l'enregistrement seul (la liste se lit
    // en base, la validation n'y touche pas).
    bool hors_validation = false;
  };
  const Cas cas[] = {
      {"valide", [](NouvelleCampagne&) {}, ""},
      {"bornes atteintes",
       [](NouvelleCampagne& c) {
         // The longest name still accepted; the case with 121 characters below is refused, and the
         // pair pins the limit at 120. The text does the same with 1600 and 1601.
         c.nom = std::string(120, 'n');
         c.corps = std::string(1600, 'x');
         c.quota_horaire = 1'000'000;
         // Equal pauses are accepted, and so are equal window times on the next line: only a
         // minimum strictly above the maximum, or a start strictly after the end, is refused.
         c.delai_min = c.delai_max = 3600;
         c.fenetre_debut = c.fenetre_fin = "23:59";
         c.planifie_a = "2026-03-05T08:00:00Z";
       },
       ""},
      {"texte vide", [](NouvelleCampagne& c) { c.corps.clear(); }, "Le message est vide.", true},
      {"nom trop long", [](NouvelleCampagne& c) { c.nom = std::string(121, 'n'); },
       "« Nom de la campagne » est trop long : 121 caractères pour 120 au plus."},
      {"texte trop long", [](NouvelleCampagne& c) { c.corps = std::string(1601, 'x'); },
       "« Message » est trop long : 1601 caractères pour 1600 au plus."},
      {"liste nulle", [](NouvelleCampagne& c) { c.liste_id = 0; },
       "Identifiant de liste illisible : « 0 »."},
      {"canal trop long", [](NouvelleCampagne& c) { c.canal = std::string(21, 'c'); },
       "« Canal d'envoi » est trop long : 21 caractères pour 20 au plus."},
      {"quota négatif", [](NouvelleCampagne& c) { c.quota_horaire = -1; },
       "« SMS par heure au plus » doit être un nombre entier de 0 à 1000000 (saisi : « -1 »)."},
      {"pause minimale trop longue", [](NouvelleCampagne& c) { c.delai_min = 3601; },
       "« Pause minimale (secondes) » doit être un nombre entier de 0 à 3600 (saisi : « 3601 »)."},
      {"pause maximale négative", [](NouvelleCampagne& c) { c.delai_max = -1; },
       "« Pause maximale (secondes) » doit être un nombre entier de 0 à 3600 (saisi : « -1 »)."},
      {"pauses inversées",
       [](NouvelleCampagne& c) {
         // Both values lie within 0 to 3600, so neither is refused alone; only their comparison,
         // 30 against 10, can give the message.
         c.delai_min = 30;
         c.delai_max = 10;
       },
       "« Pause minimale (secondes) » (30 s) dépasse « Pause maximale (secondes) » (10 s)."},
      {"début illisible", [](NouvelleCampagne& c) { c.fenetre_debut = "25:00"; },
       "« Envoyer à partir de » doit être une heure de 00:00 à 23:59 (saisi : « 25:00 »)."},
      {"fin illisible", [](NouvelleCampagne& c) { c.fenetre_fin = "7h"; },
       "« Jusqu'à » doit être une heure de 00:00 à 23:59 (saisi : « 7h »)."},
      {"début après la fin",
       [](NouvelleCampagne& c) {
         // Two readable times, but a window that would run past midnight: it is refused, not
         // understood as ending the next day.
         c.fenetre_debut = "20:00";
         c.fenetre_fin = "06:00";
       },
       "La fenêtre d'envoi commence à 20:00 et finit à 06:00 : aucun SMS ne partirait. L'heure "
       "de début doit précéder celle de fin."},
      {"liste disparue", [](NouvelleCampagne& c) { c.liste_id = 424242; },
       "La liste choisie n'existe plus : choisissez-en une autre.", true},
      {"planification illisible", [](NouvelleCampagne& c) { c.planifie_a = "demain"; },
       "« Ne pas commencer avant » doit être une date et une heure (saisi : « demain »)."},
  };
  for (const auto& c : cas) {
    NouvelleCampagne n;
    n.nom = "Promo";
    n.corps = "Bonjour";
    c.modifier(n);
    // Accepted cases leave their rows in the database for the rest of the loop, so the count is
    // compared with this one and not with a fixed number.
    const std::int64_t avant = entier("SELECT COUNT(*) FROM campagnes");
    if (c.refus.empty()) {
      EXPECT_TRUE(valider_campagne(n).empty()) << c.nom;
      EXPECT_GT(inserer_campagne(n), 0) << c.nom;
      EXPECT_EQ(entier("SELECT COUNT(*) FROM campagnes"), avant + 1) << c.nom;
      continue;
    }
    // The comparison is with a list of exactly one message: a second refusal caused by the same
    // change would fail the case.
    if (!c.hors_validation)
      EXPECT_EQ(valider_campagne(n), std::vector<std::string>{c.refus}) << c.nom;
    // Saving must refuse by itself, with the same wording, even for a caller that never ran the
    // validation. Any exception other than invalid_argument leaves the test and fails it.
    try {
      inserer_campagne(n);
      ADD_FAILURE() << c.nom << " : enregistrée";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), c.refus) << c.nom;
    }
    // A refusal must come without a row left behind.
    EXPECT_EQ(entier("SELECT COUNT(*) FROM campagnes"), avant) << c.nom;
  }
}

TEST_F(ValidationCampagne, CorrectionRefuseTexteVideOuTropLong) {
  NouvelleCampagne n;
  n.nom = "Promo";
  n.corps = "Bonjour";
  const std::int64_t cid = inserer_campagne(n);
  EXPECT_THROW(corriger_texte_campagne(cid, "Promo", ""), std::invalid_argument);
  // Here the text is valid and the name, at 121 characters, is what gets refused.
  EXPECT_THROW(corriger_texte_campagne(cid, std::string(121, 'n'), "Bonjour"),
               std::invalid_argument);
  // Read back from the database to show that the refused empty text did not replace the stored
  // one.
  EXPECT_EQ(lire_campagne(cid)->corps, "Bonjour");
}

TEST_F(ValidationCampagne, UnRefusDeLectureTientLaPlaceDeSonChamp) {
  NouvelleCampagne n;
  n.corps = "x";
  // Pauses inversées, mais la maximale est déjà refusée : elles ne se comparent pas.
  n.delai_min = 30;
  n.delai_max = 10;
  n.canal = std::string(21, 'c');
  // The refusals are given with delai_max first, yet the result has the list, then the channel,
  // then the pause: messages follow the order of the fields, not that of this array. The channel's
  // own refusal, found by the validation, falls between the two.
  const RefusChamp lecture[] = {{"delai_max", "pause illisible"}, {"liste_id", "liste illisible"}};
  EXPECT_EQ(
      valider_campagne(n, lecture),
      (std::vector<std::string>{"liste illisible",
                                "« Canal d'envoi » est trop long : 21 caractères pour 20 au plus.",
                                "pause illisible"}));
}

}  // namespace
}  // namespace orva
