/*
 * Checks how a collection result gathers, merges and exports contact records. Two small builders
 * make records with a number, an email or both; the tests feed them to the same result object,
 * then compare its views, its import rows and its CSV with exact expected values. Those outputs
 * depend on what was kept on insertion, so the duplicate rule is tested first and the exports
 * build on it. The last test starts from raw text instead and needs the database fixture, because
 * it goes through the real extraction.
 */
#include "collecte/resultat.h"

#include <gtest/gtest.h>

#include "collecte/extraction.h"
#include "tests/support/dossier_temporaire.h"

namespace orva::collecte {
namespace {

// Without a second argument the email stays empty, which makes a record distinct from the same
// number with an email.
Trouvaille numero(std::string n, std::string email = "") {
  Trouvaille t;
  t.numero = std::move(n);
  t.email = std::move(email);
  t.source = "texte";
  return t;
}
Trouvaille adresse(std::string email) {
  Trouvaille t;
  t.email = std::move(email);
  t.source = "texte";
  return t;
}

TEST(Resultat, AjouterGardeLaPremiereDeChaqueCle) {
  Resultat r;
  // Four go in and three stay: the third repeats the first (same number, empty email). The bare
  // address stays although the second record already carries it, since that one has a number.
  EXPECT_EQ(r.ajouter({numero("+2250707070707"), numero("+2250707070707", "a@b.ci"),
                       numero("+2250707070707"), adresse("a@b.ci")}),
            3u);
  // Déjà présentes : même numéro sans adresse, même adresse seule.
  EXPECT_EQ(r.ajouter({numero("+2250707070707"), adresse("a@b.ci"), numero("+2250505050505")}), 1u);
  ASSERT_EQ(r.trouvailles.size(), 4u);
  // Insertion order is kept: index 1 is the number with its email, index 3 the one newcomer of the
  // second call.
  EXPECT_EQ(r.trouvailles[1].email, "a@b.ci");
  EXPECT_EQ(r.trouvailles[3].numero, "+2250505050505");

  // Une liste changée directement reste la référence des doublons.
  r.trouvailles.clear();
  // Returns 1 because the emptied list is what gets compared. A separately remembered set of keys
  // would still hold this number and return 0.
  EXPECT_EQ(r.ajouter({numero("+2250505050505")}), 1u);
}

TEST(Resultat, FusionnerAjouteTrouvaillesPagesEtErreurs) {
  Resultat a{.source = "a", .trouvailles = {}, .pages = {"p1"}, .erreurs = {"e1"}};
  a.ajouter({numero("+2250707070707")});
  Resultat b{.source = "b", .trouvailles = {}, .pages = {"p2"}, .erreurs = {"e2"}};
  b.ajouter({numero("+2250707070707"), adresse("x@y.ci")});
  Resultat& r = a.fusionner(b);
  EXPECT_EQ(&r, &a);
  EXPECT_EQ(a.source, "a");
  // The shared number merges into one, so 1 + 2 records give 2; pages and errors are appended
  // after those of the receiver.
  EXPECT_EQ(a.trouvailles.size(), 2u);
  EXPECT_EQ(a.pages, (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(a.erreurs, (std::vector<std::string>{"e1", "e2"}));
  // Merging a result into itself must leave it unchanged, not double its pages to four.
  a.fusionner(a);
  EXPECT_EQ(a.pages.size(), 2u);
}

TEST(Resultat, VuesResumeEtLignesDImport) {
  Resultat r{.source = "texte collé", .trouvailles = {}, .pages = {"p"}, .erreurs = {}};
  Trouvaille t = numero("+2250707070707", "a@b.ci");
  t.nom = "Awa";
  t.entreprise = "BOUTIQUE AWA";
  t.ville = "Cocody";
  r.ajouter({t, numero("+2250707070707"), adresse("c@d.ci"), adresse("a@b.ci")});
  EXPECT_EQ(r.avec_numero().size(), 2u);
  ASSERT_EQ(r.emails_seuls().size(), 2u);
  EXPECT_EQ(r.emails(), (std::vector<std::string>{"a@b.ci", "c@d.ci"}));
  EXPECT_EQ(r.resume().json().dump(),
            R"({"source":"texte collé","numeros":2,"emails":2,"emails_sans_numero":2,)"
            R"("pages":1,"erreurs":0})");
  // A header row comes first, then the records that have a number; the address-only ones are left
  // out. The notes column receives the source.
  Lignes attendues{{"numero", "nom", "entreprise", "ville", "email", "notes"},
                   {"+2250707070707", "Awa", "BOUTIQUE AWA", "Cocody", "a@b.ci", "texte"},
                   {"+2250707070707", "", "", "", "", "texte"}};
  EXPECT_EQ(r.lignes(), attendues);
}

TEST(Resultat, CsvCompletNeutraliseEtCite) {
  Resultat r;
  Trouvaille t = numero("+2250707070707", "a@b.ci");
  // A leading "=" would be run as a formula by a spreadsheet, so the CSV puts an apostrophe before
  // it. The quotes inside are doubled and the field is quoted.
  t.entreprise = "=HYPERLINK(\"x\")";
  t.contexte = "Tél ; 07 07";
  r.ajouter({t, adresse("c@d.ci")});
  EXPECT_EQ(r.csv(),
            "numero;email;nom;entreprise;ville;operateur;source;contexte\r\n"
            "+2250707070707;a@b.ci;;\"'=HYPERLINK(\"\"x\"\")\";;;texte;\"Tél ; 07 07\"\r\n"
            ";c@d.ci;;;;;texte;\r\n");
}

// Une collecte garde les lignes fixes, que son CSV montre comme telles par leur opérateur
// (« Orange (fixe) ») ; leurs lignes d'import les emmènent au carnet, qui les sait fixes.
using AvecBase = test::AvecBase;

TEST_F(AvecBase, CollecteGardeLesLignesFixesMarquees) {
  struct Cas {
    std::string numero, operateur;
  };
  // Rows follow the order of the numbers in the text below, since they are compared index by
  // index.
  const Cas cas[] = {{"+2252722445566", "Orange (fixe)"},
                     {"+2250707070707", "Orange"},
                     {"+2252522445566", "MTN (fixe)"},
                     {"+2252122445566", "Moov (fixe)"}};
  const Resultat r = collecter_texte(
      "Standard : 27 22 44 55 66. Mobile : 07 07 07 07 07.\nAgence MTN 25 22 44 55 66, Moov 21 22 "
      "44 55 66");
  ASSERT_EQ(r.trouvailles.size(), std::size(cas));
  const std::string csv = r.csv();
  for (std::size_t i = 0; i < std::size(cas); ++i) {
    EXPECT_EQ(r.trouvailles[i].numero, cas[i].numero) << i;
    EXPECT_EQ(r.trouvailles[i].operateur, cas[i].operateur) << cas[i].numero;
    // The five semicolons step over email, name, company and town, all empty, to reach the
    // operator column.
    EXPECT_NE(csv.find(cas[i].numero + ";;;;;" + cas[i].operateur + ";"), std::string::npos)
        << cas[i].numero << "\n"
        << csv;
  }
  EXPECT_EQ(r.lignes().size(), std::size(cas) + 1);
}

}  // namespace
}  // namespace orva::collecte
