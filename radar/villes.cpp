/*
 * Matches free-form place names to the town directory and picks the town from which messages start
 * on the map. localiser does the matching on the form built by cle_ville: first an exact key, then
 * keys found as whole words. siege tries the company town, then the contacts' most frequent
 * spellings through siege_parmi, and ends on SIEGE_DEFAUT when nothing is recognised.
 */
#include "radar/villes.h"
#include "radar/villes_details.h"

#include <algorithm>

#include "core/texte.h"

namespace orva::radar {

namespace {

// Plus que cela, la ville de départ tirée des contacts ne serait qu'un hasard de saisie.
constexpr std::size_t VILLES_FREQUENTES_MAX = 25;

// Écritures courantes dont l'apostrophe a été changée en espace.
struct Recollage {
  std::string_view avant, apres;
};
constexpr Recollage RECOLLAGES[] = {{"n douci", "ndouci"}, {"m bengue", "mbengue"}};

bool mot_entier_dans(std::string_view forme, std::string_view cle) {
  // The search resumes one character further after a hit inside a longer word. For the key "man"
  // in "mankono man", the hit at 0 is refused because a k follows, and the one at 8 is accepted.
  for (auto pos = forme.find(cle); pos != std::string_view::npos; pos = forme.find(cle, pos + 1)) {
    const auto fin = pos + cle.size();
    if ((pos == 0 || forme[pos - 1] == ' ') && (fin == forme.size() || forme[fin] == ' '))
      return true;
  }
  return false;
}

}  // namespace

const Ville* ville_ci(std::string_view cle) {
  for (const auto& v : VILLES_CI)
    if (v.cle == cle) return &v;
  return nullptr;
}

std::string detail::cle_ville(std::string_view ville) {
  std::string forme = joindre(mots_sans_accents(ville), " ");
  for (const auto& r : RECOLLAGES)
    for (auto pos = forme.find(r.avant); pos != std::string::npos;
         pos = forme.find(r.avant, pos + r.apres.size()))
      forme.replace(pos, r.avant.size(), r.apres);
  return forme;
}

std::optional<std::string_view> localiser(std::string_view ville) {
  const std::string forme = detail::cle_ville(ville);
  if (forme.empty()) return std::nullopt;
  // The returned view is the directory's own key, not a part of the local forme, which is gone
  // once the function returns.
  if (const Ville* v = ville_ci(forme)) return v->cle;

  std::vector<std::string_view> trouvees;
  for (const auto& v : VILLES_CI)
    if (mot_entier_dans(forme, v.cle)) trouvees.push_back(v.cle);
  // Une commune ou une ville voisine en dit plus que « Abidjan ».
  if (trouvees.size() > 1)
    std::erase_if(trouvees, [](std::string_view c) { return c == SIEGE_DEFAUT; });
  std::optional<std::string_view> meilleure;
  // The longest key wins, and the strict comparison keeps the first in table order on a tie.
  // Dropping SIEGE_DEFAUT beforehand matters: with both "abidjan" (7) and "cocody" (6) found,
  // length alone would pick the less precise one.
  for (auto c : trouvees)
    if (!meilleure || c.size() > meilleure->size()) meilleure = c;
  return meilleure;
}

bool dans_abidjan(std::optional<std::string_view> cle) {
  if (!cle) return false;
  const Ville* v = ville_ci(*cle);
  if (!v) return false;
  const Cadre& c = CADRE_ABIDJAN;
  return v->lat >= c.lat_min && v->lat <= c.lat_max && v->lon >= c.lon_min && v->lon <= c.lon_max;
}

namespace detail {

std::string siege_parmi(std::string_view societe_ville, const std::vector<VilleFrequente>& villes) {
  // La ville de l'entreprise, dès qu'on la reconnaît, même hors d'Abidjan.
  if (auto cle = localiser(societe_ville)) return std::string(*cle);
  std::size_t vues = 0;
  for (const auto& v : villes) {
    if (v.ville.empty()) continue;
    // Unrecognised spellings use up the limit too; empty ones do not. The loop stops at the 26th
    // non-empty name.
    if (++vues > VILLES_FREQUENTES_MAX) break;
    if (auto cle = localiser(v.ville))
      return dans_abidjan(cle) ? std::string(SIEGE_DEFAUT) : std::string(*cle);
  }
  return std::string(SIEGE_DEFAUT);
}

}  // namespace detail

constexpr std::string_view SQL_SOCIETE_VILLE =
    "SELECT valeur FROM parametres WHERE cle = 'societe_ville'";
// Égalité de contacts : l'ordre des orthographes, le même que celui de la carte.
constexpr std::string_view SQL_VILLES_FREQUENTES =
    "SELECT ville, COUNT(*) AS n FROM contacts WHERE ville <> '' "
    "GROUP BY ville ORDER BY n DESC, ville LIMIT 25";

std::string siege(Connexion& con) {
  auto ligne = con.ligne(SQL_SOCIETE_VILLE);
  const std::string societe_ville = ligne ? ligne->texte("valeur") : std::string();
  // An early answer here avoids grouping the whole contacts table.
  if (auto cle = localiser(societe_ville)) return std::string(*cle);
  std::vector<detail::VilleFrequente> villes;
  for (const auto& l : con.lignes(SQL_VILLES_FREQUENTES))
    villes.push_back({l.texte("ville"), l.entier("n")});
  return detail::siege_parmi(societe_ville, villes);
}

std::string siege() {
  auto con = db();
  return siege(*con);
}

}  // namespace orva::radar
