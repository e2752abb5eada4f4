/*
 * Checks that phone numbers written in many ways end up in one international form, with an
 * operator, a country code and a status beside it. Table rows go through normaliser_numero,
 * normaliser_cellule or a helper in detail, and the fields that come back are compared with the
 * row. The digits are read against the plan the caller names, unless they carry the code of
 * another plan. When the caller names none, the country comes from the "pays" setting, which
 * pays_actif reads once and holds in memory, so the last tests work on a database and use
 * oublier_pays_actif to force a new reading.
 */
#include "core/numeros.h"
#include "core/numeros_details.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/base.h"
#include "core/socle/stockage.h"
#include "core/texte.h"
#include "tests/support/dossier_temporaire.h"

namespace orva {
namespace {

// One accepted number. The expected national part is the corrected one: an old eight-digit entry
// appears here with its ten digits, not as it was typed.
struct CasNumero {
  std::string_view entree;
  std::string_view pays;  // plan par défaut
  std::string_view e164;
  std::string_view statut;
  // A mobile range whose operator is not settled still gives a valid number. The label then names
  // the country, as for 690000000 in Guinea.
  std::string_view operateur;
  // False does not mean refused: the Ivorian numbers starting with 27, 25 and 21 are valid fixed
  // lines.
  bool mobile;
  std::string_view code;  // indicatif retenu
  std::string_view national;
};

TEST(Numeros, NormalisationDesDixPlans) {
  // Old numbers gain two digits chosen from their first two: 08 12 34 56 becomes 07 08 12 34 56,
  // 45 is given 05 and 02 is given 01, with the status "corrige". The leading 0 depends on the
  // plan: 0622123456 loses it in Guinea, while in 0707070707 it belongs to the Ivorian number and
  // stays.
  const CasNumero cas[] = {
      // Côte d'Ivoire : toutes les écritures d'un même numéro.
      {"07 07 07 07 07", "CI", "+2250707070707", "ok", "Orange", true, "225", "0707070707"},
      {"0707070707", "CI", "+2250707070707", "ok", "Orange", true, "225", "0707070707"},
      {"+225 07 07 07 07 07", "CI", "+2250707070707", "ok", "Orange", true, "225", "0707070707"},
      {"00225 07.07.07.07.07", "CI", "+2250707070707", "ok", "Orange", true, "225", "0707070707"},
      {"2250707070707", "CI", "+2250707070707", "ok", "Orange", true, "225", "0707070707"},
      {"  (07)-07-07-07-07\t", "CI", "+2250707070707", "ok", "Orange", true, "225", "0707070707"},
      {"0505050505", "CI", "+2250505050505", "ok", "MTN", true, "225", "0505050505"},
      {"0101010101", "CI", "+2250101010101", "ok", "Moov", true, "225", "0101010101"},
      {"2722123456", "CI", "+2252722123456", "ok", "Orange (fixe)", false, "225", "2722123456"},
      {"2522123456", "CI", "+2252522123456", "ok", "MTN (fixe)", false, "225", "2522123456"},
      {"2122123456", "CI", "+2252122123456", "ok", "Moov (fixe)", false, "225", "2122123456"},
      // Anciens numéros ivoiriens à huit chiffres (renumérotation de 2021).
      {"08 12 34 56", "CI", "+2250708123456", "corrige", "Orange", true, "225", "0708123456"},
      {"+225 08 12 34 56", "CI", "+2250708123456", "corrige", "Orange", true, "225", "0708123456"},
      {"45123456", "CI", "+2250545123456", "corrige", "MTN", true, "225", "0545123456"},
      {"02123456", "CI", "+2250102123456", "corrige", "Moov", true, "225", "0102123456"},
      {"99123456", "CI", "+2250799123456", "corrige", "Orange", true, "225", "0799123456"},
      // Guinée : trunk 0 admis.
      {"622123456", "GN", "+224622123456", "ok", "Orange GN", true, "224", "622123456"},
      {"0622123456", "GN", "+224622123456", "ok", "Orange GN", true, "224", "622123456"},
      {"+224 622 12 34 56", "CI", "+224622123456", "ok", "Orange GN", true, "224", "622123456"},
      {"00224622123456", "CI", "+224622123456", "ok", "Orange GN", true, "224", "622123456"},
      {"224622123456", "CI", "+224622123456", "ok", "Orange GN", true, "224", "622123456"},
      {"660000000", "GN", "+224660000000", "ok", "MTN GN", true, "224", "660000000"},
      {"690000000", "GN", "+224690000000", "ok", "Guinée (opérateur à confirmer)", true, "224",
       "690000000"},
      // Cameroun.
      {"677123456", "CM", "+237677123456", "ok", "MTN CM", true, "237", "677123456"},
      {"+237 699 12 34 56", "CI", "+237699123456", "ok", "Orange CM", true, "237", "699123456"},
      {"650000000", "CM", "+237650000000", "ok", "Cameroun (opérateur à confirmer)", true, "237",
       "650000000"},
      // Sénégal.
      {"77 123 45 67", "SN", "+221771234567", "ok", "Orange SN", true, "221", "771234567"},
      {"761234567", "SN", "+221761234567", "ok", "Free SN", true, "221", "761234567"},
      {"701234567", "SN", "+221701234567", "ok", "Expresso SN", true, "221", "701234567"},
      {"751234567", "SN", "+221751234567", "ok", "Sénégal (opérateur à confirmer)", true, "221",
       "751234567"},
      // Mali, Burkina Faso, Togo, Niger : clé d'un chiffre.
      {"76 12 34 56", "ML", "+22376123456", "ok", "Orange ML", true, "223", "76123456"},
      {"66123456", "ML", "+22366123456", "ok", "Moov ML", true, "223", "66123456"},
      {"70123456", "BF", "+22670123456", "ok", "Burkina Faso (opérateur à confirmer)", true, "226",
       "70123456"},
      {"90123456", "TG", "+22890123456", "ok", "Togocom", true, "228", "90123456"},
      {"70123456", "TG", "+22870123456", "ok", "Moov TG", true, "228", "70123456"},
      {"+227 90 12 34 56", "CI", "+22790123456", "ok", "Niger (opérateur à confirmer)", true, "227",
       "90123456"},
      // Bénin : dix chiffres, anciens numéros à huit chiffres.
      {"0197123456", "BJ", "+2290197123456", "ok", "Bénin (opérateur à confirmer)", true, "229",
       "0197123456"},
      {"97123456", "BJ", "+2290197123456", "corrige", "Bénin (opérateur à confirmer)", true, "229",
       "0197123456"},
      {"+229 97 12 34 56", "CI", "+2290197123456", "corrige", "Bénin (opérateur à confirmer)", true,
       "229", "0197123456"},
      // RD Congo : trunk 0 admis.
      {"0812345678", "CD", "+243812345678", "ok", "Vodacom CD", true, "243", "812345678"},
      {"+243 981 234 567", "CI", "+243981234567", "ok", "RD Congo (opérateur à confirmer)", true,
       "243", "981234567"},
      {"991234567", "CD", "+243991234567", "ok", "Airtel CD", true, "243", "991234567"},
      // Code de pays en minuscules ou inconnu.
      {"622123456", "gn", "+224622123456", "ok", "Orange GN", true, "224", "622123456"},
      {"0707070707", "FR", "+2250707070707", "ok", "Orange", true, "225", "0707070707"},
  };
  for (const auto& c : cas) {
    // The country is only a default. 224622123456 read with CI starts with 224 and leaves nine
    // digits, the Guinean length, so Guinea wins even without a plus. An unknown country such as
    // FR falls back to the Ivorian plan.
    Numero n = normaliser_numero(c.entree, c.pays);
    EXPECT_EQ(n.e164, c.e164) << c.entree << " / " << c.pays;
    EXPECT_EQ(texte(n.statut), c.statut) << c.entree << " / " << c.pays;
    EXPECT_EQ(n.operateur, c.operateur) << c.entree << " / " << c.pays;
    EXPECT_EQ(n.mobile, c.mobile) << c.entree << " / " << c.pays;
    // The field pays of the result holds the dialling code, "225", while the pays given as input
    // is the two-letter code, "CI".
    EXPECT_EQ(n.pays, c.code) << c.entree << " / " << c.pays;
    EXPECT_EQ(n.national, c.national) << c.entree << " / " << c.pays;
    EXPECT_TRUE(n.valide()) << c.entree << " / " << c.pays;
  }
}

// Separates what is refused from what is kept as a foreign number. A refusal leaves e164 and the
// operator empty but keeps the digits in national, so the caller can still show what was read.
TEST(Numeros, RefusEtInternational) {
  struct Cas {
    std::string_view entree;
    std::string_view pays;
    std::string_view statut;
    std::string_view e164;
    std::string_view national;
    // For a foreign number these are just its first three digits, so +33612345678 gives "336" and
    // not the real country code. A number refused under a plan keeps the code of that plan, and
    // one refused as international has none.
    std::string_view code;
    std::string_view operateur;
  };
  // The rows starting with a plus fix the limits of an international number: 7 digits are refused,
  // 8 and 15 accepted, 16 refused. The old Beninese number shows the order of steps: 01 is put in
  // front first, giving 0121123456, and only then is the key 012 looked up and refused.
  const Cas cas[] = {
      // Préfixes sans opérateur ni plage mobile.
      {"2212345678", "CI", "invalide", "", "2212345678", "225", ""},
      {"0301234567", "CI", "invalide", "", "0301234567", "225", ""},
      // Ancien numéro ivoirien sans entrée de migration.
      {"12345678", "CI", "invalide", "", "12345678", "225", ""},
      // Longueurs qui ne collent à rien.
      {"123", "CI", "invalide", "", "123", "225", ""},
      {"070707070707", "CI", "invalide", "", "070707070707", "225", ""},
      // Ancien numéro béninois commençant par 2 : clé 012, refusé.
      {"21123456", "BJ", "invalide", "", "0121123456", "229", ""},
      // Guinée sans trunk : dix chiffres ne commençant pas par 0.
      {"6221234567", "GN", "invalide", "", "6221234567", "224", ""},
      // Un plus et un indicatif hors des dix plans.
      {"+33 6 12 34 56 78", "CI", "international", "+33612345678", "33612345678", "336",
       "International"},
      {"0033612345678", "CI", "international", "+33612345678", "33612345678", "336",
       "International"},
      {"+1234567", "CI", "invalide", "", "1234567", "", ""},
      {"+12345678", "CI", "international", "+12345678", "12345678", "123", "International"},
      {"+123456789012345", "CI", "international", "+123456789012345", "123456789012345", "123",
       "International"},
      {"+1234567890123456", "CI", "invalide", "", "1234567890123456", "", ""},
      // +225 avec une partie nationale de 9 chiffres : pas ivoirien, mais international.
      {"+225 070707070", "CI", "international", "+225070707070", "225070707070", "225",
       "International"},
      {"+225 0707", "CI", "invalide", "", "2250707", "", ""},
  };
  for (const auto& c : cas) {
    Numero n = normaliser_numero(c.entree, c.pays);
    EXPECT_EQ(texte(n.statut), c.statut) << c.entree;
    EXPECT_EQ(n.e164, c.e164) << c.entree;
    EXPECT_EQ(n.national, c.national) << c.entree;
    EXPECT_EQ(n.pays, c.code) << c.entree;
    EXPECT_EQ(n.operateur, c.operateur) << c.entree;
    // International numbers count as valid too; "invalide" is the only status here for which
    // valide() is false.
    EXPECT_EQ(n.valide(), c.statut != "invalide") << c.entree;
    // A refused number must not be flagged as mobile. The reverse is left open, since a valid
    // number may be a fixed line.
    EXPECT_FALSE(n.mobile && !n.valide()) << c.entree;
  }
}

// Input without a usable number must give an invalid result, never an exception, and keep its text
// in brut.
TEST(Numeros, EntreesVidesOuIllisibles) {
  struct Cas {
    std::string entree;
    std::string brut;  // pas de string_view : certains attendus sont des chaînes temporaires
  };
  // The last row has a zero byte in the middle, hence the explicit length of 5. Its literal is cut
  // in two because "\0" directly followed by 07 would be read as the single octal escape "\007".
  const Cas cas[] = {
      {"", ""},
      {"   \t\n", ""},
      {"\xC2\xA0 07 \xE2\x80\xAF", "07"},  // espaces insécables autour
      {"pas de numéro", "pas de numéro"},
      {"😀📱☎️", "😀📱☎️"},
      {"\xFF\xFE\x80", "\xFF\xFE\x80"},
      {std::string(100000, '9'), std::string(100000, '9')},
      {std::string("07\0"
                   "07",
                   5),
       std::string("07\0"
                   "07",
                   5)},
  };
  for (const auto& c : cas) {
    Numero n = normaliser_numero(c.entree, "CI");
    // The text is cut at 40 bytes so that a failure on the row of 100,000 nines stays readable.
    EXPECT_FALSE(n.valide()) << c.entree.substr(0, 40);
    // Only the blanks around the text go, non-breaking spaces included. Invalid UTF-8 and inner
    // zero bytes come back byte for byte.
    EXPECT_EQ(n.brut, c.brut) << c.entree.substr(0, 40);
    EXPECT_TRUE(n.e164.empty()) << c.entree.substr(0, 40);
  }
  // An absent value gives the same result, field for field in JSON, as a Numero built by default.
  EXPECT_EQ(normaliser_numero(std::nullopt).json(), Numero{}.json());
  // The cast gives the null pointer the type of a C string. It has to be caught before any length
  // is taken, as reading through it would be undefined.
  EXPECT_EQ(texte(normaliser_numero(static_cast<const char*>(nullptr)).statut), "invalide");
  EXPECT_EQ(normaliser_numero(std::optional<std::string>{}).brut, "");
  EXPECT_EQ(normaliser_numero(Valeur{nullptr}).brut, "");
  EXPECT_EQ(normaliser_numero(nlohmann::json()).brut, "");
}

// Numbers may arrive as integers, reals or JSON values. They are turned into plain digits before
// the usual rules apply, and brut shows that text.
TEST(Numeros, ValeursNonTextuelles) {
  struct Cas {
    Valeur entree;
    std::string_view brut;
    std::string_view e164;
  };
  // The first row is 0707070707 after a numeric type dropped its 0. normaliser_numero does not put
  // it back; only normaliser_cellule does.
  const Cas cas[] = {
      {Valeur{std::int64_t{707070707}}, "707070707", ""},  // neuf chiffres : invalide en CI
      {Valeur{std::int64_t{2250707070707}}, "2250707070707", "+2250707070707"},
      // Cellule de tableur lue comme réel : pas de « .0 » final.
      {Valeur{2250707070707.0}, "2250707070707", "+2250707070707"},
      {Valeur{std::string(" 0707070707 ")}, "0707070707", "+2250707070707"},
  };
  for (const auto& c : cas) {
    Numero n = normaliser_numero(c.entree, "CI");
    EXPECT_EQ(n.brut, c.brut);
    EXPECT_EQ(n.e164, c.e164) << c.brut;
  }
  EXPECT_EQ(normaliser_numero(2250707070707LL, "CI").e164, "+2250707070707");
  EXPECT_EQ(normaliser_numero(622123456, "GN").e164, "+224622123456");
  // The value is far below 2^53, so the double holds it exactly and no digit is lost on the way to
  // text.
  EXPECT_EQ(normaliser_numero(2250707070707.0, "CI").brut, "2250707070707");
  EXPECT_EQ(normaliser_numero(nlohmann::json(2250707070707), "CI").e164, "+2250707070707");
  // The JSON string must be read by its content: its serialised form would bring quotes into brut.
  EXPECT_EQ(normaliser_numero(nlohmann::ordered_json("0707070707"), "CI").e164, "+2250707070707");
}

// plan_par_indicatif expects bare digits, without plus or 00. It needs both a known code and a
// fitting length: the length of the plan or, for plans with a migration, two digits fewer.
TEST(Numeros, ReconnaissanceParIndicatif) {
  struct Cas {
    std::string_view chiffres;
    std::string_view code;  // "" : rien
    std::string_view national;
  };
  const Cas cas[] = {
      {"2250707070707", "CI", "0707070707"},
      {"22507070707", "CI", "07070707"},  // longueur - 2 : plan à migration
      {"224622123456", "GN", "622123456"},
      {"22462212345", "", ""},  // la Guinée n'a pas de migration
      {"22997123456", "BJ", "97123456"},
      {"243812345678", "CD", "812345678"},
      {"33612345678", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cas) {
    // The national part comes back as written, before any migration: 22997123456 gives 97123456,
    // and adding 01 is left to a later step.
    auto r = detail::plan_par_indicatif(c.chiffres);
    if (c.code.empty()) {
      EXPECT_FALSE(r.has_value()) << c.chiffres;
      continue;
    }
    // Must stop the test here, since the next lines read through the optional.
    ASSERT_TRUE(r.has_value()) << c.chiffres;
    EXPECT_EQ(r->plan->code, c.code) << c.chiffres;
    EXPECT_EQ(r->national, c.national) << c.chiffres;
  }
}

// normaliser_cellule repairs what a spreadsheet does to numbers, then follows the usual rules.
// Both repairs can add up: 7.88990022E+08 is written out as 788990022, then regains its 0 and
// becomes 0788990022, hence "corrige".
TEST(Numeros, CellulesDeTableur) {
  struct Cas {
    std::string_view cellule;
    std::string_view pays;
    std::string_view e164;  // "" : invalide
    std::string_view statut;
  };
  // The 0 is given back only to nine bare digits that then form a mobile number. 78 89 90 02 2 has
  // the right digits, but its spaces show that it was typed by hand, so it stays refused.
  const Cas cas[] = {
      // Le 0 de tête perdu par une cellule numérique : rendu quand il donne un mobile.
      {"788990022", "CI", "+2250788990022", "corrige"},
      {"505050505", "CI", "+2250505050505", "corrige"},
      {" 101020304 ", "CI", "+2250101020304", "corrige"},
      {"197123456", "BJ", "+2290197123456", "corrige"},
      {"212345678", "CI", "", "invalide"},      // 0212345678 n'est pas un numéro
      {"070707070", "CI", "", "invalide"},      // 00… serait un préfixe international
      {"78 89 90 02 2", "CI", "", "invalide"},  // tapé à la main, pas un nombre de tableur
      {"78899002", "CI", "+2250778899002",
       "corrige"},                         // huit chiffres : la renumérotation, comme avant
      {"62212345", "GN", "", "invalide"},  // en Guinée le numéro ne commence pas par 0
      {"622123456", "GN", "+224622123456", "ok"},
      {"0788990022", "CI", "+2250788990022", "ok"},
      {"27 22 44 55 66", "CI", "+2252722445566", "ok"},
      // Écriture scientifique : l'entier qu'elle écrit, s'il est exact.
      {"2.2507889e+12", "CI", "+2250788900000", "ok"},
      {"2,250788990022E+12", "CI", "+2250788990022", "ok"},
      {"2.250788990022E12", "CI", "+2250788990022", "ok"},
      {"7.88990022E+08", "CI", "+2250788990022", "corrige"},
      {"6.22123456E8", "GN", "+224622123456", "ok"},
      {"2.2507889123456e+5", "CI", "", "invalide"},  // 225078,89… : pas un entier
      {"-7.88990022E+08", "CI", "", "invalide"},
      {"1e999", "CI", "", "invalide"},
      {"", "CI", "", "invalide"},
  };
  for (const auto& c : cas) {
    Numero n = normaliser_cellule(c.cellule, c.pays);
    EXPECT_EQ(n.e164, c.e164) << c.cellule << " (" << c.pays << ")";
    EXPECT_EQ(texte(n.statut), c.statut) << c.cellule << " (" << c.pays << ")";
    // brut keeps the cell as it was, scientific notation included, not the integer worked out from
    // it.
    EXPECT_EQ(n.brut, sans_blancs_autour(c.cellule)) << c.cellule;
  }
  // La saisie et la collecte gardent leur règle : neuf chiffres restent illisibles en CI.
  EXPECT_FALSE(normaliser_numero("788990022", "CI").valide());
}

// Only a text with an exponent is converted, and only if its value is a whole number: 50E-1 gives
// 5, but 1.25E1 is 12.5 and gives nothing. Plain digits also give nothing, which tells the caller
// to use the text as it stands.
TEST(Numeros, EntierEnEcritureScientifique) {
  struct Cas {
    std::string_view texte;
    // An empty optional means that the text is not such an integer; a value of zero is a result,
    // written "0".
    std::optional<std::string_view> attendu;
  };
  const Cas cas[] = {
      {"2.2507889e+12", "2250788900000"},  // les zéros sont ceux qu'écrit la notation
      {"2.250788990022E+12", "2250788990022"},
      {"7,8899E+08", "788990000"},
      {" 1E3 ", "1000"},
      {"+1.5E1", "15"},
      {"50E-1", "5"},
      {"0.0E0", "0"},
      {"1.25E1", std::nullopt},
      {"2.2507889e-3", std::nullopt},
      {"5E-1", std::nullopt},
      {"1e25", std::nullopt},  // 26 chiffres : pas un numéro
      {"12e", std::nullopt},
      {"e5", std::nullopt},
      {"1.2.3e4", std::nullopt},
      {"1e+", std::nullopt},
      {"2250788990022", std::nullopt},
      {"0707070707", std::nullopt},
  };
  for (const auto& c : cas) EXPECT_EQ(detail::entier_scientifique(c.texte), c.attendu) << c.texte;
}

// Grouping applies only to a plus, a known code and the exact length of the plan: +221771234567
// becomes 77 123 45 67. Other text comes back unchanged, so showing a value never loses it.
TEST(Numeros, Affichage) {
  struct Cas {
    std::string_view entree;
    std::string_view attendu;
  };
  const Cas cas[] = {
      {"+2250707070707", "07 07 07 07 07"},
      {"+224622123456", "622 12 34 56"},
      {"+237677123456", "677 12 34 56"},
      {"+221771234567", "77 123 45 67"},
      {"+22376123456", "76 12 34 56"},
      {"+22670123456", "70 12 34 56"},
      {"+22890123456", "90 12 34 56"},
      {"+22790123456", "90 12 34 56"},
      {"+2290197123456", "01 97 12 34 56"},
      {"+243812345678", "812 345 678"},
      {"+33612345678", "+33612345678"},
      {"+225070707070", "+225070707070"},  // mauvaise longueur
      {"2250707070707", "2250707070707"},  // sans plus
      {"n'importe quoi", "n'importe quoi"},
      {"", ""},
  };
  for (const auto& c : cas) EXPECT_EQ(afficher_numero(c.entree), c.attendu) << c.entree;
}

TEST(Numeros, Plans) {
  // Stops the test if the size is wrong, because the loop below indexes ten plans.
  ASSERT_EQ(PLANS.size(), 10u);
  const char* ordre[] = {"CI", "GN", "CM", "SN", "ML", "BF", "TG", "NE", "BJ", "CD"};
  for (std::size_t i = 0; i < 10; ++i) {
    const Plan& p = PLANS[i];
    EXPECT_EQ(p.code, ordre[i]);
    int total = 0;
    for (int g : p.groupes) total += g;
    // The display groups must use up the whole national number: 77 123 45 67 is 2 + 3 + 2 + 2, so
    // 9 digits for Senegal.
    EXPECT_EQ(total, p.longueur) << p.code;
    // Prefixes must be exactly as long as the key of their plan; one of another length could not
    // equal a key cut to that size.
    for (const auto& m : p.mobiles) EXPECT_EQ(m.size(), static_cast<std::size_t>(p.cle)) << p.code;
    for (const auto& [prefixe, libelle] : p.operateurs)
      EXPECT_EQ(prefixe.size(), static_cast<std::size_t>(p.cle)) << p.code;
  }
  // Fixed sizes make a lost or extra migration entry fail here, even when no table row above uses
  // it.
  EXPECT_EQ(MIGRATION_2021.size(), 25u);
  EXPECT_EQ(MIGRATION_BJ.size(), 50u);
  // The lookup ignores case, and an unknown or empty code gives the Ivorian plan instead of an
  // error.
  EXPECT_EQ(plan("gn").code, "GN");
  EXPECT_EQ(plan("XX").code, "CI");
  EXPECT_EQ(plan("").code, "CI");
  EXPECT_EQ(PLANS[0].json().dump(), PLANS[0].json().dump());
  EXPECT_EQ(PLANS[0].json()["nom"], "Côte d'Ivoire");
  auto j = normaliser_numero("0707070707", "CI").json();
  std::vector<std::string> cles;
  for (auto it = j.begin(); it != j.end(); ++it) cles.push_back(it.key());
  // The order of the keys is part of the contract. A plain nlohmann::json would sort them and put
  // "mobile" before "national".
  EXPECT_EQ(cles, (std::vector<std::string>{"brut", "e164", "national", "operateur", "mobile",
                                            "pays", "statut"}));
}

using NumerosPays = test::AvecBase;

TEST_F(NumerosPays, PaysActifEtDefinition) {
  EXPECT_EQ(pays_actif(), "CI");
  EXPECT_EQ(normaliser_numero("0707070707").e164, "+2250707070707");

  // definir_pays returns the code in capitals, stores it and changes the active country at once,
  // without a call to oublier_pays_actif.
  EXPECT_EQ(definir_pays("gn"), "GN");
  EXPECT_EQ(param("pays"), "GN");
  EXPECT_EQ(pays_actif(), "GN");
  EXPECT_EQ(plan().code, "GN");
  Numero n = normaliser_numero("622123456");
  EXPECT_EQ(n.e164, "+224622123456");
  EXPECT_EQ(n.operateur, "Orange GN");
  EXPECT_EQ(afficher_numero(n.e164), "622 12 34 56");
  // Un numéro ivoirien complet reste reconnu par son indicatif.
  EXPECT_EQ(normaliser_numero("+2250707070707").e164, "+2250707070707");

  try {
    definir_pays("FR");
    // Without this line the test would pass if no exception came.
    ADD_FAILURE() << "FR accepté";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Pays non pris en charge : FR");
  }
  EXPECT_THROW(definir_pays("fr"), std::invalid_argument);
  // A refused country leaves both the stored setting and the value in memory as they were.
  EXPECT_EQ(param("pays"), "GN");
  EXPECT_EQ(pays_actif(), "GN");

  // An empty choice means CI, and that code is what gets stored, not the empty text.
  EXPECT_EQ(definir_pays(""), "CI");
  EXPECT_EQ(param("pays"), "CI");
}

TEST_F(NumerosPays, ReglageLuUneFoisPuisGarde) {
  // Writes the setting without going through definir_pays. SN is seen only if no country is held
  // in memory yet.
  set_param("pays", "SN");
  EXPECT_EQ(pays_actif(), "SN");
  // Un changement direct du réglage ne touche pas la valeur gardée en mémoire.
  set_param("pays", "ML");
  EXPECT_EQ(pays_actif(), "SN");
  oublier_pays_actif();
  EXPECT_EQ(pays_actif(), "ML");
}

// pays_actif takes the stored text as it is: "gn" in lower case is not recognised here, whereas
// definir_pays puts it in capitals before storing it.
TEST_F(NumerosPays, ReglageVideOuInconnu) {
  for (std::string_view valeur : {"", "XX", "gn"}) {
    // Needed on each turn: otherwise the CI held since the first value would answer for the next
    // two, and their settings would not be read.
    oublier_pays_actif();
    set_param("pays", std::string(valeur));
    EXPECT_EQ(pays_actif(), "CI") << valeur;
  }
}

}  // namespace
}  // namespace orva
