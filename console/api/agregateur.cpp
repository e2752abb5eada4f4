#include "console/api/agregateur.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "console/passerelle/lecture_souple.h"
#include "core/campagnes.h"
#include "core/coffre.h"
#include "core/envoi.h"
#include "core/stockage.h"

namespace orva {

using Json = nlohmann::ordered_json;

namespace {

constexpr std::size_t DETAIL_SUCCES_MAX = 300;
constexpr std::size_t DETAIL_HTTP_OCTETS = 200;
constexpr std::size_t ERREUR_MESSAGE_MAX = 200;
// Au-delà, la réponse de l'agrégateur n'est plus lue : seul son début sert.
constexpr std::size_t REPONSE_MAX_OCTETS = 64 * 1024;

std::string rogner(std::string_view s) {
  const char* blancs = " \t\r\n\f\v";
  auto d = s.find_first_not_of(blancs);
  if (d == std::string_view::npos) return {};
  auto f = s.find_last_not_of(blancs);
  return std::string(s.substr(d, f - d + 1));
}

std::size_t recevoir(char* donnees, std::size_t taille, std::size_t n, void* cible) {
  auto* s = static_cast<std::string*>(cible);
  const std::size_t total = taille * n;
  if (s->size() < REPONSE_MAX_OCTETS)
    s->append(donnees, std::min(total, REPONSE_MAX_OCTETS - s->size()));
  return total;
}

void initialiser_curl() {
  static std::once_flag une_fois;
  std::call_once(une_fois, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct LibereCurl {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct LibereListe {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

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
  to.erase(0, to.find_first_not_of('+') == std::string::npos ? to.size() : to.find_first_not_of('+'));
  Json corps{{"api_key", cle}, {"to", to},          {"from", expediteur},
             {"sms", texte},   {"type", "plain"},   {"channel", "generic"}};
  return corps.dump(-1, ' ', true, Json::error_handler_t::replace);
}

EnvoiAgregateur envoyer_via_api(const std::string& numero, const std::string& texte) {
  try {
    const std::string url = rogner(param("api_url"));
    const std::string cle = rogner(lire_cle_api());
    const std::string expediteur = rogner(param("api_expediteur"));
    if (url.empty() || cle.empty()) return {false, std::string(ERREUR_API_NON_CONFIGUREE)};

    initialiser_curl();
    std::unique_ptr<CURL, LibereCurl> c(curl_easy_init());
    if (!c) return {false, "Client HTTP indisponible"};
    const std::string corps = corps_agregateur(cle, numero, expediteur, texte);
    std::unique_ptr<curl_slist, LibereListe> entetes(
        curl_slist_append(nullptr, "Content-Type: application/json"));
    std::string reponse;
    char erreur[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(c.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c.get(), CURLOPT_HTTPHEADER, entetes.get());
    curl_easy_setopt(c.get(), CURLOPT_POSTFIELDS, corps.c_str());
    curl_easy_setopt(c.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(corps.size()));
    curl_easy_setopt(c.get(), CURLOPT_TIMEOUT, DELAI_AGREGATEUR_S);
    curl_easy_setopt(c.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c.get(), CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c.get(), CURLOPT_SSL_VERIFYHOST, 2L);
    // Pas de redirection : la clé ne doit partir que vers l'adresse réglée.
    curl_easy_setopt(c.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c.get(), CURLOPT_USERAGENT, "ORVA-SMS");
    curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, recevoir);
    curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &reponse);
    curl_easy_setopt(c.get(), CURLOPT_ERRORBUFFER, erreur);

    CURLcode code = curl_easy_perform(c.get());
    if (code != CURLE_OK) {
      std::string texte_erreur = erreur[0] ? std::string(erreur) : curl_easy_strerror(code);
      return {false, utf8_remplace(texte_erreur)};
    }
    long statut = 0;
    curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &statut);
    if (statut >= 400)
      return {false, "HTTP " + std::to_string(statut) + " : " +
                         utf8_remplace(std::string_view(reponse).substr(0, DETAIL_HTTP_OCTETS))};
    return {true, couper_caracteres(utf8_remplace(reponse), DETAIL_SUCCES_MAX)};
  } catch (const std::exception& e) {
    return {false, utf8_remplace(e.what())};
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
    const auto attente = std::chrono::seconds(std::max<std::int64_t>(1, campagne.entier("delai_min", 1)));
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
        enregistrer_statut(m.entier("id"), "echec", couper_caracteres(res.detail, ERREUR_MESSAGE_MAX),
                           std::nullopt, horloge());
      pause(attente);
    }
  }
}

}  // namespace orva
