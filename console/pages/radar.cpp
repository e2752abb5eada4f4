// Page du radar : le tableau de bord vivant des réponses et des envois. La page ne reçoit
// aucune variable ; elle lit tout dans les routes JSON ci-dessous et anime la carte.
#include <algorithm>
#include <cctype>
#include <string>
#include <thread>

#include "console/pages/carnet.h"
#include "console/pages/pages.h"
#include "console/pages/rendu.h"
#include "console/serveur/lecture_souple.h"
#include "core/base.h"
#include "core/desabonnes.h"
#include "core/notifications.h"
#include "core/numeros.h"
#include "core/passerelles.h"
#include "core/socle/stockage.h"
#include "core/texte.h"
#include "radar/annonces.h"
#include "radar/classement.h"
#include "radar/direct.h"
#include "radar/etat.h"
#include "radar/pistes.h"
#include "radar/suites.h"

namespace orva {

namespace {

using oj = nlohmann::ordered_json;

// Un téléphone vu depuis au plus deux minutes est en ligne.
constexpr std::int64_t DELAI_EN_LIGNE_S = 120;
// Messages reçus rendus par un appel du direct : les plus récents.
constexpr std::int64_t ENTRANTS_DIRECT = 50;

constexpr std::string_view PHRASE_VOIX_ACTIVEE =
    "Annonces vocales activées. Je vous préviens dès qu'un prospect répond.";

// Entier de la chaîne de requête lu avec indulgence : « abc » ou rien valent 0.
std::int64_t arg_entier(const Requete& r, const std::string& nom) {
  return std::max<std::int64_t>(0, entier_souple_texte(r.arg(nom)).value_or(0));
}

Reponse refus(std::string_view erreur) {
  return Reponse::json(oj{{"ok", false}, {"erreur", erreur}}, 400);
}

Reponse api_direct(Requete& r) {
  auto entrants = radar::entrants_classes(ENTRANTS_DIRECT, arg_entier(r, "entrant"));
  std::reverse(entrants.begin(), entrants.end());  // le plus ancien d'abord
  return Reponse::json(
      oj{{"evenements", radar::json(radar::evenements_depuis(arg_entier(r, "evt")))},
         {"entrants", radar::json(entrants)}});
}

Reponse api_rejeu(Requete& r) {
  const std::int64_t campagne = arg_entier(r, "campagne");
  return Reponse::json(
      radar::rejeu(campagne > 0 ? std::optional<std::int64_t>(campagne) : std::nullopt).json());
}

Reponse repondre(Requete& r) {
  const auto corps = corps_json_objet(r);
  const std::string msisdn = membre_texte(corps, "msisdn");
  const auto mis = enfiler_notification(msisdn, membre_texte(corps, "texte"), "Radar", true);
  if (!mis.accepte) return refus(mis.refus);
  radar::marquer_traites(normaliser_numero(msisdn).e164, radar::ACTION_REPONDU);
  const bool en_ligne = une_passerelle_repond();
  return Reponse::json(oj{
      {"ok", true},
      {"message_id", mis.id},
      {"passerelle", en_ligne},
      {"info", en_ligne ? "Parti dans la file."
                        : "En file : il partira dès que le téléphone passerelle se reconnecte."}});
}

Reponse traiter(Requete& r) {
  const auto numero = normaliser_numero(membre_texte(corps_json_objet(r), "msisdn"));
  if (!numero.valide()) return refus("Numéro invalide.");
  const std::int64_t n = radar::marquer_traites(numero.e164, radar::ACTION_TRAITE);
  journal("entrant_traite",
          afficher_numero(numero.e164) + " — " + std::to_string(n) + " message(s) via Radar");
  return Reponse::json(oj{{"ok", true}, {"traites", n}});
}

Reponse retablir(Requete& r) {
  const std::string msisdn = membre_texte(corps_json_objet(r), "msisdn");
  const auto douteux = radar::stop_douteux();
  const bool signale = std::any_of(douteux.begin(), douteux.end(),
                                   [&](const radar::StopDouteux& d) { return d.msisdn == msisdn; });
  if (msisdn.empty() || !signale) return refus("Ce désabonnement n'est pas signalé douteux.");
  retirer_desabonne(msisdn);
  journal("desabonnement_annule", afficher_numero(msisdn) + " — faux STOP, rétabli via Radar");
  return Reponse::json(oj{{"ok", true}});
}

Reponse voix(Requete& r) {
  const bool actif = membre_vrai(corps_json_objet(r), "actif");
  if (actif && !radar::voix_serveur_possible()) return refus("Cet ordinateur ne sait pas parler.");
  set_param("annonce_vocale", actif ? "1" : "0");
  if (actif) {
    // Le choix de la voix peut prendre quelques secondes : la page n'a pas à les attendre.
    std::thread([] {
      try {
        radar::dire(PHRASE_VOIX_ACTIVEE);
      } catch (...) {
        // Une phrase manquée ne fait pas tomber le serveur.
      }
    }).detach();
  }
  return Reponse::json(oj{{"ok", true}, {"actif", actif}});
}

}  // namespace

void routes_radar(Routes& routes) {
  routes.get(
      "/radar",
      [](Requete& r) {
        return rendre(r, "radar.html", {{"page", "radar"}, {"titre", "Radar"}});
      },
      "radar_vue");
  routes.get(
      "/api/radar", [](Requete&) { return Reponse::json(radar::etat(DELAI_EN_LIGNE_S).json()); },
      "api_radar");
  routes.get("/api/radar/direct", api_direct, "api_radar_direct");
  routes.get("/api/radar/rejeu", api_rejeu, "api_radar_rejeu");
  routes.post("/radar/pistes/repondre", repondre, "radar_repondre");
  routes.post("/radar/pistes/traiter", traiter, "radar_traiter");
  routes.post("/radar/stop/retablir", retablir, "radar_stop_retablir");
  routes.post("/radar/voix", voix, "radar_voix");
}

}  // namespace orva
