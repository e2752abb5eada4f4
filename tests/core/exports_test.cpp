// Les exports du cœur écrits au fil de la lecture (carnet, liste, rapport de campagne) : le même
// texte que la version qui rend tout d'un coup, et la lecture qui s'arrête avec la sortie.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/campagnes.h"
#include "core/contacts.h"
#include "core/csv.h"
#include "tests/support/dossier_temporaire.h"

namespace orva {
namespace {

class Exports : public test::AvecBase {
 protected:
  // Assez de contacts et de messages pour plusieurs morceaux de FluxCsv::TAILLE_MORCEAU.
  void SetUp() override {
    test::AvecBase::SetUp();
    executer(
        "INSERT INTO contacts (msisdn, prenom, nom, ville, cree_le) "
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
        "SELECT '+22507' || (20000000 + i), 'Aïssata ' || i, 'Koné; \"fille\"', 'Bouaké', "
        "'2025-03-05T14:07:00+00:00' FROM n");
    executer("INSERT INTO listes (nom, cree_le) VALUES ('Paires', '2025-03-05T14:07:00+00:00')");
    liste_ = entier("SELECT max(id) FROM listes");
    executer(
        "INSERT INTO liste_contacts (liste_id, contact_id) SELECT ?, id FROM contacts WHERE id % "
        "2 = 0",
        {liste_});
    executer(
        "INSERT INTO campagnes (nom, corps, statut, cree_le) VALUES ('Soldes', 'x', 'terminee', "
        "'2025-03-05T14:07:00+00:00')");
    campagne_ = entier("SELECT max(id) FROM campagnes");
    executer(
        "INSERT INTO messages (campagne_id, contact_id, msisdn, corps, parts, statut, cree_le) "
        "SELECT ?, id, msisdn, 'Bonjour ' || prenom || ', -20 % ce week-end !', 1, 'en_attente', "
        "cree_le FROM contacts",
        {campagne_});
  }

  struct Export {
    const char* nom;
    std::function<bool(const EcrireMorceau&)> en_flux;
    std::function<std::string()> entier;
  };
  std::vector<Export> exports() const {
    const auto liste = liste_;
    const auto campagne = campagne_;
    return {
        {"carnet", [](const EcrireMorceau& s) { return exporter_contacts(std::nullopt, s); },
         [] { return exporter_contacts(); }},
        {"liste", [liste](const EcrireMorceau& s) { return exporter_contacts(liste, s); },
         [liste] { return exporter_contacts(liste); }},
        {"rapport",
         [campagne](const EcrireMorceau& s) { return rapport_campagne_csv(campagne, s); },
         [campagne] { return rapport_campagne_csv(campagne); }},
    };
  }

  std::int64_t liste_ = 0, campagne_ = 0;
};

TEST_F(Exports, EnFluxLeMemeTexteEnPlusieursMorceaux) {
  for (const auto& e : exports()) {
    std::vector<std::string> morceaux;
    EXPECT_TRUE(e.en_flux([&morceaux](std::string_view m) {
      morceaux.emplace_back(m);
      return true;
    })) << e.nom;
    EXPECT_GE(morceaux.size(), 3u) << e.nom;
    std::string texte;
    for (const auto& m : morceaux) texte += m;
    EXPECT_EQ(texte, e.entier()) << e.nom;
  }
}

// La sortie refuse son deuxième morceau : plus rien ne lui est demandé, l'export le dit, et la
// connexion du fil est rendue (une écriture passe aussitôt après).
TEST_F(Exports, LaLectureSArreteAvecLaSortie) {
  for (const auto& e : exports()) {
    int appels = 0;
    EXPECT_FALSE(e.en_flux([&appels](std::string_view) { return ++appels < 2; })) << e.nom;
    EXPECT_EQ(appels, 2) << e.nom;
    executer("UPDATE contacts SET ville = 'Daloa' WHERE id = 1");
  }
}

}  // namespace
}  // namespace orva
