// Rouages du canal agrégateur que les tests atteignent directement : une passe à l'horloge et
// à la pause choisies, la boucle qui s'arrête sur demande.
#pragma once

#include <chrono>
#include <functional>

#include "console/api/agregateur.h"

namespace orva::detail {

// Une passe du canal agrégateur (pousser_canal_api) qui envoie par envoyer_via_api.
void pousser_canal_api_http(Horloge horloge = now, const Pause& pause = pause_reelle);

// La boucle du canal agrégateur : une passe tout de suite, puis une passe `periode` après la
// fin de la précédente ; s'arrête quand `encore` répond false après une passe.
void boucle_agregateur(std::chrono::milliseconds periode, const std::function<bool()>& encore,
                       const std::function<void(std::chrono::seconds)>& pause);

}  // namespace orva::detail
