#include "console/entretien/entretien.h"
#include "console/entretien/entretien_details.h"

#include <string>
#include <thread>

#include "core/compteurs.h"
#include "core/envoi.h"
#include "core/sante.h"
#include "core/socle/plateforme.h"

namespace orva {

bool passe_entretien() {
  const bool liberee = passe_sous_garde([] { liberer_messages_bloques(); });
  // La surveillance des téléphones a sa propre garde : son échec n'empêche pas la remise en file.
  const bool surveillee = passe_sous_garde([] { surveiller_telephones(); });
  // Les envois par minute de plus de deux heures ne servent plus : la table reste à la taille
  // des campagnes actives au lieu de grossir d'une ligne par minute d'envoi.
  const bool elaguee = passe_sous_garde([] { elaguer_envois_minute(); });
  return liberee && surveillee && elaguee;
}

void detail::boucle_entretien(std::chrono::milliseconds periode,
                              const std::function<bool()>& encore) {
  repeter_passes(periode, encore, [] { passe_entretien(); });
}

void demarrer_entretien(std::chrono::milliseconds periode) {
  std::thread([periode] {
    nommer_fil(std::string(NOM_FIL_ENTRETIEN));
    detail::boucle_entretien(periode, [] { return true; });
  }).detach();
}

}  // namespace orva
