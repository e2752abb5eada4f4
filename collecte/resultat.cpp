/*
 * Merges harvests and derives the figures, import rows and CSV from them. Additions made through
 * `ajouter` are filtered on the (number, address) pair, and `fusionner` relies on it before
 * appending pages and errors. The other methods read the list without changing it and keep its
 * order.
 */
#include "collecte/resultat.h"

#include <iterator>

#include "core/csv.h"

namespace orva::collecte {

std::size_t Resultat::ajouter(const std::vector<Trouvaille>& nouvelles) {
  // L'index est refait à chaque appel : les appelants remplissent aussi la liste directement.
  std::set<std::pair<std::string, std::string>> cles;
  for (const auto& t : trouvailles) cles.insert(t.cle());
  std::vector<Trouvaille> gardees;
  // Inserting each key as it is met also drops repeats within `nouvelles`. Collecting into
  // `gardees` first leaves `trouvailles` untouched during the loop, even if both are the same
  // vector.
  for (const auto& t : nouvelles)
    if (cles.insert(t.cle()).second) gardees.push_back(t);
  trouvailles.insert(trouvailles.end(), std::make_move_iterator(gardees.begin()),
                     std::make_move_iterator(gardees.end()));
  // Moving the elements out empties their strings but leaves the vector's size, which is still the
  // number added.
  return gardees.size();
}

Resultat& Resultat::fusionner(const Resultat& autre) {
  if (&autre == this) return *this;  // chaque clé y est déjà ; rien à recopier
  ajouter(autre.trouvailles);
  pages.insert(pages.end(), autre.pages.begin(), autre.pages.end());
  erreurs.insert(erreurs.end(), autre.erreurs.begin(), autre.erreurs.end());
  return *this;
}

std::vector<Trouvaille> Resultat::avec_numero() const {
  std::vector<Trouvaille> r;
  for (const auto& t : trouvailles)
    if (!t.numero.empty()) r.push_back(t);
  return r;
}

std::vector<Trouvaille> Resultat::emails_seuls() const {
  std::vector<Trouvaille> r;
  for (const auto& t : trouvailles)
    if (t.numero.empty() && !t.email.empty()) r.push_back(t);
  return r;
}

std::vector<std::string> Resultat::emails() const {
  std::vector<std::string> r;
  // The views point into the addresses of `trouvailles`, which stays unchanged for the whole call.
  std::set<std::string_view> vues;
  for (const auto& t : trouvailles)
    if (!t.email.empty() && vues.insert(t.email).second) r.push_back(t.email);
  return r;
}

nlohmann::ordered_json Resume::json() const {
  nlohmann::ordered_json r;
  r["source"] = source;
  r["numeros"] = numeros;
  r["emails"] = emails;
  r["emails_sans_numero"] = emails_sans_numero;
  r["pages"] = pages;
  r["erreurs"] = erreurs;
  return r;
}

Resume Resultat::resume() const {
  // Values follow the field order of `Resume`. For (N1, a), (N2, a) and (no number, b), this gives
  // 2 numbers, 2 addresses and 1 address without number.
  return {source,       avec_numero().size(), emails().size(), emails_seuls().size(),
          pages.size(), erreurs.size()};
}

Lignes Resultat::lignes() const {
  Lignes r{{"numero", "nom", "entreprise", "ville", "email", "notes"}};
  for (const auto& t : trouvailles)
    if (!t.numero.empty()) r.push_back({t.numero, t.nom, t.entreprise, t.ville, t.email, t.source});
  return r;
}

bool Resultat::csv(const EcrireMorceau& sortie) const {
  FluxCsv csv({COLONNES_CSV.begin(), COLONNES_CSV.end()}, sortie);
  std::vector<std::string> rangee;
  for (const auto& t : trouvailles) {
    // The order must match `COLONNES_CSV`, since nothing else ties a value to its column.
    rangee = {t.numero, t.email, t.nom, t.entreprise, t.ville, t.operateur, t.source, t.contexte};
    // A refused row stops the export at once, without calling `finir`.
    if (!csv.ligne(rangee)) return false;
  }
  return csv.finir();
}

std::string Resultat::csv() const {
  std::string texte;
  csv(dans_texte(texte));
  return texte;
}

}  // namespace orva::collecte
