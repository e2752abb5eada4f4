// Page Journal : les derniers événements, les derniers SMS reçus et tout le registre
// des désabonnés (liste noire), avec ses formulaires d'ajout et de retrait.
#include <string>
#include <string_view>

#include "console/pages/pages.h"
#include "console/pages/rendu.h"
#include "core/base.h"
#include "core/journal.h"
#include "core/libelles_journal.h"
#include "core/texte.h"

namespace orva {

namespace {

// Origine d'une inscription au registre des désabonnés.
constexpr LibelleMot ORIGINES[] = {
    {"sms", "Réponse par SMS"},
    {"console", "Saisie dans la console"},
};
// Suite donnée à un SMS reçu.
constexpr LibelleMot ACTIONS_ENTRANT[] = {
    {"desabonnement", "Désabonné (STOP)"},
};

// Ce que la page montre : 300 événements, 200 SMS reçus, tout le registre.
constexpr int EVENEMENTS_AFFICHES = 300;
constexpr int ENTRANTS_AFFICHES = 200;

Reponse journal_vue(Requete& r) {
  const std::vector<Evenement> evenements = derniers_evenements(EVENEMENTS_AFFICHES);
  const std::vector<Entrant> entrants = derniers_entrants(ENTRANTS_AFFICHES);
  const std::vector<Desabonne> desabonnes = registre_complet();
  nlohmann::ordered_json ev = nlohmann::ordered_json::array();
  for (const auto& l : evenements) {
    auto e = l.json();
    e["type_libelle"] = libelle_evenement(l.type);
    e["detail_lisible"] = detail_evenement(l.type, l.detail);
    ev.push_back(std::move(e));
  }
  nlohmann::ordered_json en = nlohmann::ordered_json::array();
  for (const auto& l : entrants) {
    auto e = l.json();
    e["a_action"] = !l.action.empty();
    e["action_libelle"] = libelle_de(ACTIONS_ENTRANT, l.action).value_or(l.action);
    en.push_back(std::move(e));
  }
  nlohmann::ordered_json de = nlohmann::ordered_json::array();
  for (const auto& l : desabonnes) {
    auto d = l.json();
    // Le numéro va dans le chemin de l'action : "+" et tout le reste encodés.
    d["msisdn_url"] = encoder_url(l.msisdn);
    d["origine_libelle"] =
        l.origine.empty() ? "—" : libelle_de(ORIGINES, l.origine).value_or(mot_lisible(l.origine));
    de.push_back(std::move(d));
  }
  return rendre(r, "journal.html",
                {{"page", "journal"},
                 {"titre", "Journal"},
                 {"evenements", ev},
                 {"entrants", en},
                 {"desabonnes", de},
                 {"nb_evenements", ev.size()},
                 {"nb_entrants", en.size()},
                 {"nb_desabonnes", de.size()},
                 {"aucun_evenement", ev.empty()},
                 {"aucun_entrant", en.empty()},
                 {"aucun_desabonne", de.empty()}});
}

}  // namespace

void routes_journal(Routes& routes) { routes.get("/journal", journal_vue, "journal_vue"); }

}  // namespace orva
