/*
 * Checks CSV export, import clean-up and streaming with table-driven cases and exact expected
 * text. A cell passes through two stages: cellule_sure puts an apostrophe before text a
 * spreadsheet could run as a formula, then champ_csv quotes whatever would break the row.
 * exporter_csv applies both to text rows, Ligne rows and JSON, and FluxCsv must produce the same
 * bytes piece by piece. The whole-table export is therefore the reference for the streaming tests,
 * so a change of format must hold for both paths.
 */
#include "core/csv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/socle/stockage.h"

namespace orva {
namespace {

TEST(Csv, CelluleSure) {
  struct Cas {
    std::string_view entree;
    std::string_view attendu;
  };
  // Only the first character triggers the apostrophe, so "1=1" stays as it is. A leading sign or
  // tab is tolerated when the whole cell reads as a number: "+225 07.07.07.07.07" is kept, while
  // "+33 6 (bureau)" is prefixed because of its letters and brackets. A cell that already starts
  // with an apostrophe does not get a second one.
  const Cas cas[] = {
      {"+2250707070707", "+2250707070707"},
      {"-1 234,50", "-1 234,50"},
      {"07 07 07 07 07", "07 07 07 07 07"},
      {"+225 07.07.07.07.07", "+225 07.07.07.07.07"},
      {"-12\xC2\xA0"
       "500",
       "-12\xC2\xA0"
       "500"},               // espace insécable des montants
      {"\t0707", "\t0707"},  // la tabulation compte comme un blanc
      {"=SOMME(A1:A9)", "'=SOMME(A1:A9)"},
      {"=1+1", "'=1+1"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"-abc", "'-abc"},
      {"+33 6 (bureau)", "'+33 6 (bureau)"},
      {"+", "'+"},
      {"-", "'-"},
      {"+-1", "'+-1"},
      {"\tcmd", "'\tcmd"},
      {"\r=1", "'\r=1"},
      {"Awa", "Awa"},
      {"'=déjà", "'=déjà"},
      {"", ""},
      {"1=1", "1=1"},
  };
  for (const auto& c : cas) EXPECT_EQ(cellule_sure(c.entree), c.attendu) << c.entree;
  // The same text must give the same result as std::string, literal or string_view, and a null
  // char pointer counts as empty text.
  EXPECT_EQ(cellule_sure(std::string("=1")), "'=1");
  EXPECT_EQ(cellule_sure("=1"), "'=1");
  EXPECT_EQ(cellule_sure(static_cast<const char*>(nullptr)), "");

  // Les valeurs qui ne sont pas du texte ne changent pas.
  EXPECT_EQ(cellule_sure(Valeur{std::int64_t{-5}}), Valeur{std::int64_t{-5}});
  // A typed negative number is data, not text, so its minus sign never earns an apostrophe; only
  // the string alternatives of Valeur and JSON are rewritten.
  EXPECT_EQ(cellule_sure(Valeur{-2.5}), Valeur{-2.5});
  EXPECT_EQ(cellule_sure(Valeur{nullptr}), Valeur{nullptr});
  EXPECT_EQ(cellule_sure(Valeur{std::string("=1")}), Valeur{std::string("'=1")});
  EXPECT_EQ(cellule_sure(nlohmann::ordered_json(-3)), nlohmann::ordered_json(-3));
  EXPECT_EQ(cellule_sure(nlohmann::ordered_json(nullptr)), nlohmann::ordered_json(nullptr));
  EXPECT_EQ(cellule_sure(nlohmann::ordered_json("-x")), nlohmann::ordered_json("'-x"));
}

TEST(Csv, MotifNombre) {
  struct Cas {
    std::string_view entree;
    bool nombre;
  };
  // An optional single sign must be followed by at least one digit, blank or separator. No digit
  // is required, which is why ".." matches while "+" alone does not. An exponent letter or a
  // malformed UTF-8 byte makes the match fail.
  const Cas cas[] = {
      {"12", true},   {"+12", true},  {"-1,5", true},  {" 1 ", true},
      {"..", true},   {"١٢٣", true},  // chiffres arabes-indiens : chiffres décimaux Unicode
      {"", false},    {"+", false},   {"-", false},    {"1a", false},
      {"--1", false}, {"1e5", false}, {"\xFF", false},
  };
  for (const auto& c : cas) EXPECT_EQ(detail::NOMBRE(c.entree), c.nombre) << c.entree;
}

TEST(Csv, SansNeutralisation) {
  struct Cas {
    std::string_view entree;
    std::string_view attendu;
  };
  // The apostrophe is dropped only if the very next character is one of = + - @, tab or carriage
  // return. "'Awa" keeps its own apostrophe, and "''=1" is untouched because its second character
  // is another apostrophe.
  const Cas cas[] = {
      {"'=SOMME(A1)", "=SOMME(A1)"},
      {"'+x", "+x"},
      {"'-x", "-x"},
      {"'@x", "@x"},
      {"'\tx", "\tx"},
      {"'\rx", "\rx"},
      {"'Awa", "'Awa"},
      {"'", "'"},
      {"", ""},
      {"=1", "=1"},
      {"''=1", "''=1"},
  };
  for (const auto& c : cas) EXPECT_EQ(sans_neutralisation(c.entree), c.attendu) << c.entree;

  // Aller-retour : exporter puis réimporter rend la cellule d'origine.
  for (std::string_view cellule :
       {"=SOMME(A1)", "+2250707070707", "-abc", "@x", "\tcmd", "Awa", "", "+", "'Awa"})
    EXPECT_EQ(sans_neutralisation(cellule_sure(cellule)), cellule) << cellule;
}

TEST(Csv, Champs) {
  struct Cas {
    std::string_view entree;
    std::string_view attendu;
  };
  // The separator is the semicolon, so a comma needs no quotes. Semicolons, quotes and either
  // line-break character do, and inner quotes are doubled.
  const Cas cas[] = {
      {"Awa", "Awa"},
      {"Koné; fils", "\"Koné; fils\""},
      {"dit \"Awa\"", "\"dit \"\"Awa\"\"\""},
      {"deux\nlignes", "\"deux\nlignes\""},
      {"a\rb", "\"a\rb\""},
      {"a,b", "a,b"},
      {"", ""},
  };
  for (const auto& c : cas) EXPECT_EQ(champ_csv(c.entree), c.attendu) << c.entree;
}

TEST(Csv, ExportLignesDeTexte) {
  const std::vector<std::string> colonnes{"msisdn", "nom", "note"};
  const std::vector<std::vector<std::string>> lignes{
      {"+2250707070707", "Koné; \"Awa\"", "=HYPERLINK(\"x\")"},
      {"-1 234,50", "Diallo"},  // ligne courte : champ vide
      {},
  };
  // The apostrophe is added before quoting, so it ends up inside the quotes. Rows are padded to
  // the column count: the empty row still yields two separators for three columns, and every row
  // ends with CRLF.
  EXPECT_EQ(exporter_csv(lignes, colonnes),
            "msisdn;nom;note\r\n"
            "+2250707070707;\"Koné; \"\"Awa\"\"\";\"'=HYPERLINK(\"\"x\"\")\"\r\n"
            "-1 234,50;Diallo;\r\n"
            ";;\r\n");
  EXPECT_EQ(exporter_csv(std::vector<std::vector<std::string>>{}, colonnes), "msisdn;nom;note\r\n");
  // Une seule colonne vide reste visible à la relecture.
  EXPECT_EQ(exporter_csv(std::vector<std::vector<std::string>>{{""}}, {"nom"}), "nom\r\n\"\"\r\n");
}

TEST(Csv, ExportLignesDeBaseEtJson) {
  // The rows share one list of names, and values are looked up by column name, so the unknown
  // column "absente" gives an empty field instead of an error.
  auto noms = std::make_shared<const std::vector<std::string>>(
      std::vector<std::string>{"id", "nom", "solde", "ville"});
  std::vector<Ligne> lignes;
  lignes.emplace_back(noms,
                      std::vector<Valeur>{std::int64_t{1}, std::string("@Awa"), -2.5, nullptr});
  lignes.emplace_back(noms, std::vector<Valeur>{std::int64_t{-2}, std::string("Fatou"), 3.0,
                                                std::string("Bouaké")});
  const std::string attendu =
      "id;nom;solde;ville;absente\r\n"
      "1;'@Awa;-2.5;;\r\n"
      "-2;Fatou;3;Bouaké;\r\n";
  EXPECT_EQ(exporter_csv(lignes, {"id", "nom", "solde", "ville", "absente"}), attendu);

  nlohmann::ordered_json tableau = nlohmann::ordered_json::array();
  for (const auto& l : lignes) tableau.push_back(l.json());
  // The JSON path must match the Ligne path exactly, including 3.0 written as "3" and null as an
  // empty field.
  EXPECT_EQ(exporter_csv(tableau, {"id", "nom", "solde", "ville", "absente"}), attendu);

  // Un élément qui n'est pas un objet donne des champs vides.
  std::vector<nlohmann::ordered_json> objets{nlohmann::ordered_json("texte"),
                                             nlohmann::ordered_json{{"nom", "-x"}}};
  EXPECT_EQ(exporter_csv(objets, {"nom", "id"}), "nom;id\r\n;\r\n'-x;\r\n");
  // A JSON value that is not an array counts as having no rows, leaving the header alone.
  EXPECT_EQ(exporter_csv(nlohmann::ordered_json("pas un tableau"), {"nom"}), "nom\r\n");
}

TEST(Csv, Telechargement) {
  // The UTF-8 byte order mark goes in front, even when the text is empty.
  EXPECT_EQ(csv_telechargement("a;b\r\n"),
            "\xEF\xBB\xBF"
            "a;b\r\n");
  EXPECT_EQ(csv_telechargement(""), "\xEF\xBB\xBF");
}

// Le CSV écrit au fil des lignes est celui d'exporter_csv, octet pour octet, quelle que soit la
// taille des morceaux ; chaque morceau est non vide et, sauf le dernier, atteint la taille
// demandée sans la dépasser de plus d'une ligne.
TEST(Csv, FluxCsvMemeTexteQueLExportEntier) {
  const std::vector<std::string> colonnes{"msisdn", "prenom", "nom", "note"};
  const std::vector<std::vector<std::string>> lignes{
      {"+2250707070707", "Aïcha", "Koné; \"Awa\"", "=HYPERLINK(\"x\")"},
      {"-1 234,50", "Éloïse", "deux\nlignes", "a,b"},
      {"+", "@moi", "-vip", "\tcmd"},
      {"0505", "Kouadio"},  // ligne courte : champs vides
      {},
      {"", "", "", ""},
  };
  const auto noms = std::make_shared<const std::vector<std::string>>(
      std::vector<std::string>{"msisdn", "prenom", "nom", "solde"});
  std::vector<Ligne> de_base;
  // These rows have no "note" value, and their "solde" is not exported. The first one comes out as
  // "+2250707070707;-7;2.5;".
  for (const auto& l : lignes)
    de_base.emplace_back(noms, std::vector<Valeur>{l.empty() ? Valeur{nullptr} : Valeur{l[0]},
                                                   std::int64_t{-7}, 2.5, nullptr});
  const std::string attendu_texte = exporter_csv(lignes, colonnes);
  const std::string attendu_base = exporter_csv(de_base, colonnes);
  // Each measured length includes the header plus one row, so it bounds either of them taken
  // alone.
  std::size_t longueur_max = 0;
  for (const auto& l : lignes)
    longueur_max = std::max(
        longueur_max, exporter_csv(std::vector<std::vector<std::string>>{l}, colonnes).size());

  for (const std::size_t taille :
       {std::size_t{1}, std::size_t{7}, std::size_t{40}, FluxCsv::TAILLE_MORCEAU}) {
    for (const bool base : {false, true}) {
      std::vector<std::string> morceaux;
      FluxCsv flux(
          colonnes,
          [&morceaux](std::string_view m) {
            // Copies the bytes, so the later checks do not depend on the view outliving the call.
            morceaux.emplace_back(m);
            return true;
          },
          taille);
      if (base)
        for (const auto& l : de_base) EXPECT_TRUE(flux.ligne(l));
      else
        for (const auto& l : lignes) EXPECT_TRUE(flux.ligne(l));
      // Flushes what is still buffered; the pieces are complete only after this call, and the last
      // may be shorter than the requested size.
      EXPECT_TRUE(flux.finir());
      std::string texte;
      for (std::size_t i = 0; i < morceaux.size(); ++i) {
        EXPECT_FALSE(morceaux[i].empty()) << taille << " " << i;
        if (i + 1 < morceaux.size()) {
          EXPECT_GE(morceaux[i].size(), taille) << taille << " " << i;
        }
        EXPECT_LT(morceaux[i].size(), taille + longueur_max + 1) << taille << " " << i;
        texte += morceaux[i];
      }
      EXPECT_EQ(texte, base ? attendu_base : attendu_texte) << taille << " base=" << base;
    }
  }

  // Sans ligne : l'en-tête seul ; et la sortie qui garde tout donne le même texte.
  std::string seul;
  // The text must outlive the stream that fills it, and is read only after finir.
  FluxCsv vide(colonnes, dans_texte(seul));
  EXPECT_TRUE(vide.finir());
  EXPECT_EQ(seul, exporter_csv(std::vector<std::vector<std::string>>{}, colonnes));
}

// Une sortie qui refuse un morceau arrête tout : plus rien ne lui est confié.
TEST(Csv, FluxCsvSArreteQuandLaSortieRefuse) {
  struct Cas {
    int acceptes;  // morceaux pris avant le refus
  };
  // With a piece size of 1, the header and each row are handed over separately. For 3 accepted
  // pieces, the header and two rows pass and the third row is refused: 4 calls, 2 rows written.
  for (const Cas k : {Cas{0}, Cas{1}, Cas{3}}) {
    int appels = 0;
    FluxCsv flux(
        {"nom"}, [&](std::string_view) { return ++appels <= k.acceptes; }, 1);
    bool suite = flux.ouvert();
    int ecrites = 0;
    // The cap of 100 ends the loop even if a refusal were never reported.
    while (suite && ecrites < 100) {
      suite = flux.ligne(std::vector<std::string>{"Awa"});
      if (suite) ++ecrites;
    }
    EXPECT_FALSE(flux.ligne(std::vector<std::string>{"encore"})) << k.acceptes;
    EXPECT_FALSE(flux.finir()) << k.acceptes;
    EXPECT_FALSE(flux.ouvert()) << k.acceptes;
    // Counted after the extra ligne and finir calls, so it also proves that neither reached the
    // output again.
    EXPECT_EQ(appels, k.acceptes + 1) << k.acceptes;                // le refus, puis plus rien
    EXPECT_EQ(ecrites, std::max(0, k.acceptes - 1)) << k.acceptes;  // l'en-tête est le premier
  }
}

}  // namespace
}  // namespace orva
