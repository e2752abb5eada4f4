// Étapes internes du lecteur de robots.txt, exposées aux tests.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "collecte/robots.h"

namespace orva::collecte {

namespace detail {
// Jeton produit d'un User-Agent : "ORVA-SMS-Collecte/1.0 (…)" -> "orva-sms-collecte".
std::string jeton_produit(std::string_view agent);
// Chemin et requête d'une adresse ("/" pour un chemin vide), fragment retiré.
std::string chemin_robots(std::string_view adresse);
// Encodage-pourcent canonique : octets non ASCII et blancs encodés, chiffres hexadécimaux en
// majuscules, caractères non réservés décodés.
std::string normaliser_pourcent(std::string_view chemin);
// Chaque suite de « * » réduite à une seule : même sens, et le motif reste court.
std::string reduire_etoiles(std::string_view motif);

enum class Accord { non, oui, peut_etre };
// Le chemin commence-t-il par le motif (« * » : n'importe quelle suite, « $ » final : fin) ?
// Les segments qui suivent un « * » ne sont cherchés que dans les `portee` premiers octets du
// chemin : « peut_etre » quand l'un d'eux n'y est pas et que le chemin va plus loin. Temps
// linéaire en la longueur du motif et celle de la portée. `tampon` : mémoire de travail réutilisée.
Accord accord_motif(std::string_view motif, std::string_view chemin, std::size_t portee,
                    std::vector<std::size_t>& tampon);
// Réponse exacte, sans borne (accord_motif sur tout le chemin).
bool motif_correspond(std::string_view motif, std::string_view chemin);
}  // namespace detail

}  // namespace orva::collecte
