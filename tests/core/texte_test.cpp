/*
 * Checks how a message text is made, from raw bytes to the finished SMS: counting segments,
 * removing accents, repairing UTF-8, filling in markers, judging whether the sender is named,
 * adding the STOP mention. The first tests pass everything by argument, with a fixed identity and
 * date. Those on the database fixture call shorter forms that read the settings, so there the
 * order of the set_param calls matters. Many tests run a table of inputs and expected results and
 * print the input on failure.
 */
#include "core/texte.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <chrono>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "core/base.h"
#include "core/reglages_message.h"
#include "core/socle/stockage.h"
#include "tests/support/dossier_temporaire.h"

namespace orva {
namespace {

using namespace std::chrono;

std::string fois(std::string_view motif, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.append(motif);
  return s;
}

// Oracle indépendant de core/texte : le décodeur d'utf8proc.
bool utf8_valide_utf8proc(std::string_view s) {
  auto p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  auto n = static_cast<utf8proc_ssize_t>(s.size());
  while (n > 0) {
    utf8proc_int32_t cp;
    auto lu = utf8proc_iterate(p, n, &cp);
    // utf8proc returns a negative value on a bad sequence. Refusing zero as well ensures that each
    // turn moves forward.
    if (lu <= 0) return false;
    p += lu;
    n -= lu;
  }
  return true;
}

TEST(Texte, AlphabetsGsm) {
  EXPECT_EQ(GSM7.size(), 127u);
  EXPECT_EQ(GSM7_EXT.size(), 9u);
  std::set<char32_t> vus(GSM7.begin(), GSM7.end());
  EXPECT_EQ(vus.size(), 127u);
  for (char32_t c : GSM7_EXT) {
    // The two alphabets must not overlap: a character costs 1 in the first and 2 in the second, so
    // one found in both would have two prices.
    EXPECT_FALSE(vus.count(c)) << static_cast<unsigned>(c);
    EXPECT_TRUE(est_gsm7_ext(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : GSM7) EXPECT_TRUE(est_gsm7(c)) << static_cast<unsigned>(c);
  for (char32_t c : {U'ê', U'ç', U'«', U'’', U'\t', U'`', U'\f'})
    EXPECT_FALSE(est_gsm7(c) || est_gsm7_ext(c));
}

TEST(Texte, Segments) {
  struct Cas {
    std::string entree;
    std::int64_t caracteres, parts, restant;
    bool unicode;
  };
  // A single SMS holds 160 GSM-7 characters or 70 in Unicode; a split one holds 153 or 67 per
  // part. restant is the room left in the last part: 161 characters need 2 parts, and 306 - 161
  // leaves 145; in Unicode, 71 leave 134 - 71 = 63. Extension characters count 2 in GSM-7, so 159
  // letters and € make 161. One character outside GSM-7 turns the whole message to Unicode, where
  // an emoji counts 1.
  const Cas cas[] = {
      {"", 0, 0, 160, false},
      {"a", 1, 1, 159, false},
      {fois("a", 160), 160, 1, 0, false},
      {fois("a", 161), 161, 2, 145, false},
      {fois("a", 306), 306, 2, 0, false},
      {fois("a", 307), 307, 3, 152, false},
      {fois("a", 159) + "€", 161, 2, 145, false},
      {fois("a", 158) + "€", 160, 1, 0, false},
      {"^{}\\[~]|€", 18, 1, 142, false},
      {"Élève à l'hôtel", 15, 1, 55, true},  // ô
      {"ê" + fois("a", 69), 70, 1, 0, true},
      {"ê" + fois("a", 70), 71, 2, 63, true},
      {fois("a", 69) + "€ê", 71, 2, 63, true},  // en Unicode, € compte 1
      {"ΔΦΓΛΩΠΨΣΘΞ éèùìò ÇØøÅåÆæßÉÄÖÑÜäöñüà @£$¥_!\"#¤%&'()*+,-./:;<=>?¡§¿\r\n", 67, 1, 93, false},
      {"a\tb", 3, 1, 67, true},
      {"`", 1, 1, 69, true},
      {"«Promo»", 7, 1, 63, true},
      {"😀", 1, 1, 69, true},
      // Octets invalides : chacun compte comme un U+FFFD.
      {"\xFF", 1, 1, 69, true},
      {"ab\xE2\x82", 4, 1, 66, true},
      {"\xED\xA0\x80", 3, 1, 67, true},  // surrogat encodé
      {"\xC0\xAF", 2, 1, 68, true},      // forme trop longue
      {std::string("a\0b", 3), 3, 1, 67, true},
  };
  for (const auto& c : cas) {
    Segments s = segmenter(c.entree);
    EXPECT_EQ(s.caracteres, c.caracteres) << c.entree;
    EXPECT_EQ(s.parts, c.parts) << c.entree;
    EXPECT_EQ(s.restant, c.restant) << c.entree;
    EXPECT_EQ(s.unicode, c.unicode) << c.entree;
    EXPECT_EQ(s.encodage, c.unicode ? "Unicode (UCS-2)" : "GSM-7") << c.entree;
  }
  auto j = segmenter("").json();
  EXPECT_EQ(j.dump(),
            R"({"caracteres":0,"parts":0,"encodage":"GSM-7","restant":160,"unicode":false})");
}

TEST(Texte, SansAccents) {
  struct Cas {
    std::string_view entree;
    std::string_view attendu;
  };
  // Ligatures open into separate letters, and typographic quotes, dashes, ellipsis and
  // non-breaking spaces become plain equivalents. ø, ß, « and » have no such replacement and stay,
  // as do Greek and emoji. Bytes that are not UTF-8 become U+FFFD one by one, so even broken input
  // gives valid text.
  const Cas cas[] = {
      {"", ""},
      {"Élève à l'école", "Eleve a l'ecole"},
      {"ÉèàéÀÂÎÔÛËÏÜŸ", "EeaeAAIOUEIUY"},
      {"ça, Ça, Noël, naïve, ñ", "ca, Ca, Noel, naive, n"},
      {"œuvre, Œuvre, æ, Æ", "oeuvre, OEuvre, ae, AE"},
      {"l’été", "l'ete"},
      {"“Promo”", "\"Promo\""},
      {"a – b — c", "a - b - c"},
      {"Attendez…", "Attendez..."},
      {"«ø ß Ø»", "«ø ß Ø»"},
      {"prix\xC2\xA0:\xE2\x80\xAF"
       "5",
       "prix : 5"},  // espaces insécables
      {"ﬁn x² Ａ１", "fin x2 A1"},
      {"e\xCC\x81", "e"},  // e suivi d'un accent combinant
      {"ΔΦ 😀", "ΔΦ 😀"},
      {"\xFF", "\xEF\xBF\xBD"},
      {"a\xC3", "a\xEF\xBF\xBD"},
      {"\xE2\x82z", "\xEF\xBF\xBD\xEF\xBF\xBDz"},
  };
  for (const auto& c : cas) EXPECT_EQ(sans_accents(c.entree), c.attendu) << c.entree;
  // Removing accents does not guarantee GSM-7: « stays and forces Unicode, while the second text
  // has only replaceable characters.
  EXPECT_TRUE(segmenter(sans_accents("«Promo» été")).unicode);
  EXPECT_FALSE(segmenter(sans_accents("Promo d’été – 20 %…")).unicode);
}

TEST(Texte, Utf8PropreEtCoupe) {
  // Each byte that cannot belong to a valid sequence becomes its own U+FFFD: ED A0 80 gives three,
  // and E2 82 followed by z gives two and keeps the z. F4 90 80 80 would be above U+10FFFF and
  // gives four.
  struct Cas {
    std::string_view entree;
    bool valide;
    std::string_view propre;
  } cas[] = {
      {"", true, ""},
      {"Awa Koné 😀", true, "Awa Koné 😀"},
      {"\xEF\xBF\xBD", true, "\xEF\xBF\xBD"},  // U+FFFD écrit tel quel
      {"\xFF", false, "\xEF\xBF\xBD"},
      {"a\xC3", false, "a\xEF\xBF\xBD"},
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // forme trop longue de « / »
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogat
      {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xE2\x82z", false, "\xEF\xBF\xBD\xEF\xBF\xBDz"},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(utf8_valide(c.entree), c.valide) << c.entree;
    EXPECT_EQ(utf8_propre(c.entree), c.propre) << c.entree;
    EXPECT_EQ(utf8_valide_utf8proc(c.entree), c.valide) << c.entree;
  }
  // The length is in characters, not bytes: 2 on éèà keeps four bytes. A length beyond the text,
  // npos included, returns it whole.
  struct Coupe {
    std::string_view entree;
    std::size_t n;
    std::string_view attendu;
  } coupes[] = {
      {"", 3, ""},        {"abc", 0, ""}, {"abc", 2, "ab"},
      {"éèà", 2, "éè"},   {"😀x", 1, "😀"}, {"abc", std::string::npos, "abc"},
      {"abc", 10, "abc"},
  };
  for (const auto& c : coupes)
    EXPECT_EQ(couper_caracteres(c.entree, c.n), c.attendu) << c.entree << " " << c.n;
  // A fixed seed gives the same bytes on each run, so a failure can be replayed.
  std::mt19937 alea(7);
  for (int essai = 0; essai < 20; ++essai) {
    std::string s(2000, '\0');
    for (auto& c : s) c = static_cast<char>(alea());
    const std::string propre = utf8_propre(s);
    EXPECT_TRUE(utf8_valide(propre)) << essai;
    EXPECT_TRUE(utf8_valide_utf8proc(propre)) << essai;
    EXPECT_TRUE(utf8_valide_utf8proc(couper_caracteres(propre, 100 + essai))) << essai;
  }
}

TEST(Texte, DecoupageEnLignes) {
  struct Cas {
    std::string_view entree;
    std::vector<std::string_view> attendu;
  };
  // LF, CR LF and a lone CR each end a line. In CR CR LF the first CR ends one line and the pair
  // ends another, hence two empty lines. Spaces, tabs and semicolons are left alone.
  const Cas cas[] = {
      {"", {}},
      {"a", {"a"}},
      // Une fin de ligne finale ne donne pas de ligne vide ; une ligne vide au milieu, si.
      {"a\n", {"a"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\nb\rc\n", {"a", "b", "c"}},
      {"\r\r\n", {"", ""}},
      {" a ;b\t", {" a ;b\t"}},
  };
  for (const auto& c : cas) EXPECT_EQ(decouper_lignes(c.entree), c.attendu) << c.entree;
}

TEST(Texte, OctetsAuHasard) {
  std::mt19937 alea(42);
  for (int essai = 0; essai < 20; ++essai) {
    std::string s(5000 + essai * 5000, '\0');
    for (auto& c : s) c = static_cast<char>(alea());
    std::string propre = sans_accents(s);
    EXPECT_TRUE(utf8_valide_utf8proc(propre)) << essai;
    Segments seg = segmenter(s);
    EXPECT_TRUE(seg.unicode);
    // Each character comes from at least one byte, and in Unicode none counts 2, so the count
    // cannot exceed the size.
    EXPECT_LE(seg.caracteres, static_cast<std::int64_t>(s.size()));
    EXPECT_GT(seg.parts, 0);
  }
  std::string grand = fois("Bonjour à tous, promo d’été ! ", 3500);  // ~100 ko
  // 3,500 times 30 characters is 105,000; the ’ forces Unicode, at 67 per part, hence 1,568 parts.
  EXPECT_GT(segmenter(grand).parts, 1000);
  EXPECT_EQ(sans_accents(grand), fois("Bonjour a tous, promo d'ete ! ", 3500));
}

// Fields left out stay empty, which is how the tables express a contact with missing data.
ContactTexte contact(std::string prenom, std::string nom = "", std::string entreprise = "",
                     std::string ville = "", std::string msisdn = "") {
  ContactTexte c;
  c.prenom = std::move(prenom);
  c.nom = std::move(nom);
  c.entreprise = std::move(entreprise);
  c.ville = std::move(ville);
  c.msisdn = std::move(msisdn);
  return c;
}

// 23:00 UTC on 5 March is already midnight of the 6th with the one-hour offset. The tests expect
// 05/03/2024, so {date} follows the UTC day and not the offset.
const Instant JOUR{sys_days{year{2024} / 3 / 5} + hours{23}, 3600};
const IdentiteEntreprise ORVA{"Élodie Mode", "07 07 07 07 07", "elodie.ci"};

TEST(Texte, Personnalisation) {
  struct Cas {
    std::string_view modele;
    ContactTexte contact;
    std::string_view attendu;
  };
  const ContactTexte awa = contact("Awa", "Koné", "Boutique Awa", "Bouaké", "+2250707070707");
  // Marker names ignore case. An empty first name becomes cher client and an empty name leaves
  // nothing, hence the space before the comma in the first case. A +225 number is written in
  // national form, a +33 one stays as is. Inserted values are not searched again: a first name
  // that reads {nom} stays. Runs of blanks shrink to one space, but a single tab and line breaks
  // remain. Unknown or unclosed markers stay as typed.
  const Cas cas[] = {
      {"Bonjour {prenom} {nom}, promo", {}, "Bonjour cher client , promo"},
      {"Bonjour {prenom} {nom}, promo", awa, "Bonjour Awa Koné, promo"},
      {"{PRENOM} {Nom} {CiViLiTe}", awa, "Awa Koné M./Mme Koné"},
      {"{civilite}, merci", {}, "Cher client, merci"},
      {"{civilite}", contact(" ", "  Diallo "), "M./Mme Diallo"},
      {"{prenom}", contact("  Awa  "), "Awa"},
      {"{entreprise} à {ville} : {numero}", awa, "Boutique Awa à Bouaké : 07 07 07 07 07"},
      {"{numero}", contact("", "", "", "", "+33612345678"), "+33612345678"},
      {"{societe} {telephone} {site} le {date}",
       {},
       "Élodie Mode 07 07 07 07 07 elodie.ci le 05/03/2024"},
      {"{inconnu} {prénom} {} { prenom} {prenom", {}, "{inconnu} {prénom} {} { prenom} {prenom"},
      {"{{prenom}}", awa, "{Awa}"},
      {"{prenom} {nom}", contact("{nom}", "X"), "{nom} X"},  // valeur insérée telle quelle
      {"  a \t\t b  ", {}, "a b"},
      {"a\tb\n\nc", {}, "a\tb\n\nc"},
      {"{nom}", {}, ""},
      {"", {}, ""},
  };
  for (const auto& c : cas)
    EXPECT_EQ(personnaliser(c.modele, c.contact, ORVA, JOUR), c.attendu) << c.modele;

  const auto ctx = contexte_message(ORVA, "STOP", false, JOUR);
  EXPECT_EQ(personnaliser("{date} {prenom}", awa, ctx), "05/03/2024 Awa");
}

TEST(Texte, ContactDepuisLigneOuJson) {
  auto noms = std::make_shared<const std::vector<std::string>>(
      std::vector<std::string>{"id", "prenom", "nom", "msisdn", "ville"});
  // Columns are found by name: the unused id is ignored, and a NULL nom and the missing entreprise
  // both give empty text.
  Ligne ligne(noms, {std::int64_t{7}, std::string("Awa"), nullptr, std::string("+224622123456"),
                     std::string("Conakry")});
  ContactTexte c = ContactTexte::de(ligne);
  EXPECT_EQ(c.prenom, "Awa");
  EXPECT_EQ(c.nom, "");
  EXPECT_EQ(c.entreprise, "");
  EXPECT_EQ(personnaliser("{prenom} {civilite} {numero} {ville}", c, ORVA, JOUR),
            "Awa Cher client 622 12 34 56 Conakry");

  // In JSON a null gives empty text, a number its written form, and a value that is not an object
  // an empty contact instead of an error.
  nlohmann::json j = {{"prenom", "Awa"}, {"nom", nullptr}, {"ville", 12}};
  c = ContactTexte::de(j);
  EXPECT_EQ(c.prenom, "Awa");
  EXPECT_EQ(c.nom, "");
  EXPECT_EQ(c.ville, "12");
  EXPECT_EQ(ContactTexte::de(nlohmann::ordered_json("pas un objet")).prenom, "");
}

TEST(Texte, VariablesEtControles) {
  EXPECT_EQ(VARIABLES.size(), 10u);
  EXPECT_EQ(VARIABLES[0].nom, "prenom");
  EXPECT_EQ(VARIABLES[2].description, "M./Mme (ou « Cher client » si inconnu)");
  EXPECT_EQ(VARIABLES[9].nom, "date");

  struct CasInconnues {
    std::string_view modele;
    std::vector<std::string> attendu;
  };
  // Names come back as typed, once each and in order of appearance, so Foo and foo both remain
  // although known names ignore case. {prénom} is not reported: with an accent it does not count
  // as a marker.
  const CasInconnues inconnues[] = {
      {"{Foo} {bar} {foo} {PRENOM} {prénom} {x_y} {bar}", {"Foo", "bar", "foo", "x_y"}},
      {"{prenom}{nom}{civilite}{entreprise}{ville}{numero}{societe}{telephone}{site}{date}", {}},
      {"", {}},
  };
  for (const auto& c : inconnues) EXPECT_EQ(variables_inconnues(c.modele), c.attendu) << c.modele;

  struct CasIdentite {
    std::string_view modele;
    IdentiteEntreprise identite;
    std::vector<std::string> attendu;
  };
  // The answer follows the order societe, telephone, site and not that of the model, as
  // {SITE}{Telephone}{societe} shows. Only the empty fields that the model uses are named.
  const CasIdentite incompletes[] = {
      {"{site} {societe}", {"Élodie Mode", "", ""}, {"site"}},
      {"{SITE}{Telephone}{societe}", {}, {"societe", "telephone", "site"}},
      {"{prenom}", {}, {}},
      {"{site}", ORVA, {}},
  };
  for (const auto& c : incompletes)
    EXPECT_EQ(identite_incomplete(c.modele, c.identite), c.attendu) << c.modele;

  // Le message est jugé rendu : {societe} y devient le nom de l'entreprise, qui dit qui écrit.
  struct CasSignature {
    std::string_view texte;
    std::string_view expediteur;
    IdentiteEntreprise identite;
    bool absente;
  };
  const IdentiteEntreprise SANS_NOM{"", "07 07 07 07 07", ""};
  // The rendered text is searched for the sender or the company name, ignoring case and accents.
  // Either is enough, but it must be whole: Élodie alone does not stand for Élodie Mode. With no
  // name known, nothing can be missing and the answer is false. With SANS_NOM, {societe} renders
  // as nothing, so the sender Élodie Mode is not found and the answer is true.
  const CasSignature signatures[] = {
      {"Promo", "", SANS_NOM, false},
      {"Promo", "   ", SANS_NOM, false},
      {"ÉLODIE MODE vous offre -20%", "Élodie Mode", SANS_NOM, false},
      {"ELODIE MODE vous offre -20%", "Élodie Mode", SANS_NOM, false},
      {"chez elodie mode", " Élodie Mode ", SANS_NOM, false},
      {"Élodie vous offre", "Élodie Mode", ORVA, true},
      {"{societe} vous offre -20%", "Élodie Mode", ORVA, false},
      {"{SOCIETE} vous offre -20%", "Élodie Mode", ORVA, false},
      // Signature courte, entreprise sous son nom complet : le nom de l'entreprise suffit.
      {"{societe} vous offre -20%", "ELO", ORVA, false},
      {"Chez Élodie Mode, -20%", "ELO", ORVA, false},
      // Ni signature ni entreprise dans le message rendu.
      {"{prenom}, -20% ! Infos : {telephone}", "Élodie Mode", ORVA, true},
      {"Visitez {site}", "Élodie Mode", ORVA, true},
      {"{societe} vous offre -20%", "Élodie Mode", SANS_NOM, true},
      // Un marqueur inconnu reste tel quel et ne nomme personne.
      {"{societe_nom} vous offre", "Élodie Mode", ORVA, true},
  };
  for (const auto& c : signatures)
    EXPECT_EQ(signature_absente(c.texte, c.expediteur, c.identite), c.absente)
        << c.texte << " / " << c.expediteur << " / " << c.identite.societe;

  // Les modèles d'usine disent tous qui écrit, par {societe}.
  for (const auto& m : MODELES_USINE) {
    EXPECT_FALSE(signature_absente(m.corps, "Élodie Mode", ORVA)) << m.nom << " : " << m.corps;
    EXPECT_FALSE(signature_absente(m.corps, "ELO", ORVA)) << m.nom << " : " << m.corps;
  }
}

// Les modèles d'usine se lisent comme une phrase pour un contact sans nom comme pour un contact
// connu : une majuscule en tête (pas « cher client, profitez… »), aucun marqueur laissé, le nom
// une seule fois.
TEST(Texte, ModelesUsineSeLisentAvecOuSansNom) {
  ContactTexte moussa;
  moussa.prenom = "Moussa";
  moussa.nom = "Traoré";
  const std::pair<const char*, ContactTexte> contacts[] = {{"sans nom", ContactTexte{}},
                                                           {"Moussa Traoré", moussa}};
  ASSERT_EQ(MODELES_USINE.size(), 8u);
  for (const auto& m : MODELES_USINE) {
    EXPECT_TRUE(variables_inconnues(m.corps).empty()) << m.nom;
    for (const auto& [qui, contact] : contacts) {
      const std::string rendu = personnaliser(m.corps, contact, ORVA, JOUR);
      const std::string entree = std::string(m.nom) + " / " + qui + " : " + rendu;
      ASSERT_FALSE(rendu.empty()) << entree;
      // Looks at the first byte only, so a model starting with É would fail just like one starting
      // with a lowercase letter.
      EXPECT_TRUE(rendu[0] >= 'A' && rendu[0] <= 'Z') << entree;
      EXPECT_EQ(rendu.find('{'), std::string::npos) << entree;
      for (const std::string nom : {"Moussa", "Traoré"}) {
        const auto p = rendu.find(nom);
        EXPECT_TRUE(p == std::string::npos || rendu.find(nom, p + 1) == std::string::npos)
            << entree;
      }
    }
  }
}

TEST(Texte, CompositionAvecContexte) {
  struct Cas {
    std::string_view modele;
    std::string_view mention;
    bool auto_sans_accents;
    bool ajouter_stop;
    std::string_view attendu;
  };
  // The mention goes after a single space, unless the text already has it, compared without case
  // or accents. A blank mention adds nothing, and an empty model gives the mention alone, with no
  // space before it. Accent removal covers the mention too: répondez becomes repondez.
  const Cas cas[] = {
      {"Promo -20% {prenom}", "STOP: repondez STOP", false, true,
       "Promo -20% cher client STOP: repondez STOP"},
      {"Promo -20% stop: répondez stop", "STOP: repondez STOP", false, true,
       "Promo -20% stop: répondez stop"},
      {"Promo", "STOP: repondez STOP", false, false, "Promo"},
      {"Promo", "  ", false, true, "Promo"},
      {"Promo d'été {prenom}  ", "STOP : répondez STOP", true, true,
       "Promo d'ete cher client STOP : repondez STOP"},
      {"", "STOP", false, true, "STOP"},
  };
  for (const auto& c : cas) {
    auto ctx = contexte_message(ORVA, c.mention, c.auto_sans_accents, JOUR);
    EXPECT_EQ(composer_message(c.modele, ContactTexte{}, ctx, c.ajouter_stop), c.attendu)
        << c.modele;
  }
}

using TexteReglages = test::AvecBase;

TEST_F(TexteReglages, IdentiteLueDansLesReglages) {
  EXPECT_EQ(identite_entreprise().json().dump(), R"({"societe":"","telephone":"","site":""})");
  // While societe_nom is empty, signature_sms stands in for the company name; once societe_nom is
  // set it takes over. Blanks around the values are gone when they are read.
  set_param("signature_sms", " ELO ");
  EXPECT_EQ(identite_entreprise().societe, "ELO");
  set_param("societe_nom", " Élodie Mode ");
  set_param("societe_telephone", "0707070707 ");
  EXPECT_EQ(identite_entreprise().societe, "Élodie Mode");
  EXPECT_EQ(identite_entreprise().telephone, "0707070707");
  EXPECT_EQ(identite_incomplete("{site} {societe}"), std::vector<std::string>{"site"});
  EXPECT_EQ(personnaliser("{societe} : {telephone}"), "Élodie Mode : 0707070707");
}

TEST_F(TexteReglages, SignatureAbsente) {
  EXPECT_FALSE(signature_absente("Promo sans nom"));
  set_param("societe_nom", "Élodie Mode");
  EXPECT_EQ(nom_expediteur(), "Élodie Mode");
  // {societe} rendu donne « Élodie Mode » : le message dit qui écrit.
  EXPECT_FALSE(signature_absente("{societe} vous offre"));
  EXPECT_FALSE(signature_absente("ELODIE MODE vous offre"));
  EXPECT_TRUE(signature_absente("Promo sans nom"));
  set_param("signature_sms", "ELO");
  // The sender prefers signature_sms and falls back on societe_nom, the reverse of
  // identite_entreprise.
  EXPECT_EQ(nom_expediteur(), "ELO");
  EXPECT_TRUE(signature_absente("ELODIE MODE vous offre") == false);
  EXPECT_FALSE(signature_absente("{societe} vous offre"));
  // Neither ELO nor the whole company name is in this text; the word Mode alone is not enough.
  EXPECT_TRUE(signature_absente("Mode vous offre"));
}

TEST_F(TexteReglages, CompositionLitLesReglages) {
  const ContactTexte awa = contact("Awa", "Koné");
  EXPECT_EQ(composer_message("Bonjour {prenom} {nom}, -20% !", awa),
            "Bonjour Awa Koné, -20% ! STOP: repondez STOP");
  // Mention déjà présente, en minuscules et avec accent : pas de seconde mention.
  EXPECT_EQ(composer_message("Promo. stop: répondez stop", awa), "Promo. stop: répondez stop");
  EXPECT_EQ(composer_message("Promo", awa, false), "Promo");

  set_param("mention_stop", "STOP : répondez STOP");
  set_param("auto_sans_accents", "1");
  EXPECT_EQ(composer_message("Été chez {prenom} {nom}", awa),
            "Ete chez Awa Kone STOP : repondez STOP");
  // La signature n'est jamais ajoutée.
  set_param("signature_sms", "ELO");
  EXPECT_EQ(composer_message("Promo", ContactTexte{}, false), "Promo");

  // Une ligne de la base sert de contact.
  auto noms = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"prenom"});
  Ligne ligne(noms, {std::string("Fatou")});
  EXPECT_EQ(composer_message("{prenom}", ligne, false), "Fatou");

  // Le contexte lu une fois donne le même texte.
  const auto ctx = contexte_message();
  // No setting changes between the two calls, so the context and the direct reading must agree.
  EXPECT_EQ(composer_message("Été {prenom}", awa, ctx), composer_message("Été {prenom}", awa));
}

// Les demandes d'arrêt et les noms de lieux se découpent de la même façon.
TEST(Texte, MotsSansAccents) {
  struct Cas {
    std::string_view entree;
    std::vector<std::string> attendu;
  };
  // Only plain letters make words: digits, apostrophes, hyphens, Greek letters and invalid bytes
  // separate them and vanish. Accents and ligatures are resolved rather than cut, so œuvre gives
  // oeuvre as one word, while N'Douci gives n and douci.
  const Cas cas[] = {
      {"", {}},
      {"STOP", {"stop"}},
      {"  Arrêtez-les SVP !", {"arretez", "les", "svp"}},
      {"N'Douci", {"n", "douci"}},
      {"stop2 ΔΦ œuvre", {"stop", "oeuvre"}},
      {"\xC3stop", {"stop"}},
  };
  for (const auto& c : cas) EXPECT_EQ(mots_sans_accents(c.entree), c.attendu) << c.entree;
}

}  // namespace
}  // namespace orva
