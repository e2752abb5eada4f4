#include "core/passes.h"

#include <exception>
#include <string>
#include <thread>

#include "core/base.h"
#include "core/texte.h"

namespace orva {

bool passe_sous_garde(const std::function<void()>& passe) {
  std::string erreur;
  try {
    passe();
    return true;
  } catch (const std::exception& e) {
    erreur = e.what();
  } catch (...) {
    erreur = "Erreur inconnue";
  }
  try {
    journal("erreur_entretien", couper_caracteres(erreur, ERREUR_ENTRETIEN_CARACTERES_MAX));
  } catch (...) {
    // Base verrouillée ou illisible : la boucle doit continuer, on n'a nulle part où l'écrire.
  }
  return false;
}

void repeter_passes(std::chrono::milliseconds periode, const std::function<bool()>& encore,
                    const std::function<void()>& passe) {
  for (;;) {
    passe();
    if (!encore()) return;
    // La période compte depuis la fin de la passe : une longue passe repousse la suivante au
    // lieu de s'empiler.
    std::this_thread::sleep_for(periode);
  }
}

}  // namespace orva
