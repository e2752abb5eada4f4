// Boucle d'entretien : remet en file les réservations muettes, même quand aucune requête
// n'arrive ; le canal agrégateur tourne dans son propre fil, car il dort entre deux messages
// (parfois des heures) et la remise en file doit garder son rythme de 30 s.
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
inline constexpr std::string_view NOM_FIL_AGREGATEUR = "orva-sms-agregateur";

// Une passe : libération des messages bloqués, puis surveillance des téléphones (chacune sous
// sa garde). Une erreur est journalisée (`erreur_entretien`,
// 300 premiers caractères) et jamais relancée ; renvoie false quand la passe a échoué.
bool passe_entretien();
// Une passe du canal agrégateur, sous la même garde ; `pause` sépare deux messages.
bool passe_agregateur(const std::function<void(std::chrono::seconds)>& pause);

// Boucle pour toujours : une passe tout de suite, puis une passe 30 s après la fin de la
// précédente.
[[noreturn]] void _boucle_entretien();
// La même boucle, période au choix ; s'arrête quand `encore` répond false après une passe (tests).
void _boucle_entretien(std::chrono::milliseconds periode, const std::function<bool()>& encore);

// La boucle du canal agrégateur : une passe tout de suite, puis une passe `periode` après la
// fin de la précédente ; s'arrête quand `encore` répond false après une passe (tests).
void _boucle_agregateur(std::chrono::milliseconds periode, const std::function<bool()>& encore,
                        const std::function<void(std::chrono::seconds)>& pause);

// Lance les deux boucles dans des fils détachés (« orva-sms-entretien » et
// « orva-sms-agregateur »), qui meurent avec le processus.
void demarrer_entretien(std::chrono::milliseconds periode = PERIODE_ENTRETIEN);

}  // namespace orva
