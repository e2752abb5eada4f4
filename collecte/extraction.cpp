#include "collecte/extraction.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <unordered_map>

#include <utf8proc.h>

#include "collecte/extraction_details.h"
#include "core/numeros.h"
#include "core/socle/motif.h"
#include "core/texte.h"

namespace orva::collecte {

namespace {

constexpr std::size_t MARGE_CONTEXTE = 60;
constexpr std::size_t LONGUEUR_CONTEXTE = 180;
constexpr std::size_t RECUL_INDICE = 80;
constexpr std::size_t AVANCE_MONTANT = 16;
constexpr std::size_t LIGNES_ENTREPRISE = 4;
// Au-delà, le premier morceau d'une ligne ne peut plus faire un nom de 60 caractères : on
// n'examine pas plus loin (une ligne de 30 Mo sans coupure coûterait sinon à chaque numéro).
constexpr std::size_t EXAMEN_LIGNE_MAX = 512;

// Motifs compilés une fois (PCRE2, UTF, propriétés Unicode, JIT) et partagés entre les fils.
// \G : ancré à la position de départ tout en restant compilé par le JIT (l'option d'ancrage
// à l'appel ferait interpréter le motif et vérifier tout le texte à chaque appel).
const Motif& motif_email() {
  static const Motif m(
      R"(\G[A-Za-z0-9._%+\-]{1,64}@[A-Za-z0-9\-]+(?:\.[A-Za-z0-9\-]+)*\.[A-Za-z]{2,24})");
  return m;
}
// Les trois motifs de numéros en deux jeux : chiffres Unicode (\d), ou chiffres ASCII quand le
// texte n'a aucun autre chiffre décimal (les deux jeux trouvent alors exactement la même
// chose, mais le second se passe des propriétés Unicode à chaque lettre accentuée : quatre
// fois plus rapide sur du français).
struct MotifsNumeros {
  Motif strict, international, ancien;
};
const MotifsNumeros& motifs_numeros(bool unicode) {
  static const MotifsNumeros u{
      Motif(R"((?<![\w.])(?:(?:\+|00)\s?225[\s.\-]?)?[02][157](?:[\s.\-]?\d\d){4}(?!\d))"),
      Motif(R"((?<![\w.])\+\s?\d[\d \t.\-()]{6,18}\d(?!\w))"),
      Motif(R"((?<![\w.])\d[\d \t.\-]{6,12}\d(?!\w))")};
  static const MotifsNumeros a{
      Motif(R"((?<![\w.])(?:(?:\+|00)\s?225[\s.\-]?)?[02][157](?:[\s.\-]?[0-9][0-9]){4}(?![0-9]))"),
      Motif(R"((?<![\w.])\+\s?[0-9][0-9 \t.\-()]{6,18}[0-9](?!\w))"),
      Motif(R"((?<![\w.])[0-9][0-9 \t.\-]{6,12}[0-9](?!\w))")};
  return unicode ? u : a;
}

// Le texte contient-il un chiffre décimal hors de 0-9 (arabe, devanagari...) ?
bool chiffres_hors_ascii(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    if (utf8proc_category(static_cast<utf8proc_int32_t>(lire_utf8(s, i))) == UTF8PROC_CATEGORY_ND)
      return true;
  }
  return false;
}

std::string alternance_villes() {
  std::string alternance;
  for (std::string_view nom : VILLES_CI) {
    if (!alternance.empty()) alternance.push_back('|');
    alternance += "\\Q" + forme_comparaison(nom) + "\\E";
  }
  return "\\b(?:" + alternance + ")\\b";
}

// L'index des formes de comparaison et le motif des villes, construits une fois.
struct Villes {
  std::unordered_map<std::string, std::string_view> index;  // forme de comparaison -> nom
  Motif motif{alternance_villes()};
  Villes() {
    for (std::string_view nom : VILLES_CI) index.emplace(forme_comparaison(nom), nom);
  }
};
const Villes& villes() {
  static const Villes v;
  return v;
}

// Indices en caractères de positions croissantes en octets, en une traversée.
// Les débuts des occurrences (croissants), en caractères, en une traversée.
template <class Occurrence>
std::vector<std::size_t> en_caracteres(std::string_view s, const std::vector<Occurrence>& occ) {
  std::vector<std::size_t> r;
  r.reserve(occ.size());
  std::size_t octet = 0, car = 0;
  for (const auto& o : occ) {
    for (; octet < o.debut; ++octet) car += !suite_utf8(s[octet]);
    r.push_back(car);
  }
  return r;
}

bool commence_par(std::string_view s, std::string_view debut) {
  return s.substr(0, debut.size()) == debut;
}
template <std::size_t N>
bool parmi(std::string_view s, const std::array<std::string_view, N>& table) {
  return std::find(table.begin(), table.end(), s) != table.end();
}

bool separateur(char32_t c) { return c == '.' || c == '-' || est_blanc(c); }

// Chiffres d'un candidat : tout ce qui n'est pas un séparateur permis par les motifs.
std::size_t chiffres(std::string_view candidat) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < candidat.size();) {
    char32_t c = lire_utf8(candidat, i);
    if (c != ' ' && c != '\t' && c != '.' && c != '-' && c != '(' && c != ')' && c != '+' &&
        !est_blanc(c))
      ++n;
  }
  return n;
}

}  // namespace

// ------------------------------------------------------------------ normalisation

std::string normaliser_texte_extrait(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  auto dernier_blanc = [&] { return !r.empty() && (r.back() == ' ' || r.back() == '\t'); };
  auto ecrire_blanc = [&](char c) {
    if (dernier_blanc()) {
      r.back() = ' ';
    } else {
      r.push_back(c);
    }
  };
  for (std::size_t i = 0; i < n;) {
    // Suite d'octets recopiés tels quels : ASCII sans CR ni tabulation, espaces isolées.
    std::size_t j = i;
    while (j < n) {
      const unsigned char c = p[j];
      if (c >= 0x80 || c == '\t' || c == '\r') break;
      if (c == ' ' && j + 1 < n && (p[j + 1] == ' ' || p[j + 1] == '\t')) break;
      ++j;
    }
    if (j > i) {
      if (p[i] == ' ' && dernier_blanc()) {  // espace après un blanc déjà écrit : une seule
        r.back() = ' ';
        ++i;
      }
      r.append(s.data() + i, j - i);
      i = j;
      if (i >= n) break;
    }
    const unsigned char c = p[i];
    if (c == ' ' || c == '\t') {
      ecrire_blanc(static_cast<char>(c));
      ++i;
      continue;
    }
    if (c == '\r') {
      r.push_back('\n');
      ++i;
      if (i < n && p[i] == '\n') ++i;
      continue;
    }
    utf8proc_int32_t cp = 0;
    auto lu = utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(n - i), &cp);
    if (lu <= 0) {
      r.append("\xEF\xBF\xBD");
      ++i;
      continue;
    }
    if (cp == 0xA0 || cp == 0x202F) {
      ecrire_blanc(' ');
    } else if (cp == 0x2011) {
      r.push_back('-');
    } else {
      r.append(s.substr(i, static_cast<std::size_t>(lu)));
    }
    i += static_cast<std::size_t>(lu);
  }
  return r;
}

// ------------------------------------------------------------------ adresses

bool detail::email_utile(std::string_view a) {
  for (std::string_view ext : EXTENSIONS_IMAGE)
    if (a.ends_with(ext)) return false;
  const std::size_t arobase = a.find('@');
  if (arobase == std::string_view::npos) return false;
  const std::string_view local = a.substr(0, arobase), domaine = a.substr(arobase + 1);
  if (domaine.empty() || domaine.find('.') == std::string_view::npos) return false;
  for (std::string_view d : DOMAINES_IGNORES) {
    if (domaine == d) return false;
    if (domaine.size() > d.size() && domaine.ends_with(d) &&
        domaine[domaine.size() - d.size() - 1] == '.')
      return false;
  }
  for (std::string_view prefixe : PREFIXES_IGNORES)
    if (commence_par(local, prefixe)) return false;
  if (local.size() > 40 && local.find_first_of("._-") == std::string_view::npos) return false;
  return true;
}

namespace {

// Adresses d'un texte, comme les numéros : bornes de chaque occurrence et indice de l'adresse
// dans la table des adresses distinctes.
struct EmailsDuTexte {
  struct Occurrence {
    std::size_t debut = 0, fin = 0;
    std::uint32_t adresse = 0;
  };
  std::vector<Occurrence> occurrences;  // dans l'ordre du texte
  std::deque<std::string> adresses;     // distinctes ; un deque ne déplace pas ses éléments
};

EmailsDuTexte emails_du_texte(std::string_view texte) {
  EmailsDuTexte r;
  // Une adresse par « @ » au plus : réservé d'avance, le tableau ne grandit pas en doublant.
  r.occurrences.reserve(static_cast<std::size_t>(std::count(texte.begin(), texte.end(), '@')));
  // Clés vues sur les adresses rangées : la table ne recopie pas chaque adresse distincte.
  std::unordered_map<std::string_view, std::uint32_t> index;
  // Assez de seaux d'emblée pour un texte qui n'est qu'adresses : la table ne se refait pas en
  // grandissant.
  index.reserve(std::min(r.occurrences.capacity(), texte.size() / 32));
  // Toute adresse passe par « @ » : le motif n'est essayé que là où il peut réussir, ancré
  // au début le plus à gauche possible de la partie locale (même résultat qu'un parcours
  // complet, puisque la partie locale ne contient jamais « @ »).
  auto local = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '%' || c == '+' || c == '-';
  };
  Recherche rech(motif_email());
  std::size_t borne = 0;  // fin de la dernière correspondance
  for (std::size_t a = texte.find('@'); a != std::string_view::npos; a = texte.find('@', a + 1)) {
    if (a < borne) continue;
    std::size_t debut = a;
    while (debut > borne && a - debut < 64 && local(texte[debut - 1])) --debut;
    if (debut == a || !rech.chercher(texte, debut)) continue;
    const std::size_t fin = rech.fin();
    borne = fin;
    std::string_view brut = texte.substr(debut, fin - debut);
    const std::size_t g = brut.find_first_not_of(".,;:");
    const std::size_t d = brut.find_last_not_of(".,;:");
    if (g == std::string_view::npos) continue;
    std::string adresse(brut.substr(g, d - g + 1));
    for (char& c : adresse)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (detail::email_utile(adresse)) {
      auto it = index.find(adresse);
      if (it == index.end()) {
        r.adresses.push_back(std::move(adresse));
        it = index.emplace(r.adresses.back(), static_cast<std::uint32_t>(r.adresses.size() - 1))
                 .first;
      }
      r.occurrences.push_back({debut, fin, it->second});
    }
    a = fin - 1;
  }
  return r;
}

}  // namespace

std::vector<PositionEmail> positions_emails(std::string_view texte) {
  const EmailsDuTexte t = emails_du_texte(texte);
  std::vector<PositionEmail> r;
  r.reserve(t.occurrences.size());
  for (const auto& o : t.occurrences) r.push_back({o.debut, o.fin, t.adresses[o.adresse]});
  return r;
}

// ------------------------------------------------------------------ numéros

bool detail::indice_telephone(std::string_view texte, std::size_t debut) {
  const std::size_t a = reculer_caracteres(texte, debut, RECUL_INDICE);
  const std::string_view avant = texte.substr(a, debut - a);
  auto cherche = [](std::string_view forme) {
    for (std::string_view mot : MOTS_TELEPHONE)
      if (forme.find(mot) != std::string_view::npos) return true;
    return false;
  };
  // Sans accents possibles (ASCII), les minuscules suffisent, sans allocation.
  if (std::all_of(avant.begin(), avant.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    char tampon[RECUL_INDICE];
    for (std::size_t i = 0; i < avant.size(); ++i)
      tampon[i] =
          (avant[i] >= 'A' && avant[i] <= 'Z') ? static_cast<char>(avant[i] - 'A' + 'a') : avant[i];
    return cherche(std::string_view(tampon, avant.size()));
  }
  return cherche(forme_comparaison(avant));
}

bool detail::ressemble_montant(std::string_view texte, std::size_t debut, std::size_t fin) {
  const std::string_view candidat = texte.substr(debut, fin - debut);
  for (std::size_t z = candidat.find("000"); z != std::string_view::npos;
       z = candidat.find("000", z + 1)) {
    bool avant = z == 0 || separateur(static_cast<unsigned char>(candidat[z - 1]));
    bool apres =
        z + 3 == candidat.size() || separateur(static_cast<unsigned char>(candidat[z + 3]));
    if (avant && apres) return true;
  }
  // Les séparateurs des motifs sont ASCII ou blancs Unicode ; un blanc Unicode multioctet
  // n'entre jamais dans un candidat (le motif n'admet que l'espace et la tabulation).
  std::string suite =
      forme_comparaison(texte.substr(fin, avancer_caracteres(texte, fin, AVANCE_MONTANT) - fin));
  std::string_view reste = suite;
  while (!reste.empty() && (reste.front() == ' ' || reste.front() == '\t')) reste.remove_prefix(1);
  for (std::string_view m : MARQUEURS_MONTANT)
    if (commence_par(reste, m)) return true;
  return false;
}

namespace {

// Numéros d'un texte : chaque occurrence ne garde que ses bornes et l'indice de son numéro dans
// la table des numéros distincts. Un numéro répété un million de fois coûte 24 octets par
// occurrence au lieu d'un Numero entier (sept chaînes).
struct NumerosDuTexte {
  struct Occurrence {
    std::size_t debut = 0, fin = 0;
    std::uint32_t numero = 0;
  };
  std::vector<Occurrence> occurrences;  // par début croissant, sans chevauchement
  std::vector<Numero> numeros;          // distincts par forme E.164
};

// Vrai si [debut, fin) touche une occurrence retenue (se toucher bout à bout ne compte pas).
// Les occurrences ne se chevauchent pas : rangées par début, elles le sont aussi par fin.
bool chevauche(const std::vector<NumerosDuTexte::Occurrence>& retenues, std::size_t debut,
               std::size_t fin) {
  auto it = std::lower_bound(retenues.begin(), retenues.end(), fin,
                             [](const auto& o, std::size_t f) { return o.debut < f; });
  if (it == retenues.begin()) return false;
  return std::prev(it)->fin > debut;
}

NumerosDuTexte numeros_du_texte(std::string_view texte) {
  NumerosDuTexte t;
  // E.164 -> indice dans t.numeros (une forme E.164 tient dans la chaîne sans allocation)
  std::unordered_map<std::string, std::uint32_t> index;
  index.reserve(texte.size() / 64);  // un numéro distinct par ligne d'annuaire de 64 octets
  auto passe = [&](const Motif& motif, auto&& accepte) {
    // Une passe avance de gauche à droite sans revenir en arrière : ses occurrences ne se
    // chevauchent pas entre elles, seules celles des passes précédentes sont à vérifier.
    std::vector<NumerosDuTexte::Occurrence> nouvelles;
    Recherche rech(motif);
    for (std::size_t depart = 0; depart <= texte.size() && rech.chercher(texte, depart);) {
      const std::size_t debut = rech.debut(), fin = rech.fin();
      depart = fin > debut ? fin : fin + 1;
      const std::string_view candidat = texte.substr(debut, fin - debut);
      if (chevauche(t.occurrences, debut, fin) || !accepte(candidat, debut, fin)) continue;
      Numero n = normaliser_numero(candidat);
      if (!n.valide()) continue;
      auto [it, neuf] = index.try_emplace(n.e164, static_cast<std::uint32_t>(t.numeros.size()));
      if (neuf) t.numeros.push_back(std::move(n));
      nouvelles.push_back({debut, fin, it->second});
    }
    // La première passe, qui trouve presque tout, ne recopie rien.
    if (t.occurrences.empty()) {
      t.occurrences = std::move(nouvelles);
      return;
    }
    const auto milieu = static_cast<std::ptrdiff_t>(t.occurrences.size());
    t.occurrences.insert(t.occurrences.end(), nouvelles.begin(), nouvelles.end());
    std::inplace_merge(t.occurrences.begin(), t.occurrences.begin() + milieu, t.occurrences.end(),
                       [](const auto& x, const auto& y) { return x.debut < y.debut; });
  };
  const MotifsNumeros& motifs = motifs_numeros(chiffres_hors_ascii(texte));
  passe(motifs.strict, [](std::string_view, std::size_t, std::size_t) { return true; });
  passe(motifs.international, [&](std::string_view c, std::size_t debut, std::size_t fin) {
    const std::size_t n = chiffres(c);
    return n >= 9 && n <= 15 && !detail::ressemble_montant(texte, debut, fin);
  });
  passe(motifs.ancien, [&](std::string_view c, std::size_t debut, std::size_t) {
    return chiffres(c) == 8 && detail::indice_telephone(texte, debut);
  });
  return t;
}

}  // namespace

std::vector<PositionNumero> detail::positions_numeros(std::string_view texte) {
  const NumerosDuTexte t = numeros_du_texte(texte);
  std::vector<PositionNumero> r;
  r.reserve(t.occurrences.size());
  // Chaque occurrence avec son propre Numero (l'entrée brute diffère d'une écriture à l'autre).
  for (const auto& o : t.occurrences)
    r.push_back({o.debut, o.fin, normaliser_numero(texte.substr(o.debut, o.fin - o.debut))});
  return r;
}

// ------------------------------------------------------------------ habillage

std::string detail::contexte(std::string_view texte, std::size_t debut, std::size_t fin) {
  const std::size_t a = reculer_caracteres(texte, debut, MARGE_CONTEXTE);
  const std::size_t b = avancer_caracteres(texte, fin, MARGE_CONTEXTE);
  std::string r;
  r.reserve(b - a);
  bool blanc = false;
  for (std::size_t i = a; i < b;) {
    const unsigned char o = static_cast<unsigned char>(texte[i]);
    bool est;
    std::size_t j = i;
    if (o < 0x80) {
      est = o == ' ' || (o >= '\t' && o <= '\r') || (o >= 0x1C && o <= 0x1F);
      ++i;
    } else {
      est = est_blanc(lire_utf8(texte, i));
    }
    if (est) {
      blanc = true;
      continue;
    }
    if (blanc && !r.empty()) r.push_back(' ');
    blanc = false;
    r.append(texte.data() + j, i - j);
  }
  return couper_caracteres(r, LONGUEUR_CONTEXTE);
}

std::string detail::ville_dans(std::string_view texte) {
  const Villes& v = villes();
  const std::string plat = forme_comparaison(texte);
  thread_local Recherche rech(v.motif);
  if (!rech.chercher(plat, 0)) return "";
  auto it = v.index.find(plat.substr(rech.debut(), rech.fin() - rech.debut()));
  return it == v.index.end() ? "" : std::string(it->second);
}

namespace {

// Candidat d'une ligne : premier morceau avant « — », « – », « | » entourés de blancs, deux
// blancs ou plus, « , » ou « ; », sans les blancs ni les signes décoratifs des bouts.
std::optional<std::string_view> candidat_entreprise(std::string_view ligne) {
  const bool tronquee = ligne.size() > EXAMEN_LIGNE_MAX;
  if (tronquee) {
    std::size_t c = EXAMEN_LIGNE_MAX;
    while (c && suite_utf8(ligne[c])) --c;
    ligne = ligne.substr(0, c);
  }
  ligne = sans_blancs_autour(ligne);
  std::optional<std::size_t> coupe;
  bool blanc_avant = false;  // le caractère précédent est un blanc
  for (std::size_t i = 0; i < ligne.size() && !coupe;) {
    const std::size_t j = i;
    char32_t c = lire_utf8(ligne, i);
    const bool est = est_blanc(c);
    if (c == ',' || c == ';') {
      coupe = j;
    } else if (blanc_avant && est) {
      coupe = reculer_caracteres(ligne, j, 1);
    } else if (blanc_avant && (c == 0x2014 || c == 0x2013 || c == '|') && i < ligne.size()) {
      std::size_t k = i;
      if (est_blanc(lire_utf8(ligne, k))) coupe = reculer_caracteres(ligne, j, 1);
    }
    blanc_avant = est;
  }
  // Ligne trop longue sans coupure dans son début : son premier morceau dépasse 60 caractères.
  if (!coupe && tronquee) return std::nullopt;
  std::string_view morceau = sans_blancs_autour(ligne.substr(0, coupe.value_or(ligne.size())));
  auto decor = [](char32_t c) {
    return c == ' ' || c == '-' || c == 0x2013 || c == 0x2014 || c == ':' || c == 0xB7 ||
           c == 0x2022;
  };
  while (!morceau.empty()) {
    std::size_t i = 0;
    if (!decor(lire_utf8(morceau, i))) break;
    morceau.remove_prefix(i);
  }
  while (!morceau.empty()) {
    std::size_t p = reculer_caracteres(morceau, morceau.size(), 1), i = p;
    if (!decor(lire_utf8(morceau, i))) break;
    morceau.remove_suffix(morceau.size() - p);
  }
  return morceau;
}

bool nom_entreprise_plausible(std::string_view c) {
  const std::size_t longueur = nombre_caracteres(c);
  if (longueur < 3 || longueur > 60) return false;
  std::size_t lettres = 0, majuscules = 0;
  for (std::size_t i = 0; i < c.size();) {
    char32_t x = lire_utf8(c, i);
    if (x == '@' || (x >= '0' && x <= '9')) return false;
    if (x < 0x80) {
      const bool majuscule = x >= 'A' && x <= 'Z';
      if (majuscule || (x >= 'a' && x <= 'z')) {
        ++lettres;
        majuscules += majuscule;
      }
      continue;
    }
    const auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(x));
    if (cat == UTF8PROC_CATEGORY_ND) return false;
    if (cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_LO) {
      ++lettres;
      if (utf8proc_isupper(static_cast<utf8proc_int32_t>(x))) ++majuscules;
    }
  }
  if (lettres < 3 || majuscules * 10 < lettres * 6) return false;
  const std::string forme = forme_comparaison(c);
  return !parmi(forme, detail::NON_ENTREPRISE) && !parmi(forme, TITRES_GENERIQUES);
}

// Vide, ou blanche dans tout son début : une ligne de millions d'espaces Unicode n'est pas
// relue en entier pour chaque numéro qui la suit.
bool ligne_vide(std::string_view ligne) {
  ligne = ligne.substr(0, EXAMEN_LIGNE_MAX);
  for (std::size_t i = 0; i < ligne.size();)
    if (!est_blanc(lire_utf8(ligne, i))) return false;
  return true;
}

std::string entreprise_proche(std::string_view texte, std::size_t debut,
                              const std::vector<std::size_t>& sauts) {
  std::string_view avant = texte.substr(0, debut);
  // Un saut de ligne final n'ouvre pas de ligne vide.
  const bool en_debut_de_ligne = !avant.empty() && avant.back() == '\n';
  if (en_debut_de_ligne) avant.remove_suffix(1);
  // Sauts de ligne avant la fin de `avant`, du plus proche au plus lointain.
  auto saut = std::lower_bound(sauts.begin(), sauts.end(), avant.size());
  std::size_t fin = avant.size();
  // Une ligne vide ferme le bloc du numéro : le nom trouvé dans un autre bloc ne le suit pas.
  // Au-delà, seul un titre seul dans son bloc (précédé d'une ligne vide ou en tête du texte,
  // sans chiffre) annonce encore le bloc qui suit.
  bool hors_du_bloc = false;
  for (std::size_t n = 0; n < LIGNES_ENTREPRISE; ++n) {
    const bool premiere = saut == sauts.begin();
    const std::size_t ligne_debut = premiere ? 0 : *std::prev(saut) + 1;
    const std::string_view ligne = texte.substr(ligne_debut, fin - ligne_debut);
    // Le début blanc de la ligne du numéro n'est pas une ligne vide.
    const bool vide = ligne_vide(ligne) && (n > 0 || en_debut_de_ligne);
    if (hors_du_bloc && !vide) {
      if (!premiere) {
        const auto saut_precedent = std::prev(saut);
        const std::size_t d = saut_precedent == sauts.begin() ? 0 : *std::prev(saut_precedent) + 1;
        if (!ligne_vide(texte.substr(d, *saut_precedent - d))) return "";
      }
      if (ligne.size() > EXAMEN_LIGNE_MAX ||
          std::any_of(ligne.begin(), ligne.end(), [](char o) { return o >= '0' && o <= '9'; }))
        return "";
      const auto c = candidat_entreprise(ligne);
      return c && nom_entreprise_plausible(*c) ? std::string(*c) : "";
    }
    if (vide) {
      hors_du_bloc = true;
    } else if (auto c = candidat_entreprise(ligne); c && nom_entreprise_plausible(*c)) {
      return std::string(*c);
    }
    if (premiere) break;
    --saut;
    fin = *saut;
  }
  return "";
}

std::vector<std::size_t> sauts_de_ligne(std::string_view texte) {
  std::vector<std::size_t> r;
  for (std::size_t p = texte.find('\n'); p != std::string_view::npos; p = texte.find('\n', p + 1))
    r.push_back(p);
  return r;
}

}  // namespace

std::string detail::entreprise_proche(std::string_view texte, std::size_t debut) {
  return collecte::entreprise_proche(texte, debut, sauts_de_ligne(texte.substr(0, debut)));
}

namespace {

// detail::ville_dans sur un long texte, par morceaux d'environ 4 Kio coupés juste après un blanc
// ASCII : aucun nom de ville ne contient de blanc, donc la première ville du premier morceau
// qui en a une est celle du texte entier, et le reste n'est pas converti.
std::string ville_du_texte(std::string_view texte) {
  constexpr std::size_t MORCEAU = 4096;
  for (std::size_t debut = 0; debut < texte.size();) {
    std::size_t fin = debut + MORCEAU;
    if (fin >= texte.size()) {
      fin = texte.size();
    } else {
      while (fin < texte.size() && texte[fin - 1] != ' ' && texte[fin - 1] != '\n') ++fin;
    }
    std::string v = detail::ville_dans(texte.substr(debut, fin - debut));
    if (!v.empty()) return v;
    debut = fin;
  }
  return "";
}

}  // namespace

// ------------------------------------------------------------------ extraction

namespace {

// Adresses libres, rangées par début : la plus proche encore libre de chaque côté se trouve
// par des chemins compressés, sans un nœud d'arbre par adresse.
class Libres {
 public:
  explicit Libres(std::size_t n) : droite_(n + 1), gauche_(n + 1) {
    std::iota(droite_.begin(), droite_.end(), 0u);
    std::iota(gauche_.begin(), gauche_.end(), 0u);
  }
  // Première libre d'indice >= i ; n si aucune.
  std::uint32_t a_droite(std::uint32_t i) { return trouver(droite_, i); }
  // Dernière libre d'indice < i, plus un ; 0 si aucune.
  std::uint32_t a_gauche(std::uint32_t i) { return trouver(gauche_, i); }
  void prendre(std::uint32_t i) {
    droite_[i] = i + 1;
    gauche_[i + 1] = i;
  }
  // Une libre est sa propre racine à droite ; une prise pointe toujours plus loin.
  bool prise(std::uint32_t i) const { return droite_[i] != i; }

 private:
  static std::uint32_t trouver(std::vector<std::uint32_t>& suivant, std::uint32_t i) {
    while (suivant[i] != i) {
      suivant[i] = suivant[suivant[i]];
      i = suivant[i];
    }
    return i;
  }
  std::vector<std::uint32_t> droite_, gauche_;
};

// extraire(), et sans les clés déjà dans `vues` quand il est donné.
std::vector<Trouvaille> extraire_sauf(std::string_view brut, ClesVues* vues,
                                      std::string_view source, std::string_view entreprise,
                                      std::string_view ville, std::string_view nom,
                                      const std::set<std::string>& ecartees) {
  const std::string texte = normaliser_texte_extrait(brut);
  if (sans_blancs_autour(texte).empty()) return {};
  EmailsDuTexte adresses = emails_du_texte(texte);
  if (!ecartees.empty())
    std::erase_if(adresses.occurrences,
                  [&](const auto& o) { return ecartees.count(adresses.adresses[o.adresse]) > 0; });
  const auto& emails = adresses.occurrences;
  auto adresse = [&](std::size_t i) -> const std::string& {
    return adresses.adresses[emails[i].adresse];
  };
  const NumerosDuTexte trouves = numeros_du_texte(texte);
  const auto& numeros = trouves.occurrences;
  if (emails.empty() && numeros.empty()) return {};

  // La ville de la page n'est cherchée que si une trouvaille en a besoin.
  std::optional<std::string> ville_page;
  if (!ville.empty()) ville_page = std::string(ville);
  auto ville_de = [&](const std::string& contexte) {
    std::string v = detail::ville_dans(contexte);
    if (!v.empty()) return v;
    if (!ville_page) ville_page = ville_du_texte(texte);
    return *ville_page;
  };

  // Appariement : l'adresse libre dont le début est le plus proche de celui du numéro (la
  // plus tôt à égalité), à FENETRE_APPARIEMENT caractères au plus, réservée dans l'ordre des
  // numéros. Les adresses libres sont rangées par début pour ne pas tout comparer à tout.
  const std::vector<std::size_t> car_emails = en_caracteres(texte, emails);
  const std::vector<std::size_t> car_numeros = en_caracteres(texte, numeros);
  Libres libres(emails.size());

  const std::vector<std::size_t> sauts =
      numeros.empty() ? std::vector<std::size_t>{} : sauts_de_ligne(texte);
  std::vector<Trouvaille> r;
  // Une clé déjà vue n'est pas reconstruite ; l'appariement, lui, se fait comme si elle l'était.
  auto nouvelle = [&](const std::string& numero, const std::string& email) {
    return !vues || vues->emplace(numero, email).second;
  };
  for (std::size_t k = 0; k < numeros.size(); ++k) {
    const NumerosDuTexte::Occurrence& p = numeros[k];
    const Numero& numero = trouves.numeros[p.numero];
    const std::size_t c = car_numeros[k];
    const auto premiere_apres = static_cast<std::uint32_t>(
        std::lower_bound(car_emails.begin(), car_emails.end(), c) - car_emails.begin());
    const std::uint32_t apres = libres.a_droite(premiere_apres);
    const std::uint32_t avant = libres.a_gauche(premiere_apres);  // indice + 1, 0 : aucune
    std::optional<std::size_t> choisie;
    std::size_t distance = 0;
    if (avant) {
      choisie = avant - 1;
      distance = c - car_emails[avant - 1];
    }
    if (apres < emails.size() && (!choisie || car_emails[apres] - c < distance)) {
      choisie = apres;
      distance = car_emails[apres] - c;
    }
    if (choisie && distance > FENETRE_APPARIEMENT) choisie.reset();
    if (choisie) libres.prendre(static_cast<std::uint32_t>(*choisie));
    if (!nouvelle(numero.e164, choisie ? adresse(*choisie) : std::string())) continue;
    Trouvaille t;
    t.numero = numero.e164;
    t.affichage = afficher_numero(t.numero);
    t.operateur = numero.operateur;
    if (choisie) t.email = adresse(*choisie);
    t.nom = nom;
    t.entreprise = entreprise_proche(texte, p.debut, sauts);
    if (t.entreprise.empty()) t.entreprise = entreprise;
    t.source = source;
    t.contexte = detail::contexte(texte, p.debut, p.fin);
    t.ville = ville_de(t.contexte);
    r.push_back(std::move(t));
  }
  for (std::size_t i = 0; i < emails.size(); ++i) {
    if (libres.prise(static_cast<std::uint32_t>(i)) || !nouvelle(std::string(), adresse(i)))
      continue;
    Trouvaille t;
    t.email = adresse(i);
    t.nom = nom;
    t.entreprise = entreprise;
    t.source = source;
    t.contexte = detail::contexte(texte, emails[i].debut, emails[i].fin);
    t.ville = ville_de(t.contexte);
    r.push_back(std::move(t));
  }
  return r;
}

}  // namespace

std::vector<Trouvaille> extraire(std::string_view brut, std::string_view source,
                                 std::string_view entreprise, std::string_view ville,
                                 std::string_view nom) {
  return extraire_sauf(brut, nullptr, source, entreprise, ville, nom, {});
}

std::vector<Trouvaille> extraire_nouvelles(std::string_view brut, ClesVues& vues,
                                           std::string_view source, std::string_view entreprise,
                                           std::string_view ville, std::string_view nom,
                                           const std::set<std::string>& ecartees) {
  return extraire_sauf(brut, &vues, source, entreprise, ville, nom, ecartees);
}

Resultat collecter_texte(std::string_view texte, std::string_view source,
                         std::string_view entreprise) {
  Resultat r;
  r.source = source;
  ClesVues vues;
  r.trouvailles = extraire_nouvelles(texte, vues, source, entreprise);
  return r;
}

}  // namespace orva::collecte
