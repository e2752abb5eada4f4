// Boucle d'entretien : remet en file les réservations muettes, même quand aucune requête
// n'arrive. Le canal agrégateur a son propre fil (console/api) : il dort entre deux messages
// (parfois des heures) et la remise en file doit garder son rythme de 30 s.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "core/passes.h"

namespace orva {

inline constexpr std::chrono::milliseconds PERIODE_ENTRETIEN = std::chrono::seconds(30);
// Nom du fil ; Linux n'en garde que 15 octets : « orva-sms-entret ».
inline constexpr std::string_view NOM_FIL_ENTRETIEN = "orva-sms-entretien";

// Une passe : libération des messages bloqués, surveillance des téléphones, puis élagage des
// envois par minute (chacune sous sa garde). Une erreur est journalisée (`erreur_entretien`,
// 300 premiers caractères) et jamais relancée ; renvoie false quand la passe a échoué.
bool passe_entretien();

// Lance dans un fil détaché (« orva-sms-entretien »), qui meurt avec le processus, la boucle
// pour toujours : une passe tout de suite, puis une passe `periode` après la fin de la
// précédente.
void demarrer_entretien(std::chrono::milliseconds periode = PERIODE_ENTRETIEN);

}  // namespace orva
