// Protocole des téléphones passerelles : appairage, bonjour, file, compte rendu, SMS reçus.
#include "console/passerelle/protocole.h"
#include "console/passerelle/appairage.h"
#include "console/serveur/lecture_souple.h"
#include "core/base.h"
#include "core/envoi.h"
#include "core/reception.h"
#include "core/socle/utf8.h"
#include "core/texte.h"
#include "radar/annonces.h"

namespace orva {

using Json = nlohmann::ordered_json;

namespace {

constexpr std::size_t APPAREIL_MAX = 120;
constexpr std::size_t SIM_MAX = 80;
constexpr std::size_t ERREUR_RAPPORT_MAX = 200;
constexpr std::size_t ENTRANT_MAX = 1000;
// L'expéditeur n'a pas de longueur fixée par le téléphone ; on borne ce qu'on stocke.
constexpr std::size_t EXPEDITEUR_MAX = 120;
// Batch size when the phone gives no max, a null one or one that cannot be read.
constexpr std::int64_t LOT_DEFAUT = 3;

Reponse erreur(int statut, const char* texte) {
  return Reponse::json(Json{{"ok", false}, {"erreur", texte}}, statut);
}

// Un compte rendu ou un SMS reçu pèse quelques Kio : au-delà, le corps n'est pas lu.
constexpr std::size_t CORPS_MAX_PASSERELLE = 1024 * 1024;

// Avant le corps : cette tentative compte, et au-delà de la limite rien de ce qu'elle envoie
// n'est lu ni décodé.
std::optional<Reponse> tentative_appairage(Requete& r) {
  if (compter_tentative_appairage(ip_client(r))) return std::nullopt;
  return erreur(429, "Trop de tentatives, réessayez plus tard");
}

constexpr const char* SQL_BONJOUR =
    "UPDATE passerelles SET appareil = ?, sim = ?, batterie = ?, derniere_vue = ? WHERE id = ?";
constexpr const char* SQL_EN_ATTENTE_ACTIVES =
    "SELECT COALESCE(SUM(k.messages), 0) FROM campagnes c "
    "JOIN compteurs_campagne k ON k.campagne_id = c.id "
    "WHERE k.statut = 'en_attente' AND c.statut = 'active'";

// La limite des tentatives est passée avant le corps (tentative_appairage).
Reponse gw_appairage(Requete& r) {
  auto corps = corps_json_objet(r);
  std::string code, appareil;
  if (!corps.empty()) {
    code = membre_texte(corps, "code");
    appareil = membre_texte(corps, "appareil", APPAREIL_MAX);
  } else {
    code = r.champ("code");
    appareil = couper_caracteres(r.champ("appareil"), APPAREIL_MAX);
  }
  auto res = appairer(majuscules_ascii(sans_blancs_ascii(code)), appareil);
  switch (res.issue) {
    case Appairage::Issue::inconnu: return erreur(404, "Code d'appairage inconnu");
    case Appairage::Issue::expire:
      return erreur(410, "Code d'appairage expiré, créez-en un nouveau");
    case Appairage::Issue::reussi: break;
  }
  return Reponse::json(
      Json{{"ok", true}, {"jeton", res.jeton}, {"nom", res.nom}, {"orva_id", orva_id()}});
}

Reponse gw_bonjour(Requete& r) {
  // Une connexion pour toute la requête : lectures d'abord, puis la seule écriture.
  const Passerelle& p = r.telephone();
  auto con = db();
  auto corps = corps_json_objet(r);
  const Instant maintenant = now();
  const std::int64_t en_attente = con->entier(SQL_EN_ATTENTE_ACTIVES);
  const std::string id_installation = orva_id(*con);
  const int delai = delai_suggere(*con);
  con->executer(SQL_BONJOUR,
                {membre_texte(corps, "appareil", APPAREIL_MAX), membre_texte(corps, "sim", SIM_MAX),
                 membre_entier(corps, "batterie", -1), iso(maintenant), p.id});
  con->valider();
  const std::int64_t restant = std::max<std::int64_t>(0, p.quota_jour - p.envoyes_jour);
  return Reponse::json(Json{{"ok", true},
                            {"nom", p.nom},
                            {"orva_id", id_installation},
                            {"en_attente", en_attente},
                            {"delai", delai},
                            {"quota_restant", restant},
                            {"horloge", iso(maintenant)}});
}

Reponse gw_file(Requete& r) {
  // Une connexion pour toute la requête : la pause est lue avant la transaction de la
  // réservation, qui est validée à la fin de la portée, avant la réponse.
  const Passerelle& p = r.telephone();
  auto con = db();
  auto corps = corps_json_objet(r);
  std::int64_t nombre = LOT_DEFAUT;
  auto it = corps.find("max");
  if (it != corps.end() && !it->is_null())
    nombre = entier_souple(*it).value_or(LOT_DEFAUT);
  else if (r.a_arg("max"))
    nombre = entier_souple_texte(r.arg("max")).value_or(LOT_DEFAUT);
  else if (r.a_champ("max"))
    nombre = entier_souple_texte(r.champ("max")).value_or(LOT_DEFAUT);
  const int delai = delai_suggere(*con);
  const auto reserves = reserver_messages(*con, p.id, nombre);
  con->valider();
  Json messages = Json::array();
  for (const auto& m : reserves)
    messages.push_back(Json{{"id", m.entier("id")},
                            {"numero", m.texte("msisdn")},
                            {"texte", m.texte("corps")},
                            {"parts", m.entier("parts", 1)},
                            {"ar", true}});
  return Reponse::json(Json{{"ok", true}, {"delai", delai}, {"messages", std::move(messages)}});
}

Reponse gw_rapport(Requete& r) {
  const Passerelle& p = r.telephone();
  auto con = db();
  auto corps = corps_json_objet(r);
  std::vector<StatutRapporte> resultats;
  auto it = corps.find("resultats");
  if (it != corps.end() && it->is_array()) {
    for (const auto& element : *it) {
      auto rapport = lire_element_rapport(element);
      if (rapport)
        resultats.push_back(StatutRapporte{rapport->id, rapport->statut, rapport->erreur});
    }
  }
  // Seuls les messages de ce téléphone comptent : les autres ne sont ni appliqués ni comptés.
  const std::int64_t traites = enregistrer_rapport(*con, p.id, resultats);
  con->valider();
  return Reponse::json(Json{{"ok", true}, {"traites", traites}});
}

Reponse gw_entrant(Requete& r) {
  const Passerelle& p = r.telephone();
  auto corps = corps_json_objet(r);
  const SmsRecu recu = recevoir_sms(p.id, membre_texte(corps, "numero", EXPEDITEUR_MAX),
                                    membre_texte(corps, "texte", ENTRANT_MAX),
                                    [](std::string_view msisdn, std::string_view texte) {
                                      radar::annoncer_entrant(msisdn, texte);
                                    });
  return Reponse::json(Json{
      {"ok", true}, {"action", std::string(texte_action(recu.action))}, {"reponse", recu.reponse}});
}

}  // namespace

std::optional<ElementRapport> lire_element_rapport(const nlohmann::json& element) {
  if (!element.is_object()) return std::nullopt;
  auto id = element.find("id");
  if (id == element.end()) return std::nullopt;
  std::optional<std::int64_t> valeur;
  if (id->is_number()) {
    valeur = entier_souple(*id);
  } else if (id->is_string()) {
    // Un texte ne compte que s'il ne contient que des chiffres (blancs autour permis).
    std::string t = std::string(sans_blancs_ascii(id->get_ref<const std::string&>()));
    bool chiffres = !t.empty();
    for (char c : t) chiffres = chiffres && c >= '0' && c <= '9';
    // Trop long pour un identifiant : aucun message ne l'a, il compte comme traité.
    if (chiffres) valeur = entier_souple_texte(t);
  }
  if (!valeur) return std::nullopt;
  auto statut = element.find("statut");
  if (statut == element.end() || !statut->is_string()) return std::nullopt;
  const auto s = lire_statut_rapport(statut->get_ref<const std::string&>());
  if (!s) return std::nullopt;
  return ElementRapport{*valeur, *s, membre_texte(element, "erreur", ERREUR_RAPPORT_MAX)};
}

void routes_protocole_passerelle(Routes& routes) {
  // Le serveur reconnaît le téléphone à son jeton avant le gestionnaire ; l'appairage n'a que
  // son code, et la limite des tentatives passe avant son corps.
  Route& appairage =
      routes.post("/api/gw/appairage", gw_appairage, "gw_appairage", Acces::code_appairage);
  appairage.corps_max = CORPS_MAX_PASSERELLE;
  appairage.avant_corps = tentative_appairage;
  routes.post("/api/gw/bonjour", gw_bonjour, "gw_bonjour", Acces::jeton_passerelle).corps_max =
      CORPS_MAX_PASSERELLE;
  routes.ajouter("/api/gw/file", {"GET", "POST"}, gw_file, "gw_file", Acces::jeton_passerelle)
      .corps_max = CORPS_MAX_PASSERELLE;
  routes.post("/api/gw/rapport", gw_rapport, "gw_rapport", Acces::jeton_passerelle).corps_max =
      CORPS_MAX_PASSERELLE;
  routes.post("/api/gw/entrant", gw_entrant, "gw_entrant", Acces::jeton_passerelle).corps_max =
      CORPS_MAX_PASSERELLE;
}

}  // namespace orva
