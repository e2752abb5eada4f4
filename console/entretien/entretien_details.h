// Rouages de l'entretien que les tests atteignent directement : la boucle qui s'arrête sur
// demande.
#pragma once

#include <chrono>
#include <functional>

namespace orva::detail {

// La boucle du fil d'entretien, période au choix ; s'arrête quand `encore` répond false après
// une passe.
void boucle_entretien(std::chrono::milliseconds periode, const std::function<bool()>& encore);

}  // namespace orva::detail
