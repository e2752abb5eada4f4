// Des octets au texte : décodage des fichiers et des pages, références de caractères HTML5
// (les 2 231 noms de la table officielle, références numériques avec les remplacements
// que HTML5 impose).
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace orva::collecte {

// UTF-8 (BOM retiré), sinon Windows-1252, sinon ISO-8859-1 : ne refuse jamais rien. Le jeu de
// caractères déclaré par le document n'est pas consulté.
std::string decoder_octets(std::string_view octets);
// Le même texte sans copie quand les octets sont déjà de l'UTF-8 (BOM retiré) ; sinon décodé
// dans `tampon`, que la vue rendue désigne.
std::string_view decoder_octets_vue(std::string_view octets, std::string& tampon);

// Décode « &eacute; », « &amp », « &#233; », « &#xE9; »... comme dans le texte d'une page
// HTML5 : nom connu le plus long (les anciens noms valent aussi sans point-virgule) ; 0,
// au-delà de U+10FFFF et moitiés de paires UTF-16 -> U+FFFD ; 0x80 à 0x9F lus en
// Windows-1252. Une référence inconnue reste telle quelle.
std::string decoder_references(std::string_view texte);

namespace detail {
struct EntiteHtml {
  std::string_view nom;     // sans « & », avec le « ; » final s'il en a un
  std::string_view valeur;  // UTF-8
};
// Triée par nom (ordre des octets) pour la recherche dichotomique.
extern const std::array<EntiteHtml, 2231> ENTITES_HTML;
}  // namespace detail

}  // namespace orva::collecte
