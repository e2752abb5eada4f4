/*
 * Watches the gateway phones and logs when trouble starts and ends. surveiller_telephones drives
 * one pass: it reads the state of the phones, derives the current alerts, compares them with the
 * episodes kept in the settings, then saves the new set and writes the journal. alertes_telephones
 * and suivre_episodes work on their arguments alone, without touching the database, so the rules
 * can be exercised with made-up states and times.
 */
#include "core/sante.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "core/base.h"
#include "core/envoi.h"
#include "core/passerelles.h"
#include "core/socle/stockage.h"

namespace orva {

namespace {

using namespace std::chrono;

constexpr std::string_view CLE_EPISODES = "episodes_telephones";

// « 2 h 15 min », « 12 min », « 3 jours » : assez pour juger, sans secondes.
std::string duree(seconds d) {
  // Truncated to whole minutes: 59 min 59 s gives "59 min" and 135 minutes give "2 h 15 min". Days
  // start at 48 hours, so the plural is always right, and 71 hours read "2 jours".
  const auto minutes = duration_cast<std::chrono::minutes>(d).count();
  if (minutes < 60) return std::to_string(minutes) + " min";
  if (minutes < 48 * 60) {
    const auto m = minutes % 60;
    return std::to_string(minutes / 60) + " h" + (m ? " " + std::to_string(m) + " min" : "");
  }
  return std::to_string(minutes / (24 * 60)) + " jours";
}

// Un téléphone sans erreur notée a échoué quand même : on le dit sans inventer
// de cause.
std::string derniere_erreur(const SanteTelephone& t) {
  // Reports come newest first, so the first non-empty error is the latest one known.
  for (const auto& [statut, erreur] : t.rapports)
    if (!erreur.empty()) return " (dernière erreur : « " + erreur + " »)";
  return "";
}

}  // namespace

std::string code_alerte(TypeAlerte t) { return t == TypeAlerte::muet ? "muet" : "echecs"; }

std::string AlerteTelephone::cle() const { return std::to_string(id) + ":" + code_alerte(type); }

std::vector<AlerteTelephone> alertes_telephones(const std::vector<SanteTelephone>& telephones,
                                                Instant maintenant) {
  std::vector<AlerteTelephone> alertes;
  for (const auto& t : telephones) {
    // An inactive phone raises no alert, which also closes its open episodes at the next pass.
    if (!t.actif) continue;
    // Un téléphone jamais vu n'est pas muet : il n'est pas encore appairé.
    if (t.derniere_vue && (t.en_cours > 0 || t.peut_prendre) &&
        maintenant.utc - t.derniere_vue->utc > seconds(SILENCE_ALERTE_S)) {
      std::string texte = "« " + t.nom + " » ne donne plus de nouvelles depuis " +
                          duree(maintenant.utc - t.derniere_vue->utc) + " (dernier contact le " +
                          formater(*t.derniere_vue, "%d/%m/%Y à %H:%M") + ")";
      // Messages already held take precedence over the waiting queue when both are true.
      texte += t.en_cours > 0 ? " alors qu'il détient " + std::to_string(t.en_cours) + " message(s)"
                              : " alors que des messages l'attendent";
      texte +=
          " : vérifiez qu'il est allumé, connecté au réseau et que "
          "l'application ORVA SMS Passerelle est ouverte.";
      alertes.push_back({t.id, TypeAlerte::muet, std::move(texte)});
    }
    // With fewer than RAPPORTS_EXAMINES reports nothing is concluded: nine failures out of nine
    // raise no alert. This test is independent of the silence test, so one phone can carry both
    // alerts.
    if (static_cast<int>(t.rapports.size()) >= RAPPORTS_EXAMINES) {
      bool tous = true;
      for (int i = 0; i < RAPPORTS_EXAMINES; ++i)
        tous = tous && t.rapports[i].first == StatutMessage::echec;
      if (tous)
        alertes.push_back({t.id, TypeAlerte::echecs,
                           "« " + t.nom + " » : ses " + std::to_string(RAPPORTS_EXAMINES) +
                               " derniers SMS ont tous échoué" + derniere_erreur(t) +
                               ". Vérifiez le crédit, le forfait SMS et la carte SIM du "
                               "téléphone."});
    }
  }
  return alertes;
}

SuiviEpisodes suivre_episodes(const std::vector<AlerteTelephone>& alertes,
                              const std::map<std::string, std::string>& ouverts,
                              const std::map<std::int64_t, std::string>& noms) {
  // The new set is rebuilt from the current alerts alone; an old key that does not reappear in it
  // is an episode that has ended.
  SuiviEpisodes s;
  for (const auto& a : alertes) {
    // Un épisode garde le texte de son ouverture (la durée du silence y change
    // à chaque passe).
    if (auto deja = ouverts.find(a.cle()); deja != ouverts.end()) {
      s.ouverts[a.cle()] = deja->second;
      continue;
    }
    s.ouverts[a.cle()] = a.texte;
    s.a_journaliser.emplace_back("telephone_alerte", a.texte);
  }
  for (const auto& [cle, texte] : ouverts) {
    if (s.ouverts.count(cle)) continue;
    // The key has the form written by AlerteTelephone::cle: "3:muet" gives phone 3.
    const std::int64_t id = std::stoll(cle.substr(0, cle.find(':')));
    auto nom = noms.find(id);
    // Un téléphone supprimé ne se rétablit pas : son épisode se ferme sans
    // bruit.
    if (nom == noms.end()) continue;
    const bool muet = cle.ends_with(":muet");
    s.a_journaliser.emplace_back(
        "telephone_retabli",
        "« " + nom->second + " » " +
            (muet ? "donne de nouveau des nouvelles." : "réussit de nouveau ses envois."));
  }
  return s;
}

namespace {

constexpr std::string_view SQL_DETENUS =
    "SELECT passerelle_id, COUNT(*) AS n FROM messages WHERE statut = "
    "'en_cours' AND passerelle_id IS NOT NULL "
    "GROUP BY passerelle_id";
// Des messages attendent les téléphones : une campagne active hors canal API en
// a en file.
constexpr std::string_view SQL_FILE_TELEPHONES =
    "SELECT EXISTS (SELECT 1 FROM campagnes c JOIN messages m ON m.campagne_id "
    "= c.id "
    "WHERE c.statut = 'active' AND c.canal <> 'api' AND m.statut = "
    "'en_attente')";

}  // namespace

std::vector<SanteTelephone> lire_sante_telephones(Instant maintenant) {
  const auto passerelles = lister_passerelles();
  const std::string aujourdhui = date_utc(maintenant.utc);
  std::vector<SanteTelephone> t;
  auto con = db();
  std::map<std::int64_t, std::int64_t> detenus;
  // Phones that hold nothing have no row in this grouping, hence the count() test below before the
  // lookup.
  for (const auto& l : con->lignes(SQL_DETENUS)) detenus[l.entier("passerelle_id")] = l.entier("n");
  const bool file = con->entier(SQL_FILE_TELEPHONES) != 0;
  for (const auto& p : passerelles) {
    SanteTelephone s;
    s.id = p.id;
    s.nom = p.nom;
    s.actif = p.actif != 0;
    if (p.derniere_vue) s.derniere_vue = parse_iso(*p.derniere_vue);
    s.en_cours = detenus.count(p.id) ? detenus[p.id] : 0;
    // envoyes_jour only counts for the day stored in jour. With a quota of 200 and 150 sent, the
    // margin is 50 if jour is today in UTC, and 200 if it is an earlier day, since the counter is
    // then stale.
    const std::int64_t marge = p.jour == aujourdhui ? p.quota_jour - p.envoyes_jour : p.quota_jour;
    s.peut_prendre = file && marge > 0;
    // The parameters follow the placeholders of SQL_RAPPORTS: phone, excluded error, limit. The
    // limit equals the number alertes_telephones examines, so its rule can be met.
    for (const auto& l :
         con->lignes(SQL_RAPPORTS, {p.id, std::string(ERREUR_SANS_REPONSE), RAPPORTS_EXAMINES}))
      s.rapports.emplace_back(statut_message_en_base(l.texte("statut")), l.texte("erreur"));
    t.push_back(std::move(s));
  }
  return t;
}

void surveiller_telephones(Instant maintenant) {
  const auto telephones = lire_sante_telephones(maintenant);
  std::map<std::int64_t, std::string> noms;
  for (const auto& t : telephones) noms[t.id] = t.nom;
  std::map<std::string, std::string> ouverts;
  // Un réglage abîmé ne fait que rejournaliser les épisodes en cours.
  const auto lu = nlohmann::json::parse(param(std::string(CLE_EPISODES), "{}"), nullptr, false);
  // Parsing was asked not to throw: unreadable text yields a discarded value, which is not an
  // object, and the pass goes on with no open episode.
  if (lu.is_object())
    for (const auto& [cle, texte] : lu.items())
      if (texte.is_string()) ouverts[cle] = texte.get<std::string>();
  const SuiviEpisodes s =
      suivre_episodes(alertes_telephones(telephones, maintenant), ouverts, noms);
  // Equal sets mean nothing to log, because a new alert adds a key and a recovery removes one.
  // This relies on suivre_episodes keeping the opening text: a fresh duration would make the sets
  // differ at each pass.
  if (s.ouverts == ouverts) return;
  // Saved before logging: if a journal write fails, the next pass does not announce the same
  // episodes again.
  set_param(std::string(CLE_EPISODES), nlohmann::json(s.ouverts).dump());
  for (const auto& [type, detail] : s.a_journaliser) journal(type, detail);
}

}  // namespace orva
