// Page Journal : les derniers événements, les derniers SMS reçus et tout le registre
// des désabonnés (liste noire), avec ses formulaires d'ajout et de retrait.
#include <string>
#include <string_view>

#include "console/pages/pages.h"
#include "console/pages/rendu.h"
#include "core/journal.h"
#include "core/texte.h"

namespace orva {

namespace {

struct TypeEvenement {
  std::string_view type;
  std::string_view libelle;
};
// Les statuts des messages prennent leur libellé habituel ; un type inconnu reste tel quel.
// clang-format off
constexpr TypeEvenement TYPES_EVENEMENT[] = {
    {"campagne_preparee", "File préparée"},
    {"campagne_demarree", "Campagne démarrée"},
    {"campagne_modifiee", "Campagne modifiée"},
    {"notification", "Notification"},
    {"desabonnement", "Désabonnement"},
    {"desabonnement_annule", "Désabonnement annulé"},
    {"import", "Import de contacts"},
    {"collecte", "Collecte"},
    {"appairage", "Appairage d'un téléphone"},
    {"entrant_traite", "SMS reçu traité"},
    {"erreur_entretien", "Erreur d'entretien"},
};
// clang-format on

std::string libelle_evenement(const std::string& type) {
  for (const auto& t : TYPES_EVENEMENT)
    if (t.type == type) return std::string(t.libelle);
  return libelle_statut(type);
}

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
    ev.push_back(std::move(e));
  }
  nlohmann::ordered_json en = nlohmann::ordered_json::array();
  for (const auto& l : entrants) {
    auto e = l.json();
    e["a_action"] = !l.action.empty();
    en.push_back(std::move(e));
  }
  nlohmann::ordered_json de = nlohmann::ordered_json::array();
  for (const auto& l : desabonnes) {
    auto d = l.json();
    // Le numéro va dans le chemin de l'action : "+" et tout le reste encodés.
    d["msisdn_url"] = encoder_url(l.msisdn);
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
