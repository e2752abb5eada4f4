/*
 * Turns phone numbers in many written forms into E.164, with the country, the operator and a
 * status, and formats them back for display. The normaliser_numero overloads reduce their input to
 * text and hand it to normaliser_texte, which strips it to digits, picks a plan from PLANS, adapts
 * old formats and checks the prefix. normaliser_cellule adds the repairs that spreadsheet cells
 * need. When the caller names no country, the plan comes from the active country, cached in an
 * atomic pointer that is filled from the settings on first use and changed under a mutex.
 */
#include "core/numeros.h"
#include "core/numeros_details.h"

#include "core/base.h"
#include "core/bornes.h"
#include "core/socle/fils.h"
#include "core/socle/utf8.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <mutex>
#include <stdexcept>

namespace orva {

// Fixed-line prefixes are listed here too, but not in the plan's mobile set: a number in 27 is
// therefore accepted with its label and mobile set to false.
const TableOperateurs OPERATEURS{
    {"07", "Orange"},     {"27", "Orange (fixe)"}, {"05", "MTN"},
    {"25", "MTN (fixe)"}, {"01", "Moov"},          {"21", "Moov (fixe)"},
};
const TableOperateurs OPERATEURS_GN{
    {"62", "Orange GN"},  {"65", "Orange GN"},  {"66", "MTN GN"},      {"67", "MTN GN"},
    {"61", "Telecel GN"}, {"68", "Telecel GN"}, {"63", "Intercel GN"}, {"64", "Intercel GN"},
};
const TableOperateurs OPERATEURS_CM{
    {"67", "MTN CM"},
    {"69", "Orange CM"},
    {"66", "Nexttel CM"},
    {"62", "Camtel CM"},
};
const TableOperateurs OPERATEURS_SN{
    {"77", "Orange SN"},
    {"78", "Orange SN"},
    {"76", "Free SN"},
    {"70", "Expresso SN"},
};
// Keys have one digit here because the plan's cle is 1. The key length of an operator table must
// match that value, or the lookup finds nothing.
const TableOperateurs OPERATEURS_ML{
    {"7", "Orange ML"},
    {"9", "Orange ML"},
    {"6", "Moov ML"},
    {"8", "Moov ML"},
};
const TableOperateurs OPERATEURS_TG{
    {"9", "Togocom"},
    {"7", "Moov TG"},
};
const TableOperateurs OPERATEURS_CD{
    {"81", "Vodacom CD"},  {"82", "Vodacom CD"}, {"83", "Vodacom CD"}, {"80", "Orange CD"},
    {"84", "Orange CD"},   {"85", "Orange CD"},  {"89", "Orange CD"},  {"90", "Africell CD"},
    {"91", "Africell CD"}, {"97", "Airtel CD"},  {"99", "Airtel CD"},
};

// Maps the first two digits of an old eight-digit number to the two digits placed in front of it.
// 47123456 starts with 47, gets 05 and becomes 0547123456; the old digits are all kept.
const TableMigration MIGRATION_2021{
    {"07", "07"}, {"08", "07"}, {"09", "07"}, {"77", "07"}, {"78", "07"},
    {"79", "07"}, {"87", "07"}, {"88", "07"}, {"89", "07"}, {"97", "07"},
    {"98", "07"}, {"99", "07"}, {"04", "05"}, {"05", "05"}, {"06", "05"},
    {"40", "05"}, {"44", "05"}, {"45", "05"}, {"46", "05"}, {"47", "05"},
    {"48", "05"}, {"49", "05"}, {"01", "01"}, {"02", "01"}, {"03", "01"},
};

namespace {

// Les anciens numéros béninois commençant par 2, 4, 5, 6 ou 9 prennent « 01 » devant.
TableMigration migration_bj() {
  // Builds fifty entries, five first digits times ten second digits. An entry does not make a
  // number valid: 21234567 becomes 0121234567, whose key 012 is not a mobile prefix of the plan,
  // so it is still refused.
  TableMigration t;
  for (char premier : {'2', '4', '5', '6', '9'})
    for (char second = '0'; second <= '9'; ++second) t.emplace(std::string{premier, second}, "01");
  return t;
}

}  // namespace

// Must stay above PLANS: objects at namespace scope in one source file are initialised in order of
// definition, and PLANS is built from this table.
const TableMigration MIGRATION_BJ = migration_bj();

// Dans l'ordre où les indicatifs sont essayés.
const std::vector<Plan> PLANS{
    {"CI",
     "Côte d'Ivoire",
     "225",
     10,
     2,
     {"01", "05", "07"},
     OPERATEURS,
     {2, 2, 2, 2, 2},
     MIGRATION_2021,
     false},
    {"GN",
     "Guinée",
     "224",
     9,
     2,
     {"60", "61", "62", "63", "64", "65", "66", "67", "68", "69"},
     OPERATEURS_GN,
     {3, 2, 2, 2},
     {},
     true},
    {"CM",
     "Cameroun",
     "237",
     9,
     2,
     {"62", "65", "66", "67", "68", "69"},
     OPERATEURS_CM,
     {3, 2, 2, 2},
     {},
     false},
    {"SN",
     "Sénégal",
     "221",
     9,
     2,
     {"70", "75", "76", "77", "78"},
     OPERATEURS_SN,
     {2, 3, 2, 2},
     {},
     false},
    {"ML", "Mali", "223", 8, 1, {"6", "7", "8", "9"}, OPERATEURS_ML, {2, 2, 2, 2}, {}, false},
    {"BF", "Burkina Faso", "226", 8, 1, {"5", "6", "7"}, {}, {2, 2, 2, 2}, {}, false},
    {"TG", "Togo", "228", 8, 1, {"7", "9"}, OPERATEURS_TG, {2, 2, 2, 2}, {}, false},
    {"NE", "Niger", "227", 8, 1, {"7", "8", "9"}, {}, {2, 2, 2, 2}, {}, false},
    {"BJ",
     "Bénin",
     "229",
     10,
     3,
     {"014", "015", "016", "019"},
     {},
     {2, 2, 2, 2, 2},
     MIGRATION_BJ,
     false},
    {"CD",
     "RD Congo",
     "243",
     9,
     2,
     {"80", "81", "82", "83", "84", "85", "89", "90", "91", "97", "98", "99"},
     OPERATEURS_CD,
     {3, 3, 3},
     {},
     true},
};

nlohmann::ordered_json Plan::json() const {
  nlohmann::ordered_json j;
  j["nom"] = nom;
  j["indicatif"] = indicatif;
  j["longueur"] = longueur;
  j["cle"] = cle;
  j["mobiles"] = mobiles;
  // Starting from an explicit object makes a plan without operators give {} rather than null. The
  // same holds for migration below.
  j["operateurs"] = nlohmann::ordered_json::object();
  for (const auto& [prefixe, libelle] : operateurs) j["operateurs"][prefixe] = libelle;
  j["groupes"] = groupes;
  j["migration"] = nlohmann::ordered_json::object();
  for (const auto& [prefixe, devant] : migration) j["migration"][prefixe] = devant;
  j["trunk"] = trunk;
  return j;
}

nlohmann::ordered_json Numero::json() const {
  nlohmann::ordered_json j;
  j["brut"] = brut;
  j["e164"] = e164;
  j["national"] = national;
  j["operateur"] = operateur;
  j["mobile"] = mobile;
  j["pays"] = pays;
  j["statut"] = texte(statut);
  return j;
}

// The comparison is exact, so callers must pass upper case. The pointer remains valid while the
// program runs normally, because PLANS is constant and never grows.
const Plan* trouver_plan(std::string_view code) {
  for (const auto& p : PLANS)
    if (p.code == code) return &p;
  return nullptr;
}

namespace {

const Plan& plan_ci() { return PLANS.front(); }

// Lecture sans verrou sur le chemin chaud ; le mutex ne sert qu'à la première lecture
// du réglage et aux changements, pour qu'une ancienne valeur n'écrase pas une nouvelle.
std::atomic<const Plan*> g_pays_actif{nullptr};
Verrou g_pays_mutex;

const Plan& plan_actif() {
  if (const Plan* p = g_pays_actif.load(std::memory_order_acquire)) return *p;
  VerrouPris verrou(g_pays_mutex);
  // Second look under the lock: another thread may have filled the pointer while this one was
  // waiting, and its value must be kept.
  if (const Plan* p = g_pays_actif.load(std::memory_order_acquire)) return *p;
  const Plan* trouve = nullptr;
  try {
    trouve = trouver_plan(param("pays", std::string(PAYS_DEFAUT)));
  } catch (...) {
    // Base illisible : la Côte d'Ivoire reste en mémoire jusqu'au prochain definir_pays.
  }
  // A setting that names no known plan ends up here as well, so the function can always return a
  // reference.
  if (!trouve) trouve = &plan_ci();
  g_pays_actif.store(trouve, std::memory_order_release);
  return *trouve;
}

constexpr bool est_chiffre(char c) { return c >= '0' && c <= '9'; }

const std::string* chercher(const TableOperateurs& t, std::string_view cle) {
  auto it = t.find(cle);
  return it == t.end() ? nullptr : &it->second;
}

}  // namespace

std::string pays_actif() { return plan_actif().code; }

std::string definir_pays(std::string_view code) {
  std::string c = majuscules_ascii(code);
  if (c.empty()) c = PAYS_DEFAUT;
  const Plan* p = trouver_plan(c);
  if (!p) throw std::invalid_argument("Pays non pris en charge : " + citation(c));
  // An unknown code has already thrown, so nothing is written for it. The setting is saved before
  // the pointer changes: if the save throws, memory keeps the previous country.
  VerrouPris verrou(g_pays_mutex);
  set_param("pays", c);
  g_pays_actif.store(p, std::memory_order_release);
  return c;
}

// Unlike plan_actif, this replaces a country already in memory. If the read throws, the pointer is
// left as it was, since the store comes last.
std::string charger_pays_sans_ecrire() {
  const Plan* trouve = nullptr;
  if (auto code = param_sans_ecrire("pays")) trouve = trouver_plan(*code);
  if (!trouve) trouve = &plan_ci();
  VerrouPris verrou(g_pays_mutex);
  g_pays_actif.store(trouve, std::memory_order_release);
  return trouve->code;
}

// The next call to plan_actif finds no pointer and reads the setting again.
void oublier_pays_actif() {
  VerrouPris verrou(g_pays_mutex);
  g_pays_actif.store(nullptr, std::memory_order_release);
}

// No code means the active country, but a code that is given and unknown means Côte d'Ivoire,
// whatever country is active. Lower case is accepted: sn finds SN.
const Plan& plan(std::optional<std::string_view> code) {
  if (!code) return plan_actif();
  char c[3] = {0, 0, 0};
  if (code->size() == 2) {
    for (int i = 0; i < 2; ++i) {
      char x = (*code)[static_cast<std::size_t>(i)];
      c[i] = (x >= 'a' && x <= 'z') ? static_cast<char>(x - 'a' + 'A') : x;
    }
    if (const Plan* p = trouver_plan(std::string_view(c, 2))) return *p;
  }
  return plan_ci();
}

// The length test keeps national numbers from being mistaken for international ones: ten digits
// leave seven after a three-digit code, and the shortest form accepted here has eight. An
// old-format number also matches when the plan has a migration, as 225 followed by eight digits.
// The result points into the caller's digits, which must outlive it.
std::optional<Reconnaissance> detail::plan_par_indicatif(std::string_view chiffres) {
  for (const auto& p : PLANS) {
    if (!chiffres.starts_with(p.indicatif)) continue;
    std::string_view reste = chiffres.substr(p.indicatif.size());
    const auto n = reste.size();
    const auto longueur = static_cast<std::size_t>(p.longueur);
    if (n == longueur || (!p.migration.empty() && n + 2 == longueur))
      return Reconnaissance{&p, reste};
  }
  return std::nullopt;
}

namespace {

// Keeps the digits and the country code of a refused number for the caller, while e164 stays empty
// and the status is not touched.
Numero invalide_dans(Numero n, std::string_view chiffres, const Plan& p) {
  n.national.assign(chiffres);
  n.pays = p.indicatif;
  return n;
}

// Le cœur de la normalisation, sur un texte déjà rogné.
Numero normaliser_texte(std::string_view texte, std::optional<std::string_view> pays_defaut) {
  Numero n;
  n.brut.assign(texte);
  if (texte.empty()) return n;

  bool plus = texte.front() == '+';
  std::string chiffres;
  // Spaces, dots, brackets and letters all disappear here. A plus sign counts only as the first
  // character, which was noted just before.
  for (char c : texte)
    if (est_chiffre(c)) chiffres.push_back(c);
  if (chiffres.empty()) return n;

  std::string_view vue(chiffres);
  if (vue.starts_with("00")) {
    vue.remove_prefix(2);
    plus = true;
  }

  const Plan* p = &plan(pays_defaut);
  // A recognised country code wins over the default country, with or without a plus sign:
  // 2250707070707 is read as Côte d'Ivoire even when the default is SN.
  if (auto r = detail::plan_par_indicatif(vue)) {
    p = r->plan;
    vue = r->national;
  } else if (plus) {
    // An international number with no matching plan is accepted on its length alone, 8 to 15
    // digits. +33612345678 keeps its eleven digits, and pays takes the first three, 336. Its
    // prefix is not checked and mobile is not set.
    n.national.assign(vue);
    if (vue.size() < 8 || vue.size() > 15) return n;
    n.e164.reserve(vue.size() + 1);
    n.e164 = "+";
    n.e164.append(vue);
    n.operateur = "International";
    n.pays.assign(vue.substr(0, 3));
    n.statut = StatutNumero::international;
    return n;
  }

  const auto longueur = static_cast<std::size_t>(p->longueur);
  // Some plans write a 0 before the national number. With a length of 9, 0622123456 has ten digits
  // and becomes 622123456.
  if (p->trunk && vue.size() == longueur + 1 && vue.front() == '0') vue.remove_prefix(1);

  // Declared outside the block below because vue points into it until the end of the function.
  std::string migre;
  bool corrige = false;
  if (vue.size() != longueur) {
    if (vue.size() + 2 != longueur || p->migration.empty())
      return invalide_dans(std::move(n), vue, *p);
    auto it = p->migration.find(vue.substr(0, 2));
    if (it == p->migration.end()) return invalide_dans(std::move(n), vue, *p);
    migre.reserve(longueur);
    migre = it->second;
    migre.append(vue);
    vue = migre;
    corrige = true;
  }

  std::string_view cle = vue.substr(0, static_cast<std::size_t>(p->cle));
  const std::string* libelle = chercher(p->operateurs, cle);
  bool mobile = p->mobiles.find(cle) != p->mobiles.end();
  // One match is enough. A mobile prefix without a label, such as 60 in Guinée, is accepted with
  // an operator to be confirmed; a labelled prefix outside the mobile set is accepted as
  // non-mobile.
  if (!libelle && !mobile) return invalide_dans(std::move(n), vue, *p);

  n.e164.reserve(1 + p->indicatif.size() + vue.size());
  n.e164 = "+";
  n.e164.append(p->indicatif).append(vue);
  n.national.assign(vue);
  if (libelle)
    n.operateur = *libelle;
  else
    n.operateur = p->nom + " (opérateur à confirmer)";
  n.mobile = mobile;
  n.pays = p->indicatif;
  n.statut = corrige ? StatutNumero::corrige : StatutNumero::ok;
  return n;
}

}  // namespace

Numero normaliser_numero(std::string_view brut, std::optional<std::string_view> pays_defaut) {
  return normaliser_texte(sans_blancs_autour(brut), pays_defaut);
}

// An exact overload for std::string avoids an ambiguous call, since a string also converts to
// other parameter types of this overload set.
Numero normaliser_numero(const std::string& brut, std::optional<std::string_view> pays_defaut) {
  return normaliser_texte(sans_blancs_autour(brut), pays_defaut);
}

Numero normaliser_numero(const char* brut, std::optional<std::string_view> pays_defaut) {
  // Building a string_view from a null pointer is undefined behaviour, so null is handled first.
  if (!brut) return Numero{};
  return normaliser_texte(sans_blancs_autour(brut), pays_defaut);
}

Numero normaliser_numero(const std::optional<std::string>& brut,
                         std::optional<std::string_view> pays_defaut) {
  if (!brut) return Numero{};
  return normaliser_texte(sans_blancs_autour(*brut), pays_defaut);
}

Numero normaliser_numero(std::nullopt_t, std::optional<std::string_view>) { return Numero{}; }

Numero normaliser_numero(const Valeur& brut, std::optional<std::string_view> pays_defaut) {
  if (const auto* s = std::get_if<std::string>(&brut))
    return normaliser_texte(sans_blancs_autour(*s), pays_defaut);
  if (const auto* i = std::get_if<std::int64_t>(&brut))
    return detail::normaliser_entier(*i, pays_defaut);
  if (const auto* d = std::get_if<double>(&brut)) return detail::normaliser_reel(*d, pays_defaut);
  return Numero{};
}

namespace {

template <class Json>
Numero depuis_json(const Json& brut, std::optional<std::string_view> pays_defaut) {
  if (brut.is_null()) return Numero{};
  if (brut.is_string())
    return normaliser_texte(sans_blancs_autour(brut.template get_ref<const std::string&>()),
                            pays_defaut);
  // Unsigned comes before integer because is_number_integer is also true for unsigned values, and
  // the largest of them do not fit in a long long.
  if (brut.is_number_unsigned()) {
    auto u = brut.template get<std::uint64_t>();
    return normaliser_texte(std::to_string(u), pays_defaut);
  }
  if (brut.is_number_integer())
    return detail::normaliser_entier(brut.template get<long long>(), pays_defaut);
  if (brut.is_number_float())
    return detail::normaliser_reel(brut.template get<double>(), pays_defaut);
  if (brut.is_boolean())
    return normaliser_texte(brut.template get<bool>() ? "True" : "False", pays_defaut);
  // Arrays and objects are read through their JSON text, from which the digits are then taken. The
  // replace handler keeps dump from throwing on invalid UTF-8.
  return normaliser_texte(
      sans_blancs_autour(brut.dump(-1, ' ', false, Json::error_handler_t::replace)), pays_defaut);
}

}  // namespace

Numero normaliser_numero(const nlohmann::json& brut, std::optional<std::string_view> pays_defaut) {
  return depuis_json(brut, pays_defaut);
}

Numero normaliser_numero(const nlohmann::ordered_json& brut,
                         std::optional<std::string_view> pays_defaut) {
  return depuis_json(brut, pays_defaut);
}

Numero detail::normaliser_entier(long long brut, std::optional<std::string_view> pays_defaut) {
  char tampon[32];
  // The 32-character buffer holds any long long with its sign, so the conversion cannot run out of
  // room. A minus sign stays in brut but is dropped from the digits.
  auto [fin, ec] = std::to_chars(tampon, tampon + sizeof tampon, brut);
  (void)ec;
  return normaliser_texte(std::string_view(tampon, static_cast<std::size_t>(fin - tampon)),
                          pays_defaut);
}

Numero detail::normaliser_reel(double brut, std::optional<std::string_view> pays_defaut) {
  if (std::isnan(brut)) return normaliser_texte("nan", pays_defaut);
  if (std::isinf(brut)) return normaliser_texte(brut > 0 ? "inf" : "-inf", pays_defaut);
  char tampon[400];
  // Un tableur range 707070707 comme un réel : pas de « .0 » qui ajouterait un chiffre.
  const bool entier = std::trunc(brut) == brut && std::fabs(brut) < 1e18;
  // Fixed notation matters for round values: the shortest form of 700000000 is 7e+08, whose digits
  // would be read as 708.
  auto [fin, ec] =
      entier ? std::to_chars(tampon, tampon + sizeof tampon, brut, std::chars_format::fixed)
             : std::to_chars(tampon, tampon + sizeof tampon, brut);
  if (ec != std::errc()) return normaliser_texte("", pays_defaut);
  return normaliser_texte(std::string_view(tampon, static_cast<std::size_t>(fin - tampon)),
                          pays_defaut);
}

// Expands a number in scientific notation to plain digits. 7,88990022E+08 has one digit before the
// separator and a power of 8, so the point lands after nine digits and gives 788990022. Anything
// that is not an exact whole number in this form returns nothing, including a mantissa with a
// minus sign.
std::optional<std::string> detail::entier_scientifique(std::string_view texte) {
  std::string_view t = sans_blancs_autour(texte);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  const auto e = t.find_first_of("eE");
  if (e == std::string_view::npos) return std::nullopt;
  std::string_view mantisse = t.substr(0, e), exposant = t.substr(e + 1);
  // Le séparateur décimal d'un tableur réglé en français est la virgule.
  const auto point = mantisse.find_first_of(".,");
  std::string_view entiere = mantisse.substr(0, point);
  std::string_view decimales =
      point == std::string_view::npos ? std::string_view{} : mantisse.substr(point + 1);
  auto que_des_chiffres = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), est_chiffre);
  };
  if (entiere.empty() || !que_des_chiffres(entiere) || !que_des_chiffres(decimales))
    return std::nullopt;
  bool negatif = false;
  if (!exposant.empty() && (exposant.front() == '+' || exposant.front() == '-')) {
    negatif = exposant.front() == '-';
    exposant.remove_prefix(1);
  }
  // Three digits at most keep the power between -999 and 999, which bounds the zeros added below
  // and means from_chars cannot overflow.
  if (exposant.empty() || exposant.size() > 3 || !que_des_chiffres(exposant)) return std::nullopt;
  int puissance = 0;
  std::from_chars(exposant.data(), exposant.data() + exposant.size(), puissance);
  if (negatif) puissance = -puissance;

  // Calcul sur les chiffres écrits, sans passer par un réel : la virgule se déplace de
  // `puissance` rangs ; les chiffres qui restent après elle doivent tous être des zéros.
  std::string chiffres(entiere);
  chiffres.append(decimales);
  const long long virgule = static_cast<long long>(entiere.size()) + puissance;
  if (virgule <= 0) return std::nullopt;
  const auto n = static_cast<std::size_t>(virgule);
  // Too many digits: the surplus may be cut only if it is zeros. 1,25E+1 leaves a 5 after the
  // point and is refused, while 2250E-1 gives 225. In the other branch 1,5E+3 is padded from 15 to
  // 1500.
  if (n < chiffres.size()) {
    if (!std::all_of(chiffres.begin() + static_cast<long>(n), chiffres.end(),
                     [](char c) { return c == '0'; }))
      return std::nullopt;
    chiffres.resize(n);
  } else {
    chiffres.append(n - chiffres.size(), '0');
  }
  const auto premier = chiffres.find_first_not_of('0');
  // Leading zeros go, but a value made only of zeros keeps one, so the result is never empty.
  chiffres.erase(0, premier == std::string::npos ? chiffres.size() - 1 : premier);
  if (chiffres.size() > 20) return std::nullopt;
  return chiffres;
}

Numero normaliser_cellule(std::string_view cellule, std::optional<std::string_view> pays_defaut) {
  const std::string_view ecrit = sans_blancs_autour(cellule);
  const std::optional<std::string> entier = detail::entier_scientifique(ecrit);
  const std::string_view lu = entier ? std::string_view(*entier) : ecrit;
  Numero n = normaliser_texte(lu, pays_defaut);
  // brut returns to what the cell contained, not the expanded digits.
  n.brut.assign(ecrit);
  if (n.valide()) return n;

  // Une cellule numérique perd le 0 de tête : 0788990022 devient 788990022.
  const Plan& p = plan(pays_defaut);
  if (lu.size() + 1 != static_cast<std::size_t>(p.longueur) ||
      !std::all_of(lu.begin(), lu.end(), est_chiffre))
    return n;
  std::string avec_zero = "0";
  avec_zero.append(lu);
  Numero m = normaliser_texte(avec_zero, pays_defaut);
  // The retry counts only if the added zero gives a mobile number directly in the current format.
  // Otherwise the first result is returned with its own details.
  if (!m.valide() || !m.mobile || m.statut != StatutNumero::ok) return n;
  m.brut.assign(ecrit);
  m.statut = StatutNumero::corrige;
  return m;
}

std::string afficher_numero(std::string_view e164) {
  if (e164.empty()) return {};
  if (e164.front() != '+') return std::string(e164);
  for (const auto& p : PLANS) {
    // The plan is found by total length and country code together. For +221771234567 the prefix
    // takes four characters and the rest, 771234567, is cut by 2, 3, 2, 2 into 77 123 45 67. The
    // country code is not shown.
    const std::size_t prefixe = 1 + p.indicatif.size();
    if (e164.size() != prefixe + static_cast<std::size_t>(p.longueur)) continue;
    if (e164.substr(1, p.indicatif.size()) != p.indicatif) continue;
    std::string_view reste = e164.substr(prefixe);
    // Les groupes se comptent en caractères : un texte non ASCII n'est pas un numéro.
    for (char c : reste)
      if (static_cast<unsigned char>(c) >= 0x80) return std::string(e164);
    std::string sortie;
    sortie.reserve(reste.size() + p.groupes.size() + 1);
    for (int taille : p.groupes) {
      if (reste.empty()) break;
      auto n = std::min(reste.size(), static_cast<std::size_t>(taille));
      if (n == 0) continue;
      if (!sortie.empty()) sortie.push_back(' ');
      sortie.append(reste.substr(0, n));
      reste.remove_prefix(n);
    }
    // Digits beyond the listed groups form a last group, so none is lost if the sizes add up to
    // less than the length.
    if (!reste.empty()) {
      if (!sortie.empty()) sortie.push_back(' ');
      sortie.append(reste);
    }
    return sortie;
  }
  // A number that fits no plan is returned unchanged, plus sign included.
  return std::string(e164);
}

}  // namespace orva
