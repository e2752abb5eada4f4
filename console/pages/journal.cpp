// Page Journal : les derniers événements, les derniers SMS reçus et tout le registre
// des désabonnés (liste noire), avec ses formulaires d'ajout et de retrait.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "console/pages/pages.h"
#include "console/pages/rendu.h"
#include "core/journal.h"
#include "core/texte.h"

namespace orva {

namespace {

struct LibelleMot {
  std::string_view cle;
  std::string_view libelle;
};
// Ce que l'utilisateur lit à la place des mots du journal. Les statuts des messages y ont
// un libellé d'événement (« Remis en file » plutôt que « En file ») ; un type inconnu est
// rendu lisible tel quel (souligné changé en espace, majuscule initiale).
// clang-format off
constexpr LibelleMot TYPES_EVENEMENT[] = {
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
    {"telephone_alerte", "Téléphone en difficulté"},
    {"telephone_retabli", "Téléphone rétabli"},
    {"en_attente", "Remis en file"},
    {"envoye", "SMS envoyé"},
    {"livre", "SMS livré"},
    {"echec", "Échec d'envoi"},
    {"bloque", "SMS bloqué"},
};
// Origine d'une inscription au registre des désabonnés.
constexpr LibelleMot ORIGINES[] = {
    {"sms", "Réponse par SMS"},
    {"console", "Saisie dans la console"},
};
// Suite donnée à un SMS reçu.
constexpr LibelleMot ACTIONS_ENTRANT[] = {
    {"desabonnement", "Désabonné (STOP)"},
};
// clang-format on

template <std::size_t N>
std::optional<std::string> chercher(const LibelleMot (&table)[N], std::string_view cle) {
  for (const auto& t : table)
    if (t.cle == cle) return std::string(t.libelle);
  return std::nullopt;
}

std::string lisible(std::string mot) {
  std::replace(mot.begin(), mot.end(), '_', ' ');
  if (!mot.empty() && mot[0] >= 'a' && mot[0] <= 'z') mot[0] = static_cast<char>(mot[0] - 'a' + 'A');
  return mot;
}

std::string libelle_evenement(const std::string& type) {
  if (auto l = chercher(TYPES_EVENEMENT, type)) return *l;
  return lisible(type);
}

// Le compte rendu d'un import est gardé en JSON : on le lit en phrase.
std::string detail_lisible(const Evenement& e) {
  if (e.type != "import") return e.detail;
  auto j = nlohmann::json::parse(e.detail, nullptr, false);
  if (!j.is_object()) return e.detail;
  auto n = [&](const char* cle) { return j.contains(cle) && j[cle].is_number_integer() ? j[cle].get<std::int64_t>() : 0; };
  return std::to_string(n("total")) + " ligne(s) : " + std::to_string(n("crees")) + " nouveau(x), " +
         std::to_string(n("existants")) + " déjà connu(s), " + std::to_string(n("doublons")) + " doublon(s), " +
         std::to_string(n("invalides")) + " illisible(s), " + std::to_string(n("desabonnes")) +
         " désabonné(s) ignoré(s)";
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
    e["detail_lisible"] = detail_lisible(l);
    ev.push_back(std::move(e));
  }
  nlohmann::ordered_json en = nlohmann::ordered_json::array();
  for (const auto& l : entrants) {
    auto e = l.json();
    e["a_action"] = !l.action.empty();
    e["action_libelle"] = chercher(ACTIONS_ENTRANT, l.action).value_or(l.action);
    en.push_back(std::move(e));
  }
  nlohmann::ordered_json de = nlohmann::ordered_json::array();
  for (const auto& l : desabonnes) {
    auto d = l.json();
    // Le numéro va dans le chemin de l'action : "+" et tout le reste encodés.
    d["msisdn_url"] = encoder_url(l.msisdn);
    d["origine_libelle"] = l.origine.empty() ? "—" : chercher(ORIGINES, l.origine).value_or(lisible(l.origine));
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
