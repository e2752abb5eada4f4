#include "console/entretien/entretien.h"

#include <exception>
#include <string>
#include <thread>

#include "core/envoi.h"
#include "core/sante.h"
#include "core/socle/plateforme.h"

namespace orva {

bool passe_entretien() {
  const bool liberee = passe_sous_garde([] { liberer_messages_bloques(); });
  // La surveillance des téléphones a sa propre garde : son échec n'empêche pas la remise en file.
  const bool surveillee = passe_sous_garde([] { surveiller_telephones(); });
  return liberee && surveillee;
}

void _boucle_entretien(std::chrono::milliseconds periode, const std::function<bool()>& encore) {
  repeter_passes(periode, encore, [] { passe_entretien(); });
}

void _boucle_entretien() {
  _boucle_entretien(PERIODE_ENTRETIEN, [] { return true; });
  std::terminate();  // inatteignable : la boucle ne rend jamais la main
}

void demarrer_entretien(std::chrono::milliseconds periode) {
  std::thread([periode] {
    nommer_fil(std::string(NOM_FIL_ENTRETIEN));
    _boucle_entretien(periode, [] { return true; });
  }).detach();
}

}  // namespace orva
