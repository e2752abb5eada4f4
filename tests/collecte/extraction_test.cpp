/*
 * Feeds short French texts to the extraction and compares the numbers, addresses, company, town
 * and context that come back. The first tests take single steps alone (normalisation, address
 * filter, address positions); the later ones go through extraire, which joins a number to a nearby
 * address in one result, and through collecter_texte, which also removes duplicates. Tests that
 * read numbers run on the AvecBase fixture and follow its country setting, which one of them
 * changes with definir_pays.
 */
#include "collecte/extraction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collecte/extraction_details.h"
#include "core/numeros.h"
#include "tests/support/dossier_temporaire.h"

namespace orva::collecte {
namespace {

using Extraction = test::AvecBase;

// Results holding only an address have an empty numero and are skipped, so the tables compare
// numbers alone, in text order, repeats included.
std::vector<std::string> numeros_de(const std::vector<Trouvaille>& ts) {
  std::vector<std::string> r;
  for (const auto& t : ts)
    if (!t.numero.empty()) r.push_back(t.numero);
  return r;
}

// A run of two or more blanks, no-break spaces included, becomes one space, while a lone tab
// stays. Line ends become \n, so \r\r\n counts as two. Each invalid or cut byte gives its own
// U+FFFD: the two bytes e2 82 give two.
TEST(Normalisation, BlancsInsecablesFinsDeLigneEtSuitesDEspaces) {
  struct Cas {
    std::string_view entree, attendu;
  } cas[] = {
      {"", ""},
      {"07\u00a007\u202f07", "07 07 07"},
      {"07\u201107", "07-07"},
      {"a\r\nb\rc\n", "a\nb\nc\n"},
      {"a  \t b\tc", "a b\tc"},
      {"a \u00a0b", "a b"},
      {"a\u00a0 \tb\t\tc \u00a0", "a b c "},
      {"\t \t x \r\r\n", " x \n\n"},
      {"\u00a0\u00a0", " "},
      {"a\t b\t\u00a0c", "a b c"},
      {"caf\xc3\xa9 \xff\xfe", "caf\xc3\xa9 \xef\xbf\xbd\xef\xbf\xbd"},
      {"\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& c : cas) EXPECT_EQ(normaliser_texte_extrait(c.entree), c.attendu) << c.entree;
}

TEST(Adresses, UtilesOuTechniques) {
  struct Cas {
    std::string_view adresse;
    bool utile;
  } cas[] = {
      {"contact@boutique.ci", true},
      {"noreply@boutique.ci", false},
      {"no-reply.ventes@boutique.ci", false},
      {"mailer-daemon@mail.ci", false},
      {"logo@2x.png", false},
      {"photo@1.5x.jpeg", false},
      {"a@localhost", false},
      {"a@", false},
      {"abc@w3.org", false},
      {"abc@www.w3.org", false},
      {"605a7baede844d278b89dc95ae0a9123@sentry.wixpress.com", false},
      {"abc@notw3.org", true},
      {"abcdefghijabcdefghijabcdefghijabcdefghij1@mail.ci", false},  // 41 sans séparateur
      {"abcdefghijabcdefghijabcdefghijabcdefghij@mail.ci", true},    // 40
      {"abcdefghij.abcdefghijabcdefghijabcdefghij@mail.ci", true},
  };
  for (const auto& c : cas) EXPECT_EQ(detail::email_utile(c.adresse), c.utile) << c.adresse;
}

TEST(Adresses, PositionsBrutesEtNettoyage) {
  const std::string texte = "Écrire à .Awa.Kone@Shop.CI. ou x@y@foo.com, logo@2x.png";
  auto p = positions_emails(texte);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].adresse, "awa.kone@shop.ci");
  EXPECT_EQ(texte.substr(p[0].debut, p[0].fin - p[0].debut), ".Awa.Kone@Shop.CI");
  EXPECT_EQ(p[1].adresse, "y@foo.com");
  // Domaine plus long que son dernier niveau : le dernier niveau de 2 à 24 lettres gagne.
  EXPECT_EQ(positions_emails("a@b.comm123")[0].adresse, "a@b.comm");
  EXPECT_EQ(positions_emails("a@b.com.x")[0].adresse, "a@b.com");
  EXPECT_TRUE(positions_emails("pas d'adresse @ ici").empty());
}

// Ten local digits must stand alone: an eleventh digit, or letters or a dot stuck in front, give
// nothing. A percent sign, F CFA or € after the number cancels it even in international form.
// Eight digits are renumbered only in a suitable context: after Tél, 08 12 34 56 becomes 07 08 12
// 34 56, while after Code it is ignored.
TEST_F(Extraction, TroisPassesDeNumeros) {
  struct Cas {
    std::string_view texte;
    std::vector<std::string> attendus;
  } cas[] = {
      {"Appelez le 07 07 07 07 07 demain", {"+2250707070707"}},
      {"Appelez le +225 07 07 07 07 07 demain", {"+2250707070707"}},
      {"Appelez le 00 225 07.07.07.07.07 demain", {"+2250707070707"}},
      {"Fixe 27 22 44 55 66 ou 21-22-12-34-56", {"+2252722445566", "+2252122123456"}},
      {"09 12 34 56 78 n'est pas un numéro", {}},
      {"ref0707070707 et x.0707070707", {}},
      {"07070707070 a onze chiffres", {}},
      {"Bureau à Paris : +33 6 12 34 56 78.", {"+33612345678"}},
      {"Prix : +225 1 000 000 FCFA", {}},
      {"Variation +33 6 12 34 56 78 %", {}},
      {"Budget +33 6 12 34 56 78 F CFA", {}},
      {"Budget +33 6 12 34 56 78 \u20ac", {}},
      {"Tél : 08 12 34 56", {"+2250708123456"}},
      {"Hotel Ivoire 08 12 34 56", {"+2250708123456"}},
      {"Code 08 12 34 56", {}},
      {"Contact 33 12 34 56", {}},  // 33 n'est pas dans la table de renumérotation
      {"Le 12/05/2024 à 10h, facture 2024 0001", {}},
      // Un chiffre arabe-indien quelque part : les motifs en chiffres Unicode prennent le relais.
      {"Tél \u0663 : 07 07 07 07 07 ou 07 07 07 07 0\u0667", {"+2250707070707"}},
  };
  for (const auto& c : cas) EXPECT_EQ(numeros_de(extraire(c.texte)), c.attendus) << c.texte;
}

TEST_F(Extraction, PassesSansChevauchement) {
  // +225 est pris par la première passe ; la passe internationale ne le redonne pas.
  auto p = detail::positions_numeros("Tél +225 07 07 07 07 07 et +225 0505050505.");
  ASSERT_EQ(p.size(), 2u);
  // The offset counts bytes: é takes two, so Tél and its space make 5.
  EXPECT_EQ(p[0].debut, 5u);
  EXPECT_EQ(p[0].numero.e164, "+2250707070707");
  EXPECT_EQ(p[1].numero.e164, "+2250505050505");
}

TEST_F(Extraction, AutrePaysDecideParSonPlan) {
  definir_pays("SN");
  // Under SN the ten local digits are no valid number, but +225 names its own country and is still
  // read.
  EXPECT_TRUE(numeros_de(extraire("Appelez le 07 07 07 07 07")).empty());
  EXPECT_EQ(numeros_de(extraire("Appelez le +225 07 07 07 07 07")),
            std::vector<std::string>{"+2250707070707"});
}

TEST_F(Extraction, NumeroEtAdresseAppariesAvecContexte) {
  auto ts =
      extraire("Bonjour, appelez le 07 07 07 07 07 ou écrivez à awa@boutique.ci pour commander.",
               "texte collé");
  // The address is consumed by the number, so it does not come out again as a result of its own.
  ASSERT_EQ(ts.size(), 1u);
  EXPECT_EQ(ts[0].numero, "+2250707070707");
  EXPECT_EQ(ts[0].affichage, "07 07 07 07 07");
  EXPECT_EQ(ts[0].operateur, "Orange");
  EXPECT_EQ(ts[0].email, "awa@boutique.ci");
  EXPECT_EQ(ts[0].source, "texte collé");
  EXPECT_EQ(ts[0].contexte,
            "Bonjour, appelez le 07 07 07 07 07 ou écrivez à awa@boutique.ci pour commander.");
}

TEST_F(Extraction, AppariementGloutonDansLaFenetre) {
  const std::string a = "07 07 07 07 07", b = "05 05 05 05 05";
  // Bourrage de n caractères qui laisse un blanc devant ce qui suit (les suites d'espaces
  // seraient réduites à une).
  auto bourrage = [](std::size_t n) { return std::string(n - 1, 'x') + " "; };
  // a commence 300 caractères avant l'adresse, b 100 : a la réserve, b n'a rien.
  const std::string complet =
      a + bourrage(200 - a.size()) + b + bourrage(100 - b.size()) + "awa@shop.ci";
  // 14 characters and 186 of padding put b at 200, then 14 + 86 put the address at 300. Numbers
  // choose in text order, so a gets the address although b is nearer.
  auto ts = extraire(complet);
  ASSERT_EQ(ts.size(), 2u);
  EXPECT_EQ(ts[0].numero, "+2250707070707");
  EXPECT_EQ(ts[0].email, "awa@shop.ci");
  EXPECT_EQ(ts[1].numero, "+2250505050505");
  EXPECT_EQ(ts[1].email, "");

  struct Cas {
    std::size_t ecart;
    bool apparie;
  } cas[] = {{400, true}, {401, false}};
  for (const auto& c : cas) {
    // Accents dans l'intervalle : la distance se compte en caractères, non en octets.
    std::string u = a;
    // Alternating one space and one é avoids runs that normalisation would shorten. For 400, the
    // text before the address has 400 characters but 14 + 193 + 386 = 593 bytes, so a count in
    // bytes would miss the pair.
    for (std::size_t i = a.size(); i < c.ecart; ++i) u += (i % 2) ? "é" : " ";
    u += "awa@shop.ci";
    auto r = extraire(u);
    ASSERT_FALSE(r.empty()) << c.ecart;
    EXPECT_EQ(r[0].email.empty(), !c.apparie) << c.ecart;
    EXPECT_EQ(r.size(), c.apparie ? 1u : 2u) << c.ecart;
  }
}

// The name is the part in capitals before a separator such as a dash, comma or bar, with bullets
// trimmed. Four line breaks separate title and number both in the Yopougon case and in the un,
// deux, trois, quatre case: blank lines do not use up the search, lines of text do. Mixed case,
// digits or only two letters give the default.
TEST_F(Extraction, EntrepriseProche) {
  struct Cas {
    std::string_view texte, entreprise;
  } cas[] = {
      {"BOUTIQUE AWA — Cocody\nTél : 07 07 07 07 07", "BOUTIQUE AWA"},
      {"Boutique Awa\n07 07 07 07 07", "Défaut"},
      {"Tél :\n07 07 07 07 07", "Défaut"},
      {"QUINCAILLERIE ABC, Yopougon\n\n\nTél :\n07 07 07 07 07", "QUINCAILLERIE ABC"},
      {"QUINCAILLERIE ABC\nun\ndeux\ntrois\nquatre 07 07 07 07 07", "Défaut"},
      {"• SARL KONÉ & FILS •, depuis 1990\n07 07 07 07 07", "SARL KONÉ & FILS"},
      {"GARAGE 2000\n07 07 07 07 07", "Défaut"},
      {"CONTACTEZ-NOUS\n07 07 07 07 07", "Défaut"},
      {"PHARMACIE DU LAC | Marcory\n07 07 07 07 07", "PHARMACIE DU LAC"},
      {"AB\n07 07 07 07 07", "Défaut"},
  };
  for (const auto& c : cas) {
    auto ts = extraire(c.texte, "s", "Défaut");
    ASSERT_EQ(ts.size(), 1u) << c.texte;
    EXPECT_EQ(ts[0].entreprise, c.entreprise) << c.texte;
  }
  // La partie de la ligne du numéro qui le précède compte comme la dernière ligne.
  EXPECT_EQ(detail::entreprise_proche("ETS DIALLO : 07", 13), "ETS DIALLO");
}

// Le nom d'entreprise d'un bloc ne suit pas les numéros des blocs suivants : une ligne vide ou
// un nouveau titre ferme le bloc ; un titre seul dans son bloc annonce celui qui suit.
TEST_F(Extraction, EntrepriseBorneeASonBloc) {
  struct Cas {
    std::string_view texte;
    std::vector<std::string_view> entreprises;  // une par numéro, dans l'ordre du texte
  } cas[] = {
      {"BOUTIQUE AWA\nTél : 07 07 07 07 07\n\n05 05 05 05 05", {"BOUTIQUE AWA", "Défaut"}},
      {"BOUTIQUE AWA\nTél : 07 07 07 07 07\n\nMme Koné\n05 05 05 05 05",
       {"BOUTIQUE AWA", "Défaut"}},
      {"BOUTIQUE AWA\nTél : 07 07 07 07 07\n \t\nMme Koné : 05 05 05 05 05",
       {"BOUTIQUE AWA", "Défaut"}},
      {"QUINCAILLERIE ABC — Tél : 07 07 07 07 07\n\n05 05 05 05 05",
       {"QUINCAILLERIE ABC", "Défaut"}},
      {"Tél : 07 07 07 07 07\nGARAGE DU NORD\n\n05 05 05 05 05", {"Défaut", "Défaut"}},
      {"BOUTIQUE AWA\nTél : 07 07 07 07 07\nFixe : 27 22 44 55 66",
       {"BOUTIQUE AWA", "BOUTIQUE AWA"}},
      {"BOUTIQUE AWA\nTél : 07 07 07 07 07\nPHARMACIE DU LAC\nTél : 05 05 05 05 05",
       {"BOUTIQUE AWA", "PHARMACIE DU LAC"}},
      {"BOUTIQUE AWA\nTél : 07 07 07 07 07\n\nPHARMACIE DU LAC\n05 05 05 05 05",
       {"BOUTIQUE AWA", "PHARMACIE DU LAC"}},
      // Titre seul dans son bloc, en tête ou entre deux lignes vides.
      {"BOUTIQUE AWA\n\nTél : 07 07 07 07 07\nFixe : 27 22 44 55 66",
       {"BOUTIQUE AWA", "BOUTIQUE AWA"}},
      {"Accueil\n\nPHARMACIE DU LAC\n\n 07 07 07 07 07", {"PHARMACIE DU LAC"}},
      {"Accueil\nPHARMACIE DU LAC\n\n07 07 07 07 07", {"Défaut"}},
      // Le début blanc de la ligne du numéro n'est pas une ligne vide.
      {"BOUTIQUE AWA\n 07 07 07 07 07", {"BOUTIQUE AWA"}},
  };
  for (const auto& c : cas) {
    const auto ts = extraire(c.texte, "s", "Défaut");
    ASSERT_EQ(ts.size(), c.entreprises.size()) << c.texte;
    for (std::size_t i = 0; i < ts.size(); ++i)
      EXPECT_EQ(ts[i].entreprise, c.entreprises[i])
          << c.texte << "\n(numéro " << ts[i].numero << ")";
  }
}

TEST_F(Extraction, VilleDuContexteSinonDeLaPage) {
  // Two hundred dots push Yopougon away from the number: it is then found only as a last resort,
  // and a town given for the page, Daloa, takes precedence over it.
  const std::string loin(200, '.');
  struct Cas {
    std::string texte;
    // Towns match as whole words, whatever the case, accents or hyphen: Manager does not give Man,
    // and SAN PEDRO comes back as San-Pédro.
    std::string_view ville_page, attendue;
  } cas[] = {
      {"À Cocody, Tél 07 07 07 07 07", "Bouaké", "Cocody"},
      {"Tél 07 07 07 07 07" + loin + " Yopougon", "", "Yopougon"},
      {"Tél 07 07 07 07 07" + loin + " Yopougon", "Daloa", "Daloa"},
      {"Manager : 07 07 07 07 07", "", ""},
      {"Agence de Man : 07 07 07 07 07", "", "Man"},
      {"Agence de SAN PEDRO ou san-pédro : 07 07 07 07 07", "", "San-Pédro"},
      {"Port-Bouët et Abidjan : 07 07 07 07 07", "", "Port-Bouët"},
  };
  for (const auto& c : cas) {
    auto ts = extraire(c.texte, "", "", c.ville_page);
    ASSERT_EQ(ts.size(), 1u) << c.texte;
    EXPECT_EQ(ts[0].ville, c.attendue) << c.texte;
  }
  // La ville la plus tôt dans le texte l'emporte.
  EXPECT_EQ(detail::ville_dans("ABIDJAN, puis Port-Bouët"), "Abidjan");
  EXPECT_EQ(detail::ville_dans("rien ici"), "");
}

TEST_F(Extraction, AdressesSeulesEtTexteVide) {
  auto ts = extraire("Écrivez à info@shop.ci ou noreply@shop.ci", "s", "ENT", "", "Awa");
  ASSERT_EQ(ts.size(), 1u);
  EXPECT_EQ(ts[0].numero, "");
  EXPECT_EQ(ts[0].email, "info@shop.ci");
  EXPECT_EQ(ts[0].entreprise, "ENT");
  EXPECT_EQ(ts[0].nom, "Awa");
  for (std::string_view blanc : {"", "   ", " \n\n \t\r\n", "\u00a0"}) {
    EXPECT_TRUE(extraire(blanc).empty());
    EXPECT_TRUE(collecter_texte(blanc).trouvailles.empty());
  }
}

TEST_F(Extraction, CollecterTexteRetireLesDoublons) {
  auto r = collecter_texte("07 07 07 07 07 puis encore 0707070707.\n" + std::string(500, '-') +
                               "\nTél 07 07 07 07 07 et a@shop.ci",
                           "texte collé");
  EXPECT_EQ(r.source, "texte collé");
  ASSERT_EQ(r.trouvailles.size(), 2u);
  EXPECT_EQ(r.trouvailles[0].email, "");
  EXPECT_EQ(r.trouvailles[1].email, "a@shop.ci");
  EXPECT_EQ(collecter_texte("x").source, "collage");
}

// The window is 60 characters on each side of the number, measured before line breaks are folded:
// 56 a plus space, two line breaks and space make 60, then the blanks shrink to one space. After
// the number come one space and 59 b.
TEST_F(Extraction, ContexteCoupeA180Caracteres) {
  std::string texte = std::string(100, 'a') + "  \n\n  07 07 07 07 07 " + std::string(100, 'b');
  auto ts = extraire(texte);
  ASSERT_EQ(ts.size(), 1u);
  EXPECT_EQ(ts[0].contexte, std::string(56, 'a') + " 07 07 07 07 07 " + std::string(59, 'b'));
  std::string accents(100, ' ');
  for (int i = 0; i < 100; ++i) accents += "é";
  ts = extraire("07 07 07 07 07" + accents);
  EXPECT_EQ(
      ts[0].contexte, "07 07 07 07 07 " + [] {
        std::string s;
        for (int i = 0; i < 59; ++i) s += "é";
        return s;
      }());
}

TEST_F(Extraction, TrenteMioSansSautDeLigne) {
  // Une seule ligne de 30 Mio : chaque numéro ne relit pas la ligne depuis son début.
  std::string texte;
  // The loop stops within one block past 30 MiB, so 31 MiB avoids reallocation.
  texte.reserve(31u << 20);
  std::size_t attendus = 0;
  while (texte.size() < (30u << 20)) {
    texte.append(65536, 'x');
    texte += attendus % 2 ? " Tél 07 07 07 07 07 " : " SOCIETE ABC, appelez 05 05 05 05 05 a@b.ci ";
    ++attendus;
  }
  const auto ts = extraire(texte);
  EXPECT_EQ(numeros_de(ts).size(), attendus);
  EXPECT_EQ(collecter_texte(texte).trouvailles.size(), 2u);
}

}  // namespace
}  // namespace orva::collecte
