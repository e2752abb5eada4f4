#include <string_view>

#include "console/pages/carnet.h"
#include "console/pages/pages.h"
#include "core/desabonnes.h"

namespace orva {

void routes_desabonnes(Routes& routes) {
  routes.post(
      "/desabonnes/ajouter",
      [](Requete& r) {
        if (auto refus = ajouter_desabonnes(r.champ("numeros")))
          r.session->flash(std::move(*refus), "erreur");
        else
          r.session->flash("Liste noire mise à jour.", "succes");
        return Reponse::redirection("/journal");
      },
      "desabonne_ajouter");

  // Le segment est le numéro tel qu'il est écrit au registre, « + » compris (et même une
  // barre oblique pour un numéro brut : {msisdn} prend tout jusqu'au « /retirer » final).
  routes.post(
      "/desabonnes/{msisdn}/retirer",
      [](Requete& r) {
        retirer_desabonne(r.params["msisdn"]);
        r.session->flash("Contact réintégré (assurez-vous d'avoir son accord).", "succes");
        return Reponse::redirection("/journal");
      },
      "desabonne_retirer");
}

}  // namespace orva
