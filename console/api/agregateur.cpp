#include "console/api/agregateur.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "console/serveur/lecture_souple.h"
#include "core/base.h"
#include "core/campagnes.h"
#include "core/envoi.h"
#include "core/socle/client_http.h"
#include "core/socle/coffre.h"
#include "core/socle/stockage.h"
#include "core/texte.h"

namespace orva {

using Json = nlohmann::ordered_json;

namespace {

constexpr std::size_t DETAIL_SUCCES_MAX = 300;
constexpr std::size_t DETAIL_HTTP_OCTETS = 200;
constexpr std::size_t ERREUR_MESSAGE_MAX = 200;
constexpr std::size_t REPONSE_MAX_OCTETS = 64 * 1024;

constexpr const char* SQL_CAMPAGNES_API =
    "SELECT * FROM campagnes WHERE statut = 'active' AND canal = 'api' ORDER BY id";
constexpr const char* SQL_LOT_API =
    "SELECT id, msisdn, corps FROM messages WHERE campagne_id = ? AND statut = 'en_attente' "
    "ORDER BY id LIMIT ?";
// La condition sur le statut fait la réservation : un message annulé, bloqué ou pris
// entre la lecture et ici ne part pas.
constexpr const char* SQL_RESERVER_API =
    "UPDATE messages SET statut = 'en_cours', reserve_le = ?, tentatives = tentatives + 1 "
    "WHERE id = ? AND statut = 'en_attente'";

}  // namespace

std::string corps_agregateur(const std::string& cle, const std::string& numero,
                             const std::string& expediteur, const std::string& texte) {
  std::string to = numero;
  to.erase(0,
           to.find_first_not_of('+') == std::string::npos ? to.size() : to.find_first_not_of('+'));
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

void _pousser_canal_api(Horloge horloge, const Pause& pause) {
  std::vector<Ligne> campagnes;
  {
    auto con = db();
    campagnes = con->lignes(SQL_CAMPAGNES_API);
  }
  for (const auto& campagne : campagnes) {
    if (!fenetre_ouverte(campagne, horloge()).first) continue;
    const std::int64_t cid = campagne.entier("id");
    const auto attente =
        std::chrono::seconds(std::max<std::int64_t>(1, campagne.entier("delai_min", 1)));
    std::vector<Ligne> lot;
    {
      auto con = db();
      lot = con->lignes(SQL_LOT_API, {cid, LOT_AGREGATEUR});
    }
    for (const auto& m : lot) {
      std::int64_t pris = 0;
      {
        auto con = db();
        pris = con->executer(SQL_RESERVER_API, {iso(horloge()), m.entier("id")});
      }
      if (pris == 0) continue;
      auto res = envoyer_via_api(m.texte("msisdn"), m.texte("corps"));
      if (res.ok)
        enregistrer_statut(m.entier("id"), "envoye", "", std::nullopt, horloge());
      else
        enregistrer_statut(m.entier("id"), "echec",
                           couper_caracteres(res.detail, ERREUR_MESSAGE_MAX), std::nullopt,
                           horloge());
      pause(attente);
    }
  }
}

}  // namespace orva
