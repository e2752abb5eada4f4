#include "core/modeles.h"
#include "console/pages/carnet.h"
#include "console/pages/pages.h"
#include "console/pages/rendu.h"
#include "console/pages/saisies.h"
#include "core/bornes.h"
#include "core/texte.h"

namespace orva {

namespace {

// Les modèles arrivent triés par catégorie : on les regroupe pour l'affichage. `vues` donne
// la vue de chaque modèle de `lus`, au même rang.
nlohmann::ordered_json par_categorie(const std::vector<Modele>& lus,
                                     const nlohmann::ordered_json& vues) {
  nlohmann::ordered_json groupes = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < lus.size(); ++i) {
    if (i == 0 || lus[i].categorie != lus[i - 1].categorie)
      groupes.push_back(
          {{"categorie", lus[i].categorie}, {"modeles", nlohmann::ordered_json::array()}});
    groupes.back()["modeles"].push_back(vues[i]);
  }
  return groupes;
}

// Les bornes communes des modèles, à la création comme à la modification : le champ fautif et
// son message, ou rien.
std::optional<std::pair<std::string, std::string>> refus_bornes(const Requete& r) {
  const std::pair<const char*, const LongueurMax*> champs[] = {
      {"nom", &NOM_MODELE}, {"categorie", &CATEGORIE_MODELE}, {"corps", &TEXTE_MODELE}};
  for (const auto& [champ, borne] : champs) {
    const std::string valeur = champ == std::string_view("categorie")
                                   ? r.champ(champ, "Général")
                                   : std::string(sans_blancs_autour(r.champ(champ)));
    if (auto refus = texte_trop_long(valeur, *borne))
      return std::make_pair(std::string(champ), *refus + " Modèle non enregistré.");
  }
  return std::nullopt;
}

// Le formulaire refusé (nouveau modèle, ou modification du modèle `id`) revient tel que tapé.
void garder_modele(Requete& r, std::string_view id, std::string_view champ,
                   const std::string& erreur) {
  r.session->flash(erreur, "erreur");
  SaisieGardee s{"modele"};
  s.valeurs["id"] = id;
  for (const char* nom : {"nom", "categorie", "corps"})
    s.valeurs[nom] = r.champ(nom, nom == std::string_view("categorie") ? "Général" : "");
  s.erreurs[std::string(champ)] = erreur;
  garder_saisie(*r.session, std::move(s));
}

Reponse page_modeles(Requete& r) {
  const std::optional<SaisieGardee> saisie = reprendre_saisie(*r.session, "modele");
  const std::string id_saisi = saisie ? saisie->valeurs.value("id", "") : "";
  nlohmann::ordered_json modeles = nlohmann::ordered_json::array();
  const std::vector<Modele> lus = modeles_tries();
  for (const Modele& m : lus) {
    auto j = m.json();
    // Le modèle dont la modification a été refusée : son formulaire rouvert avec la saisie.
    const bool repris = saisie && id_saisi == std::to_string(m.id);
    j["edition_ouverte"] = repris;
    j["edition"] = repris ? saisie->valeurs
                          : nlohmann::ordered_json{
                                {"nom", m.nom}, {"categorie", m.categorie}, {"corps", m.corps}};
    j["erreurs"] = repris ? saisie->erreurs : nlohmann::ordered_json::object();
    modeles.push_back(std::move(j));
  }
  nlohmann::ordered_json groupes = par_categorie(lus, modeles);
  const std::size_t n = modeles.size();
  // Ce que donne {civilite}, rendu par la règle même des messages : le titre des contacts n'est
  // pas connu et la variable porte déjà le nom ; « Bonjour {civilite} {prenom} {nom} » répétait le
  // nom (« Bonjour M./Mme Traoré Moussa Traoré »).
  const std::string exemple = "Bonjour {civilite}";
  ContactTexte moussa;
  moussa.prenom = "Moussa";
  moussa.nom = "Traoré";
  const nlohmann::ordered_json civilite = {
      {"exemple", exemple},
      {"avec_nom", personnaliser(exemple, moussa, IdentiteEntreprise{})},
      {"sans_nom", personnaliser(exemple, ContactTexte{}, IdentiteEntreprise{})}};
  const bool nouveau = saisie && id_saisi.empty();
  return rendre(
      r, "modeles.html",
      {{"page", "modeles"},
       {"titre", "Modèles"},
       {"modeles", std::move(modeles)},
       {"categories", std::move(groupes)},
       {"a_modeles", n > 0},
       {"nombre", n},
       {"texte_max", TEXTE_MODELE.max},
       {"civilite", civilite},
       {"nouveau_saisie",
        nouveau ? saisie->valeurs : nlohmann::ordered_json{{"categorie", "Général"}}},
       {"nouveau_erreurs", nouveau ? saisie->erreurs : nlohmann::ordered_json::object()}});
}

Reponse modele_modifier(Requete& r) {
  const std::string id = std::to_string(r.id("mid"));
  if (auto refus = refus_bornes(r)) {
    garder_modele(r, id, refus->first, refus->second);
    return Reponse::redirection("/modeles#modele-" + id);
  }
  switch (modifier_modele(r.id("mid"), r.champ("nom"), r.champ("corps"),
                          r.champ("categorie", "Général"))) {
    case IssueModele::enregistre: r.session->flash("Modèle enregistré.", "succes"); break;
    case IssueModele::incomplet:
      garder_modele(r, id, sans_blancs_autour(r.champ("nom")).empty() ? "nom" : "corps",
                    "Le nom et le texte du modèle sont obligatoires : rien n'a été enregistré.");
      return Reponse::redirection("/modeles#modele-" + id);
    case IssueModele::introuvable: r.session->flash("Ce modèle n'existe plus.", "erreur"); break;
  }
  return Reponse::redirection("/modeles");
}

}  // namespace

void routes_modeles(Routes& routes) {
  routes.ajouter(
      "/modeles", {"GET", "POST"},
      [](Requete& r) {
        if (r.methode == "POST") {
          if (auto refus = refus_bornes(r)) {
            garder_modele(r, "", refus->first, refus->second);
            return Reponse::redirection("/modeles#nouveau-modele");
          }
          if (enregistrer_modele(r.champ("nom"), r.champ("corps"), r.champ("categorie", "Général")))
            r.session->flash("Modèle enregistré.", "succes");
          return Reponse::redirection("/modeles");
        }
        return page_modeles(r);
      },
      "modeles");

  routes.post("/modeles/{mid}/modifier", modele_modifier, "modele_modifier");

  routes.post(
      "/modeles/{mid}/supprimer",
      [](Requete& r) {
        supprimer_modele(r.id("mid"));
        return Reponse::redirection("/modeles");
      },
      "modele_supprimer");
}

}  // namespace orva
