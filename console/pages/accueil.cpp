#include "console/pages/pages.h"
#include "console/pages/rendu.h"

namespace orva {

void routes_accueil(Routes& routes) {
  routes.get("/", [](Requete& r) { return rendre(r, "accueil.html", {{"page", "accueil"}, {"titre", "Accueil"}}); });
}

}  // namespace orva
