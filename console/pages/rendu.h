// Rendu des pages : un seul moteur de gabarits (Mustache) pour toute la console.
//
// Comment une page s'écrit :
//   return rendre(r, "contacts.html", {{"page", "contacts"}, {"titre", "Contacts"}, {"contacts",
//   liste}});
// Le contexte est un objet ordered_json (clés françaises de nos enregistrements). La page est
// rendue puis placée dans base.html ({{{contenu}}}) ; "page" marque l'entrée du menu
// (nav_contacts vrai) ; les messages flash de la session sont consommés et affichés.
//
// Globales disponibles dans chaque gabarit (Mustache n'a pas de logique : ce sont des
// sections-fonctions, leur contenu est rendu puis transformé et échappé) :
//   {{#afficher_numero}}{{msisdn}}{{/afficher_numero}}   numéro en groupes nationaux
//   {{#segmenter}}{{corps}}{{/segmenter}}                 nombre de SMS du texte
//   {{#dtfr}}{{cree_le}}{{/dtfr}}                         05/03/2025 14:07, ou « — »
//   {{#dtfr}}%d/%m/%Y|{{cree_le}}{{/dtfr}}                même chose avec un autre format
//   {{#libelle}}{{statut}}{{/libelle}}                    libellé français d'un statut
//   {{STATUTS_LIBELLE.livre}}                             table des libellés
//   {{#VARIABLES}}{{nom}} : {{description}}{{/VARIABLES}} variables de personnalisation
//   {{#GENRES}}{{cle}} : {{libelle}}{{/GENRES}}           genres de textes des slogans
//   {{now}}                                               maintenant (ISO 8601, UTC)
//   {{orva_id}} {{version}} {{annee}}                     contexte commun
// Tout {{x}} est échappé pour le HTML ; {{{x}}} ne sert qu'au HTML que le serveur produit.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "console/serveur/http.h"
#include "core/campagnes.h"
#include "core/statuts.h"  // STATUTS_MESSAGE, STATUTS_CAMPAGNE, libelle_statut

namespace orva {

inline constexpr const char* VERSION = "1.5";

// Filtre de date : "—" pour une valeur vide ou illisible.
std::string dtfr(std::string_view valeur, std::string_view format = "%d/%m/%Y %H:%M");

// Le menu principal, dans l'ordre d'affichage : l'entrée dont la page est rendue est marquée
// (aria-current). `page` est la valeur de "page" dans le contexte d'une page.
struct EntreeMenu {
  std::string_view page;
  std::string_view lien;
  std::string_view libelle;
};
inline constexpr EntreeMenu MENU[] = {
    {"accueil", "/", "Accueil"},
    {"contacts", "/contacts", "Contacts"},
    {"listes", "/listes", "Listes"},
    {"modeles", "/modeles", "Modèles"},
    {"campagnes", "/campagnes", "Campagnes"},
    {"passerelle", "/passerelle", "Téléphones"},
    {"collecte", "/collecte", "Collecte"},
    {"slogans", "/slogans", "Slogans"},
    {"radar", "/radar", "Radar"},
    {"journal", "/journal", "Journal"},
    {"parametres", "/parametres", "Paramètres"},
};

// Page complète dans la mise en page commune ; consomme les messages flash.
Reponse rendre(Requete& r, const std::string& gabarit,
               nlohmann::ordered_json contexte = nlohmann::ordered_json::object(),
               int statut = 200);
// Un gabarit seul, sans mise en page (fragments, tests). Chaque gabarit est analysé une
// seule fois, au premier rendu, avec ses partiels : {{> nom}} insère templates/nom.html.
// Un gabarit invalide ou un partiel introuvable lève std::runtime_error à chaque rendu.
std::string rendre_gabarit(const std::string& gabarit, const nlohmann::ordered_json& contexte);

// Enregistrements typés du cœur en tableau JSON pour un gabarit (chacun a sa méthode json()).
template <class T>
nlohmann::ordered_json en_tableau(const std::vector<T>& enregistrements) {
  nlohmann::ordered_json t = nlohmann::ordered_json::array();
  for (const auto& e : enregistrements) t.push_back(e.json());
  return t;
}

// Noms de tous les gabarits embarqués ("base.html", "partiels/pastille_statut.html"...).
std::vector<std::string> noms_gabarits();

// Fichiers embarqués ("templates/base.html", "static/orva.css").
std::optional<std::string_view> ressource(const std::string& nom);

// Route /static/{chemin} : la feuille de style et les autres fichiers statiques.
void routes_statiques(Routes& routes);

}  // namespace orva
