#include "core/campagnes.h"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <unordered_set>

#include "core/desabonnes.h"
#include "core/texte.h"

namespace orva {

namespace {

constexpr std::string_view SQL_CAMPAGNE =
    "SELECT id, corps, liste_id, ajouter_stop FROM campagnes WHERE id = ?";
constexpr std::string_view SQL_VIDER_FILE =
    "DELETE FROM messages WHERE campagne_id = ? AND statut = 'en_attente'";
// L'ordre des identifiants devient l'ordre d'envoi.
constexpr std::string_view SQL_CIBLES_LISTE =
    "SELECT c.id, c.msisdn, c.prenom, c.nom, c.entreprise, c.ville FROM contacts c "
    "JOIN liste_contacts lc ON lc.contact_id = c.id "
    "WHERE lc.liste_id = ? AND c.opt_in = 1 ORDER BY c.id";
constexpr std::string_view SQL_CIBLES_TOUS =
    "SELECT id, msisdn, prenom, nom, entreprise, ville FROM contacts WHERE opt_in = 1 ORDER BY id";
constexpr std::string_view SQL_DEJA_SERVIS =
    "SELECT DISTINCT msisdn FROM messages WHERE campagne_id = ? AND statut <> 'en_attente'";
constexpr std::string_view SQL_METTRE_EN_FILE =
    "INSERT INTO messages (campagne_id, contact_id, msisdn, corps, parts, cree_le) "
    "VALUES (?, ?, ?, ?, ?, ?)";

}  // namespace

nlohmann::ordered_json RapportPreparation::json() const {
  nlohmann::ordered_json j;
  j["crees"] = crees;
  j["ignores"] = ignores;
  return j;
}

RapportPreparation preparer_campagne(std::int64_t campagne_id) {
  // Réglages et date lus une fois pour toute la file, avant de prendre le verrou d'écriture.
  const Instant maintenant = now();
  const ContexteMessage contexte = contexte_message(maintenant);
  const std::string cree_le = iso(maintenant);

  RapportPreparation rapport;
  {
    auto con = db();
    _cache_ecritures_en_masse(*con);
    // Le verrou d'abord : la campagne lue est celle dont on reconstruit la file.
    con->commencer_immediate();
    auto campagne = con->ligne(SQL_CAMPAGNE, {campagne_id});
    if (!campagne) throw std::invalid_argument("Campagne introuvable");
    con->executer(SQL_VIDER_FILE, {campagne_id});

    const std::optional<std::int64_t> liste_id = campagne->entier_ou_nul("liste_id");
    auto cibles = liste_id ? con->lignes(SQL_CIBLES_LISTE, {*liste_id}) : con->lignes(SQL_CIBLES_TOUS);
    const std::unordered_set<std::string> registre = registre_desabonnes(*con);
    std::unordered_set<std::string> servis;
    for (const auto& l : con->lignes(SQL_DEJA_SERVIS, {campagne_id})) servis.insert(l.texte("msisdn"));

    const std::string corps = campagne->texte("corps");
    const bool ajouter_stop = campagne->entier("ajouter_stop", 1) != 0;
    auto inserer = con->preparer(SQL_METTRE_EN_FILE);
    for (const auto& contact : cibles) {
      const std::string msisdn = contact.texte("msisdn");
      if (registre.count(msisdn) || servis.count(msisdn)) {
        ++rapport.ignores;
        continue;
      }
      const std::string texte = composer_message(corps, contact, contexte, ajouter_stop);
      inserer.executer({campagne_id, contact.entier("id"), msisdn, texte, segmenter(texte).parts, cree_le});
      ++rapport.crees;
    }
  }
  journal("campagne_preparee",
          std::to_string(rapport.crees) + " message(s) en file, " + std::to_string(rapport.ignores) +
              " ignoré(s)",
          std::nullopt, campagne_id);
  return rapport;
}

FenetreEnvoi FenetreEnvoi::de(const Ligne& campagne) {
  FenetreEnvoi f;
  if (campagne.a("jours_ouvres")) f.jours_ouvres = campagne.entier("jours_ouvres", 1) != 0;
  if (campagne.a("fenetre_debut")) f.debut = campagne.texte("fenetre_debut");
  if (campagne.a("fenetre_fin")) f.fin = campagne.texte("fenetre_fin");
  return f;
}

FenetreEnvoi FenetreEnvoi::de(const nlohmann::ordered_json& campagne) {
  FenetreEnvoi f;
  if (!campagne.is_object()) return f;
  if (auto j = campagne.find("jours_ouvres"); j != campagne.end()) {
    if (j->is_boolean()) f.jours_ouvres = j->get<bool>();
    else if (j->is_number()) f.jours_ouvres = j->get<double>() != 0;
    else if (j->is_string()) f.jours_ouvres = !j->get<std::string>().empty() && j->get<std::string>() != "0";
    else f.jours_ouvres = !j->is_null();
  }
  if (auto j = campagne.find("fenetre_debut"); j != campagne.end() && j->is_string()) f.debut = j->get<std::string>();
  if (auto j = campagne.find("fenetre_fin"); j != campagne.end() && j->is_string()) f.fin = j->get<std::string>();
  return f;
}

int _lire_heure(std::string_view t) {
  auto nombre = [&](std::string_view s, int max) {
    if (s.empty() || s.size() > 2) return -1;
    int v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return -1;
      v = v * 10 + (c - '0');
    }
    return v <= max ? v : -1;
  };
  auto p = t.find(':');
  if (p == std::string_view::npos) return -1;
  int h = nombre(t.substr(0, p), 23);
  int m = nombre(t.substr(p + 1), 59);
  if (h < 0 || m < 0) return -1;
  return h * 3600 + m * 60;
}

std::pair<bool, std::string> fenetre_ouverte(const FenetreEnvoi& fenetre, Instant maintenant) {
  using namespace std::chrono;
  // Tout est en UTC, jours comme heures.
  const sys_days jour = floor<days>(maintenant.utc);
  if (fenetre.jours_ouvres && weekday{jour} == Sunday) return {false, std::string(RAISON_DIMANCHE)};
  const int debut = _lire_heure(fenetre.debut);
  const int fin = _lire_heure(fenetre.fin);
  if (debut < 0 || fin < 0) return {true, ""};
  const auto seconde = static_cast<int>((maintenant.utc - jour).count());
  // L'heure de fin compte pour sa première seconde : « 19:00 » est ouvert à 19:00:00.
  if (debut <= seconde && seconde <= fin) return {true, ""};
  return {false, "Hors fenêtre " + fenetre.debut + "–" + fenetre.fin};
}

std::pair<bool, std::string> fenetre_ouverte(const Ligne& campagne, Instant maintenant) {
  return fenetre_ouverte(FenetreEnvoi::de(campagne), maintenant);
}

}  // namespace orva
