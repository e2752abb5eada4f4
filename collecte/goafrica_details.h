// Étapes internes de la collecte d'annuaire, exposées aux tests et au programme collecte_goafrica.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collecte/goafrica.h"

namespace orva::goafrica {

namespace detail {
// Vrai quand le budget de temps est épuisé ; consulté au milieu des longues boucles.
using Arret = std::function<bool()>;

// Identifiant de la liste de ce nom, créée (description « Collecte GoAfricaOnline ») au besoin.
std::int64_t liste_id(std::string_view nom);

// Politique d'adresses d'une requête de la collecte : l'annuaire (adresse_annuaire) et le point
// d'accès de l'adresse demandée sont permis, même sur le réseau local ; une redirection vers une
// autre adresse locale ou privée ne l'est pas, la console jamais.
PolitiqueAdresses politique_annuaire(const std::string& url, const ConsoleLocale& console);
// Page entière, 4 Mio au plus, décodée en UTF-8 (octets fautifs remplacés). Une adresse refusée
// lève l'avertissement en français.
std::string telecharger(const std::string& url, double timeout = DELAI_PAGE,
                        const ConsoleLocale& console = {});
// Tout échec pour obtenir ou lire robots.txt vaut autorisation ; `arret` vrai en cours de
// contrôle vaut refus.
bool robots_autorise(const std::string& url, const ConsoleLocale& console = {},
                     const Arret& arret = {});
// Fragment HTML -> texte : <br> en saut de ligne, autres balises en espace, références décodées.
std::string texte(std::string_view fragment);
// Les fiches d'une page, du début de l'une au début de la suivante ; `arret` vrai en cours de
// route, la liste s'arrête là. Temps linéaire en la taille de la page.
std::vector<std::string_view> cartes(std::string_view page, const Arret& arret = {});
std::optional<Fiche> analyser_carte(std::string_view carte, std::string_view categorie = "");
std::vector<std::string> sous_categories(std::string_view page, std::string_view pays,
                                         std::string_view parent);
std::string url_categorie(std::string_view slug, std::string_view pays, int page = 1);
}  // namespace detail

}  // namespace orva::goafrica
