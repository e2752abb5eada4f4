// Étapes internes du lecteur de robots.txt, exposées aux tests.
#pragma once

#include <string>
#include <string_view>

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
// Le chemin commence-t-il par le motif (« * » : n'importe quelle suite, « $ » final : fin) ?
bool motif_correspond(std::string_view motif, std::string_view chemin);
}  // namespace detail

}  // namespace orva::collecte
