#include "console/pages/carnet.h"
#include "console/pages/pages.h"
#include "console/pages/rendu.h"
#include "console/pages/retour.h"
#include "core/bornes.h"
#include "core/contacts.h"
#include "core/listes.h"
#include "core/stockage.h"
#include "core/texte.h"

namespace orva {

void routes_listes(Routes& routes) {
  routes.ajouter("/listes", {"GET", "POST"}, [](Requete& r) {
    if (r.methode == "POST") {
      const std::string nom(sans_blancs_autour(r.champ("nom")));
      auto refus = texte_trop_long(nom, NOM_LISTE);
      if (!refus) refus = texte_trop_long(r.champ("description"), DESCRIPTION_LISTE);
      if (refus) {
        r.session->flash(*refus + " Liste non créée.", "erreur");
      } else if (!nom.empty()) {
        // Un nom déjà pris laisse la liste existante telle quelle.
        creer_liste(nom, r.champ("description"));
        r.session->flash("Liste « " + nom + " » créée.", "succes");
      }
      return Reponse::redirection("/listes");
    }
    nlohmann::ordered_json listes = nlohmann::ordered_json::array();
    for (const Liste& l : listes_avec_effectifs()) {
      auto j = l.json();
      j["n_affiche"] = nombre_fr(l.n);
      listes.push_back(std::move(j));
    }
    const std::size_t n = listes.size();
    return rendre(r, "listes.html",
                  {{"page", "listes"}, {"titre", "Listes"}, {"listes", std::move(listes)}, {"a_listes", n > 0},
                   {"nombre", n}});
  }, "listes");

  routes.post("/listes/{lid}/supprimer", [](Requete& r) {
    supprimer_liste(r.id("lid"));
    r.session->flash("Liste supprimée (les contacts sont conservés).", "succes");
    return Reponse::redirection("/listes");
  }, "liste_supprimer");

  routes.post("/listes/{lid}/ajouter-selection", [](Requete& r) {
    std::vector<std::int64_t> ids;
    for (const auto& v : r.champs("contact_id")) {
      // Un identifiant illisible (« 1e9 », « -1 ») ne doit pas désigner un autre contact.
      const IdentifiantLu lu = lire_identifiant(v);
      if (lu.refuse) {
        r.session->flash("Aucun contact ajouté : " + message_identifiant_refuse("contact", v), "erreur");
        return retour(r, "/listes");
      }
      if (lu.id) ids.push_back(*lu.id);
    }
    try {
      ajouter_a_liste(r.id("lid"), ids);
      r.session->flash(std::to_string(ids.size()) + " contact(s) ajouté(s) à la liste.", "succes");
    } catch (const ErreurBase& e) {
      // Une liste ou un contact disparu : la transaction entière est annulée.
      if ((e.code() & 0xff) != SQLITE_CONSTRAINT) throw;
      r.session->flash("Aucun contact ajouté : la liste ou un des contacts cochés n'existe plus.", "erreur");
    }
    return retour(r, "/listes");
  }, "liste_ajouter_selection");
}

}  // namespace orva
