// Boucle d'entretien : remet en file les réservations muettes et fait tourner le canal
// agrégateur, même quand aucune requête n'arrive.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace orva {

inline constexpr std::chrono::milliseconds PERIODE_ENTRETIEN = std::chrono::seconds(30);
inline constexpr std::size_t ERREUR_ENTRETIEN_CARACTERES_MAX = 300;
// Nom du fil ; Linux n'en garde que 15 octets : « orva-sms-entret ».
inline constexpr std::string_view NOM_FIL_ENTRETIEN = "orva-sms-entretien";

// Les `n` premiers caractères (points de code) d'un texte UTF-8, sans couper un caractère.
std::string premiers_caracteres(std::string_view texte, std::size_t n);

// Une passe : libération des messages bloqués puis canal agrégateur, sous une seule garde.
// Une erreur est journalisée (`erreur_entretien`, 300 premiers caractères) et jamais relancée ;
// renvoie false quand la passe a échoué.
bool passe_entretien();

// Boucle pour toujours : une passe tout de suite, puis une passe 30 s après la fin de la
// précédente.
[[noreturn]] void _boucle_entretien();
// La même boucle, période au choix ; s'arrête quand `encore` répond false après une passe (tests).
void _boucle_entretien(std::chrono::milliseconds periode, const std::function<bool()>& encore);

// Lance la boucle dans un fil détaché nommé « orva-sms-entretien », qui meurt avec le processus.
void demarrer_entretien(std::chrono::milliseconds periode = PERIODE_ENTRETIEN);

}  // namespace orva
