#include <map>
#include <string_view>

#include "console/pages/carnet.h"
#include "console/pages/pages.h"
#include "console/pages/rendu.h"
#include "console/pages/suivi_envoi.h"
#include "core/campagnes.h"
#include "core/etat_envoi.h"
#include "core/libelles_journal.h"

namespace orva {

namespace {

// Les chiffres du tableau de bord, dans l'ordre de lecture, avec leur libellé.
struct Chiffre {
  const char* cle;
  const char* libelle;
  const char* lien;
};
constexpr Chiffre CHIFFRES[] = {
    {"contacts", "contacts", "/contacts"},
    {"joignables", "joignables", "/contacts"},
    {"listes", "listes", "/listes"},
    {"desabonnes", "désabonnés", "/journal"},
    {"campagnes_actives", "campagnes actives", "/campagnes"},
    {"en_file", "messages en file", "/campagnes"},
    {"envoyes_jour", "envoyés aujourd'hui", ""},
    {"livres_jour", "livrés aujourd'hui", ""},
    {"echecs_jour", "échecs aujourd'hui", ""},
    {"passerelles", "téléphones actifs", "/passerelle"},
};

std::int64_t entier(const nlohmann::ordered_json& j, const char* cle) {
  return j.contains(cle) && j[cle].is_number() ? j[cle].get<std::int64_t>() : 0;
}

}  // namespace

void routes_accueil(Routes& routes) {
  routes.get(
      "/",
      [](Requete& r) {
        nlohmann::ordered_json c = donnees_accueil();
        c["page"] = "accueil";
        c["titre"] = "Accueil";

        // Présentation : Mustache n'a pas de logique, on prépare libellés et drapeaux ici.
        nlohmann::ordered_json chiffres = nlohmann::ordered_json::array();
        for (const auto& ch : CHIFFRES) {
          const std::int64_t v = entier(c["stats"], ch.cle);
          chiffres.push_back({{"cle", ch.cle},
                              {"valeur", nombre_fr(v)},
                              {"libelle", ch.libelle},
                              {"lien", ch.lien},
                              {"a_lien", *ch.lien != '\0'},
                              {"alerte", std::string(ch.cle) == "echecs_jour" && v > 0}});
        }
        c["chiffres"] = std::move(chiffres);
        c["debutant"] = entier(c["stats"], "contacts") == 0;

        // Pourquoi chaque campagne attend, et les téléphones en difficulté.
        const Instant maintenant = now();
        const EtatAttente installation = etat_installation(maintenant);
        std::map<std::int64_t, nlohmann::ordered_json> attentes;
        bool suivre = false;
        for (const auto& liste : {campagnes_accueil(), campagnes_service()})
          for (const auto& lue : liste) {
            attentes[lue.id] = attente_json(
                raison_attente(etat_campagne(lue, installation, maintenant), maintenant));
            suivre = suivre || lue.statut == "active" || lue.statut == "pause" ||
                     lue.statut == "brouillon";
          }
        c["suivre"] = suivre;
        c["alertes"] = alertes_pages(maintenant);
        c["a_alertes"] = !c["alertes"].empty();
        auto presenter = [&](nlohmann::ordered_json& camp) {
          const std::int64_t cid = camp["id"].get<std::int64_t>();
          if (attentes.count(cid)) camp["attente"] = attentes[cid];
          camp["close"] = campagne_close(camp["statut"].get<std::string>());
          const std::string id = std::to_string(cid);
          nlohmann::ordered_json resume = c["resumes"][id];
          resume["progression_affichee"] = pourcent_fr(resume["progression"].get<double>());
          resume["taux_affiche"] = pourcent_fr(resume["taux_livraison"].get<double>());
          resume["traites_affiche"] = nombre_fr(entier(resume, "traites"));
          resume["total_affiche"] = nombre_fr(entier(resume, "total"));
          camp["resume"] = std::move(resume);
          camp["a_liste"] = camp["liste_nom"].is_string();
        };
        for (auto& camp : c["campagnes"]) presenter(camp);
        for (auto& camp : c["service"]) presenter(camp);
        for (auto& p : c["passerelles"]) {
          p.erase("jeton");
          p["en_ligne"] = c["en_ligne"][std::to_string(p["id"].get<std::int64_t>())];
          p["desactive"] = p["actif"] == 0;
          p["batterie_connue"] =
              p["batterie"].is_number() && p["batterie"].get<std::int64_t>() >= 0;
        }
        for (auto& e : c["recents"]) {
          const std::string type = e["type"].is_string() ? e["type"].get<std::string>() : "";
          const std::string detail = e["detail"].is_string() ? e["detail"].get<std::string>() : "";
          e["a_numero"] = e["msisdn"].is_string();
          e["type_affiche"] = libelle_evenement(type);
          e["detail_affiche"] = detail_evenement(type, detail);
        }
        c["a_campagnes"] = !c["campagnes"].empty();
        c["a_service"] = !c["service"].empty();
        c["a_passerelles"] = !c["passerelles"].empty();
        c["a_recents"] = !c["recents"].empty();
        c["a_entrants"] = !c["entrants"].empty();
        return rendre(r, "accueil.html", std::move(c));
      },
      "accueil");
}

}  // namespace orva
