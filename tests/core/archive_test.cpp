/*
 * Tests reading a ZIP held in memory and parsing XML pushed in pieces. The archive half builds ZIP
 * bytes, sometimes overwrites their declared sizes, then checks names, contents, running byte
 * totals and the cause carried by a refusal. The XML half feeds a parser that calls back into a
 * recorder; the recorder flattens the events into one string, so a whole parse is compared with a
 * single literal. In both halves a refusal is an exception, and the two are joined only by being
 * in the same suite.
 */
#include "core/socle/archive.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "tests/support/zip_memoire.h"

namespace orva {
namespace {

std::string archive(const std::vector<std::pair<std::string, std::string>>& membres) {
  // Compression rapide : les gros membres de ces tests ne sont que des octets répétés.
  return test::zip_en_memoire(membres, 1);
}

// Écrit chaque taille annoncée (en-tête local et répertoire central) à `taille`.
void mentir_sur_les_tailles(std::string& zip, std::uint32_t taille) {
  // Writes the four bytes lowest first, the order ZIP uses for its integers: 100 becomes 64 00 00
  // 00 in hexadecimal.
  auto poser = [&](std::size_t pos) {
    for (int k = 0; k < 4; ++k) zip[pos + k] = static_cast<char>((taille >> (8 * k)) & 0xFF);
  };
  for (std::size_t i = 0; i + 4 <= zip.size(); ++i) {
    // The uncompressed size sits 22 bytes into a local header and 24 bytes into a central
    // directory entry. The second bound keeps the four written bytes inside the string when a
    // signature lies near its end. Compressed sizes stay true, so the data can still be located.
    if (zip.compare(i, 4, "PK\x03\x04") == 0 && i + 26 <= zip.size()) poser(i + 22);
    if (zip.compare(i, 4, "PK\x01\x02") == 0 && i + 28 <= zip.size()) poser(i + 24);
  }
}

ErreurArchive::Cause cause_du_refus(ArchiveZip& zip, const std::string& nom) {
  try {
    zip.membre(nom);
  } catch (const ErreurArchive& e) {
    return e.cause();
  }
  // Reached only when the read did not throw. The failure is already recorded here; the value
  // returned next merely completes the function, and differs from the cause its callers expect.
  ADD_FAILURE() << nom << " lu sans refus";
  return ErreurArchive::Cause::pas_une_archive;
}

TEST(Archive, MembresEtNoms) {
  const std::string octets = archive({{"xl/workbook.xml", "<workbook/>"}, {"Docs/Note.txt", "é"}});
  ArchiveZip zip(octets);
  EXPECT_EQ(zip.noms(), (std::vector<std::string>{"xl/workbook.xml", "Docs/Note.txt"}));
  EXPECT_EQ(zip.membre("xl/workbook.xml"), "<workbook/>");
  EXPECT_EQ(zip.membre("docs/note.TXT"), "é") << "casse ignorée en second recours";
  EXPECT_FALSE(zip.membre("absent.xml"));
  EXPECT_TRUE(zip.contient("XL/WORKBOOK.XML"));
  EXPECT_FALSE(zip.contient("xl"));
  std::string morceaux;
  EXPECT_TRUE(zip.lire_membre("xl/workbook.xml", [&](std::string_view m) { morceaux.append(m); }));
  EXPECT_EQ(morceaux, "<workbook/>");
  // The counter adds up over successive reads: 11 bytes for the workbook, 2 for "é" in UTF-8, then
  // 11 again for the streamed read. The missing member and the contient calls add nothing.
  EXPECT_EQ(zip.octets_lus(), 11u + 2u + 11u);

  EXPECT_TRUE(ArchiveZip(std::string_view()).noms().empty()) << "zéro octet : une archive vide";
  // Half an archive is refused because the central directory, which lists the members, is at the
  // end of a ZIP and is lost in the cut.
  for (const std::string& pas_zip :
       {std::string("numero;nom\n"), octets.substr(0, octets.size() / 2)}) {
    try {
      ArchiveZip z(pas_zip);
      ADD_FAILURE() << "archive acceptée : " << pas_zip.size() << " octets";
    } catch (const ErreurArchive& e) {
      EXPECT_EQ(e.cause(), ErreurArchive::Cause::pas_une_archive);
    }
  }
}

TEST(Archive, BombesRefuseesPendantLaDecompression) {
  // 64 Mio de zéros tiennent en quelques centaines de Kio une fois compressés.
  const std::string bombe = archive({{"gros.xml", std::string(MEMBRE_MAX_OCTETS + 1, '0')}});
  ASSERT_LT(bombe.size(), 1024u * 1024);
  {
    ArchiveZip zip(bombe);
    EXPECT_EQ(cause_du_refus(zip, "gros.xml"), ErreurArchive::Cause::trop_volumineuse);
  }
  {
    // Tailles annoncées minuscules : seul le compte des octets décompressés peut arrêter.
    std::string menteuse = bombe;
    mentir_sur_les_tailles(menteuse, 100);
    ArchiveZip zip(menteuse);
    // Counts what the callback received before the refusal, so that output already handed over
    // also stays within the limit.
    std::size_t recus = 0;
    try {
      zip.lire_membre("gros.xml", [&](std::string_view m) { recus += m.size(); });
      ADD_FAILURE() << "membre menteur lu en entier";
    } catch (const ErreurArchive&) {
    }
    EXPECT_LE(recus, MEMBRE_MAX_OCTETS);
  }
  {
    // Plafond plus bas demandé par l'appelant.
    const std::string octets = archive({{"a.xml", std::string(5000, 'a')}});
    ArchiveZip zip(octets);
    // The limit is inclusive: 5000 bytes pass under a limit of 5000 and fail under 4999.
    EXPECT_THROW(zip.membre("a.xml", 4999), ErreurArchive);
    EXPECT_EQ(zip.membre("a.xml", 5000)->size(), 5000u);
  }
  {
    // Le total de l'archive : cinq lectures d'un membre de 60 Mio dépassent 256 Mio.
    const std::string octets = archive({{"m.xml", std::string(60u * 1024 * 1024, 'm')}});
    ArchiveZip zip(octets);
    // Four reads make 240 MiB, still under the total; the fifth would reach 300. The same
    // ArchiveZip must serve all five, since the count belongs to the object.
    for (int i = 0; i < 4; ++i) EXPECT_NO_THROW(zip.membre("m.xml")) << i;
    EXPECT_EQ(cause_du_refus(zip, "m.xml"), ErreurArchive::Cause::trop_volumineuse);
  }
}

// Les événements de l'analyseur en flux, écrits à plat pour comparer.
class Journal : public ReceveurXml {
 public:
  std::string sortie;
  void ouverture(std::string_view nom, const AttributsXml& attributs) override {
    sortie += "<" + std::string(nom);
    for (const auto& a : attributs) sortie += " " + std::string(a.nom) + "=" + a.valeur;
    sortie += ">";
  }
  void fermeture(std::string_view nom) override { sortie += "</" + std::string(nom) + ">"; }
  void texte(std::string_view t) override { sortie += "[" + std::string(t) + "]"; }
};

std::string evenements(std::string_view xml, std::size_t morceau) {
  Journal j;
  AnalyseurXmlFlux a(j);
  // The piece size must not be zero, or the loop would not advance. An empty document never enters
  // it, so its refusal has to come from finir.
  for (std::size_t i = 0; i < xml.size(); i += morceau) a.pousser(xml.substr(i, morceau));
  a.finir();
  // Le texte peut arriver en plusieurs fois : on recolle les morceaux voisins.
  std::string r;
  for (std::size_t i = 0; i < j.sortie.size(); ++i) {
    // Drops both characters of a "][" seam, one here and one through the loop's own increment:
    // "[a][b]" becomes "[ab]". Without this the result would depend on the piece size.
    if (j.sortie.compare(i, 2, "][") == 0) {
      ++i;
      continue;
    }
    r += j.sortie[i];
  }
  return r;
}

TEST(Archive, XmlEnFlux) {
  // Expected strings fix some less obvious rules: an element loses its prefix while an attribute
  // keeps it, an unknown entity stays as written, and blanks outside the root produce no event.
  struct Cas {
    std::string_view xml;
    std::string_view attendu;
  } cas[] = {
      {R"(<?xml version="1.0"?><a/>)", "<a></a>"},
      {R"(<x:row r="1" x:spans='1:2'><x:c>t</x:c></x:row>)",
       "<row r=1 x:spans=1:2><c>[t]</c></row>"},
      {"<t>a &lt;b&gt; &amp; &quot;c&quot; &apos;d&apos; &#233;&#x20AC; &inconnu;</t>",
       "<t>[a <b> & \"c\" 'd' é€ &inconnu;]</t>"},
      {"<t><![CDATA[<brut> & ]]></t>", "<t>[<brut> & ]</t>"},
      {"<t>a\r\nb\rc</t>", "<t>[a\nb\nc]</t>"},
      {"<a v=\"x\ty\nz\"/>", "<a v=x y z></a>"},
      {"<a><!-- <b> --><c /></a>", "<a><c></c></a>"},
      {"  <a>  </a>  ", "<a>[  ]</a>"},
      {"<a  b = \"1\" ></a >", "<a b=1></a>"},
  };
  // Pieces of one byte cut every tag, entity and CR LF pair in two, while 1000 delivers each of
  // these documents in a single push. The events must be the same.
  for (const auto& c : cas)
    for (std::size_t morceau : {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{1000}})
      EXPECT_EQ(evenements(c.xml, morceau), c.attendu) << c.xml << " par " << morceau;

  std::string_view mauvais[] = {
      "",
      "texte seul",
      "<a>",
      "<a></b>",
      "<a><b></a></b>",
      "<a b></a>",
      "<a b=c></a>",
      "<a b=\"c></a>",
      "<a><!-- jamais fermé",
      "<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>",
      "<a><b<c/></a>",
      "</a>",
      "<>",
  };
  for (auto m : mauvais) EXPECT_THROW(evenements(m, 5), ErreurXml) << m;

  // Profondeur et longueur bornées.
  std::string profond;
  // The inclusive bound opens one element more than PROFONDEUR_MAX.
  for (std::size_t i = 0; i <= AnalyseurXmlFlux::PROFONDEUR_MAX; ++i) profond += "<a>";
  EXPECT_THROW(evenements(profond, 4096), ErreurXml);
  std::string long_texte = "<a>" + std::string(AnalyseurXmlFlux::JETON_MAX + 10, 'x');
  EXPECT_THROW(evenements(long_texte, 65536), ErreurXml);
}

TEST(Archive, XmlEnFluxSurOctetsAuHasard) {
  // Mauvaises entrées : toujours un résultat ou ErreurXml, jamais autre chose.
  const std::string base =
      R"(<x:worksheet><x:sheetData><x:row r="1"><x:c r="A1" t="s"><x:v>0</x:v></x:c>)"
      R"(<x:c r="B1" t="inlineStr"><x:is><x:t>Ko&amp;né</x:t></x:is></x:c></x:row>)"
      R"(</x:sheetData></x:worksheet>)";
  // The constant seed replays the same 3000 documents on each run, so a failure can be reproduced.
  std::mt19937 alea(2024);
  const std::string octets_utiles = "<>/=\"'&;!?-[] \nabx:";
  for (int essai = 0; essai < 3000; ++essai) {
    std::string s = base;
    const int retouches = 1 + static_cast<int>(alea() % 4);
    for (int k = 0; k < retouches; ++k) {
      const std::size_t i = alea() % s.size();
      switch (alea() % 3) {
        case 0: s[i] = octets_utiles[alea() % octets_utiles.size()]; break;
        case 1: s.erase(i, 1 + alea() % 8); break;
        default: s.insert(i, 1, static_cast<char>(alea())); break;
      }
      // Keeps the size nonzero for the modulo of the next round. Four edits remove at most 32
      // bytes, so this matters only if the base text is made much shorter.
      if (s.empty()) s = "<";
    }
    try {
      // The result is ignored; an exception of another type escapes the catch and fails the test.
      evenements(s, 1 + alea() % 16);
    } catch (const ErreurXml&) {
    }
  }
}

}  // namespace
}  // namespace orva
