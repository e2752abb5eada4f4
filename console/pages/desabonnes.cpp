#include <string_view>

#include "console/pages/carnet.h"
#include "console/pages/pages.h"

namespace orva {

void routes_desabonnes(Routes& routes) {
  routes.post("/desabonnes/ajouter", [](Requete& r) {
    ajouter_desabonnes(r.champ("numeros"));
    r.session->flash("Liste noire mise à jour.", "succes");
    return Reponse::redirection("/journal");
  }, "desabonne_ajouter");

  // Le segment est le numéro tel qu'il est écrit au registre, « + » compris. Le routeur donne à
  // {msisdn} toute la fin du chemin : on en retire le « /retirer » final.
  routes.post("/desabonnes/{msisdn}/retirer", [](Requete& r) {
    constexpr std::string_view suffixe = "/retirer";
    const std::string& fin = r.params["msisdn"];
    if (fin.size() <= suffixe.size() || !fin.ends_with(suffixe)) return Reponse::erreur(404);
    retirer_desabonne(std::string_view(fin).substr(0, fin.size() - suffixe.size()));
    r.session->flash("Contact réintégré (assurez-vous d'avoir son accord).", "succes");
    return Reponse::redirection("/journal");
  }, "desabonne_retirer");
}

}  // namespace orva
