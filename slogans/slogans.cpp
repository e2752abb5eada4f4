/*
 * Writes short marketing texts by filling sentence templates with elements of a business record,
 * then scores and sorts them. generer drives the work: it draws a template and one element per
 * slot, remplir substitutes them, elider repairs the French grammar and spacing, and noter grades
 * what survives the keyword and duplicate tests. Blank fields of the record are replaced by those
 * of FICHE_GENERIQUE, so the draws have something to pick from. The randomness comes from one
 * generator seeded at the start, and a given seed gives the same texts for the same inputs,
 * provided the order of the draws is kept.
 */
#include "slogans/slogans.h"

#include <utf8proc.h>

#include <algorithm>
#include <unordered_set>

#include "core/texte.h"
#include "slogans/slogans_details.h"

namespace orva::slogans {

// The first entry doubles as the default: genre_valide returns its key for an unknown genre.
const std::array<Genre, 5> GENRES = {{
    {"slogan", "Slogan / baseline"},
    {"sms", "Accroche SMS (≤160)"},
    {"social", "Post WhatsApp / Facebook"},
    {"argument", "Argument commercial"},
    {"pitch", "Pitch de présentation"},
}};

const std::array<std::string_view, 16> FORMULES_SLOGAN = {
    "{Nom}. {Benefice_c}.",
    "{Verbe_c} {objet}, sans hésiter.",
    "{Nom} : {benefice}.",
    "Fini {douleur}.",
    "{Benefice_c}. Tout simplement.",
    "{Verbe_c} {objet}. {Preuve_c}.",
    "Vous méritez mieux qu'{douleur}.",
    "{Nom}, {preuve}.",
    "{Objet_c}, en toute confiance.",
    "{Nom} : {preuve}, {preuve2}.",
    "Moins de {corvee}, plus de résultats.",
    "{Benefice_c}, chaque jour.",
    "{Nom}, et c'est réglé.",
    "Parce qu'{douleur}, ça suffit.",
    "{Nom}, à votre service.",
    "{Objet_c}, sans compromis.",
};

// Doubled braces survive filling as single ones: {{prenom}} leaves remplir as {prenom}, a marker
// still to be replaced for each recipient. Single braces must name an entry of the valeurs table
// in generer, otherwise the template yields no text.
const std::array<std::string_view, 7> FORMULES_SMS = {
    "Bonjour {{prenom}}, {nom} : {benefice}. {cta}",
    "{{prenom}}, fini {douleur}. {nom} s'en charge. {cta}",
    "{nom} - {quoi}. {preuve_c}. {cta}",
    "Bonjour {{prenom}}, marre de {douleur} ? {nom} : {benefice}. {cta}",
    "{nom} : {benefice}. {preuve_c}, {preuve2}. {cta}",
    "{{prenom}}, {verbe} {objet} avec {nom}. {cta}",
    "Nouveau : {nom}, {quoi}. {preuve_c}. {cta}",
};

const std::array<std::string_view, 3> FORMULES_SOCIAL = {
    "{Nom} — {quoi}.\n\n✅ {benefice_c}\n✅ {preuve_c}\n✅ {preuve2_c}\n\n{contact}",
    "Vous connaissez {douleur} ?\n\n{Nom} règle ça : {benefice}.\n{Preuve_c}.\n\n{contact}",
    "{Benefice_c}.\n\nC'est ce que fait {nom}, {quoi}.\n{Preuve_c}, {preuve2}.\n\n{contact}",
};

const std::array<std::string_view, 4> FORMULES_ARGUMENT = {
    "Avec {nom}, vous {verbe} {objet} : {benefice}. Et {preuve}.",
    "Aujourd'hui vous vivez {douleur}. Avec {nom}, {benefice}.",
    "{Nom} coûte moins cher que {douleur} — et {preuve}.",
    "Trois raisons de choisir {nom} : {benefice}, {preuve}, et une équipe à votre écoute.",
};

const std::array<std::string_view, 3> FORMULES_PITCH = {
    "{Nom}, c'est {quoi} : {benefice}, et {preuve}.",
    "Nous proposons {nom}, {quoi}. Nos clients y gagnent {benefice}.",
    "{Nom} : {quoi}, pensé pour chaque {cible}. {Preuve_c}.",
};

// The keys must match those of GENRES. A genre listed there but missing here would silently use
// the first row.
const std::array<FormulesGenre, 5> FORMULES = {{
    {"slogan", FORMULES_SLOGAN},
    {"sms", FORMULES_SMS},
    {"social", FORMULES_SOCIAL},
    {"argument", FORMULES_ARGUMENT},
    {"pitch", FORMULES_PITCH},
}};

// Each list that generer draws from must keep at least one entry here, because position cannot
// draw from an empty range. The strings are built when the program starts, so code that runs
// during the static initialisation of another file must not rely on them. elements also hands out
// views on this object.
const Fiche FICHE_GENERIQUE = [] {
  Fiche f;
  f.nom = "Votre entreprise";
  f.quoi = "un service de qualité, près de chez vous";
  f.cible = {"client", "famille", "professionnel", "habitué"};
  f.verbes = {"découvrez", "profitez de", "choisissez", "essayez"};
  f.objets = {"nos produits", "nos services", "nos offres", "nos nouveautés"};
  f.benefices = {"un service rapide et soigné", "des prix justes, sans surprise",
                 "un accueil qui fait la différence", "la qualité au rendez-vous",
                 "un travail bien fait du premier coup"};
  f.douleurs = {"l'attente interminable", "les mauvaises surprises", "les promesses non tenues",
                "le travail bâclé"};
  f.preuves = {"devis gratuit", "paiement Mobile Money accepté", "une équipe à votre écoute",
               "des clients fidèles"};
  f.mots = {"qualité", "service", "prix"};
  f.corvees = {"attente", "tracas", "mauvaises surprises"};
  f.cta = "";
  return f;
}();

const std::array<std::string_view, 12> MOTS_FORTS = {"ici",    "fini",   "plus",    "sans",
                                                     "seul",   "tout",   "enfin",   "moins",
                                                     "chaque", "jamais", "gratuit", "premier"};
const std::array<std::string_view, 8> MOTS_FAIBLES = {"révolutionnaire", "leader",    "innovant",
                                                      "solution",        "synergie",  "dynamique",
                                                      "optimiser",       "performant"};

// The returned view comes from the table, not from the argument, so it stays valid after the
// caller's string is gone.
std::string_view genre_valide(std::string_view genre) {
  for (const auto& g : GENRES)
    if (g.cle == genre) return g.cle;
  return GENRES[0].cle;
}

std::span<const std::string_view> formules(std::string_view genre) {
  const std::string_view cle = genre_valide(genre);
  for (const auto& f : FORMULES)
    if (f.genre == cle) return f.formules;
  return FORMULES[0].formules;
}

namespace detail {
namespace {

char32_t minuscule(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

// Seuls les textes des formules et des fiches passent ici : q, d, l minuscules suivis d'une
// consonne minuscule (le h compte, pas le y).
bool consonne(char32_t c) {
  return c < 0x80 &&
         std::u32string_view(U"bcdfghjklmnpqrstvwxz").find(c) != std::u32string_view::npos;
}

// An apostrophe is not a word character, so the letter that follows one counts as the start of a
// word.
bool debut_de_mot(const std::u32string& t, std::size_t i) { return i == 0 || !est_mot(t[i - 1]); }

bool fin_de_mot(const std::u32string& t, std::size_t i) { return i >= t.size() || !est_mot(t[i]); }

bool saut_de_ligne(char32_t c) { return c == '\n' || c == '\r'; }

bool signe_double(char32_t c) { return c == ':' || c == ';' || c == '!' || c == '?'; }

std::size_t fin_blancs(const std::u32string& t, std::size_t i) {
  while (i < t.size() && blanc(t[i])) ++i;
  return i;
}

// Réécriture d'un texte par morceaux : on ne recopie que s'il y a quelque chose à remplacer,
// et par tranches plutôt que caractère par caractère (la toilette passe neuf fois sur
// chaque tentative de la génération).
class Reecriture {
 public:
  explicit Reecriture(std::u32string& t) : t_(t) {}
  void remplacer(std::size_t debut, std::size_t fin, std::u32string_view par) {
    if (!change_) {
      sortie_.reserve(t_.size() + 8);
      change_ = true;
    }
    // Calls must come from left to right without overlap. A debut smaller than copie_ would wrap
    // the subtraction and copy the rest of the text a second time.
    sortie_.append(t_, copie_, debut - copie_);
    sortie_ += par;
    copie_ = fin;
  }
  // The result reaches the caller's string only here. Until then t_ is unchanged, which is why the
  // passes can go on using indexes computed on the original text after a replacement. Each pass
  // must therefore end its own Reecriture before the next one starts.
  ~Reecriture() {
    if (!change_) return;
    sortie_.append(t_, copie_);
    t_.swap(sortie_);
  }
  Reecriture(const Reecriture&) = delete;
  Reecriture& operator=(const Reecriture&) = delete;

 private:
  std::u32string& t_;
  std::u32string sortie_;
  std::size_t copie_ = 0;
  bool change_ = false;
};

// qu' d' l' en début de mot devant une consonne : « qu'les » -> « que les ».
void elision(std::u32string& t, std::u32string_view avant, std::u32string_view apres) {
  Reecriture r(t);
  for (std::size_t i = t.find(avant); i != std::u32string::npos; i = t.find(avant, i)) {
    const std::size_t j = i + avant.size();
    // The word-start test protects « aujourd'hui »: its d' is followed by a consonant h, but the r
    // before it shows that the word has already begun. Without the test it would become « aujourde
    // hui ».
    if (j < t.size() && consonne(t[j]) && debut_de_mot(t, i)) {
      r.remplacer(i, j, apres);
      i = j;
    } else {
      ++i;
    }
  }
}

// Mots entiers : « de le » -> « du », « de les » -> « des ».
void contraction(std::u32string& t, std::u32string_view avant, std::u32string_view apres) {
  Reecriture r(t);
  for (std::size_t i = t.find(avant); i != std::u32string::npos; i = t.find(avant, i)) {
    const std::size_t j = i + avant.size();
    // The end-of-word test keeps « de le » from matching the first five letters of « de les », so
    // the two calls in elider do not interfere.
    if (debut_de_mot(t, i) && fin_de_mot(t, j)) {
      r.remplacer(i, j, apres);
      i = j;
    } else {
      ++i;
    }
  }
}

// Pas de blanc devant une virgule ou un point.
void avant_virgule_point(std::u32string& t) {
  Reecriture r(t);
  for (std::size_t i = 0; i < t.size();) {
    if (!blanc(t[i])) {
      ++i;
      continue;
    }
    const std::size_t j = fin_blancs(t, i);
    if (j < t.size() && (t[j] == ',' || t[j] == '.')) r.remplacer(i, j, U"");
    i = j;
  }
}

// Une espace, une seule, devant : ; ! ? — mais pas au milieu d'une suite de signes
// (« !! » deviendrait « ! ! » et ne se réduirait plus) ni dans « :// » d'une adresse web.
void avant_signe_double(std::u32string& t) {
  Reecriture r(t);
  for (std::size_t i = 0; i < t.size();) {
    const std::size_t j = fin_blancs(t, i);
    if (j >= t.size()) break;
    if (!signe_double(t[j])) {
      i = j + 1;
      continue;
    }
    const bool colle = j == i;
    // A sign glued to another sign is left alone. Only the first of « !! » can receive a space,
    // and signes_repetes can then shorten the run.
    const bool suite = colle && i > 0 && signe_double(t[i - 1]);
    // j is a valid index, so j + 1 is at most the size and compare does not throw, even when the
    // colon ends the text.
    const bool adresse = colle && i > 0 && t[j] == ':' && t.compare(j + 1, 2, U"//") == 0;
    const bool deja = j == i + 1 && t[i] == ' ';
    // This replaces a whole run of blanks, or inserts a space when the run is empty. At the very
    // start of the text that adds a leading space, which elider trims at the end.
    if (!suite && !adresse && !deja) r.remplacer(i, j, U" ");
    i = j + 1;
  }
}

// Plusieurs blancs sans fin de ligne -> une espace ; les fins de ligne restent.
void blancs_repetes(std::u32string& t) {
  Reecriture r(t);
  for (std::size_t i = 0; i < t.size();) {
    if (!blanc(t[i]) || saut_de_ligne(t[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < t.size() && blanc(t[j]) && !saut_de_ligne(t[j])) ++j;
    // A single blank is left as it is, even a tab. Line breaks end a run, which preserves the
    // paragraphs of the social posts.
    if (j - i >= 2) r.remplacer(i, j, U" ");
    i = j;
  }
}

// « .. », « !!! », « ?? » -> un seul signe.
void signes_repetes(std::u32string& t) {
  Reecriture r(t);
  for (std::size_t i = 0; i < t.size();) {
    const char32_t c = t[i];
    std::size_t j = i + 1;
    if (c == '.' || c == '!' || c == '?')
      while (j < t.size() && t[j] == c) ++j;
    // The first sign stays and the rest of the run goes, so « ... » becomes « . » too. Mixed signs
    // such as « ?! » are not a run and are kept.
    if (j - i >= 2) r.remplacer(i + 1, j, U"");
    i = j;
  }
}

std::string majuscule_initiale(std::string_view s) {
  if (s.empty()) return {};
  char32_t cp;
  // Decoding the whole first character lets « équipe » become « Équipe »; changing just the first
  // byte would break the UTF-8. The rest is copied unchanged.
  const std::size_t n = decoder_utf8(s, 0, cp);
  std::string r;
  ajouter_utf8(r, static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(cp))));
  r.append(s.substr(n));
  return r;
}

std::string sans_blancs(std::string_view s) { return std::string(sans_blancs_autour(s)); }

// Mots d'un texte déjà mis en forme : suites de lettres, chiffres, soulignés, apostrophes.
std::vector<std::u32string> mots32(std::string_view texte) {
  std::vector<std::u32string> r;
  std::u32string mot;
  for (std::size_t i = 0; i < texte.size();) {
    char32_t cp;
    i += decoder_utf8(texte, i, cp);
    // Keeping the apostrophe makes « l'attente » one word, both for the word counts and for the
    // repetition test in noter.
    if (est_mot(cp) || cp == '\'') {
      mot.push_back(cp);
    } else if (!mot.empty()) {
      r.push_back(std::move(mot));
      // A moved-from string has unspecified content, so it is emptied explicitly before the next
      // word.
      mot.clear();
    }
  }
  if (!mot.empty()) r.push_back(std::move(mot));
  return r;
}

// Ce qui reste d'une forme quand on n'en garde que lettres, chiffres et soulignés.
std::string lettres(std::string_view f) {
  std::string r;
  r.reserve(f.size());
  for (std::size_t i = 0; i < f.size();) {
    char32_t cp;
    const std::size_t n = decoder_utf8(f, i, cp);
    if (est_mot(cp)) r.append(f, i, n);
    i += n;
  }
  return r;
}

}  // namespace

std::u32string decoder(std::string_view s) {
  std::u32string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    i += decoder_utf8(s, i, cp);
    r.push_back(cp);
  }
  return r;
}

std::string encoder(std::u32string_view s) {
  std::string r;
  r.reserve(s.size() + 8);
  for (char32_t c : s) ajouter_utf8(r, c);
  return r;
}

// Lettre, chiffre ou souligné : ce qu'une classe \w Unicode reconnaît.
bool est_mot(char32_t c) {
  if (c < 0x80)
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  // Combining marks fall into the default case, so an accent stored as a separate character ends
  // the word.
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO: return true;
    default: return false;
  }
}

// generer builds the same value from its own intermediate form to detect duplicates; a change here
// must be made there as well.
std::string empreinte(std::string_view texte) { return lettres(forme(texte)); }

bool blanc(char32_t c) { return est_blanc(c); }

void trier(std::vector<Proposition>& propositions) {
  // The best score comes first, then the shorter text. Stability keeps the draw order for full
  // ties, so a seeded run also gives a repeatable order.
  std::stable_sort(propositions.begin(), propositions.end(),
                   [](const Proposition& a, const Proposition& b) {
                     if (a.note != b.note) return a.note > b.note;
                     return a.caracteres < b.caracteres;
                   });
}

std::string cle_fiche(const Fiche& fiche) {
  return fiche.id ? std::to_string(*fiche.id) : std::string();
}

std::string elider(std::string_view texte) {
  std::u32string t = decoder(texte);
  // The order of the passes matters. Elision runs first because it can create what contraction
  // needs: « d'les » becomes « de les », then « des ». Repeated signs are reduced last because
  // removing blanks can bring signs together: « a . . b » becomes « a.. b », then « a. b ». With a
  // template such as « qu'{douleur} » and « l'attente », the result is « que l'attente », whose
  // own l' stays because a vowel follows.
  elision(t, U"qu'", U"que ");
  elision(t, U"d'", U"de ");
  elision(t, U"l'", U"le ");
  contraction(t, U"de le", U"du");
  contraction(t, U"de les", U"des");
  avant_virgule_point(t);
  avant_signe_double(t);
  blancs_repetes(t);
  signes_repetes(t);
  return sans_blancs(encoder(t));
}

std::string appel_action(std::string_view cta, std::string_view tel, std::string_view site) {
  // The record's own call to action wins, then the phone, then the site. The arguments must
  // already be trimmed, since a string of blanks would count as present.
  if (!cta.empty()) return std::string(cta);
  if (!tel.empty()) return "Infos : " + std::string(tel);
  if (!site.empty()) return "Infos : " + std::string(site);
  return "Repondez a ce SMS.";
}

std::string contact(std::string_view tel, std::string_view site) {
  std::string r;
  if (!tel.empty()) r = "📞 " + std::string(tel);
  // With both values the line reads « 📞 number | site »; the separator appears only when a phone
  // number comes before it.
  if (!site.empty()) r += (r.empty() ? "" : " | ") + std::string(site);
  return r.empty() ? "Écrivez-nous en message privé." : r;
}

std::vector<std::string> mots(std::string_view texte) {
  std::vector<std::string> r;
  for (const auto& m : mots32(texte)) r.push_back(encoder(m));
  return r;
}

std::size_t position(std::mt19937_64& alea, std::size_t n) {
  const std::uint64_t borne = static_cast<std::uint64_t>(n);
  // 2^64 mod n : les tirages en dessous sont la tranche incomplète.
  const std::uint64_t rejet = (0 - borne) % borne;
  for (;;) {
    const std::uint64_t x = alea();
    // Reducing the draw here gives the same index on every platform, because the standard fixes
    // the output of mt19937_64 but not the algorithm of uniform_int_distribution. For n = 10, a
    // draw of 23 gives 3.
    if (x >= rejet) return static_cast<std::size_t>(x % borne);
  }
}

}  // namespace detail

namespace {

using detail::caracteres;

bool texte_blanc(std::string_view s) { return sans_blancs_autour(s).empty(); }

using Texte = std::string Fiche::*;
using Liste = std::vector<std::string> Fiche::*;

std::string texte_de(const Fiche& fiche, Texte champ) {
  return std::string(sans_blancs_autour(fiche.*champ));
}

// Les éléments non blancs d'un champ liste, en vues sur la fiche elle-même (pas de copie :
// une liste peut compter des milliers de lignes), ou ceux de la fiche générique s'il n'y en a
// aucun.
std::vector<std::string_view> elements(const Fiche& fiche, Liste champ) {
  // The views borrow from fiche or from the generic record, so neither may change while they are
  // in use. Elements are kept with their outer blanks; elider tidies them once they are in the
  // sentence.
  std::vector<std::string_view> r;
  r.reserve((fiche.*champ).size());
  for (const auto& e : fiche.*champ)
    if (!texte_blanc(e)) r.push_back(e);
  if (r.empty())
    for (const auto& e : FICHE_GENERIQUE.*champ) r.push_back(e);
  return r;
}

// Un champ texte complété : celui de la fiche sans blancs autour, sinon le générique ; pour
// le nom, la société passe avant le générique.
std::string texte_complete(const Fiche& fiche, Texte champ, std::string_view societe = "") {
  std::string texte = texte_de(fiche, champ);
  if (texte.empty() && champ == &Fiche::nom) texte = sans_blancs_autour(societe);
  return texte.empty() ? FICHE_GENERIQUE.*champ : texte;
}

// Les valeurs d'une tentative, par nom d'emplacement.
struct Emplacement {
  std::string_view nom;
  std::string_view valeur;
};

// La formule remplie, ou rien si elle nomme un emplacement inconnu ou a une accolade seule.
std::optional<std::string> remplir(std::string_view formule, std::span<const Emplacement> valeurs) {
  std::string r;
  r.reserve(formule.size() + 128);
  for (std::size_t i = 0; i < formule.size();) {
    const char c = formule[i];
    // The test is true for any doubled character, but it matters for braces alone: « ll » is still
    // copied one letter at a time.
    const bool double_ = i + 1 < formule.size() && formule[i + 1] == c;
    if (c == '{' && !double_) {
      const std::size_t fin = formule.find('}', i);
      if (fin == std::string_view::npos) return std::nullopt;
      const std::string_view nom = formule.substr(i + 1, fin - i - 1);
      auto it = std::find_if(valeurs.begin(), valeurs.end(),
                             [&](const Emplacement& e) { return e.nom == nom; });
      if (it == valeurs.end()) return std::nullopt;
      // The inserted value is not scanned again, so braces typed in a record are copied as plain
      // text and cannot name a slot.
      r += it->valeur;
      i = fin + 1;
    } else if (c == '}' && !double_) {
      return std::nullopt;
    } else {
      r.push_back(c);
      i += (c == '{' || c == '}') ? 2 : 1;
    }
  }
  return r;
}

// Pour tous les genres sauf les posts : une seule ligne.
void sur_une_ligne(std::string& t) {
  std::string r;
  r.reserve(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    // The \r of a Windows line ending is skipped and its \n gives the space, so the pair becomes
    // one space rather than two.
    if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') continue;
    r.push_back(t[i] == '\n' || t[i] == '\r' ? ' ' : t[i]);
  }
  t = std::move(r);
}

}  // namespace

nlohmann::ordered_json Proposition::json() const {
  nlohmann::ordered_json j;
  j["texte"] = texte;
  j["note"] = note;
  j["genre"] = genre;
  j["produit"] = produit;
  j["cle"] = cle;
  j["caracteres"] = caracteres;
  j["mots"] = mots;
  // generer leaves moteur unset, so the texts it builds come out without these two keys.
  if (!moteur.empty()) {
    j["moteur"] = moteur;
    j["modele"] = modele;
  }
  return j;
}

Fiche completer(const Fiche& fiche, std::string_view societe) {
  Fiche r;
  // Only the text and list members named in the table are filled. The id is neither, so it keeps
  // its default value in the result.
  for (const auto& c : MEMBRES_FICHE) {
    if (c.liste)
      for (auto e : elements(fiche, c.liste)) (r.*c.liste).emplace_back(e);
    else
      r.*c.texte = texte_complete(fiche, c.texte, societe);
  }
  return r;
}

int noter(std::string_view texte, std::string_view genre) {
  // Les deux listes sous la forme des mots comparés : sans accents, en minuscules.
  static const auto formes = [](auto const& liste) {
    std::unordered_set<std::string> r;
    for (auto m : liste) r.insert(detail::forme(m));
    return r;
  };
  // The sets are built on the first call and reused afterwards. Passing the lists through the same
  // form as the text is what lets « révolutionnaire » be recognised once its accents are gone.
  static const std::unordered_set<std::string> forts = formes(MOTS_FORTS);
  static const std::unordered_set<std::string> faibles = formes(MOTS_FAIBLES);

  const std::string_view p = sans_blancs_autour(texte);
  const auto mots = detail::mots32(detail::forme(p));
  // This return also guarantees that the text has a last character, which fin.back() needs further
  // down.
  if (mots.empty()) return 0;
  const auto n = static_cast<std::int64_t>(mots.size());
  // The score starts at 55 and is limited to 0 to 100 at the end. « Nos services, sans compromis.
  // » gets 22 for 4 words, 6 for its length, 10 for having no repeat, 4 for « sans », 5 for the
  // two neighbouring words in s and 3 for the full stop: 105, returned as 100.
  std::int64_t note = 55;

  if (genre == "slogan") {
    // The middle case covers 9 to 11 words but also 1 or 2, which get 8 points; from 12 words on,
    // 18 are lost.
    note += (n >= 3 && n <= 8) ? 22 : (n <= 11 ? 8 : -18);
    note += caracteres(p) <= 55 ? 6 : -6;
  } else if (genre == "sms") {
    // The length is measured without accents because that is the form in which generer produces an
    // SMS.
    const std::int64_t l = caracteres(detail::sans_accents(p));
    note += l <= 160 ? 20 : -30;
    if (l >= 90 && l <= 155) note += 6;
  } else {
    note += (n >= 12 && n <= 60) ? 10 : -5;
  }

  std::vector<std::u32string> tries(mots);
  std::sort(tries.begin(), tries.end());
  const auto distincts = std::unique(tries.begin(), tries.end()) - tries.begin();
  // Each repeated occurrence costs 6 points and the bonus is lost: 9 words of which 7 are distinct
  // give -12.
  note += distincts == n ? 10 : -6 * (n - distincts);

  for (const auto& m : mots) {
    const std::string s = detail::encoder(m);
    if (forts.contains(s)) note += 4;
    if (faibles.contains(s)) note -= 14;
  }

  // Two neighbouring words with the same initial earn a bonus, if the first has more than three
  // letters so that small words such as « les » do not count. The bound i + 1 also copes with a
  // single word.
  for (std::size_t i = 0; i + 1 < mots.size(); ++i)
    if (mots[i].size() > 3 && mots[i][0] == mots[i + 1][0]) note += 5;

  const std::u32string fin = detail::decoder(p);
  const char32_t dernier = fin.back();
  if (dernier == '.' || dernier == '!' || dernier == '?') note += 3;

  // Fin sur un mot vide (« ... de la », « ... et. ») : la phrase paraît coupée.
  std::u32string bas;
  for (char32_t c : fin) bas.push_back(detail::minuscule(c));
  std::size_t bout = bas.size();
  // One closing sign is removed, then the blanks before it. « Découvrez la force de la. » leaves «
  // la » as the last word and loses 12 points, even though its full stop earned 3.
  if (bout && (bas[bout - 1] == '.' || bas[bout - 1] == '!' || bas[bout - 1] == '?')) --bout;
  while (bout && est_blanc(bas[bout - 1])) --bout;
  std::size_t debut = bout;
  while (debut && detail::est_mot(bas[debut - 1])) --debut;
  // The comparison uses the lowercased text with its accents, hence both « à » and « a » in the
  // list.
  static const std::array<std::u32string_view, 9> VIDES = {U"de",  U"du", U"des", U"le", U"la",
                                                           U"les", U"et", U"à",   U"a"};
  const std::u32string_view dernier_mot(bas.data() + debut, bout - debut);
  if (std::find(VIDES.begin(), VIDES.end(), dernier_mot) != VIDES.end()) note -= 12;

  return static_cast<int>(std::clamp<std::int64_t>(note, 0, 100));
}

std::vector<Proposition> generer(const Fiche& fiche, const Demande& demande) {
  // La fiche complétée, lue sans être recopiée (voir completer).
  const std::string genre(genre_valide(demande.genre));
  const auto choix = formules(genre);
  const std::string produit = texte_complete(fiche, &Fiche::nom, demande.societe);
  const std::string quoi = texte_complete(fiche, &Fiche::quoi);
  const std::string cle = detail::cle_fiche(fiche);

  std::uint64_t graine;
  if (demande.graine) {
    graine = static_cast<std::uint64_t>(*demande.graine);
  } else {
    std::random_device source;
    // Without a given seed, 30 random bits are kept, so the seed lies between 0 and 2^30 - 1.
    graine = source() & ((1u << 30) - 1);
  }
  std::mt19937_64 alea(graine);

  const auto preuves = elements(fiche, &Fiche::preuves);
  const auto verbes = elements(fiche, &Fiche::verbes);
  const auto benefices = elements(fiche, &Fiche::benefices);
  const auto objets = elements(fiche, &Fiche::objets);
  const auto douleurs = elements(fiche, &Fiche::douleurs);
  const auto cibles = elements(fiche, &Fiche::cible);
  const auto corvees = elements(fiche, &Fiche::corvees);

  // Trimming first makes a phone or site made of blanks count as absent in appel_action and
  // contact.
  const std::string tel = detail::sans_blancs(demande.tel);
  const std::string site = detail::sans_blancs(demande.site);
  const std::string cta = detail::appel_action(texte_complete(fiche, &Fiche::cta), tel, site);
  const std::string ligne_contact = detail::contact(tel, site);
  // Mot-clé sans blancs autour, comme dans la consigne du modèle de langage : un blanc tapé
  // en trop ne doit pas écarter toutes les propositions.
  const std::string_view mot_saisi = sans_blancs_autour(demande.mot_cle);
  const std::string mot_cle = mot_saisi.empty() ? "" : detail::forme(mot_saisi);
  const bool social = genre == "social";
  // An SMS loses its accents whatever the request says; the other genres do so on demand.
  const bool plat = demande.sans_accents || genre == "sms";

  const std::size_t nombre = demande.nombre > 0 ? static_cast<std::size_t>(demande.nombre) : 0;
  // The number of attempts is bounded because a small record or a rare keyword may not allow
  // enough distinct texts. Asking for 4 gives 200 attempts, asking for 20 gives 500, and the
  // result can be shorter than requested. Zero or a negative number gives an empty list.
  const std::size_t limite = std::max<std::size_t>(25 * nombre, 200);
  std::vector<Proposition> retenues;
  std::unordered_set<std::string> vues, brutes;
  for (std::size_t essai = 0; essai < limite && retenues.size() < nombre; ++essai) {
    // Ordre des tirages fixe : c'est lui qui rend une graine reproductible.
    const std::string_view formule = choix[detail::position(alea, choix.size())];
    const std::size_t p1 = detail::position(alea, preuves.size());
    std::size_t p2 = p1;
    if (preuves.size() > 1) {
      // Drawing among one fewer position and stepping over p1 gives a second proof different in
      // position from the first, without a retry. With 4 proofs and p1 = 1, draws 0, 1, 2 become
      // 0, 2, 3. A single proof is used twice.
      p2 = detail::position(alea, preuves.size() - 1);
      if (p2 >= p1) ++p2;
    }
    // The elements are drawn even when the chosen template does not use them. Skipping an unused
    // draw, or adding one in the middle, would shift the later ones and change the texts obtained
    // from an existing seed.
    const std::string_view verbe = verbes[detail::position(alea, verbes.size())];
    const std::string_view benefice = benefices[detail::position(alea, benefices.size())];
    const std::string_view objet = objets[detail::position(alea, objets.size())];
    const std::string_view douleur = douleurs[detail::position(alea, douleurs.size())];
    const std::string_view cible = cibles[detail::position(alea, cibles.size())];
    const std::string_view corvee = corvees[detail::position(alea, corvees.size())];

    const std::string verbe_c = detail::majuscule_initiale(verbe);
    const std::string objet_c = detail::majuscule_initiale(objet);
    const std::string benefice_c = detail::majuscule_initiale(benefice);
    const std::string preuve_c = detail::majuscule_initiale(preuves[p1]);
    // The entries are views, so the capitalised strings above must be named variables that live
    // until remplir returns; a temporary placed directly in the table would leave a dangling view.
    const std::array<Emplacement, 20> valeurs = {{
        {"nom", produit},
        {"Nom", produit},
        {"quoi", quoi},
        {"verbe", verbe},
        {"Verbe_c", verbe_c},
        {"objet", objet},
        {"Objet_c", objet_c},
        {"benefice", benefice},
        {"Benefice_c", benefice_c},
        {"benefice_c", benefice},
        {"douleur", douleur},
        {"preuve", preuves[p1]},
        {"Preuve_c", preuve_c},
        {"preuve_c", preuve_c},
        {"preuve2", preuves[p2]},
        {"preuve2_c", preuves[p2]},
        {"cible", cible},
        {"corvee", corvee},
        {"cta", cta},
        {"contact", ligne_contact},
    }};

    auto rempli = remplir(formule, valeurs);
    // A rejected template still uses up an attempt, so faulty templates cannot make the loop
    // endless.
    if (!rempli) continue;
    // Même formule remplie des mêmes éléments : même issue (doublon ou mot-clé absent) ;
    // inutile de refaire la toilette. Une petite fiche épuise vite ses combinaisons.
    if (!brutes.insert(*rempli).second) continue;
    std::string texte = detail::elider(*rempli);
    if (!social) sur_une_ligne(texte);
    if (plat) texte = detail::sans_accents(texte);
    // The keyword and duplicate tests look at the final text, after line joining and accent
    // removal. The keyword is searched as a substring, so « pro » also accepts « profitez ».
    const std::string bas = detail::forme(texte);
    if (!mot_cle.empty() && bas.find(mot_cle) == std::string::npos) continue;
    // This second duplicate test catches texts that differ by punctuation alone, for instance when
    // the same phrase is both a proof and a benefit and fills « {Nom}, {preuve}. » and then «
    // {Nom} : {benefice}. ».
    if (!vues.insert(detail::lettres(bas)).second) continue;

    Proposition p;
    p.note = noter(texte, genre);
    p.genre = genre;
    p.produit = produit;
    p.cle = cle;
    p.caracteres = caracteres(texte);
    p.mots = static_cast<std::int64_t>(detail::mots32(texte).size());
    // The text is moved last because the score, the length and the word count above still read it.
    p.texte = std::move(texte);
    retenues.push_back(std::move(p));
  }

  detail::trier(retenues);
  if (retenues.size() > nombre) retenues.resize(nombre);
  return retenues;
}

}  // namespace orva::slogans
