// Étapes internes de l'extraction, exposées pour les tests. Positions en octets dans le texte
// normalisé ; les distances et les longueurs en caractères (points de code).
#pragma once

#include <array>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "collecte/resultat.h"
#include "core/numeros.h"

namespace orva::collecte {

namespace detail {
// Libellés qui ne sont jamais un nom d'entreprise (sans accents, en minuscules).
inline constexpr std::array<std::string_view, 16> NON_ENTREPRISE{
    "nous joindre", "tel",       "fixe",        "mail",        "email",    "infos",
    "mobile",       "ouvert",    "adresse",     "courriel",    "horaires", "portable",
    "whatsapp",     "telephone", "coordonnees", "informations"};
}  // namespace detail

struct PositionEmail {
  std::size_t debut = 0, fin = 0;  // correspondance brute
  std::string adresse;             // nettoyée, en minuscules
};
struct PositionNumero {
  std::size_t debut = 0, fin = 0;
  Numero numero;
};

std::vector<PositionEmail> positions_emails(std::string_view texte);

// Clés (numéro, adresse) déjà retenues d'une moisson.
using ClesVues = std::set<std::pair<std::string, std::string>>;
// extraire() sans les trouvailles dont la clé est déjà dans `vues`, qui reçoit celles des
// nouvelles : un numéro répété un million de fois dans un fichier n'y coûte ni contexte, ni
// ville, ni mémoire. Même ordre et mêmes champs que extraire() suivi de Resultat::ajouter.
// Les adresses `ecartees` (en minuscules) ne sont ni appariées ni récoltées, où qu'elles
// paraissent : ce sont les destinataires d'un courriel, la boutique elle-même le plus souvent.
std::vector<Trouvaille> extraire_nouvelles(std::string_view texte, ClesVues& vues,
                                           std::string_view source = "",
                                           std::string_view entreprise = "",
                                           std::string_view ville = "", std::string_view nom = "",
                                           const std::set<std::string>& ecartees = {});

namespace detail {
bool email_utile(std::string_view adresse);
std::vector<PositionNumero> positions_numeros(std::string_view texte);
bool indice_telephone(std::string_view texte, std::size_t debut);
bool ressemble_montant(std::string_view texte, std::size_t debut, std::size_t fin);
std::string contexte(std::string_view texte, std::size_t debut, std::size_t fin);
std::string ville_dans(std::string_view texte);
std::string entreprise_proche(std::string_view texte, std::size_t debut);
}  // namespace detail

}  // namespace orva::collecte
