/*
 * Queues single service messages in one system campaign and reads back the state of a message.
 * enfiler_notification validates the number and the text, asks campagne_notifications for the
 * campaign id, inserts the message as en_attente and records the event in the journal. The
 * campaign is found by its name, created from a constant table of columns and values when absent,
 * and set back to active when its status has changed. Refusals are returned as a MiseEnFile and
 * leave no row behind.
 */
#include "core/notifications.h"

#include <fmt/format.h>

#include "core/base.h"
#include "core/bornes.h"
#include "core/campagnes.h"
#include "core/numeros.h"
#include "core/statuts.h"
#include "core/texte.h"

namespace orva {

// This table supplies both the column names and the values of the INSERT, so adding a column here
// is enough to have it written. Names go into the SQL text as they are and must remain constants.
const std::vector<ColonneNotifications> COLONNES_CAMPAGNE_NOTIFICATIONS = {
    {"nom", std::string(CAMPAGNE_NOTIFICATIONS)},
    {"corps", std::string("Messages de service envoyés par les autres logiciels ORVA.")},
    {"liste_id", nullptr},
    {"statut", std::string(texte(StatutCampagne::active))},
    {"canal", std::string(texte(Canal::passerelle))},
    {"accuse_reception", std::int64_t{1}},
    {"ajouter_stop", std::int64_t{0}},
    {"quota_horaire", std::int64_t{500}},
    {"delai_min", std::int64_t{2}},
    {"delai_max", std::int64_t{6}},
    // Jour et nuit, dimanche compris : un message de service n'attend pas le lundi.
    {"fenetre_debut", std::string("00:00")},
    {"fenetre_fin", std::string("23:59")},
    {"jours_ouvres", std::int64_t{0}},
    // Devant les campagnes ordinaires (priorité 0 par défaut).
    {"priorite", PRIORITE_SERVICE},
    {"planifie_a", nullptr},
    {"cree_le", nullptr},  // le moment de la création
    {"demarre_le", nullptr},
    {"termine_le", nullptr},
};

namespace {

constexpr std::string_view SQL_CHERCHER_CAMPAGNE =
    "SELECT id, statut FROM campagnes WHERE nom = ? ORDER BY id LIMIT 1";
constexpr std::string_view SQL_REACTIVER = "UPDATE campagnes SET statut = 'active' WHERE id = ?";
constexpr std::string_view SQL_DESABONNE = "SELECT 1 FROM desabonnes WHERE msisdn = ?";
// contact_id is NULL because the message is tied to a number, without looking for a contact that
// has it.
constexpr std::string_view SQL_INSERER_MESSAGE =
    "INSERT INTO messages (campagne_id, contact_id, msisdn, corps, parts, statut, cree_le) "
    "VALUES (?, NULL, ?, ?, ?, 'en_attente', ?)";
constexpr std::string_view SQL_ETAT =
    "SELECT id, msisdn, statut, tentatives, erreur, cree_le, envoye_le, livre_le "
    "FROM messages WHERE id = ?";

// INSERT bâti sur les noms de colonnes de la table constante ci-dessus, valeurs liées.
std::string sql_creer_campagne() {
  // Both lists grow in the same loop, which gives one mark per column: two columns a and b would
  // give (a, b) VALUES (?, ?).
  std::string colonnes, marques;
  for (const auto& c : COLONNES_CAMPAGNE_NOTIFICATIONS) {
    if (!colonnes.empty()) {
      colonnes += ", ";
      marques += ", ";
    }
    colonnes += c.colonne;
    marques += "?";
  }
  return "INSERT INTO campagnes (" + colonnes + ") VALUES (" + marques + ")";
}

}  // namespace

std::int64_t campagne_notifications(Instant maintenant) {
  auto con = db();
  // Deux appels simultanés ne doivent pas créer deux campagnes : on cherche sous le verrou.
  con->commencer_immediate();
  if (auto camp = con->ligne(SQL_CHERCHER_CAMPAGNE, {CAMPAGNE_NOTIFICATIONS})) {
    const std::int64_t id = camp->entier("id");
    // A paused or finished campaign would hold the message back, so it becomes active again on the
    // next notification. Its other settings are left as they stand in the database.
    if (lire_statut_campagne(camp->texte("statut")) != StatutCampagne::active)
      con->executer(SQL_REACTIVER, {id});
    return id;
  }
  // Values are gathered in table order, the same order sql_creer_campagne uses for its marks. Only
  // cree_le is replaced, by the time passed in.
  Params valeurs;
  for (const auto& c : COLONNES_CAMPAGNE_NOTIFICATIONS)
    valeurs.emplace_back(c.colonne == "cree_le" ? Valeur(iso(maintenant.utc)) : c.valeur);
  con->executer(sql_creer_campagne(), valeurs);
  return con->dernier_id();
}

MiseEnFile enfiler_notification(std::string_view numero, std::string_view texte,
                                std::string_view source, bool respecter_stop, Instant maintenant) {
  // From here on the E.164 form is used, so the same number typed with spaces or with its country
  // code meets the same row in desabonnes.
  const Numero n = normaliser_numero(numero);
  if (!n.valide()) return {false, 0, "Numéro invalide : « " + std::string(numero) + " »"};
  // Le réseau accepterait le message et le facturerait, mais personne ne le lirait.
  if (n.fixe()) return {false, 0, std::string(FIXE_SANS_SMS)};

  const std::string_view corps = sans_blancs_autour(texte);
  if (corps.empty()) return {false, 0, "Message vide."};
  // The limit counts characters, not bytes, so accented letters do not shorten it. A text of
  // exactly 1000 characters passes.
  if (nombre_caracteres(corps) > NOTIFICATION_CARACTERES_MAX)
    return {false, 0, "Message trop long (1 000 caractères maximum)."};

  if (respecter_stop) {
    auto con = db();
    if (con->ligne(SQL_DESABONNE, {n.e164})) return {false, 0, "Ce numéro s'est désabonné."};
  }

  // The campaign is requested after the last refusal, so a rejected message neither creates nor
  // reactivates it.
  const std::int64_t cid = campagne_notifications(maintenant);
  std::int64_t id;
  {
    auto con = db();
    con->executer(SQL_INSERER_MESSAGE,
                  {cid, n.e164, corps, segmenter(corps).parts, iso(maintenant.utc)});
    id = con->dernier_id();
  }
  journal("notification",
          fmt::format("{} → {}", source.empty() ? std::string_view("API") : source,
                      afficher_numero(n.e164)),
          id, cid);
  return {true, id, ""};
}

EtatNotification EtatNotification::de(const Ligne& l) {
  EtatNotification e;
  e.id = l.entier("id");
  e.msisdn = l.texte("msisdn");
  e.statut = statut_message_en_base(l.texte("statut"));
  e.tentatives = l.entier("tentatives");
  // A NULL column stays distinct from an empty string here, and json() then writes null for it.
  e.erreur = l.texte_ou_nul("erreur");
  e.cree_le = l.texte("cree_le");
  e.envoye_le = l.texte_ou_nul("envoye_le");
  e.livre_le = l.texte_ou_nul("livre_le");
  return e;
}

nlohmann::ordered_json EtatNotification::json() const {
  return {{"id", id},
          {"msisdn", msisdn},
          {"statut", texte(statut)},
          {"tentatives", tentatives},
          {"erreur", ou_nul(erreur)},
          {"cree_le", cree_le},
          {"envoye_le", ou_nul(envoye_le)},
          {"livre_le", ou_nul(livre_le)}};
}

std::optional<EtatNotification> etat_notification(std::int64_t message_id) {
  auto con = db();
  auto ligne = con->ligne(SQL_ETAT, {message_id});
  if (!ligne) return std::nullopt;
  return EtatNotification::de(*ligne);
}

}  // namespace orva
