#include "core/listes.h"
#include "console/pages/carnet.h"
#include "console/pages/pages.h"
#include "console/pages/rendu.h"
#include "console/pages/retour.h"
#include "console/pages/saisies.h"
#include "core/bornes.h"
#include "core/contacts.h"
#include "core/socle/stockage.h"
#include "core/texte.h"

namespace orva {

void routes_listes(Routes& routes) {
  routes.ajouter(
      "/listes", {"GET", "POST"},
      [](Requete& r) {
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
        // Un renommage refusé rouvre le formulaire de sa liste avec ce qui a été tapé.
        const std::optional<SaisieGardee> saisie = reprendre_saisie(*r.session, "liste");
        nlohmann::ordered_json listes = nlohmann::ordered_json::array();
        for (const Liste& l : listes_avec_effectifs()) {
          auto j = l.json();
          j["n_affiche"] = nombre_fr(l.n);
          const bool reprise = saisie && saisie->valeurs.value("id", "") == std::to_string(l.id);
          j["edition_ouverte"] = reprise;
          j["edition"] =
              reprise ? saisie->valeurs
                      : nlohmann::ordered_json{{"nom", l.nom}, {"description", l.description}};
          j["erreurs"] = reprise ? saisie->erreurs : nlohmann::ordered_json::object();
          listes.push_back(std::move(j));
        }
        const std::size_t n = listes.size();
        return rendre(r, "listes.html",
                      {{"page", "listes"},
                       {"titre", "Listes"},
                       {"listes", std::move(listes)},
                       {"a_listes", n > 0},
                       {"nombre", n}});
      },
      "listes");

  routes.post(
      "/listes/{lid}/renommer",
      [](Requete& r) {
        const std::string nom(sans_blancs_autour(r.champ("nom")));
        auto refuser = [&](const std::string& message) {
          r.session->flash(message, "erreur");
          SaisieGardee s{"liste"};
          s.valeurs = {{"id", std::to_string(r.id("lid"))},
                       {"nom", r.champ("nom")},
                       {"description", r.champ("description")}};
          s.erreurs["nom"] = message;
          garder_saisie(*r.session, std::move(s));
          return Reponse::redirection("/listes#liste-" + std::to_string(r.id("lid")));
        };
        // Les bornes de la création valent pour le renommage.
        auto refus = texte_trop_long(nom, NOM_LISTE);
        if (!refus) refus = texte_trop_long(r.champ("description"), DESCRIPTION_LISTE);
        if (refus) return refuser(*refus + " Liste non renommée.");
        switch (renommer_liste(r.id("lid"), nom, r.champ("description"))) {
          case IssueRenommage::renommee:
            r.session->flash("Liste renommée : « " + nom + " ».", "succes");
            break;
          case IssueRenommage::nom_vide:
            return refuser("Le nom de la liste ne peut pas être vide : rien n'a changé.");
          case IssueRenommage::nom_pris:
            return refuser("Une autre liste s'appelle déjà « " + nom +
                           " » : choisissez un autre nom.");
          case IssueRenommage::introuvable:
            r.session->flash("Cette liste n'existe plus.", "erreur");
            break;
        }
        return Reponse::redirection("/listes");
      },
      "liste_renommer");

  routes.post(
      "/listes/{lid}/supprimer",
      [](Requete& r) {
        supprimer_liste(r.id("lid"));
        r.session->flash("Liste supprimée (les contacts sont conservés).", "succes");
        return Reponse::redirection("/listes");
      },
      "liste_supprimer");

  routes.post(
      "/listes/{lid}/ajouter-selection",
      [](Requete& r) {
        std::vector<std::int64_t> ids;
        for (const auto& v : r.champs("contact_id")) {
          // Un identifiant illisible (« 1e9 », « -1 ») ne doit pas désigner un autre contact.
          const IdentifiantLu lu = lire_identifiant(v);
          if (lu.refuse) {
            r.session->flash("Aucun contact ajouté : " + message_identifiant_refuse("contact", v),
                             "erreur");
            return retour(r, "/listes");
          }
          if (lu.id) ids.push_back(*lu.id);
        }
        try {
          ajouter_a_liste(r.id("lid"), ids);
          r.session->flash(std::to_string(ids.size()) + " contact(s) ajouté(s) à la liste.",
                           "succes");
        } catch (const ErreurBase& e) {
          // Une liste ou un contact disparu : la transaction entière est annulée.
          if (!e.contrainte()) throw;
          r.session->flash(
              "Aucun contact ajouté : la liste ou un des contacts cochés n'existe plus.", "erreur");
        }
        return retour(r, "/listes");
      },
      "liste_ajouter_selection");
}

}  // namespace orva
