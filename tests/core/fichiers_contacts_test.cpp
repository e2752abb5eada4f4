// Lecture des fichiers de contacts : vrais fichiers (tableur, Windows-1252, vCard) et fichiers
// abîmés.
#include "core/fichiers_contacts.h"
#include "core/fichiers_contacts_details.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temporaire.h"
#include "tests/support/zip_memoire.h"

#if defined(__has_feature)
#define ORVA_HAS_FEATURE(x) __has_feature(x)
#else
#define ORVA_HAS_FEATURE(x) 0
#endif

namespace orva {
namespace {

using namespace std::string_literals;

const std::filesystem::path FIXTURES =
    std::filesystem::path(ORVA_DOSSIER_TESTS) / "fixtures" / "contacts";

std::string lire_octets(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream o;
  o << f.rdbuf();
  return o.str();
}

// Un petit classeur écrit à la main, pour les formes que notre tableur de test n'écrit pas
// (chaînes en ligne, nombres en écriture scientifique, autre préfixe d'espace de noms).
std::string classeur_minimal(const std::string& feuille_xml) {
  return test::zip_en_memoire({
      {"xl/workbook.xml",
       R"(<x:workbook xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
       R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
       R"(<x:sheets><x:sheet name="F" sheetId="1" r:id="rId1"/></x:sheets></x:workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
       R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/f1.xml"/>)"
       R"(</Relationships>)"},
      {"xl/worksheets/f1.xml", feuille_xml},
  });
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
  Lignes attendu = {
      {"numero", "prenom"}, {"2250707070707", "Éloïse"}, {"'=HYPERLINK(\"x\")", "Koffi"}};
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
    std::string feuille =
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        R"(<sheetData><row r="1">)" +
        c.cellule +
        R"(<c r="B1" t="inlineStr"><is><t>x</t></is></c></row></sheetData></worksheet>)";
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
  for (std::size_t i = 40; i + 1500 < abime.size(); ++i)
    abime[i] = static_cast<char>(abime[i] ^ 0x5A);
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
      {"cassé.csv", "numero;nom\n0707070707;\"Ali\n0505050505;Awa\n",
       "guillemet ouvert à la ligne 2"},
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
      EXPECT_NE(std::string(e.what()).find(c.extrait), std::string::npos)
          << c.nom << " : " << e.what();
    }
  }
}

// Pic de mémoire du processus (Linux), en Mio ; 0 si inconnu.
std::size_t pic_memoire_mio() {
  std::ifstream f("/proc/self/status");
  std::string ligne;
  while (std::getline(f, ligne))
    if (ligne.rfind("VmHWM:", 0) == 0) return std::stoul(ligne.substr(6)) / 1024;
  return 0;
}

std::string repeter(std::string_view motif, std::size_t n) {
  std::string s;
  s.reserve(motif.size() * n);
  for (std::size_t i = 0; i < n; ++i) s.append(motif);
  return s;
}

TEST(FichiersContacts, ClasseursPiegesRefusesPendantLaLecture) {
  // Quelques centaines de Kio compressés, des dizaines de millions d'éléments une fois ouverts :
  // refusés dès qu'une limite est franchie, sans bâtir l'arbre de la feuille.
  const std::string debut =
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
  const std::string fin = "</sheetData></worksheet>";
  struct Cas {
    std::string nom;
    std::string feuille;
    std::string extrait;
  };
  const std::vector<Cas> cas = {
      {"11 millions de cellules vides",
       debut + "<row r=\"1\">" + repeter("<c/>", 11'000'000) + "</row>" + fin,
       "plus de 8 000 000 cellules"},
      {"9 millions de rangées vides", debut + repeter("<row/>", 9'000'000) + fin,
       "plus de 8 000 000 cellules"},
      {"feuille de 80 Mo", debut + "<row>" + repeter("<c><v>1</v></c>", 5'000'000) + "</row>" + fin,
       "trop volumineux une fois décompressé"},
  };
  for (const auto& c : cas) {
    const std::string xlsx = classeur_minimal(c.feuille);
    EXPECT_LT(xlsx.size(), 1024u * 1024) << c.nom;
    try {
      Lignes l = lire_fichier_contacts("piege.xlsx", xlsx);
      ADD_FAILURE() << c.nom << " : aucune erreur, " << l.size() << " lignes";
    } catch (const ErreurLecture& e) {
      EXPECT_NE(std::string(e.what()).find(c.extrait), std::string::npos)
          << c.nom << " : " << e.what();
    }
  }
  // Les feuilles de test elles-mêmes pèsent 80 Mo et leurs copies compressées autant : la
  // lecture n'y ajoute que peu (l'arbre de la première demandait près de 3 Go).
  // Sous AddressSanitizer, l'ombre et la quarantaine des blocs libérés gonflent le pic sans rien
  // dire de la lecture : la borne ne vaut que pour la construction ordinaire.
#if !defined(__SANITIZE_ADDRESS__) && !ORVA_HAS_FEATURE(address_sanitizer)
  if (std::size_t pic = pic_memoire_mio()) {
    EXPECT_LT(pic, 700u);
  }
#endif
}

TEST(FichiersContacts, ClasseursAbimesAuHasard) {
  // Octets retouchés au hasard dans un vrai classeur et dans une feuille écrite à la main :
  // des lignes ou une ErreurLecture, jamais autre chose.
  const std::string xlsx = lire_octets(FIXTURES / "contacts.xlsx");
  const std::string feuille =
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
      R"(<row r="1"><c r="A1" t="inlineStr"><is><r><t>Ko</t></r><r><t>né</t></r></is></c><c r="B1"><v>1E-3</v></c></row>)"
      R"(<row r="3"><c r="C3" t="b"><v>1</v></c><c t="d"><v>2024-01-02T10:00:00</v></c></row>)"
      R"(</sheetData></worksheet>)";
  std::mt19937 alea(12);
  const std::string utiles = "<>/=\"'&;!?-[] \nrcvtis0123456789";
  auto retoucher = [&](std::string s, bool texte) {
    const int n = 1 + static_cast<int>(alea() % 6);
    for (int k = 0; k < n && !s.empty(); ++k) {
      const std::size_t i = alea() % s.size();
      switch (alea() % 3) {
        case 0: s[i] = texte ? utiles[alea() % utiles.size()] : static_cast<char>(alea()); break;
        case 1: s.erase(i, 1 + alea() % 16); break;
        default: s.insert(i, 1, static_cast<char>(alea())); break;
      }
    }
    return s;
  };
  int lus = 0, refuses = 0;
  for (int essai = 0; essai < 400; ++essai) {
    const std::string octets =
        essai % 2 ? retoucher(xlsx, false) : classeur_minimal(retoucher(feuille, true));
    try {
      lire_fichier_contacts("hasard.xlsx", octets);
      ++lus;
    } catch (const ErreurLecture& e) {
      EXPECT_NE(std::string(e.what()), "") << essai;
      ++refuses;
    }
  }
  EXPECT_GT(lus, 0);
  EXPECT_GT(refuses, 0);
}

TEST(FichiersContacts, FichierDeTailleMaximaleLu) {
  // 32 Mio de contacts : lus en entier, sans épuiser la mémoire.
  std::string ligne =
      "0707070707;Awa;Koné;Abidjan;cliente fidèle depuis 2019, préfère les messages du matin\r\n";
  std::string contenu;
  contenu.reserve(TAILLE_MAX_FICHIER);
  while (contenu.size() + ligne.size() <= TAILLE_MAX_FICHIER) contenu += ligne;
  Lignes l = lire_fichier_contacts("gros.txt", contenu);
  EXPECT_EQ(l.size(), contenu.size() / ligne.size());
  EXPECT_EQ(l.back(), (Cellules{"0707070707", "Awa", "Koné", "Abidjan",
                                "cliente fidèle depuis 2019, préfère les messages du matin"}));
}

const Cellules ENTETE_VCARD = {"numero", "prenom", "nom", "entreprise", "ville", "email", "notes"};

// Une ligne refusée se retrouve dans le fichier par le numéro que lui donne la lecture.
TEST(FichiersContacts, NumerosDesLignesCommeLesVoitLUtilisateur) {
  const std::string feuille =
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
      R"(<row r="3"><c r="A3" t="inlineStr"><is><t>numero</t></is></c></row>)"
      R"(<row r="4"><c r="A4"><v>707070707</v></c></row>)"
      R"(<row r="6"><c r="A6" t="inlineStr"><is><t>x</t></is></c></row>)"
      R"(</sheetData></worksheet>)";
  struct Cas {
    std::string nom, contenu;
    std::vector<std::int64_t> attendu;
  };
  const std::vector<Cas> cas = {
      {"a.csv", "numero;nom\n0707070707;Awa\n0505050505;Ali\n", {1, 2, 3}},
      // Lignes vides sautées : les suivantes gardent leur numéro dans le fichier.
      {"a.csv", "numero;nom\r\n\r\n\r\nxx;Awa\n\n0505050505;Ali", {1, 4, 6}},
      // Une cellule entre guillemets sur deux lignes : la ligne suivante commence plus bas.
      {"a.csv", "numero;notes\n0707070707;\"deux\nlignes\"\nxx;z\n", {1, 2, 4}},
      // Classeur : le rang de la feuille, rangs vides compris.
      {"c.xlsx", classeur_minimal(feuille), {3, 4, 5, 6}},
      // Carte : la ligne de son BEGIN:VCARD ; 0 pour l'en-tête ajouté par la lecture.
      {"c.vcf",
       "BEGIN:VCARD\nVERSION:3.0\nFN:Awa\nTEL:0707070707\nEND:VCARD\n\n"
       "BEGIN:VCARD\nVERSION:3.0\nFN:Ali\nTEL:xx\nEND:VCARD\n",
       {0, 1, 7}},
  };
  for (const auto& c : cas) {
    const FichierNumerote f = lire_fichier_numerote(c.nom, c.contenu);
    EXPECT_EQ(f.numeros, c.attendu) << c.nom << " : " << c.contenu;
    EXPECT_EQ(f.lignes.size(), f.numeros.size()) << c.nom << " : " << c.contenu;
    EXPECT_EQ(f.lignes, lire_fichier_contacts(c.nom, c.contenu)) << c.nom << " : " << c.contenu;
  }
}

TEST(FichiersContacts, CarnetVCard) {
  Lignes l = lire_fichier_contacts("carnet.vcf", lire_octets(FIXTURES / "carnet.vcf"), "CI");
  Lignes attendu = {
      ENTETE_VCARD,
      {"07 07 07 07 07", "Aya", "Traoré Diallo", "", "", "",
       ""},                                                // le portable, pas le fixe de la maison
      {"0505050505", "Moussa", "", "", "", "", ""},        // un seul mot : nom vide
      {"+2250101010101", "Ama", "Koffi", "", "", "", ""},  // groupe « item1. » des exports Apple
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
       {ENTETE_VCARD, {"+225-07-07-07-07-07", "Ali", "", "", "", "", ""}}},
      {"BEGIN:VCARD\nTEL\nEND:VCARD", {ENTETE_VCARD, {"TEL", "", "", "", "", "", ""}}},
      {"", {ENTETE_VCARD}},
      {"TEL:0707070707\nEND:VCARD\n", {ENTETE_VCARD}},
  };
  for (const auto& c : cas)
    EXPECT_EQ(lire_fichier_contacts("a.VCF", c.texte, "CI"), c.attendu) << c.texte;
}

// Une carte écrite comme les téléphones l'écrivent : CRLF entre les lignes.
std::string carte(std::string_view version, std::initializer_list<std::string_view> proprietes) {
  std::string s = "BEGIN:VCARD\r\nVERSION:" + std::string(version) + "\r\n";
  for (auto p : proprietes) s.append(p).append("\r\n");
  return s + "END:VCARD\r\n";
}

TEST(FichiersContacts, VCardDesTelephones) {
  struct Cas {
    std::string nom;
    std::string texte;
    Cellules attendu;  // la ligne de l'unique carte
  };
  const std::vector<Cas> cas = {
      // Export Android (2.1) : nom en quoted-printable, portable puis fixe du bureau.
      {"android",
       carte("2.1", {"N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Tour=C3=A9;S=C3=A9kou;;;",
                     "TEL;CELL:0788990022", "TEL;WORK:2722445566"}),
       {"0788990022", "Sékou", "Touré", "", "", "", ""}},
      {"2.1 : types sans nom, le portable après un mobile du domicile",
       carte("2.1",
             {"FN:Awa", "TEL;HOME:0707070707", "TEL;CELL;PREF:0505050505", "TEL;WORK:2722445566"}),
       {"0505050505", "Awa", "", "", "", "", ""}},
      {"3.0 : TYPE=CELL,VOICE",
       carte("3.0", {"FN:Awa", "TEL;TYPE=WORK,VOICE:0707070707", "TEL;TYPE=CELL,VOICE:0101010101"}),
       {"0101010101", "Awa", "", "", "", "", ""}},
      {"4.0 : types entre guillemets, valeur en URI",
       carte("4.0", {"FN:Awa", "TEL;VALUE=uri;TYPE=\"voice,cell\":tel:+225-05-05-05-05-05",
                     "TEL;VALUE=uri;TYPE=work:tel:+225-07-07-07-07-07;ext=12"}),
       {"+225-05-05-05-05-05", "Awa", "", "", "", "", ""}},
      {"sans CELL : le premier numéro qui est un mobile",
       carte("3.0", {"FN:Awa", "TEL;TYPE=WORK:2722445566", "TEL;TYPE=HOME:0707070707",
                     "TEL;TYPE=WORK:2521212121"}),
       {"0707070707", "Awa", "", "", "", "", ""}},
      {"aucun mobile : le dernier TEL",
       carte("3.0", {"FN:Awa", "TEL:2722445566", "TEL:2521212121"}),
       {"2521212121", "Awa", "", "", "", "", ""}},
      {"un fixe marqué CELL ne passe pas devant un mobile",
       carte("2.1", {"FN:Awa", "TEL;CELL:2722445566", "TEL:0707070707"}),
       {"0707070707", "Awa", "", "", "", "", ""}},
      {"portable étranger déclaré",
       carte("3.0", {"FN:Awa", "TEL;TYPE=WORK:2722445566", "TEL;TYPE=CELL:+33 6 12 34 56 78"}),
       {"+33 6 12 34 56 78", "Awa", "", "", "", "", ""}},
      {"pliage 3.0 : le blanc de tête est retiré (espace ou tabulation)",
       carte("3.0", {"FN:Aya Ko", " né", "NOTE:Cliente", "\t fidèle", "TEL:0707070707"}),
       {"0707070707", "Aya", "Koné", "", "", "", "Cliente fidèle"}},
      {"pliage 2.1 : le blanc reste",
       carte("2.1", {"FN:Aya", " Koné", "TEL:0707070707"}),
       {"0707070707", "Aya", "Koné", "", "", "", ""}},
      {"saut de ligne doux du quoted-printable, au milieu d'un caractère",
       carte("2.1", {"NOTE;ENCODING=QUOTED-PRINTABLE:Cliente fid=C3=", "=A8le=0D=0A=",
                     "depuis 2020", "TEL:0707070707"}),
       {"0707070707", "", "", "", "", "", "Cliente fidèle\ndepuis 2020"}},
      {"ISO-8859-1",
       carte("2.1", {"N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:Kon=E9;Ma=EFmouna",
                     "TEL:0707070707"}),
       {"0707070707", "Maïmouna", "Koné", "", "", "", ""}},
      {"Windows-1252",
       carte("2.1", {"ORG;CHARSET=WINDOWS-1252;QUOTED-PRINTABLE:=8Cuvres =AB Saint-Jean =BB",
                     "TEL:0707070707"}),
       {"0707070707", "", "", "Œuvres « Saint-Jean »", "", "", ""}},
      {"UTF-8 annoncé, octets Latin-1",
       carte("2.1", {"N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Kon=E9;Awa", "TEL:0707070707"}),
       {"0707070707", "Awa", "Koné", "", "", "", ""}},
      {"échappements",
       carte("3.0", {"ORG:Belle\\, Coiffure\\; Fils;Salon",
                     "NOTE:ligne 1\\nligne 2\\\\fin\\Nligne 3", "TEL:0707070707"}),
       {"0707070707", "", "", "Belle, Coiffure; Fils", "", "", "ligne 1\nligne 2\\fin\nligne 3"}},
      {"échappements dans les composantes",
       carte("3.0", {"N:Diabaté\\, Koné;Awa\\; Marie;;;", "ADR:;;;Abobo\\", "TEL:0707070707"}),
       {"0707070707", "Awa; Marie", "Diabaté, Koné", "", "Abobo\\", "", ""}},
      {"N l'emporte sur FN ; autres prénoms",
       carte("3.0", {"FN:Le patron", "N:N'Guessan;Aya;Marie;Mme;", "TEL:0707070707"}),
       {"0707070707", "Aya Marie", "N'Guessan", "", "", "", ""}},
      {"N vide : FN",
       carte("3.0", {"N:;;;;", "FN:Moussa Diabaté", "TEL:0707070707"}),
       {"0707070707", "Moussa", "Diabaté", "", "", "", ""}},
      {"groupes Apple",
       carte("3.0", {"item1.TEL:0707070707", "item1.X-ABLabel:_$!<Mobile>!$_",
                     "item2.EMAIL;type=INTERNET:awa@exemple.ci",
                     "item3.ADR:;;12 rue du Commerce;Bouaké;Gbêkê;;Côte d'Ivoire"}),
       {"0707070707", "", "", "", "Bouaké", "awa@exemple.ci", ""}},
      {"adresse et courriel préférés",
       carte("3.0", {"ADR;TYPE=HOME:;;;Abobo;;;", "ADR;TYPE=WORK,PREF:;;;Plateau;;;",
                     "EMAIL:perso@exemple.ci", "EMAIL;TYPE=INTERNET;TYPE=pref:pro@exemple.ci",
                     "EMAIL:autre@exemple.ci", "TEL:0707070707"}),
       {"0707070707", "", "", "", "Plateau", "pro@exemple.ci", ""}},
      {"plusieurs notes",
       carte("3.0", {"NOTE:première", "NOTE:", "NOTE:seconde", "TEL:0707070707"}),
       {"0707070707", "", "", "", "", "", "première\nseconde"}},
      {"carte imbriquée (AGENT) : ses propriétés ne sont pas celles du contact",
       carte("2.1",
             {"N:Koné;Awa", "AGENT:", "BEGIN:VCARD", "N:Assistant;Ali", "TEL;CELL:0505050505",
              "EMAIL:ali@exemple.ci", "END:VCARD", "TEL;CELL:0707070707"}),
       {"0707070707", "Awa", "Koné", "", "", "", ""}},
      {"photo base64 sans retrait, après le portable",
       carte("2.1",
             {"FN:Awa", "TEL;CELL:0707070707", "PHOTO;ENCODING=BASE64;TYPE=JPEG:/9j/4AAQSkZJRgABAQ",
              "TELxQk9QaWxlAA", "NOTEAAAA==", ""}),
       {"0707070707", "Awa", "", "", "", "", ""}},
      {"photo 3.0 pliée, terminée par le bourrage base64",
       carte("3.0", {"FN:Awa", "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgAB",
                     " TEL;CELL:0101010101AAAA", " QUFBQQ==", "TEL;TYPE=CELL:0707070707"}),
       {"0707070707", "Awa", "", "", "", "", ""}},
      {"un « = » final mal placé n'avale pas la fin de la carte",
       carte("2.1", {"TEL:0707070707", "NOTE;ENCODING=QUOTED-PRINTABLE:abc="}),
       {"0707070707", "", "", "", "", "", "abc="}},
  };
  for (const auto& c : cas) {
    Lignes l = lire_fichier_contacts("carte.vcf", c.texte, "CI");
    EXPECT_EQ(l, (Lignes{ENTETE_VCARD, c.attendu})) << c.nom << "\n" << c.texte;
  }
}

TEST(FichiersContacts, VCardExporteesParAndroidEtIphone) {
  struct Cas {
    std::string fichier;
    Lignes attendu;
  };
  const std::vector<Cas> cas = {
      {"android_2_1.vcf",
       {ENTETE_VCARD,
        {"07 88 99 00 22", "Sékou", "Touré", "Quincaillerie du Plateau", "Cocody",
         "sekou.toure@exemple.ci",
         "Client fidèle, préfère les messages du matin\nRappeler après la fête"},
        // Le portable vient après la photo, derrière le fixe préféré et le mobile du domicile.
        {"+225 01 02 03 04 05", "Adjoua", "Kouassi", "", "", "", ""},
        // Deux fixes : le dernier, comme avant.
        {"25 20 30 40 50", "Boutique Chérie", "", "", "", "", ""}}},
      {"iphone_3_0.vcf",
       {ENTETE_VCARD,
        {"+225 07 11 22 33 44", "Aya Marie", "N’Guessan", "Salon Belle, Coiffure", "Yopougon",
         "aya@exemple.ci",
         "Cliente depuis 2019\nAime les promotions du samedi; pas d’appel avant 9 h. Mari : Koffi "
         "(même boutique)."},
        {"+225 07 55 66 77 88", "Ibrahim", "Bamba", "", "", "", ""}}},
  };
  for (const auto& c : cas)
    EXPECT_EQ(lire_fichier_contacts(c.fichier, lire_octets(FIXTURES / c.fichier), "CI"), c.attendu)
        << c.fichier;
}

TEST(FichiersContacts, CartesAbimeesAuHasard) {
  // Octets retouchés au hasard dans les exports de téléphone, avec les caractères qui comptent
  // pour une carte : des lignes ou une ErreurLecture, jamais autre chose.
  const std::string cartes =
      lire_octets(FIXTURES / "android_2_1.vcf") + lire_octets(FIXTURES / "iphone_3_0.vcf");
  std::mt19937 alea(27);
  const std::string utiles = ":;=,.\"\\ \t\r\nABEGINDVCRTELNF0123456789";
  int lues = 0, refusees = 0;
  for (int essai = 0; essai < 2000; ++essai) {
    std::string s = cartes;
    const int n = 1 + static_cast<int>(alea() % 8);
    for (int k = 0; k < n && !s.empty(); ++k) {
      const std::size_t i = alea() % s.size();
      switch (alea() % 3) {
        case 0: s[i] = utiles[alea() % utiles.size()]; break;
        case 1: s.erase(i, 1 + alea() % 40); break;
        default:
          s.insert(i, 1, essai % 2 ? static_cast<char>(alea()) : utiles[alea() % utiles.size()]);
          break;
      }
    }
    try {
      Lignes l = lire_fichier_contacts("hasard.vcf", s, "CI");
      ASSERT_FALSE(l.empty()) << essai;
      for (const auto& ligne : l) ASSERT_EQ(ligne.size(), 7u) << essai;
      ++lues;
    } catch (const ErreurLecture& e) {
      EXPECT_NE(std::string(e.what()), "") << essai;
      ++refusees;
    }
  }
  EXPECT_GT(lues, 0);
  EXPECT_GT(refusees, 0);
}

TEST(FichiersContacts, ClasseurAuxNumerosSansZero) {
  // Écrit par exceljs (fabriquer_numeros_excel.mjs) : les numéros sont des nombres, lus tels quels.
  Lignes attendu = {{"Téléphone", "Prénom", "Nom", "Ville"},
                    {"788990022", "Sékou", "Touré", "Cocody"},
                    {"505050505", "Adjoua", "Kouassi", "Yopougon"},
                    {"2250707070707", "Awa", "Koné", "Plateau"},
                    {"101020304", "Yao", "Brou", "Abobo"},
                    {"2.2507889e+12", "Fanta", "Diallo", "Marcory"},
                    {"212345678", "Koffi", "Amani", "Treichville"}};
  EXPECT_EQ(lire_fichier_contacts(FIXTURES / "numeros_excel.xlsx"), attendu);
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
      {"\xEF\xBB\xBFnumero", "numero"},      // BOM retiré
      {"Ren\xC3\xA9", "René"},               // UTF-8
      {"Ren\xE9 \x80", "René €"},            // Windows-1252
      {"Ren\xE9 \x81", "René \xC2\x81"},     // 0x81 n'existe pas en 1252 : ISO-8859-1
      {"\xFF\xFEn\0u\0m\0\xE9\0"s, "numé"},  // UTF-16 petit-boutiste avec BOM
      {"\xED\xA0\x80", "í\xC2\xA0€"},        // demi-codet : pas de l'UTF-8
  };
  for (const auto& c : cas) EXPECT_EQ(decoder_texte(c.octets), c.attendu) << c.octets;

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
      {"0707070707\r\n0505050505\r\n\r\n0101010101",
       {{"0707070707"}, {"0505050505"}, {"0101010101"}}},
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
  for (const auto& c : cas)
    EXPECT_EQ(lire_fichier_contacts("x.txt", c.texte), c.attendu) << c.texte;
}

TEST(FichiersContacts, RenifleurSurLesQuatreMillePremiersCaracteres) {
  // Au-delà de l'échantillon, les lignes n'ont plus le même nombre de champs : sans effet.
  std::string texte;
  for (int i = 0; i < 500; ++i) texte += "0707070707|Ali\n";
  std::string suite;
  for (int i = 0; i < 500; ++i) suite += "a,b,c;d\n";
  EXPECT_EQ(detail::renifler_separateur(texte + suite), '|');
  EXPECT_EQ(detail::renifler_separateur("un seul mot"), '\0');
  EXPECT_EQ(detail::renifler_separateur(""), '\0');
}

TEST(FichiersContacts, FichierAbsent) {
  EXPECT_THROW(lire_fichier_contacts(std::filesystem::path("/nulle/part/contacts.csv")),
               ErreurLecture);
}

TEST(FichiersContacts, DecoupageDuCollage) {
  struct Cas {
    std::string entree;
    Lignes attendu;
  };
  const Cas cas[] = {
      {"0707070707;Awa;Kone", {{"0707070707", "Awa", "Kone"}}},
      {"0707070707,Awa", {{"0707070707", "Awa"}}},
      {"07 07 07 07 07", {{"07 07 07 07 07"}}},
      {"0707070707\tAwa", {{"0707070707", "Awa"}}},
      // Le point-virgule l'emporte sur la virgule, la virgule sur la tabulation.
      {"0707070707; Koné, Awa ", {{"0707070707", "Koné, Awa"}}},
      {"0707070707,Awa\tKone", {{"0707070707", "Awa\tKone"}}},
      // Une ligne vide au milieu donne une rangée d'une cellule vide ; \r\n et \r comptent.
      {"0707070707\r\n\r\n0505050505\r0101010101",
       {{"0707070707"}, {""}, {"0505050505"}, {"0101010101"}}},
      {"a;;b;", {{"a", "", "b", ""}}},
  };
  for (const auto& k : cas) EXPECT_EQ(decouper_collage(k.entree), k.attendu) << k.entree;
}

// ---------------------------------------------------------------- lecture en flux

// Les lignes et les numéros qu'une lecture en flux rend, et le compte annoncé par verifier().
FichierNumerote lire_en_flux(const std::filesystem::path& chemin, std::string_view nom,
                             std::size_t* annoncees = nullptr) {
  FichierEnFlux flux(chemin, nom);
  const std::size_t n = flux.verifier();
  if (annoncees) *annoncees = n;
  FichierNumerote f;
  flux.lire([&](Cellules&& ligne, std::int64_t numero) {
    f.lignes.push_back(std::move(ligne));
    f.numeros.push_back(numero);
  });
  return f;
}

std::string utf16(std::u16string_view texte, bool petit_boutiste) {
  std::string s = petit_boutiste ? "\xFF\xFE" : "\xFE\xFF";
  for (char16_t u : texte) {
    const char fort = static_cast<char>(u >> 8), faible = static_cast<char>(u & 0xFF);
    s += petit_boutiste ? std::string{faible, fort} : std::string{fort, faible};
  }
  return s;
}

// Un texte de plus de 2 Mio : les morceaux de 1 Mio de la lecture en flux coupent des fins de
// ligne \r\n, des caractères multioctets, des champs entre guillemets sur deux lignes.
std::string gros_texte(std::string_view entete, std::string_view motif, std::size_t decalage) {
  std::string s = std::string(decalage, ' ') + std::string(entete);
  while (s.size() < 2'300'000) s += motif;
  return s;
}

TEST(FichiersContacts, LectureEnFluxRendLesMemesLignesQueLaLectureEntiere) {
  test::DossierTemporaire dossier;
  struct Cas {
    std::string nom;
    std::string octets;
  };
  std::vector<Cas> cas;
  for (const char* f : {"android_2_1.vcf", "carnet.vcf", "clients_windows1252.csv", "contacts.xlsx",
                        "flux.xlsx", "iphone_3_0.vcf", "numeros_excel.xlsx"})
    cas.push_back({f, lire_octets(FIXTURES / f)});
  // Chaque décalage déplace les coupures de 1 Mio d'un octet dans le motif.
  for (std::size_t d = 0; d < 6; ++d) {
    const std::string k = std::to_string(d);
    cas.push_back({"utf8_bom_" + k + ".csv",
                   "\xEF\xBB\xBF" + gros_texte("numero;prenom;notes\r\n",
                                               "0707070707;Œlie;\"deux\r\nlignes, « é »\"\r\n"
                                               "0505050505;Brou-Ébrié;😀 \"\"cité\"\"\n\r\n",
                                               d)});
    cas.push_back({"windows1252_" + k + ".csv", gros_texte("T\xE9l\xE9phone,Pr\xE9nom\r\n",
                                                           "0707070707,\x8C"
                                                           "lie \x80\r0505050505,\"Brou\r\n\xC9"
                                                           "bri\xE9\"\r\n",
                                                           d)});
    cas.push_back({"cartes_" + k + ".vcf",
                   gros_texte("\r\n",
                              "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Kon\xC3\xA9;Awa\r\n"
                              "NOTE;ENCODING=QUOTED-PRINTABLE:Cliente =C3=A9=\r\ntoile\r\n"
                              "TEL;CELL:0707070707\r\nEND:VCARD\r\nBEGIN:VCARD\r\n"
                              "VERSION:3.0\r\nFN:Ali Traor\xC3\xA9\r\nNOTE:pli\xC3\xA9\r\n"
                              " e sur deux lignes\r\nTEL:0505050505\r\nEND:VCARD\r\n",
                              d)});
  }
  std::u16string motif16 = u"0707070707\tAwa 😀\r\n0505050505\t\"Koné\r\nÉbrié\"\r\n";
  for (std::size_t d = 0; d < 3; ++d) {
    const std::u16string texte = std::u16string(d, u' ') + u"numero\tprenom\r\n";
    std::u16string gros = texte;
    while (gros.size() < 1'200'000) gros += motif16;
    for (bool petit : {true, false})
      cas.push_back(
          {"utf16_" + std::to_string(d) + (petit ? "le" : "be") + ".txt", utf16(gros, petit)});
  }
  for (const auto& c : cas) {
    const std::filesystem::path chemin = dossier.chemin() / c.nom;
    std::ofstream(chemin, std::ios::binary) << c.octets;
    const FichierNumerote attendu = lire_fichier_numerote(c.nom, c.octets);
    std::size_t annoncees = 0;
    const FichierNumerote lu = lire_en_flux(chemin, c.nom, &annoncees);
    EXPECT_GT(attendu.lignes.size(), 1u) << c.nom;
    EXPECT_EQ(lu.lignes, attendu.lignes) << c.nom;
    EXPECT_EQ(lu.numeros, attendu.numeros) << c.nom;
    EXPECT_EQ(annoncees, attendu.lignes.size()) << c.nom;
  }
}

TEST(FichiersContacts, LectureEnFluxRefuseAvantDeRendreUneLigne) {
  // Les fichiers que la lecture entière refuse, refusés par verifier() avec le même texte ; le
  // guillemet jamais refermé et la carte sans fin ne se voient qu'au bout d'un gros fichier. Une
  // ligne démesurée, que seule la lecture en flux borne, a son propre texte.
  test::DossierTemporaire dossier;
  const std::string xlsx = lire_octets(FIXTURES / "contacts.xlsx");
  const std::string lignes = gros_texte("numero;nom\n", "0707070707;Ali\n", 0);
  struct Cas {
    std::string nom;
    std::string octets;
    std::string en_flux;  // le refus de la lecture en flux, s'il n'est pas celui de la lecture
                          // entière (une ligne bornée au lieu du fichier entier)
  };
  std::string longue = "numero;notes\n0707070707;";
  while (longue.size() <= OCTETS_MAX_PAR_LIGNE + 100) longue += "cliente fidèle, ";
  std::string carte = "BEGIN:VCARD\nVERSION:3.0\nNOTE:";
  while (carte.size() <= OCTETS_MAX_PAR_LIGNE + OCTETS_MAX_PAR_LIGNE / 2)
    carte += "\n  pliée sans fin";
  std::string numeros = "\nBEGIN:VCARD\n";
  for (std::size_t i = 0; i <= CELLULES_MAX_PAR_LIGNE; ++i) numeros += "TEL:0707070707\n";
  const std::vector<Cas> cas = {
      {"colonnes.csv", "numero\n0707070707" + repeter(";x", CELLULES_MAX_PAR_LIGNE) + "\n",
       "fichier trop grand : plus de 16 384 cellules sur la ligne 2"},
      {"longue.csv", longue, "fichier trop grand : plus de 32 Mo sur la ligne 2"},
      {"pliee.vcf", carte, "fichier trop grand : plus de 32 Mo sur la ligne 3"},
      {"numeros.vcf", numeros,
       "fichier trop grand : plus de 16 384 numéros dans la carte de la ligne 2"},
      {"image.csv", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20)},
      {"classeur.csv", xlsx},
      {"texte.xlsx", "numero;nom\n0707070707;Ali\n"},
      {"tronque.xlsx", xlsx.substr(0, xlsx.size() / 2)},
      {"cassé.csv", lignes + "0505050505;\"Awa\n0101010101;Yao\n"},
      {"coupe.vcf", "BEGIN:VCARD\nFN:Ali\nTEL:0707070707\nEND:VCARD\n" +
                        gros_texte("", "BEGIN:VCARD\nTEL:0505050505\nEND:VCARD\n", 0) +
                        "BEGIN:VCARD\nFN:Awa\n"},
      {"points.csv", std::string(TAILLE_MAX_FICHIER, ';'),
       "fichier trop grand : plus de 16 384 cellules sur la ligne 1"},
      {"nul_utf16.txt", utf16(u"numero\r\n0707070707\r\n\0"s, true)},
  };
  for (const auto& c : cas) {
    const std::filesystem::path chemin = dossier.chemin() / c.nom;
    std::ofstream(chemin, std::ios::binary) << c.octets;
    std::string attendu = c.en_flux;
    if (attendu.empty()) {
      try {
        lire_fichier_numerote(c.nom, c.octets);
      } catch (const ErreurLecture& e) {
        attendu = e.what();
      }
    }
    EXPECT_FALSE(attendu.empty()) << c.nom;
    FichierEnFlux flux(chemin, c.nom);
    try {
      flux.verifier();
      ADD_FAILURE() << c.nom << " : aucune erreur";
    } catch (const ErreurLecture& e) {
      EXPECT_EQ(std::string(e.what()), attendu) << c.nom;
    }
  }
  // Plus de 8 000 000 cellules en tout, de petites lignes (l'export d'un carnet de 800 000
  // contacts a onze colonnes) : refusé en mémoire, lu en flux.
  const std::string export_csv =
      "numero" + repeter(",", 10) + "\n" + repeter("0707070707" + repeter(",", 10) + "\n", 800'000);
  EXPECT_THROW(lire_fichier_numerote("export.csv", export_csv), ErreurLecture);
  std::ofstream(dossier.chemin() / "export.csv", std::ios::binary) << export_csv;
  EXPECT_EQ(FichierEnFlux(dossier.chemin() / "export.csv", "export.csv").verifier(), 800'001u);
  // Au-delà de 256 Mio (un fichier creux : aucun octet écrit sur le disque).
  const std::filesystem::path enorme = dossier.chemin() / "enorme.csv";
  std::ofstream(enorme).close();
  std::filesystem::resize_file(enorme, TAILLE_MAX_FICHIER_EN_FLUX + 1);
  FichierEnFlux flux(enorme, "enorme.csv");
  try {
    flux.verifier();
    ADD_FAILURE() << "enorme.csv : aucune erreur";
  } catch (const ErreurLecture& e) {
    EXPECT_EQ(std::string(e.what()), "fichier trop volumineux (plus de 256 Mo)");
  }
}

}  // namespace
}  // namespace orva
