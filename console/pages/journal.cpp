// Page Journal : les derniers événements, les derniers SMS reçus et le registre des
// désabonnés (liste noire) page par page, avec sa recherche et ses formulaires d'ajout et de
// retrait.
#include <string>
#include <string_view>

#include "console/pages/pages.h"
#include "console/pages/pagination.h"
#include "console/pages/rendu.h"
#include "core/base.h"
#include "core/journal.h"
#include "core/libelles_journal.h"
#include "core/socle/utf8.h"
#include "core/statistiques.h"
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

// Ce que la page montre : 300 événements, 200 SMS reçus, 50 inscriptions du registre par page.
constexpr int EVENEMENTS_AFFICHES = 300;
constexpr int ENTRANTS_AFFICHES = 200;

// Adresse d'une page de la liste noire qui garde la recherche en cours, ouverte sur sa section.
std::string lien_page(const std::string& q, std::int64_t page) {
  std::string lien = "/journal?page=" + std::to_string(page);
  if (!q.empty()) lien += "&q=" + encoder_url(q);
  return lien + "#liste-noire";
}

Reponse journal_vue(Requete& r) {
  const std::vector<Evenement> evenements = derniers_evenements(EVENEMENTS_AFFICHES);
  const std::vector<Entrant> entrants = derniers_entrants(ENTRANTS_AFFICHES);
  RechercheRegistre recherche;
  recherche.q = std::string(sans_blancs_autour(r.arg("q")));
  recherche.page = page_demandee(r);
  const PageRegistre registre = page_registre(recherche);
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
  for (const auto& l : registre.desabonnes) {
    auto d = l.json();
    // Le numéro va dans le chemin de l'action : "+" et tout le reste encodés.
    d["msisdn_url"] = encoder_url(l.msisdn);
    d["origine_libelle"] =
        l.origine.empty() ? "—" : libelle_de(ORIGINES, l.origine).value_or(mot_lisible(l.origine));
    de.push_back(std::move(d));
  }
  const bool recherche_active = !recherche.q.empty();
  const bool page_vide = de.empty() && registre.total > 0;
  nlohmann::ordered_json contexte = {
      // « page » porte ici le numéro de page de la liste noire : l'entrée du menu est marquée
      // directement.
      {"nav_journal", true},
      {"titre", "Journal"},
      {"evenements", ev},
      {"entrants", en},
      {"desabonnes", de},
      {"nb_evenements", ev.size()},
      {"nb_entrants", en.size()},
      {"nb_desabonnes", nombre_fr(registre.total)},
      {"aucun_evenement", ev.empty()},
      {"aucun_entrant", en.empty()},
      {"aucun_desabonne", de.empty()},
      {"q", recherche.q},
      {"recherche_active", recherche_active},
      {"page_vide", page_vide},
      {"sans_correspondance", !page_vide && recherche_active},
      {"registre_vide", registre.total == 0 && !recherche_active},
      {"etiquette_pages", "Pages de la liste noire"},
  };
  poser_pagination(contexte, registre.page, registre.pages,
                   [&](std::int64_t page) { return lien_page(recherche.q, page); });
  return rendre(r, "journal.html", std::move(contexte));
}

}  // namespace

void routes_journal(Routes& routes) { routes.get("/journal", journal_vue, "journal_vue"); }

}  // namespace orva
