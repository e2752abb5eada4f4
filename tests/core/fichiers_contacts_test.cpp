// Lecture des fichiers de contacts : vrais fichiers (tableur, Windows-1252, vCard) et fichiers abîmés.
#include "core/fichiers_contacts.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orva {
namespace {

using namespace std::string_literals;

const std::filesystem::path FIXTURES = std::filesystem::path(ORVA_DOSSIER_TESTS) / "fixtures" / "contacts";

std::string lire_octets(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream o;
  o << f.rdbuf();
  return o.str();
}

// Un petit classeur écrit à la main, pour les formes que notre tableur de test n'écrit pas
// (chaînes en ligne, nombres en écriture scientifique, autre préfixe d'espace de noms).
std::string classeur_minimal(const std::string& feuille_xml) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_source_keep(src);
  zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &err);
  auto ajouter = [&](const char* nom, const std::string& texte) {
    auto* copie = static_cast<char*>(malloc(texte.size()));
    memcpy(copie, texte.data(), texte.size());
    zip_source_t* s = zip_source_buffer(z, copie, texte.size(), 1);
    zip_file_add(z, nom, s, ZIP_FL_OVERWRITE);
  };
  ajouter("xl/workbook.xml",
          R"(<x:workbook xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
          R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
          R"(<x:sheets><x:sheet name="F" sheetId="1" r:id="rId1"/></x:sheets></x:workbook>)");
  ajouter("xl/_rels/workbook.xml.rels",
          R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
          R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/f1.xml"/>)"
          R"(</Relationships>)");
  ajouter("xl/worksheets/f1.xml", feuille_xml);
  zip_close(z);
  zip_source_open(src);
  zip_source_seek(src, 0, SEEK_END);
  auto taille = zip_source_tell(src);
  zip_source_seek(src, 0, SEEK_SET);
  std::string octets(static_cast<std::size_t>(taille), '\0');
  zip_source_read(src, octets.data(), static_cast<zip_uint64_t>(taille));
  zip_source_close(src);
  zip_source_free(src);
  return octets;
}

TEST(FichiersContacts, ClasseurExcelFeuilleActiveEtValeursEnCache) {
  // Écrit par exceljs : deuxième feuille active, date, booléens, formules avec et sans résultat.
  Lignes l = lire_fichier_contacts(FIXTURES / "contacts.xlsx");
  Lignes attendu = {
      {"Téléphone", "Prénom", "Nom", "Montant", "Inscrit le", "Actif", "Double", "Heure"},
      {"2250707070707", "Aïcha", "Koné", "1.5", "2024-03-15", "VRAI", "3", ""},
      {"05 05 05 05 05", "Jean-Marc", "N'Guessan", "1234567.25", "", "FAUX", "", ""},
      {"", "", "", "", "", "", "", ""},
      {"22501010101", "  Awa  ", "", "-0.125", "2023-12-31 14:30:00", "", "", "12:00:00"},
  };
  EXPECT_EQ(l, attendu);
}

TEST(FichiersContacts, ClasseurSansRelationRacineNiStyles) {
  // Écrit en flux par exceljs : pas de _rels/.rels, chaînes de formule (t="str").
  Lignes l = lire_fichier_contacts("Flux.XLSX", lire_octets(FIXTURES / "flux.xlsx"));
  Lignes attendu = {{"numero", "prenom"}, {"2250707070707", "Éloïse"}, {"'=HYPERLINK(\"x\")", "Koffi"}};
  EXPECT_EQ(l, attendu);
}

TEST(FichiersContacts, ClasseurFormesPeuCourantes) {
  struct Cas {
    std::string cellule;
    std::string attendu;
  };
  const std::vector<Cas> cas = {
      {R"(<c r="A1"><v>2.250707070707E+12</v></c>)", "2250707070707"},
      {R"(<c r="A1"><v>1E-3</v></c>)", "0.001"},
      {R"(<c r="A1"><v>0.30000000000000004</v></c>)", "0.30000000000000004"},
      {R"(<c r="A1"><v>-42</v></c>)", "-42"},
      {R"(<c r="A1" t="inlineStr"><is><t>Adjoua</t></is></c>)", "Adjoua"},
      {R"(<c r="A1" t="inlineStr"><is><r><t>Ko</t></r><r><t>né</t></r></is></c>)", "Koné"},
      {R"(<c r="A1" t="e"><v>#N/A</v></c>)", "#N/A"},
      {R"(<c r="A1"><f>1/0</f></c>)", ""},
  };
  for (const auto& c : cas) {
    std::string feuille = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                          R"(<sheetData><row r="1">)" +
                          c.cellule + R"(<c r="B1" t="inlineStr"><is><t>x</t></is></c></row></sheetData></worksheet>)";
    Lignes l = lire_fichier_contacts("c.xlsx", classeur_minimal(feuille));
    ASSERT_EQ(l.size(), 1u) << c.cellule;
    // Une cellule vide en tête n'est pas une colonne : le tableau commence à la première remplie.
    EXPECT_EQ(l[0].front(), c.attendu.empty() ? "x" : c.attendu) << c.cellule;
  }
}

TEST(FichiersContacts, ClasseurCommenceALaPremiereCelluleRemplie) {
  std::string feuille =
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
      R"(<row r="3"><c r="C3" t="inlineStr"><is><t>numero</t></is></c></row>)"
      R"(<row r="4"><c r="C4"><v>707070707</v></c><c r="D4" t="inlineStr"><is><t>Ali</t></is></c></row>)"
      R"(</sheetData></worksheet>)";
  Lignes attendu = {{"numero", ""}, {"707070707", "Ali"}};
  EXPECT_EQ(lire_fichier_contacts("c.xlsx", classeur_minimal(feuille)), attendu);
}

TEST(FichiersContacts, FichiersAbimesOuTrompeurs) {
  const std::string xlsx = lire_octets(FIXTURES / "contacts.xlsx");
  std::string abime = xlsx;
  // Octets écrasés au milieu des données compressées : la somme de contrôle ne passe plus.
  for (std::size_t i = 40; i + 1500 < abime.size(); ++i) abime[i] = static_cast<char>(abime[i] ^ 0x5A);
  std::string binaire("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20);
  struct Cas {
    std::string nom;
    std::string octets;
    std::string extrait;  // un morceau du message attendu
  };
  const std::vector<Cas> cas = {
      {"tronque.xlsx", xlsx.substr(0, xlsx.size() / 2), "classeur XLSX"},
      {"abime.xlsx", abime, "classeur XLSX"},
      {"vide.xlsx", "", "classeur XLSX"},
      {"texte.xlsx", "numero;nom\n0707070707;Ali\n", "classeur XLSX"},
      {"lettre.xlsx", lire_octets(FIXTURES / "lettre.docx"), "n'est pas un classeur Excel"},
      {"image.csv", binaire, "contenu binaire"},
      {"classeur.csv", xlsx, "contenu binaire"},
      {"cassé.csv", "numero;nom\n0707070707;\"Ali\n0505050505;Awa\n", "guillemet ouvert à la ligne 2"},
      {"coupe.vcf", "BEGIN:VCARD\nFN:Ali\nTEL:0707070707\n", "sans END:VCARD"},
      {"double.vcf", "BEGIN:VCARD\nTEL:0707070707\nBEGIN:VCARD\nTEL:0505050505\nEND:VCARD\n",
       "ouverte à la ligne 1"},
      {"gros.csv", std::string(TAILLE_MAX_FICHIER + 1, 'a'), "trop volumineux"},
      {"points.csv", std::string(TAILLE_MAX_FICHIER, ';'), "trop grand"},
  };
  for (const auto& c : cas) {
    try {
      Lignes l = lire_fichier_contacts(c.nom, c.octets);
      ADD_FAILURE() << c.nom << " : aucune erreur, " << l.size() << " lignes";
    } catch (const ErreurLecture& e) {
      EXPECT_NE(std::string(e.what()).find(c.extrait), std::string::npos) << c.nom << " : " << e.what();
    }
  }
}

TEST(FichiersContacts, FichierDeTailleMaximaleLu) {
  // 32 Mio de contacts : lus en entier, sans épuiser la mémoire.
  std::string ligne = "0707070707;Awa;Koné;Abidjan;cliente fidèle depuis 2019, préfère les messages du matin\r\n";
  std::string contenu;
  contenu.reserve(TAILLE_MAX_FICHIER);
  while (contenu.size() + ligne.size() <= TAILLE_MAX_FICHIER) contenu += ligne;
  Lignes l = lire_fichier_contacts("gros.txt", contenu);
  EXPECT_EQ(l.size(), contenu.size() / ligne.size());
  EXPECT_EQ(l.back(), (Cellules{"0707070707", "Awa", "Koné", "Abidjan",
                                "cliente fidèle depuis 2019, préfère les messages du matin"}));
}

TEST(FichiersContacts, CarnetVCard) {
  Lignes l = lire_fichier_contacts(FIXTURES / "carnet.vcf");
  Lignes attendu = {
      {"numero", "prenom", "nom"},
      {"07 07 07 07 07", "Aya", "Traoré Diallo"},  // le dernier TEL l'emporte
      {"0505050505", "Moussa", ""},                // un seul mot : nom vide
      {"+2250101010101", "Ama", "Koffi"},          // groupe « item1. » des exports Apple
  };
  EXPECT_EQ(l, attendu);  // la carte sans TEL est écartée
}

TEST(FichiersContacts, CarnetVCardCasParticuliers) {
  struct Cas {
    std::string texte;
    Lignes attendu;
  };
  const std::vector<Cas> cas = {
      {"begin:vcard\nfn: Ali \ntel;value=uri:tel:+225-07-07-07-07-07\nend:vcard\n",
       {{"numero", "prenom", "nom"}, {"tel:+225-07-07-07-07-07", "Ali", ""}}},
      {"BEGIN:VCARD\nTEL\nEND:VCARD", {{"numero", "prenom", "nom"}, {"TEL", "", ""}}},
      {"", {{"numero", "prenom", "nom"}}},
      {"TEL:0707070707\nEND:VCARD\n", {{"numero", "prenom", "nom"}}},
  };
  for (const auto& c : cas) EXPECT_EQ(lire_fichier_contacts("a.VCF", c.texte), c.attendu) << c.texte;
}

TEST(FichiersContacts, TexteWindows1252EtUtf8AvecBom) {
  Lignes l = lire_fichier_contacts(FIXTURES / "clients_windows1252.csv");
  Lignes attendu = {{"numero", "prenom", "nom", "ville"},
                    {"0707070707", "Hélène", "Kouamé", "Cocody"},
                    {"0505050505", "Œlie", "Brou-Ébrié", "Yopougon"},
                    {"2250101010101", "François", "N'Dri", "Abobo"}};
  EXPECT_EQ(l, attendu);

  struct Cas {
    std::string octets;
    std::string attendu;
  };
  const std::vector<Cas> cas = {
      {"\xEF\xBB\xBFnumero", "numero"},            // BOM retiré
      {"Ren\xC3\xA9", "René"},                     // UTF-8
      {"Ren\xE9 \x80", "René €"},                  // Windows-1252
      {"Ren\xE9 \x81", "René \xC2\x81"},           // 0x81 n'existe pas en 1252 : ISO-8859-1
      {"\xFF\xFEn\0u\0m\0\xE9\0"s, "numé"},        // UTF-16 petit-boutiste avec BOM
      {"\xED\xA0\x80", "í\xC2\xA0€"},         // demi-codet : pas de l'UTF-8
  };
  for (const auto& c : cas) EXPECT_EQ(_decoder_texte(c.octets), c.attendu) << c.octets;

  EXPECT_EQ(lire_fichier_contacts("bom.csv", "\xEF\xBB\xBFtelephone;prenom\r\n0707070707;Ali\r\n"),
            (Lignes{{"telephone", "prenom"}, {"0707070707", "Ali"}}));
}

TEST(FichiersContacts, SeparateurRenifle) {
  struct Cas {
    std::string texte;
    Lignes attendu;
  };
  const std::vector<Cas> cas = {
      {"numero;nom\n0707070707;Ali\n", {{"numero", "nom"}, {"0707070707", "Ali"}}},
      {"numero,nom\n0707070707,Ali\n", {{"numero", "nom"}, {"0707070707", "Ali"}}},
      {"numero\tnom\n0707070707\tAli\n", {{"numero", "nom"}, {"0707070707", "Ali"}}},
      {"numero|nom\n0707070707|Ali\n", {{"numero", "nom"}, {"0707070707", "Ali"}}},
      // Une virgule dans chaque nom et un point-virgule entre les champs : le point-virgule gagne.
      {"0707070707;Kouassi, Ali\n0505050505;Koné, Awa\n",
       {{"0707070707", "Kouassi, Ali"}, {"0505050505", "Koné, Awa"}}},
      // Les virgules entre guillemets ne comptent pas.
      {"\"Kouassi, Ali\";0707070707\n\"Koné, Awa\";0505050505\n",
       {{"Kouassi, Ali", "0707070707"}, {"Koné, Awa", "0505050505"}}},
      // Une seule colonne, sans séparateur : un numéro par ligne.
      {"0707070707\r\n0505050505\r\n\r\n0101010101", {{"0707070707"}, {"0505050505"}, {"0101010101"}}},
      // Rien de régulier : plus de points-virgules que de virgules.
      {"a;b\nc\nd;e;f,g\n", {{"a", "b"}, {"c"}, {"d", "e", "f,g"}}},
      {"a,b\nc\nd;e,f,g\n", {{"a", "b"}, {"c"}, {"d;e", "f", "g"}}},
      // Guillemets doublés, saut de ligne entre guillemets, fins de ligne mélangées.
      {"n;note\r1;\"il dit \"\"oui\"\"\"\r\n2;\"ligne 1\r\nligne 2\"\n3;\"x\"y\n",
       {{"n", "note"}, {"1", "il dit \"oui\""}, {"2", "ligne 1\nligne 2"}, {"3", "xy"}}},
      // Un guillemet au milieu d'un champ est un caractère comme un autre.
      {"n;nom\n1;Ali \"le grand\"\n", {{"n", "nom"}, {"1", "Ali \"le grand\""}}},
      {"n;;\n1;;\n", {{"n", "", ""}, {"1", "", ""}}},
  };
  for (const auto& c : cas) EXPECT_EQ(lire_fichier_contacts("x.txt", c.texte), c.attendu) << c.texte;
}

TEST(FichiersContacts, RenifleurSurLesQuatreMillePremiersCaracteres) {
  // Au-delà de l'échantillon, les lignes n'ont plus le même nombre de champs : sans effet.
  std::string texte;
  for (int i = 0; i < 500; ++i) texte += "0707070707|Ali\n";
  std::string suite;
  for (int i = 0; i < 500; ++i) suite += "a,b,c;d\n";
  EXPECT_EQ(_renifler_separateur(texte + suite), '|');
  EXPECT_EQ(_renifler_separateur("un seul mot"), '\0');
  EXPECT_EQ(_renifler_separateur(""), '\0');
}

TEST(FichiersContacts, FichierAbsent) {
  EXPECT_THROW(lire_fichier_contacts(std::filesystem::path("/nulle/part/contacts.csv")), ErreurLecture);
}

}  // namespace
}  // namespace orva
