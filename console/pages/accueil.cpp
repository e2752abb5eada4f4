#include <functional>
#include <map>
#include <string_view>

#include "console/pages/pages.h"
#include "console/pages/rendu.h"
#include "console/pages/suivi_envoi.h"
#include "core/campagnes.h"
#include "core/etat_envoi.h"
#include "core/journal.h"
#include "core/libelles_journal.h"
#include "core/passerelles.h"
#include "core/statistiques.h"

namespace orva {

namespace {

// Les chiffres du tableau de bord, dans l'ordre de lecture, avec leur libellé.
struct Chiffre {
  const char* cle;
  std::int64_t TableauDeBord::*champ;
  const char* libelle;
  // An empty string means the figure has no link; the handler turns that into the a_lien flag.
  const char* lien;
};
constexpr Chiffre CHIFFRES[] = {
    {"contacts", &TableauDeBord::contacts, "contacts", "/contacts"},
    {"joignables", &TableauDeBord::joignables, "joignables", "/contacts"},
    {"listes", &TableauDeBord::listes, "listes", "/listes"},
    {"desabonnes", &TableauDeBord::desabonnes, "désabonnés", "/journal"},
    {"campagnes_actives", &TableauDeBord::campagnes_actives, "campagnes actives", "/campagnes"},
    {"en_file", &TableauDeBord::en_file, "messages en file", "/campagnes"},
    {"envoyes_jour", &TableauDeBord::envoyes_jour, "envoyés aujourd'hui", ""},
    {"livres_jour", &TableauDeBord::livres_jour, "livrés aujourd'hui", ""},
    {"echecs_jour", &TableauDeBord::echecs_jour, "échecs aujourd'hui", ""},
    {"passerelles", &TableauDeBord::passerelles, "téléphones actifs", "/passerelle"},
};

// Ce que montre le tableau de bord : 12 événements, 6 SMS reçus.
constexpr int EVENEMENTS_ACCUEIL = 12;
constexpr int ENTRANTS_ACCUEIL = 6;

using oj = nlohmann::ordered_json;

// Contexte de la page d'accueil, bâti ici à partir des enregistrements du cœur : stats,
// campagnes (celles de l'utilisateur), service (la campagne des messages de service, à part),
// resumes, passerelles, recents, entrants, en_ligne, puis ce que le gabarit ne sait pas calculer.
oj contexte_accueil(Instant maintenant) {
  const TableauDeBord stats = tableau_de_bord(maintenant);
  const std::vector<Campagne> campagnes = campagnes_accueil();
  const std::vector<Campagne> service = campagnes_service();
  const std::vector<Passerelle> passerelles = passerelles_accueil();
  std::map<std::int64_t, StatsCampagne> avancement;
  oj resumes = oj::object();
  for (const auto& liste : {std::cref(campagnes), std::cref(service)})
    for (const auto& camp : liste.get()) {
      avancement[camp.id] = stats_campagne(camp.id);
      resumes[std::to_string(camp.id)] = avancement[camp.id].json();
    }
  oj en_ligne = oj::object();
  std::map<std::int64_t, bool> vivantes;
  for (const auto& p : passerelles) {
    vivantes[p.id] = derniere_vue_vivante(p.derniere_vue.value_or(""), maintenant);
    en_ligne[std::to_string(p.id)] = vivantes[p.id];
  }
  const std::vector<Evenement> recents = derniers_evenements(EVENEMENTS_ACCUEIL);
  const std::vector<Entrant> entrants = derniers_entrants(ENTRANTS_ACCUEIL);

  oj c;
  c["stats"] = stats.json();
  c["campagnes"] = oj::array();
  c["service"] = oj::array();
  c["resumes"] = std::move(resumes);
  c["passerelles"] = oj::array();
  c["recents"] = oj::array();
  c["entrants"] = en_tableau(entrants);
  c["en_ligne"] = std::move(en_ligne);
  c["page"] = "accueil";
  c["titre"] = "Accueil";

  // Présentation : Mustache n'a pas de logique, on prépare libellés et drapeaux ici.
  oj chiffres = oj::array();
  for (const auto& ch : CHIFFRES) {
    const std::int64_t v = stats.*ch.champ;
    chiffres.push_back({{"cle", ch.cle},
                        {"valeur", nombre_fr(v)},
                        {"libelle", ch.libelle},
                        {"lien", ch.lien},
                        {"a_lien", *ch.lien != '\0'},
                        {"alerte", std::string(ch.cle) == "echecs_jour" && v > 0}});
  }
  c["chiffres"] = std::move(chiffres);
  c["debutant"] = stats.contacts == 0;

  // Pourquoi chaque campagne attend, et les téléphones en difficulté.
  const EtatAttente installation = etat_installation(maintenant);
  bool suivre = false;
  auto presenter = [&](const Campagne& lue) {
    oj camp = lue.json();
    camp["attente"] =
        attente_json(raison_attente(etat_campagne(lue, installation, maintenant), maintenant));
    camp["close"] = campagne_close(lue.statut);
    const StatsCampagne& s = avancement[lue.id];
    oj resume = s.json();
    resume["progression_affichee"] = pourcent_fr(s.progression);
    resume["taux_affiche"] = pourcent_fr(s.taux_livraison);
    resume["traites_affiche"] = nombre_fr(s.traites);
    resume["total_affiche"] = nombre_fr(s.total);
    camp["resume"] = std::move(resume);
    camp["a_liste"] = lue.liste_nom.has_value();
    suivre = suivre || lue.statut == StatutCampagne::active ||
             lue.statut == StatutCampagne::pause || lue.statut == StatutCampagne::brouillon;
    return camp;
  };
  for (const auto& lue : campagnes) c["campagnes"].push_back(presenter(lue));
  for (const auto& lue : service) c["service"].push_back(presenter(lue));
  c["suivre"] = suivre;
  c["alertes"] = alertes_pages(maintenant);
  c["a_alertes"] = !c["alertes"].empty();
  for (const auto& p : passerelles) {
    oj t = p.json();
    t.erase("jeton");
    t["en_ligne"] = vivantes[p.id];
    t["desactive"] = p.actif == 0;
    t["batterie_connue"] = p.batterie >= 0;
    c["passerelles"].push_back(std::move(t));
  }
  for (const auto& ev : recents) {
    oj e = ev.json();
    e["a_numero"] = ev.msisdn.has_value();
    e["type_affiche"] = libelle_evenement(ev.type);
    e["detail_affiche"] = detail_evenement(ev.type, ev.detail);
    c["recents"].push_back(std::move(e));
  }
  c["a_campagnes"] = !campagnes.empty();
  c["a_service"] = !service.empty();
  c["a_passerelles"] = !passerelles.empty();
  c["a_recents"] = !recents.empty();
  c["a_entrants"] = !entrants.empty();
  return c;
}

}  // namespace

void routes_accueil(Routes& routes) {
  routes.get(
      "/", [](Requete& r) { return rendre(r, "accueil.html", contexte_accueil(now())); },
      "accueil");
}

}  // namespace orva
