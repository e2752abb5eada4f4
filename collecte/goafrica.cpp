/*
 * Walks the category pages of an online business directory, cuts each page into company cards and
 * turns them into contact records keyed by phone number. collecter_cible runs collecter on each
 * category of a target; collecter checks robots.txt, downloads a page, splits it with cartes and
 * parses it with analyser_carte, and calls itself on the child categories when the first page
 * holds no card. The partial harvests are joined by Recolte::fusionner, then become CSV rows, a
 * generic result or an import. One time budget is handed down as what is left of it, and refusals,
 * failed downloads and timeouts met by collecter are noted in Recolte::erreurs beside what was
 * already gathered. Page scanning works on views into the downloaded text, so that text must
 * outlive them.
 */
#include "collecte/goafrica_details.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include "collecte/ascii.h"
#include "collecte/decodage.h"
#include "core/base.h"
#include "core/numeros.h"
#include "core/texte.h"

namespace orva::goafrica {

namespace {

using collecte::commence_par_sans_casse;
using collecte::trouver_sans_casse;

// ASCII only and independent of the locale: the bytes of an accented UTF-8 letter do not count as
// word characters, and neither does a hyphen.
bool caractere_mot(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Début de la prochaine balise `<nom` (nom entier : « <a » ne prend pas « <article »).
std::size_t trouver_balise(std::string_view page, std::string_view nom, std::size_t depuis = 0) {
  // Construite en deux ajouts : « "<" + std::string(nom) » fait croire à GCC 12 à un
  // chevauchement de memcpy (-Wrestrict, faux positif).
  std::string ouvrante(1, '<');
  ouvrante += nom;
  for (auto pos = trouver_sans_casse(page, ouvrante, depuis); pos != std::string_view::npos;
       pos = trouver_sans_casse(page, ouvrante, pos + 1)) {
    const auto apres = pos + ouvrante.size();
    // A name that ends exactly at the end of the text still counts as found. Otherwise the next
    // character decides: searching for "a" in "<article", the "r" after "<a" is a word character,
    // so the search resumes one position further.
    if (apres >= page.size() || !caractere_mot(page[apres])) return pos;
  }
  return std::string_view::npos;
}

// Première position d'un motif à partir d'une position qui ne fait que croître, retenue tant
// qu'elle reste devant : plusieurs balises qui partagent un « > » lointain (ou n'en ont aucun)
// ne relisent pas chacune la suite de la page, chaque octet n'est parcouru qu'une fois.
class ProchainePosition {
 public:
  // The search function must return the first match at or after the position it is given, or npos.
  // The callers pass lambdas that capture the page by reference, so the page has to stay alive as
  // long as this object.
  explicit ProchainePosition(std::function<std::size_t(std::size_t)> chercher)
      : chercher_(std::move(chercher)) {}
  std::size_t depuis(std::size_t pos) {
    // A new search runs only on the first call or once the kept match lies behind pos. With a
    // match at 50, calls from 3, 10 and 40 cost one search, and a call from 51 starts the second.
    // A kept npos is final, since nothing found from an earlier position means nothing later
    // either. Calling with a smaller pos than before would break this and could skip a match.
    if (!connue_ || (trouvee_ != std::string_view::npos && trouvee_ < pos)) {
      trouvee_ = chercher_(pos);
      connue_ = true;
    }
    return trouvee_;
  }

 private:
  std::function<std::size_t(std::size_t)> chercher_;
  bool connue_ = false;
  std::size_t trouvee_ = std::string_view::npos;
};

// Sans les caractères de `bords` aux deux bouts (« / » et espaces autour d'un chemin).
std::string_view sans_bords(std::string_view s, std::string_view bords) {
  const auto d = s.find_first_not_of(bords);
  // A text made only of border characters gives an empty view; past this test find_last_not_of
  // must succeed, so the length below cannot wrap around.
  if (d == std::string_view::npos) return {};
  return s.substr(d, s.find_last_not_of(bords) - d + 1);
}

// Valeur entre guillemets doubles qui suit `attribut="` à partir de `pos` (exclu : rien).
std::optional<std::string_view> valeur_attribut(std::string_view texte, std::size_t debut_valeur) {
  const auto fin = texte.find('"', debut_valeur);
  // No closing quote gives nullopt, whereas an empty value gives an empty view; callers rely on
  // the difference. The view points into texte.
  if (fin == std::string_view::npos) return std::nullopt;
  return texte.substr(debut_valeur, fin - debut_valeur);
}

bool est_slug(std::string_view s) {
  // The explicit empty test matters because all_of is true on an empty range.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// Lien de catégorie du pays : [BASE]/pays/annuaire/slug, exactement ; renvoie le slug.
std::optional<std::string> slug_de_lien(std::string_view valeur, std::string_view base,
                                        std::string_view pays) {
  // The base is optional, so absolute and relative links are both accepted. An empty base is
  // skipped.
  if (!base.empty() && commence_par_sans_casse(valeur, base)) valeur.remove_prefix(base.size());
  const std::string prefixe = "/" + std::string(pays) + "/annuaire/";
  if (!commence_par_sans_casse(valeur, prefixe)) return std::nullopt;
  valeur.remove_prefix(prefixe.size());
  // Whatever follows the prefix must be a slug to its last character. For the country "ci",
  // "/ci/annuaire/hotels" gives "hotels", while "/ci/annuaire/hotels?p=2" and
  // "/ci/annuaire/hotels/x" are refused because of "?", "=" and "/".
  if (!est_slug(valeur)) return std::nullopt;
  return std::string(valeur);
}

// Chaque attribut href="…" de la page avec la position de son guillemet fermant.
template <class F>
void pour_chaque_href(std::string_view page, F&& f) {
  static constexpr std::string_view HREF = "href=\"";
  for (auto pos = trouver_sans_casse(page, HREF); pos != std::string_view::npos;
       pos = trouver_sans_casse(page, HREF, pos + 1)) {
    const auto debut = pos + HREF.size();
    const auto valeur = valeur_attribut(page, debut);
    // Stopping here loses nothing: the searched pattern itself contains a quote, so when no quote
    // remains there is no further href to find.
    if (!valeur) return;
    // The callback returns true to go on and false to stop the scan.
    if (!f(*valeur, debut + valeur->size())) return;
  }
}

std::vector<std::string> decouper_lignes(std::string_view texte) {
  std::vector<std::string> lignes;
  std::size_t debut = 0;
  // The bound is inclusive so that the piece after the last line break is handled too; fin then
  // equals the size, and debut moves one past it, which ends the loop. Lines that are blank once
  // trimmed are dropped.
  while (debut <= texte.size()) {
    auto fin = texte.find('\n', debut);
    if (fin == std::string_view::npos) fin = texte.size();
    const auto ligne = sans_blancs_ascii(texte.substr(debut, fin - debut));
    if (!ligne.empty()) lignes.emplace_back(ligne);
    debut = fin + 1;
  }
  return lignes;
}

// Remplace chaque suite de blancs (ASCII) par une espace.
std::string reduire_blancs(std::string_view s, std::string_view blancs) {
  std::string r;
  bool dans_blanc = false;
  for (char c : s) {
    // Only the characters listed in blancs are merged, so a caller can keep line breaks by leaving
    // them out. Blanks at either end shrink to one space but stay, hence the trimming done by the
    // callers.
    if (blancs.find(c) != std::string_view::npos) {
      if (!dans_blanc) r += ' ';
      dans_blanc = true;
    } else {
      r += c;
      dans_blanc = false;
    }
  }
  return r;
}

Effectifs compter(const std::vector<Fiche>& fiches, std::string Fiche::*champ) {
  Effectifs effectifs;
  // Maps a value to its position in effectifs, which keeps the order of first appearance that a
  // map alone would lose.
  std::map<std::string, std::size_t> index;
  for (const auto& f : fiches) {
    // Records with an empty field are grouped under a dash instead of being left out, so the
    // counts add up to the number of records.
    const std::string cle = (f.*champ).empty() ? "—" : f.*champ;
    const auto [it, nouveau] = index.emplace(cle, effectifs.size());
    if (nouveau)
      effectifs.emplace_back(cle, 1);
    else
      ++effectifs[it->second].second;
  }
  // The stable sort leaves equal counts in order of first appearance: B, A, A, C gives A 2, B 1, C
  // 1. The positions held in index no longer apply after this line.
  std::stable_sort(effectifs.begin(), effectifs.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  return effectifs;
}

double horloge_systeme() {
  // A monotonic clock, so a change of the system time cannot stretch or shrink a budget. Its
  // origin is arbitrary: only differences between two readings mean anything.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void pause_systeme(double secondes) {
  if (secondes > 0) std::this_thread::sleep_for(std::chrono::duration<double>(secondes));
}

std::string entier_texte(std::int64_t n) { return std::to_string(n); }

}  // namespace

std::string BASE() {
  const char* v = std::getenv("ORVA_ANNUAIRE_BASE");
  // A variable that is set but empty is treated like one that is not set. The environment is read
  // again at each call, so functions that compare many links read the base once and pass it on.
  if (!v || !*v) return std::string(BASE_DEFAUT);
  std::string base = v;
  // Une barre finale donnerait « //ci/annuaire » : on la retire.
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// ---------------------------------------------------------------------------------------
// Fiches et récoltes

Cellules Fiche::ligne_csv(std::string_view etiquettes) const {
  std::vector<std::string> liste;
  std::size_t debut = 0;
  // Labels are cut at commas and trimmed, and empty ones are dropped: "client, ,vip" gives two
  // labels.
  while (debut <= etiquettes.size()) {
    auto fin = etiquettes.find(',', debut);
    if (fin == std::string_view::npos) fin = etiquettes.size();
    const auto e = sans_blancs_ascii(etiquettes.substr(debut, fin - debut));
    if (!e.empty()) liste.emplace_back(e);
    debut = fin + 1;
  }
  std::string metier = categorie;
  // The tags cell is itself a comma-separated list, so a comma inside the category would split it
  // in two. "Hôtels, restaurants" becomes "Hôtels  restaurants", and the merging of blanks below
  // leaves a single space.
  std::replace(metier.begin(), metier.end(), ',', ' ');
  metier = std::string(sans_blancs_ascii(reduire_blancs(sans_blancs_ascii(metier), " \t\r\n\f\v")));
  // The category goes first, unless the caller already supplied the very same label; the
  // comparison is exact, case included.
  if (!metier.empty() && std::find(liste.begin(), liste.end(), metier) == liste.end())
    liste.insert(liste.begin(), metier);
  // The order of these seven cells must match the header row written by Recolte::lignes. First
  // name and last name stay empty because a card only names a company.
  return {numero, "", "", entreprise, ville, joindre(liste, ", "), "GoAfricaOnline — " + url};
}

Recolte& Recolte::fusionner(const Recolte& autre) {
  // The number is the key of the merge. A record already held wins over one from autre with the
  // same number, and repeats inside autre are reduced to the first.
  std::set<std::string> tenus;
  for (const auto& f : fiches) tenus.insert(f.numero);
  for (const auto& f : autre.fiches)
    if (tenus.insert(f.numero).second) fiches.push_back(f);
  // Counters are added as they are, without removing overlaps: a landline card met in two
  // categories counts twice in fixes_ecartes.
  pages_lues += autre.pages_lues;
  fixes_ecartes += autre.fixes_ecartes;
  sans_numero += autre.sans_numero;
  erreurs.insert(erreurs.end(), autre.erreurs.begin(), autre.erreurs.end());
  return *this;
}

Effectifs Recolte::par_categorie() const { return compter(fiches, &Fiche::categorie); }
Effectifs Recolte::par_ville() const { return compter(fiches, &Fiche::ville); }

Lignes Recolte::lignes(std::string_view etiquettes) const {
  // The header is present even when there are no records, so the result has at least one row.
  Lignes r{{"numero", "prenom", "nom", "entreprise", "ville", "tags", "notes"}};
  for (const auto& f : fiches) r.push_back(f.ligne_csv(etiquettes));
  return r;
}

collecte::Resultat Recolte::vers_resultat(std::string_view source) const {
  collecte::Resultat r;
  r.source = std::string(source);
  r.erreurs = erreurs;
  // Le résumé compte les pages d'annuaire lues comme des pages.
  for (std::int64_t i = 0; i < pages_lues; ++i)
    r.pages.push_back(entier_texte(pages_lues) + " page(s) d'annuaire");
  std::vector<collecte::Trouvaille> trouvailles;
  for (const auto& f : fiches) {
    collecte::Trouvaille t;
    t.numero = f.numero;
    t.affichage = afficher_numero(f.numero);
    t.operateur = f.operateur;
    t.entreprise = f.entreprise;
    t.ville = f.ville;
    t.source = f.url;
    std::vector<std::string> contexte;
    // Category, district and address are joined in that order, skipping empty ones so that no
    // stray separator appears, and the text is limited to 200.
    for (const auto* v : {&f.categorie, &f.commune, &f.adresse})
      if (!v->empty()) contexte.push_back(*v);
    t.contexte = couper_caracteres(joindre(contexte, " · "), 200);
    trouvailles.push_back(std::move(t));
  }
  r.ajouter(trouvailles);
  return r;
}

RapportImport importer(const Recolte& recolte, std::optional<std::int64_t> liste_id,
                       std::string_view etiquettes) {
  // Une fiche complète le contact connu sans remplacer ce que l'utilisateur y a mis.
  return importer_lignes(recolte.lignes(etiquettes), "GoAfricaOnline", liste_id,
                         ModeImport::completer);
}

namespace detail {

std::int64_t liste_id(std::string_view nom) { return creer_liste(nom, "Collecte GoAfricaOnline"); }

// ---------------------------------------------------------------------------------------
// Lecture des pages

std::string texte(std::string_view fragment) {
  // The order of the steps matters. Tags are removed before references are decoded, so that a "<"
  // written as a reference stays text, and non-breaking spaces are replaced after decoding because
  // a reference may have produced them.
  std::string sans_balises;
  sans_balises.reserve(fragment.size());
  // Le prochain « > » est retenu : des « < » par milliers sans « > » ne relisent pas la suite
  // chacun.
  ProchainePosition chevron([&](std::size_t depuis) { return fragment.find('>', depuis); });
  for (std::size_t i = 0; i < fragment.size();) {
    if (fragment[i] != '<') {
      sans_balises += fragment[i++];
      continue;
    }
    const auto fin = chevron.depuis(i);
    if (fin == std::string_view::npos) {  // « < » sans « > » : ce n'est pas une balise
      sans_balises += fragment[i++];
      continue;
    }
    // <br>, <br/>, <br /> : saut de ligne ; toute autre balise : une espace.
    std::string_view balise = fragment.substr(i + 1, fin - i - 1);
    bool br = false;
    if (commence_par_sans_casse(balise, "br")) {
      const auto reste = sans_blancs_ascii(balise.substr(2));
      // Trimming what follows "br" lets "br", "br/" and "br /" all end up as nothing or a lone
      // slash, while a longer name such as "bridge" leaves other letters and is refused.
      br = (reste.empty() || reste == "/") && (balise.size() == 2 || !caractere_mot(balise[2]));
    }
    // Putting a blank in place of a tag keeps neighbouring words apart: "<b>A</b><i>B</i>" ends up
    // as "A B" and not "AB".
    sans_balises += br ? '\n' : ' ';
    i = fin + 1;
  }
  const std::string decode = collecte::decoder_references(sans_balises);
  // Espaces insécables : des espaces comme les autres.
  std::string espaces;
  espaces.reserve(decode.size());
  for (std::size_t i = 0; i < decode.size(); ++i) {
    // On the last byte compare sees a single character, which cannot equal the two-byte sequence,
    // so no bounds test is needed. The extra increment skips the second byte.
    if (decode.compare(i, 2, "\xC2\xA0") == 0) {
      espaces += ' ';
      ++i;
    } else {
      espaces += decode[i];
    }
  }
  // Line breaks are deliberately not in the list of merged blanks: analyser_carte later splits the
  // address on those that came from br tags.
  return std::string(sans_blancs_ascii(reduire_blancs(espaces, " \t")));
}

std::vector<std::string_view> cartes(std::string_view page, const Arret& arret) {
  static constexpr std::string_view ROLE = "data-role=\"company\"";
  std::vector<std::size_t> debuts;
  ProchainePosition chevron([&](std::size_t depuis) { return page.find('>', depuis); });
  ProchainePosition role(
      [&](std::size_t depuis) { return trouver_sans_casse(page, ROLE, depuis); });
  std::size_t vues = 0;
  for (auto pos = trouver_balise(page, "article"); pos != std::string_view::npos;
       pos = trouver_balise(page, "article", pos + 1)) {
    // The stop test is run once per 1024 article tags, to keep its cost low. A stop still returns
    // the cards found so far, so the caller has to test the budget itself to know that the list is
    // partial.
    if (arret && ++vues % 1024 == 0 && arret()) break;
    // Le marqueur compte s'il tient avant le « > » qui ferme la balise (ou la page, sans « > »).
    const auto fin = std::min(chevron.depuis(pos), page.size());
    // For an article without the marker, role gives the marker of a later article, which lies past
    // fin, so the tag is not counted. Comparing the end of the marker, not its start, ensures that
    // it fits entirely inside the tag.
    if (const auto r = role.depuis(pos); r != std::string_view::npos && r + ROLE.size() <= fin)
      debuts.push_back(pos);
  }
  std::vector<std::string_view> r;
  for (std::size_t i = 0; i < debuts.size(); ++i) {
    // A card runs up to the start of the next one, and the last runs to the end of the page, so
    // its view can include whatever follows the article.
    const auto fin = i + 1 < debuts.size() ? debuts[i + 1] : page.size();
    r.push_back(page.substr(debuts[i], fin - debuts[i]));
  }
  return r;
}

// Returns nothing unless the card has a named link after an h2 and a first phone link with a valid
// number. Identifier, category, district and address are optional and may stay empty or keep their
// initial value.
std::optional<Fiche> analyser_carte(std::string_view carte, std::string_view categorie) {
  Fiche f;
  f.categorie = std::string(categorie);

  // Identifiant : le premier data-company-id="chiffres" (casse respectée).
  static constexpr std::string_view ID = "data-company-id=\"";
  for (auto pos = carte.find(ID); pos != std::string_view::npos; pos = carte.find(ID, pos + 1)) {
    const auto v = valeur_attribut(carte, pos + ID.size());
    // est_slug is what refuses an empty value here, since the digit test alone would accept it. A
    // value that is not purely digits moves the search on to the next attribute.
    if (v && est_slug(*v) &&
        std::all_of(v->begin(), v->end(), [](char c) { return c >= '0' && c <= '9'; })) {
      f.identifiant = std::string(*v);
      break;
    }
  }

  // Nom et lien : le premier <h2>, puis le premier <a> qui porte un href non vide.
  const auto h2 = trouver_balise(carte, "h2");
  if (h2 == std::string_view::npos) return std::nullopt;
  static constexpr std::string_view HREF = "href=\"";
  bool nomme = false;
  // Des « <a » qui partagent un « > » lointain partagent aussi leur premier href et son
  // guillemet fermant : tout est retenu d'une balise à l'autre.
  ProchainePosition chevron([&](std::size_t depuis) { return carte.find('>', depuis); });
  ProchainePosition href_suivant(
      [&](std::size_t depuis) { return trouver_sans_casse(carte, HREF, depuis); });
  std::size_t href_lu = std::string_view::npos, guillemet = std::string_view::npos;
  for (auto a = trouver_balise(carte, "a", h2); a != std::string_view::npos && !nomme;
       a = trouver_balise(carte, "a", a + 1)) {
    // The name must be followed by a blank, as a link without attributes cannot hold an href. The
    // bounds test comes first because trouver_balise also accepts a name at the very end of the
    // text.
    if (a + 2 >= carte.size() || !blanc_ascii(carte[a + 2])) continue;
    const auto fin_balise = chevron.depuis(a);
    if (fin_balise == std::string_view::npos) break;
    // « href=" » ne contient pas de « > » : commencé avant la fin de la balise, il y tient.
    const auto href = href_suivant.depuis(a);
    // An href found beyond the end of this tag belongs to a later element, so this link has none.
    if (href == std::string_view::npos || href >= fin_balise) continue;
    // The closing quote is looked up again only when the href changes, so several tags leading to
    // the same href share one search.
    if (href != href_lu) {
      guillemet = carte.find('"', href + HREF.size());
      href_lu = href;
    }
    // Refuses a value with no closing quote inside the tag, and an empty one, then tries the next
    // link.
    if (guillemet == std::string_view::npos || guillemet >= fin_balise ||
        guillemet == href + HREF.size())
      continue;
    const auto valeur = carte.substr(href + HREF.size(), guillemet - href - HREF.size());
    const auto fin_a = trouver_sans_casse(carte, "</a>", fin_balise + 1);
    // With no closing tag after this link there is none for later links either, so going on would
    // be pointless.
    if (fin_a == std::string_view::npos) break;
    f.url = std::string(sans_blancs_ascii(valeur));
    f.entreprise = texte(carte.substr(fin_balise + 1, fin_a - fin_balise - 1));
    nomme = true;
  }
  // The first usable link decides: if its text is empty, for instance because it wraps only an
  // image, the card is refused and no other link is tried.
  if (!nomme || f.entreprise.empty()) return std::nullopt;

  // Catégorie : <div class="text-14 text-brand-blue…">…</div>.
  static constexpr std::string_view DIV = "<div class=\"text-14 text-brand-blue";
  for (auto pos = trouver_sans_casse(carte, DIV); pos != std::string_view::npos;
       pos = trouver_sans_casse(carte, DIV, pos + 1)) {
    const auto guillemet = carte.find('"', pos + DIV.size());
    // The closing quote must be followed directly by ">", so class has to be the only attribute;
    // otherwise the search moves on to the next matching div.
    if (guillemet == std::string_view::npos || guillemet + 1 >= carte.size() ||
        carte[guillemet + 1] != '>')
      continue;
    const auto fin = trouver_sans_casse(carte, "</div>", guillemet + 2);
    if (fin == std::string_view::npos) break;
    const auto libelle = texte(carte.substr(guillemet + 2, fin - guillemet - 2));
    // An empty label leaves the category given by the caller in place. Only the first div that is
    // properly closed is read.
    if (!libelle.empty()) f.categorie = libelle;
    break;
  }

  // Adresse : lignes non vides ; la ville est le début de la dernière, la commune l'avant-dernière.
  if (const auto adr = trouver_balise(carte, "address"); adr != std::string_view::npos) {
    const auto ouverte = carte.find('>', adr);
    const auto fin = ouverte == std::string_view::npos
                         ? ouverte
                         : trouver_sans_casse(carte, "</address>", ouverte);
    // Also false when the opening tag has no ">", since fin then takes the npos of ouverte. The
    // record simply keeps an empty address, town and district.
    if (fin != std::string_view::npos) {
      const auto lignes = decouper_lignes(texte(carte.substr(ouverte + 1, fin - ouverte - 1)));
      if (!lignes.empty()) {
        f.adresse = joindre(lignes, ", ");
        // The lines "Rue 12", "Cocody" and "Abidjan - Côte d'Ivoire" give the town "Abidjan" and
        // the district "Cocody". Without " - ", find returns npos and the whole last line becomes
        // the town; with a single line the district stays empty.
        const auto& derniere = lignes.back();
        f.ville = std::string(
            sans_blancs_ascii(std::string_view(derniere).substr(0, derniere.find(" - "))));
        if (lignes.size() >= 2) f.commune = lignes[lignes.size() - 2];
      }
    }
  }

  // Téléphone : seul le premier lien tel: compte.
  std::optional<std::string> tel;
  pour_chaque_href(carte, [&](std::string_view valeur, std::size_t) {
    // A bare "tel:" with nothing behind it is passed over, and the scan goes on to the next link.
    if (commence_par_sans_casse(valeur, "tel:") && valeur.size() > 4) {
      tel = std::string(valeur.substr(4));
      return false;
    }
    return true;
  });
  if (!tel) return std::nullopt;
  const Numero n = normaliser_numero(collecte::decoder_references(*tel));
  // An invalid number drops the whole card, without trying another phone link, because the number
  // is the key under which records are merged.
  if (!n.valide()) return std::nullopt;
  f.numero = n.e164;
  f.national = n.national;
  f.operateur = n.operateur;
  f.mobile = n.mobile;
  return f;
}

std::vector<std::string> sous_categories(std::string_view page, std::string_view pays,
                                         std::string_view parent) {
  const std::string base = BASE();
  std::vector<std::string> r;
  std::set<std::string> vus;
  pour_chaque_href(page, [&](std::string_view valeur, std::size_t) {
    if (auto slug = slug_de_lien(valeur, base, pays)) {
      // The parent is left out because its own page may link to itself, which would make collecter
      // descend into it again. The insertion into vus comes last, so only accepted slugs are
      // recorded, and the result follows the order of the page.
      if (*slug != parent && !commence_par_sans_casse(*slug, "cat-") && vus.insert(*slug).second)
        r.push_back(*slug);
    }
    return true;
  });
  return r;
}

std::string url_categorie(std::string_view slug, std::string_view pays, int page) {
  slug = sans_bords(slug, "/ ");
  // A slug that starts with "http" is taken as a complete address and keeps its own host, ignoring
  // the base and the country.
  std::string url = commence_par_sans_casse(slug, "http")
                        ? std::string(slug)
                        : BASE() + "/" + std::string(pays) + "/annuaire/" + std::string(slug);
  // Page 1 uses the bare address, and page 3 gets "?p=3" at its end.
  if (page > 1) url += "?p=" + std::to_string(page);
  return url;
}

}  // namespace detail

// ---------------------------------------------------------------------------------------
// Collectes

std::vector<std::pair<std::string, std::string>> lister_categories(std::string_view pays,
                                                                   double timeout,
                                                                   const ConsoleLocale& console) {
  const std::string base = BASE();
  const std::string index = base + "/" + std::string(pays) + "/annuaire";
  // Unlike collecter, this function has no partial result to save: a refusal is thrown, and a
  // download failure is not caught here.
  if (!detail::robots_autorise(index, console)) throw ErreurRobots("robots.txt interdit " + index);
  const std::string page = detail::telecharger(index, timeout, console);

  std::vector<std::pair<std::string, std::string>> categories;
  std::map<std::string, std::size_t> rang;
  const std::string_view vue(page);
  ProchainePosition chevron([&](std::size_t depuis) { return vue.find('>', depuis); });
  ProchainePosition fin_lien(
      [&](std::size_t depuis) { return trouver_sans_casse(vue, "</a>", depuis); });
  ProchainePosition href_suivant(
      [&](std::size_t depuis) { return trouver_sans_casse(vue, "href=\"", depuis); });
  // Les liens d'une même balise ont le même libellé : lu une fois.
  std::size_t libelle_de = std::string_view::npos;
  std::string libelle_lu;
  pour_chaque_href(page, [&](std::string_view valeur, std::size_t fin_valeur) {
    const auto slug = slug_de_lien(valeur, base, pays);
    if (!slug) return true;
    const auto fin_balise = chevron.depuis(fin_valeur);
    if (fin_balise == std::string_view::npos) return true;
    const auto fin_a = fin_lien.depuis(fin_balise + 1);
    if (fin_a == std::string_view::npos) return true;
    // Le libellé s'arrête aussi au lien suivant : sur une vraie page un lien n'en contient pas
    // d'autre, et des milliers de liens ouverts avant un seul « </a> » faisaient chacun relire
    // (et garder) toute la suite de la page.
    if (fin_balise != libelle_de) {
      auto contenu = vue.substr(fin_balise + 1, fin_a - fin_balise - 1);
      // When there is no further link, suivant is npos, the largest value, so the comparison is
      // false and the content stays whole.
      if (const auto suivant = href_suivant.depuis(fin_balise + 1); suivant < fin_a) {
        // Coupé avant la balise qui porte le lien suivant.
        contenu = contenu.substr(0, suivant - fin_balise - 1);
        // Cutting at the next href leaves the start of its tag behind: "Hôtels <a " is reduced to
        // "Hôtels " by going back to the last "<".
        contenu = contenu.substr(0, contenu.rfind('<'));
      }
      libelle_lu = detail::texte(contenu);
      libelle_de = fin_balise;
    }
    std::string libelle = libelle_lu;
    // A category is often linked more than once, so a repeated slug does not add an entry; it only
    // supplies a label when the earlier links had none, such as a picture link placed before a
    // text link.
    const auto [it, nouveau] = rang.emplace(*slug, categories.size());
    if (nouveau)
      categories.emplace_back(*slug, std::move(libelle));
    else if (categories[it->second].second.empty())
      categories[it->second].second = std::move(libelle);
    return true;
  });
  // Sorting comes last because the positions stored in rang hold only while the order of insertion
  // is kept.
  std::sort(categories.begin(), categories.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return categories;
}

Recolte collecter(std::string_view slug, const OptionsCollecte& o) {
  const auto horloge = o.horloge ? o.horloge : HorlogeSecondes(horloge_systeme);
  const auto pause = o.pause ? o.pause : Pause(pause_systeme);
  const auto journal = [&](const std::string& ligne) {
    if (o.journal) o.journal(ligne);
  };
  Recolte recolte;
  const double debut = horloge();
  // Both sets live for one call. Numbers avoid repeated records, identifiers detect a page already
  // seen, and repeats between child categories are handled by fusionner.
  std::set<std::string> numeros_pris, identifiants_vus;
  // Zero or a negative page count still reads one page.
  const int pages = std::max(1, o.pages);
  // Consulté aussi au milieu d'une page (contrôle robots.txt, découpage, fiches) : une page
  // hostile ne fait pas dépasser le budget ; ce qui était pris avant reste.
  const auto epuise = [&] { return horloge() - debut > o.budget; };
  const auto interrompre = [&] {
    recolte.erreurs.push_back("Budget de temps atteint : collecte interrompue.");
  };

  for (int n = 1; n <= pages; ++n) {
    if (epuise()) {
      interrompre();
      break;
    }
    const std::string url = detail::url_categorie(slug, o.pays, n);
    if (o.respecter_robots && !detail::robots_autorise(url, o.console, epuise)) {
      // The check itself may use up the budget, so a refusal is tested against the clock first and
      // reported as a timeout when time has run out.
      if (epuise())
        interrompre();
      else
        recolte.erreurs.push_back("robots.txt interdit " + url + " — rien n'a été collecté.");
      break;
    }
    std::string page;
    try {
      page = detail::telecharger(url, DELAI_PAGE, o.console);
    } catch (const std::exception& e) {
      recolte.erreurs.push_back("Page " + std::to_string(n) + " illisible : " + e.what());
      // A failed page ends this category, but the records of the previous pages are still
      // returned.
      break;
    }
    const auto lues = detail::cartes(page, epuise);
    // Tested before looking at the cards, because a split cut short could give an empty list that
    // would pass for a parent category or for the end of the pages.
    if (epuise()) {
      interrompre();
      break;
    }
    if (lues.empty()) {
      // Past the first page, a page without cards is simply the end of the category. On the first
      // page it may be a parent category, which lists links instead of companies.
      if (n > 1) break;
      const std::string parent(sans_bords(slug, "/ "));
      const auto enfants = detail::sous_categories(page, o.pays, parent);
      // profondeur bounds the recursion: it drops by one at each level, and at zero the children
      // are only named in an error message.
      if (!enfants.empty() && o.profondeur > 0) {
        journal("  « " + std::string(slug) + " » est une catégorie mère : " +
                std::to_string(enfants.size()) + " sous-catégorie(s) à parcourir");
        for (const auto& enfant : enfants) {
          const double reste = o.budget - (horloge() - debut);
          // A child is not started with five seconds or less: with a budget of 60 and 56 elapsed,
          // 4 remain and the loop stops.
          if (reste <= 5) {
            recolte.erreurs.push_back("Budget de temps atteint : catégorie mère incomplète.");
            break;
          }
          OptionsCollecte so = o;
          // The nested call starts its own clock, so it must receive what is left and not the full
          // budget, or each child could spend the whole amount again.
          so.budget = reste;
          so.profondeur = o.profondeur - 1;
          recolte.fusionner(collecter(enfant, so));
          pause(o.delai);
        }
      } else if (!enfants.empty()) {
        std::vector<std::string> quatre(enfants.begin(),
                                        enfants.begin() + std::min<std::size_t>(4, enfants.size()));
        recolte.erreurs.push_back("« " + std::string(slug) +
                                  " » est une catégorie mère : collectez ses sous-catégories (" +
                                  joindre(quatre, ", ") + "…).");
      } else {
        recolte.erreurs.push_back(
            "Aucune fiche sur " + url +
            " — vérifiez le nom de la catégorie (collecte_goafrica --categories).");
      }
      break;
    }

    ++recolte.pages_lues;
    std::size_t retenues = 0, nouvelles = 0;
    bool interrompue = false;
    for (const auto carte : lues) {
      if (epuise()) {
        interrompre();
        interrompue = true;
        break;
      }
      auto fiche = detail::analyser_carte(carte);
      if (!fiche) {
        // Counts each card refused by analyser_carte, whether the name or the number was at fault.
        ++recolte.sans_numero;
        continue;
      }
      // Counted before the filters below, so that a page holding only landlines or known numbers
      // is not mistaken for a repeated page that ends the category. A card without an identifier
      // does not count as new.
      if (!fiche->identifiant.empty() && identifiants_vus.insert(fiche->identifiant).second)
        ++nouvelles;
      if (o.mobiles_seulement && !fiche->mobile) {
        ++recolte.fixes_ecartes;
        continue;
      }
      if (!numeros_pris.insert(fiche->numero).second) continue;
      recolte.fiches.push_back(std::move(*fiche));
      ++retenues;
    }
    // The records accepted before the interruption stay in recolte; only the page summary and the
    // following pages are skipped.
    if (interrompue) break;
    journal("  page " + std::to_string(n) + " : " + std::to_string(lues.size()) +
            " fiche(s) lue(s), " + std::to_string(retenues) + " numéro(s) mobile(s) retenu(s)");
    // L'annuaire répond à une page au-delà de la dernière par une page déjà vue.
    if (n >= 2 && nouvelles == 0) {
      journal("  (fin de la catégorie : page " + std::to_string(n) + " identique)");
      break;
    }
    // No pause after the last requested page, as no request follows it in this loop.
    if (n < pages) pause(o.delai);
  }
  return recolte;
}

Recolte collecter_cible(std::string_view cle, const OptionsCible& o) {
  const Cible* cible = trouver_cible(cle);
  // An unknown key is a mistake by the caller, so it is thrown instead of being noted in erreurs;
  // the message lists the valid keys in sorted order.
  if (!cible) {
    std::vector<std::string> cles;
    for (const auto& c : CIBLES_ORVA) cles.emplace_back(c.cle);
    std::sort(cles.begin(), cles.end());
    throw std::invalid_argument("Cible inconnue : " + std::string(cle) +
                                ". Choix : " + joindre(cles, ", "));
  }
  const auto horloge = o.horloge ? o.horloge : HorlogeSecondes(horloge_systeme);
  const auto journal = [&](const std::string& ligne) {
    if (o.journal) o.journal(ligne);
  };
  journal("Cible « " + std::string(cible->libelle) + " » — " +
          std::to_string(cible->categories.size()) + " catégorie(s)");
  const double debut = horloge();
  Recolte total;
  for (const auto slug : cible->categories) {
    // The budget covers the whole target: each category receives what the previous ones left, and
    // one that would have five seconds or less is not started.
    const double reste = o.budget - (horloge() - debut);
    if (reste <= 5) {
      total.erreurs.push_back("Budget de temps atteint : cible incomplète.");
      break;
    }
    journal("\n· " + std::string(slug));
    // Options that are not copied below, such as respecter_robots and profondeur, keep the
    // defaults of OptionsCollecte. horloge and pause are passed on even when empty, and collecter
    // then substitutes its own.
    OptionsCollecte oc;
    oc.pays = o.pays;
    oc.pages = o.pages;
    oc.delai = o.delai;
    oc.mobiles_seulement = o.mobiles_seulement;
    oc.budget = reste;
    oc.journal = o.journal;
    oc.console = o.console;
    oc.horloge = o.horloge;
    oc.pause = o.pause;
    const auto avant = total.total();
    total.fusionner(collecter(slug, oc));
    // The difference shows what the merge really added: with 40 records held and 25 collected of
    // which 10 are known, it reports 15 new and a total of 55.
    journal("  → " + std::to_string(total.total() - avant) + " nouveau(x) (cumul " +
            std::to_string(total.total()) + ")");
  }
  return total;
}

}  // namespace orva::goafrica
