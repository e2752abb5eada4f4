// Pages d'erreur vues par un navigateur : une adresse qui ne mène à rien, un envoi plus gros
// que ce que la console accepte. Elles gardent le menu et disent comment revenir.
#include "console/pages/pages.h"
#include "console/pages/rendu.h"
#include "console/serveur/serveur.h"

namespace orva {

namespace {

// Le lien de retour ne mène qu'à une page de cette console ; sinon à l'accueil.
std::string lien_retour(const Requete& r) {
  const std::string referent = r.entete("Referer");
  const std::string racine = r.racine_url();
  if (referent.size() > racine.size() && referent.compare(0, racine.size(), racine) == 0 &&
      referent[racine.size()] == '/')
    return referent.substr(racine.size());
  return "/";
}

}  // namespace

std::optional<Reponse> page_erreur(Requete& r, int statut) {
  std::string titre, explication;
  if (statut == 404) {
    titre = "Page introuvable";
    explication =
        "Cette page n'existe pas ou plus : l'adresse a peut-être été mal recopiée, ou le contact, "
        "la liste, le "
        "modèle ou la campagne qu'elle montrait a été supprimé.";
  } else if (statut == 413) {
    titre = "Envoi trop volumineux";
    explication =
        "Ce que vous avez envoyé dépasse " + std::to_string(r.corps_max / (1024 * 1024)) +
        " Mio, la limite de la console : rien n'a été enregistré. Revenez à la page précédente "
        "(votre saisie y est encore si le navigateur l'a gardée) ; coupez un gros fichier en "
        "plusieurs morceaux, raccourcissez un long texte.";
  } else {
    return std::nullopt;
  }
  const std::string retour = lien_retour(r);
  return rendre(r, "erreur.html",
                {{"titre", titre},
                 {"statut", statut},
                 {"explication", explication},
                 {"lien_retour", retour},
                 {"retour_accueil", retour == "/"}},
                statut);
}

}  // namespace orva
