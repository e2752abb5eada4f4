// Les exports CSV de la console (carnet, liste, rapport de campagne, collecte) envoyés au fil de
// l'eau : le même fichier qu'au temps où il était construit en mémoire, octet pour octet, servi
// en blocs « chunked » par la vraie console.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "collecte/extraction.h"
#include "collecte/resultat.h"
#include "core/contacts.h"
#include "core/csv.h"
#include "core/socle/stockage.h"
#include "tests/console/pages_carnet_fixture.h"

namespace orva {
namespace {

// Le fichier tel que l'export en mémoire l'écrivait : toutes les lignes lues d'abord, puis
// exporter_csv et la BOM.
std::string ancien_fichier(std::string_view sql, const Params& params,
                           const std::vector<std::string>& colonnes) {
  std::vector<Ligne> lignes;
  {
    auto con = db();
    lignes = con->lignes(sql, params);
  }
  return csv_telechargement(exporter_csv(lignes, colonnes));
}

class ExportsEnFlux : public test::PagesCarnet {
 protected:
  // Un carnet qui met le CSV à l'épreuve : accents, guillemets, points-virgules, virgules, fins
  // de ligne, cellules qui ressemblent à des formules, valeurs absentes ; puis assez de contacts
  // pour que le fichier tienne en plusieurs morceaux.
  void SetUp() override {
    test::PagesCarnet::SetUp();
    const auto a = contact("+2250707070707", "=HYPERLINK(\"http://x\")", "Koné", "Boutique; Awa",
                           "Yamoussoukro", "-vip");
    const auto b = contact("+2250505050505", "Éloïse \"la grande\"", "N'Guessan, fils",
                           "deux\nlignes", "Bouaké\r\nNord", "@moi");
    contact("+2250101010101", "+", "-12,50", "\tcmd", "", "");
    {
      auto con = db();
      con->executer("UPDATE contacts SET email = '=1+1', operateur = 'Orange' WHERE id = ?", {a});
      con->executer("UPDATE contacts SET opt_in = 0, email = NULL WHERE id = ?", {b});
      for (int i = 0; i < 2500; ++i)
        con->executer(
            "INSERT INTO contacts (msisdn, prenom, nom, ville, cree_le) VALUES (?, ?, 'Traoré', "
            "'Abidjan', '2025-03-05T14:07:00+00:00')",
            {"+22507" + std::to_string(20000000 + i), "Aïssata" + std::to_string(i)});
    }
    liste_ = liste("VIP");
    membre(liste_, a);
    membre(liste_, b);
    vide_ = liste("Vide");
    campagne_ = campagne(a, b);
  }

  // Une campagne de deux messages, l'un livré, l'autre en échec avec son erreur, et un message
  // dont le contact a disparu.
  static std::int64_t campagne(std::int64_t a, std::int64_t b) {
    auto con = db();
    con->executer(
        "INSERT INTO campagnes (nom, corps, statut, cree_le) VALUES ('Soldes', 'x', 'terminee', "
        "'2025-03-05T14:07:00+00:00')");
    const auto cid = con->dernier_id();
    const std::string quand = "2025-03-05T15:00:00+00:00";
    con->executer(
        "INSERT INTO messages (campagne_id, contact_id, msisdn, corps, parts, statut, envoye_le, "
        "livre_le, cree_le) VALUES (?, ?, '+2250707070707', 'Bonjour ; -20 %, \"vite\"\nSTOP', 2, "
        "'livre', ?, ?, ?)",
        {cid, a, quand, quand, quand});
    con->executer(
        "INSERT INTO messages (campagne_id, contact_id, msisdn, corps, parts, statut, erreur, "
        "cree_le) VALUES (?, ?, '+2250505050505', '=SOMME(A1)', 1, 'echec', 'Réseau ; "
        "indisponible', ?)",
        {cid, b, quand});
    con->executer(
        "INSERT INTO messages (campagne_id, contact_id, msisdn, corps, parts, statut, cree_le) "
        "VALUES (?, NULL, '+2250909090909', 'Bonjour', 1, 'en_attente', ?)",
        {cid, quand});
    return cid;
  }

  std::int64_t liste_ = 0, vide_ = 0, campagne_ = 0;
};

TEST_F(ExportsEnFlux, MemeFichierQuAvantEnBlocs) {
  // Les requêtes de l'export en mémoire, telles qu'elles étaient.
  constexpr std::string_view TOUS = "SELECT * FROM contacts ORDER BY id";
  constexpr std::string_view LISTE =
      "SELECT c.* FROM contacts c JOIN liste_contacts lc ON lc.contact_id = c.id WHERE "
      "lc.liste_id = ? ORDER BY c.id";
  constexpr std::string_view RAPPORT =
      "SELECT m.msisdn, COALESCE(c.prenom, '') AS prenom, COALESCE(c.nom, '') AS nom, m.statut, "
      "m.parts, m.envoye_le, m.livre_le, m.erreur, m.corps FROM messages m LEFT JOIN contacts c "
      "ON c.id = m.contact_id WHERE m.campagne_id = ? ORDER BY m.id";
  const std::vector<std::string> colonnes_rapport{
      "msisdn", "prenom", "nom", "statut", "parts", "envoye_le", "livre_le", "erreur", "corps"};

  // La collecte d'un texte collé, et son fichier écrit comme avant depuis les trouvailles de la
  // même extraction.
  const std::string colle =
      "Boutique « Chez Awa » ; =HYPERLINK(1), Cocody\nTél : 07 07 07 07 01 \"vite\" "
      "ventes@chez-awa.ci\n-promo @moi : 07 07 07 07 02";
  const auto s = poster("/collecte", {{"mode", "texte"}, {"texte", colle}});
  const std::string prefixe = "/collecte?r=";
  ASSERT_TRUE(s.location.starts_with(prefixe)) << s.location;
  const std::string jeton = s.location.substr(prefixe.size());
  std::vector<std::vector<std::string>> trouvailles;
  for (const auto& t : collecte::collecter_texte(colle, "texte collé").trouvailles)
    trouvailles.push_back(std::vector<std::string>{t.numero, t.email, t.nom, t.entreprise, t.ville,
                                                   t.operateur, t.source, t.contexte});
  ASSERT_EQ(trouvailles.size(), 2u);
  const std::vector<std::string> colonnes_collecte(collecte::COLONNES_CSV.begin(),
                                                   collecte::COLONNES_CSV.end());

  struct Cas {
    std::string cible;
    std::string fichier;  // nom proposé au téléchargement
    std::string attendu;
  };
  const Cas cas[] = {
      {"/contacts/export.csv", "contacts_orva.csv",
       ancien_fichier(TOUS, {}, COLONNES_EXPORT_CONTACTS)},
      {"/contacts/export.csv?liste=" + std::to_string(liste_), "contacts_orva.csv",
       ancien_fichier(LISTE, {liste_}, COLONNES_EXPORT_CONTACTS)},
      {"/contacts/export.csv?liste=" + std::to_string(vide_), "contacts_orva.csv",
       ancien_fichier(LISTE, {vide_}, COLONNES_EXPORT_CONTACTS)},
      {"/campagnes/" + std::to_string(campagne_) + "/rapport.csv",
       "rapport_campagne_" + std::to_string(campagne_) + ".csv",
       ancien_fichier(RAPPORT, {campagne_}, colonnes_rapport)},
      {"/collecte/export.csv?r=" + jeton, "collecte_orva.csv",
       csv_telechargement(exporter_csv(trouvailles, colonnes_collecte))},
  };
  for (const auto& k : cas) {
    SCOPED_TRACE(k.cible);
    auto rep = c().get(k.cible);
    ASSERT_EQ(rep.statut, 200);
    EXPECT_EQ(rep.entete("content-type"), "text/csv; charset=utf-8");
    EXPECT_EQ(rep.entete("content-disposition"), "attachment; filename=\"" + k.fichier + "\"");
    EXPECT_EQ(rep.entete("transfer-encoding"), "chunked");
    EXPECT_EQ(rep.entete("content-length"), "");
    EXPECT_EQ(rep.corps, k.attendu);
    // Le même fichier qu'en mémoire, et plus d'un morceau pour le carnet entier.
    if (k.cible == "/contacts/export.csv") {
      EXPECT_GT(rep.corps.size(), 2 * FluxCsv::TAILLE_MORCEAU);
    }
  }
  // Les cellules difficiles sont bien là, neutralisées et entre guillemets.
  const std::string carnet = c().get("/contacts/export.csv?liste=" + std::to_string(liste_)).corps;
  for (const char* morceau : {"\"'=HYPERLINK(\"\"http://x\"\")\"", "\"Boutique; Awa\"", "'=1+1",
                              "'-vip", "\"Éloïse \"\"la grande\"\"\"", "N'Guessan, fils",
                              "\"deux\nlignes\"", "\"Bouaké\r\nNord\"", "'@moi"})
    EXPECT_NE(carnet.find(morceau), std::string::npos) << morceau;
}

TEST_F(ExportsEnFlux, HeadNeLitRienEtLesRefusPassentAvantLeFlux) {
  // HEAD : les en-têtes du téléchargement, sans corps.
  auto tete = c().requete("HEAD", "/contacts/export.csv", "", {});
  EXPECT_EQ(tete.statut, 200);
  EXPECT_EQ(tete.corps, "");
  EXPECT_EQ(tete.entete("content-disposition"), "attachment; filename=\"contacts_orva.csv\"");
  // Les refus du gestionnaire restent des réponses entières, avant tout envoi de fichier.
  struct Cas {
    std::string cible;
    int statut;
  };
  const Cas cas[] = {
      {"/contacts/export.csv?liste=abc", 400},
      {"/campagnes/" + std::to_string(campagne_ + 100) + "/rapport.csv", 404},
      {"/collecte/export.csv?r=inconnu", 404},
  };
  for (const auto& k : cas) {
    auto rep = c().get(k.cible);
    EXPECT_EQ(rep.statut, k.statut) << k.cible;
    EXPECT_EQ(rep.entete("transfer-encoding"), "") << k.cible;
    EXPECT_NE(rep.entete("content-type").rfind("text/csv", 0), 0u) << k.cible;
  }
}

}  // namespace
}  // namespace orva
