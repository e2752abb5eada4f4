#include "console/api/envoi_api.h"

#include "console/serveur/lecture_souple.h"
#include "core/base.h"
#include "core/campagnes.h"
#include "core/notifications.h"
#include "core/passerelles.h"
#include "core/socle/secret.h"
#include "core/socle/stockage.h"

namespace orva {

using Json = nlohmann::ordered_json;

namespace {

constexpr std::size_t SOURCE_MAX = 60;

Reponse erreur(int statut, std::string texte) {
  return Reponse::json(Json{{"ok", false}, {"erreur", std::move(texte)}}, statut);
}

// Un envoi porte un numéro et 1 000 caractères au plus (12 Kio échappés en JSON) : 1 Mio laisse
// toute la marge à un logiciel bavard, et rien au-delà n'est lu.
constexpr std::size_t CORPS_MAX_ENVOI = 1024 * 1024;

Reponse api_envoi(Requete& r) {
  if (!une_passerelle_repond())
    return Reponse::json(Json{{"ok", false},
                              {"erreur",
                               "Aucun téléphone passerelle connecté. Message NON enfilé : "
                               "utilisez votre fournisseur de secours."},
                              {"code", "passerelle_absente"}},
                         503);
  auto corps = corps_json_objet(r);
  std::string numero, texte, source;
  bool respecter_stop = false;
  if (!corps.empty()) {
    numero = membre_texte(corps, "numero");
    texte = membre_texte(corps, "texte");
    source = membre_texte(corps, "source", SOURCE_MAX);
    auto it = corps.find("respecter_stop");
    respecter_stop = it != corps.end() && vrai_json(*it);
  } else {
    numero = r.champ("numero");
    texte = r.champ("texte");
    source = couper_caracteres(r.champ("source"), SOURCE_MAX);
    // Dans un formulaire, toute valeur non vide vaut oui, "0" compris.
    respecter_stop = !r.champ("respecter_stop").empty();
  }
  auto res = enfiler_notification(numero, texte, source, respecter_stop);
  if (!res.accepte) return erreur(400, res.refus);
  return Reponse::json(Json{{"ok", true},
                            {"id", res.id},
                            {"statut", orva::texte(StatutMessage::en_attente)},
                            {"suivi", r.racine_url() + "/api/envoi/" + std::to_string(res.id)}},
                       201);
}

Reponse api_envoi_etat(Requete& r) {
  auto etat = etat_notification(r.id("mid"));
  if (!etat) return erreur(404, "Message inconnu.");
  Json reponse{{"ok", true}};
  const Json colonnes = etat->json();
  for (const auto& [cle, valeur] : colonnes.items()) reponse[cle] = valeur;
  reponse["libelle"] = std::string(libelle(etat->statut));
  return Reponse::json(reponse);
}

Reponse parametres_api_jeton(Requete& r) {
  // Any action other than "revoquer" creates a token. It overwrites the previous one, so software
  // still holding the old value is refused from its next call.
  if (r.champ("action") == "revoquer") {
    set_param("api_jeton", std::string());
    r.session->flash("Jeton révoqué : les logiciels connectés ne peuvent plus envoyer.", "succes");
  } else {
    set_param("api_jeton", generer_jeton_api());
    r.session->flash(
        "Nouveau jeton généré. Recopiez-le dans le logiciel qui doit envoyer (ex. Kessamo : "
        "Paramètres → Notifications).",
        "succes");
  }
  return Reponse::redirection("/parametres");
}

}  // namespace

std::string generer_jeton_api() { return jeton_aleatoire(24); }

void routes_api_envoi(Routes& routes) {
  Route& envoi = routes.post("/api/envoi", api_envoi, "api_envoi", Acces::jeton_api);
  envoi.corps_max = CORPS_MAX_ENVOI;
  // Le serveur vérifie le jeton avant le gestionnaire ; ce texte-ci dit où le trouver.
  envoi.refus_jeton = "Jeton d'API absent ou invalide. Console ORVA SMS → Paramètres → API.";
  routes.get("/api/envoi/{mid}", api_envoi_etat, "api_envoi_etat", Acces::jeton_api);
  routes.post("/parametres/api-jeton", parametres_api_jeton, "parametres_api_jeton");
}

}  // namespace orva
