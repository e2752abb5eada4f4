#include "console/api/agregateur.h"
#include "console/api/agregateur_details.h"

#include <thread>

#include "console/serveur/lecture_souple.h"
#include "core/base.h"
#include "core/passes.h"
#include "core/socle/client_http.h"
#include "core/socle/coffre.h"
#include "core/socle/plateforme.h"
#include "core/texte.h"

namespace orva {

using Json = nlohmann::ordered_json;

namespace {

constexpr std::size_t DETAIL_SUCCES_MAX = 300;
constexpr std::size_t DETAIL_HTTP_OCTETS = 200;
constexpr std::size_t REPONSE_MAX_OCTETS = 64 * 1024;

}  // namespace

std::string corps_agregateur(const std::string& cle, const std::string& numero,
                             const std::string& expediteur, const std::string& texte) {
  // Le numéro sans ses « + » de tête (npos, tout en « + », efface tout).
  std::string to = numero;
  to.erase(0, to.find_first_not_of('+'));
  Json corps{{"api_key", cle}, {"to", to},        {"from", expediteur},
             {"sms", texte},   {"type", "plain"}, {"channel", "generic"}};
  return corps.dump(-1, ' ', true, Json::error_handler_t::replace);
}

EnvoiAgregateur envoyer_via_api(const std::string& numero, const std::string& texte) {
  try {
    const std::string url = std::string(sans_blancs_ascii(param("api_url")));
    const std::string cle = std::string(sans_blancs_ascii(lire_cle_api()));
    const std::string expediteur = std::string(sans_blancs_ascii(param("api_expediteur")));
    if (url.empty() || cle.empty()) return {false, std::string(ERREUR_API_NON_CONFIGUREE)};

    RequeteHttp requete =
        RequeteHttp::post_json(url, corps_agregateur(cle, numero, expediteur, texte));
    requete.delai_total = std::chrono::seconds(DELAI_AGREGATEUR_S);
    // Pas de redirection : la clé ne doit partir que vers l'adresse réglée.
    requete.redirections_max = 0;
    // Au-delà, la réponse de l'agrégateur n'est plus lue : seul son début sert.
    requete.corps_max = REPONSE_MAX_OCTETS;
    const ReponseHttp reponse = requete_http(requete);
    if (!reponse.ok) return {false, reponse.erreur};
    if (reponse.statut >= 400)
      return {false,
              "HTTP " + std::to_string(reponse.statut) + " : " +
                  utf8_propre(std::string_view(reponse.corps).substr(0, DETAIL_HTTP_OCTETS))};
    return {true, couper_caracteres(utf8_propre(reponse.corps), DETAIL_SUCCES_MAX)};
  } catch (const std::exception& e) {
    return {false, utf8_propre(e.what())};
  }
}

void pause_reelle(std::chrono::seconds duree) { std::this_thread::sleep_for(duree); }

void detail::pousser_canal_api_http(Horloge horloge, const Pause& pause) {
  pousser_canal_api(envoyer_via_api, horloge, pause);
}

bool passe_agregateur(const std::function<void(std::chrono::seconds)>& pause) {
  return passe_sous_garde([&] { detail::pousser_canal_api_http(now, pause); });
}

void detail::boucle_agregateur(std::chrono::milliseconds periode,
                               const std::function<bool()>& encore,
                               const std::function<void(std::chrono::seconds)>& pause) {
  repeter_passes(periode, encore, [&] { passe_agregateur(pause); });
}

void demarrer_agregateur(std::chrono::milliseconds periode) {
  std::thread([periode] {
    nommer_fil(std::string(NOM_FIL_AGREGATEUR));
    detail::boucle_agregateur(
        periode, [] { return true; }, pause_reelle);
  }).detach();
}

}  // namespace orva
