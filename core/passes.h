// Passes de fond (entretien, canal agrégateur) : une passe qui échoue est journalisée et ne fait
// jamais tomber son fil ; la suivante part une période après la fin de la précédente, rythme
// sur lequel l'estimation de fin du canal agrégateur compte.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace orva {

inline constexpr std::size_t ERREUR_ENTRETIEN_CARACTERES_MAX = 300;

// Lance la passe ; une erreur est journalisée (`erreur_entretien`, 300 premiers caractères)
// et jamais relancée. Renvoie false quand la passe a échoué.
bool passe_sous_garde(const std::function<void()>& passe);

// Une passe tout de suite, puis une passe `periode` après la fin de la précédente ; s'arrête
// quand `encore` répond false après une passe.
void repeter_passes(std::chrono::milliseconds periode, const std::function<bool()>& encore,
                    const std::function<void()>& passe);

}  // namespace orva
