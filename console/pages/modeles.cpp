#include "console/pages/carnet.h"
#include "console/pages/pages.h"
#include "console/pages/rendu.h"
#include "core/bornes.h"
#include "core/modeles.h"
#include "core/texte.h"

namespace orva {

namespace {

// Les modèles arrivent triés par catégorie : on les regroupe pour l'affichage.
nlohmann::ordered_json par_categorie(const nlohmann::ordered_json& modeles) {
  nlohmann::ordered_json groupes = nlohmann::ordered_json::array();
  for (const auto& m : modeles) {
    const std::string categorie = m["categorie"].is_string() ? m["categorie"].get<std::string>() : "";
    if (groupes.empty() || groupes.back()["categorie"] != categorie)
      groupes.push_back({{"categorie", categorie}, {"modeles", nlohmann::ordered_json::array()}});
    groupes.back()["modeles"].push_back(m);
  }
  return groupes;
}

}  // namespace

void routes_modeles(Routes& routes) {
  routes.ajouter("/modeles", {"GET", "POST"}, [](Requete& r) {
    if (r.methode == "POST") {
      const std::string categorie = r.champ("categorie", "Général");
      auto refus = texte_trop_long(sans_blancs_autour(r.champ("nom")), NOM_MODELE);
      if (!refus) refus = texte_trop_long(categorie, CATEGORIE_MODELE);
      if (!refus) refus = texte_trop_long(sans_blancs_autour(r.champ("corps")), TEXTE_MODELE);
      if (refus)
        r.session->flash(*refus + " Modèle non enregistré.", "erreur");
      else if (enregistrer_modele(r.champ("nom"), r.champ("corps"), categorie))
        r.session->flash("Modèle enregistré.", "succes");
      return Reponse::redirection("/modeles");
    }
    nlohmann::ordered_json modeles = en_tableau(modeles_tries());
    nlohmann::ordered_json groupes = par_categorie(modeles);
    const std::size_t n = modeles.size();
    return rendre(r, "modeles.html",
                  {{"page", "modeles"},
                   {"titre", "Modèles"},
                   {"modeles", std::move(modeles)},
                   {"categories", std::move(groupes)},
                   {"a_modeles", n > 0},
                   {"nombre", n}});
  }, "modeles");

  routes.post("/modeles/{mid}/supprimer", [](Requete& r) {
    supprimer_modele(r.id("mid"));
    return Reponse::redirection("/modeles");
  }, "modele_supprimer");
}

}  // namespace orva
