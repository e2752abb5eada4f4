#include "core/envoi.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <utility>
#include <variant>

#include "core/campagnes.h"
#include "core/compteurs.h"
#include "core/saisie.h"

namespace orva {

using namespace std::chrono;

std::int64_t borner_lot(std::int64_t demande) {
  if (demande == 0) return TAILLE_LOT_MIN;
  return std::clamp(demande, TAILLE_LOT_MIN, TAILLE_LOT_MAX);
}

std::int64_t lire_quota_global(std::string_view valeur) {
  const EntierLu lu = lire_entier(valeur, {.separateurs = true, .decimales = true});
  switch (lu.refus) {
    case EntierLu::Refus::aucun: return std::max<std::int64_t>(0, *lu.valeur);
    case EntierLu::Refus::vide:
    case EntierLu::Refus::trop_petit: return 0;
    case EntierLu::Refus::trop_grand: return std::numeric_limits<std::int64_t>::max();
    case EntierLu::Refus::illisible: break;
  }
  return QUOTA_JOUR_GLOBAL_DEFAUT;
}

// ---------------------------------------------------------------- réservation d'un message

namespace {

constexpr std::string_view SQL_LOT =
    "SELECT * FROM messages WHERE campagne_id = ? AND statut = 'en_attente' ORDER BY id LIMIT ?";
// La condition sur le statut fait la réservation : un message annulé, bloqué ou pris
// entre-temps par l'autre canal ne change pas. Une mise à jour par message : une seule pour
// tout un lot ne revérifierait pas le statut de chacun. L'agrégateur passe une passerelle
// nulle et laisse celle qui était inscrite.
constexpr std::string_view SQL_RESERVER =
    "UPDATE messages SET statut = 'en_cours', passerelle_id = COALESCE(?, passerelle_id), "
    "reserve_le = ?, tentatives = tentatives + 1 WHERE id = ? AND statut = 'en_attente'";

}  // namespace

std::vector<Ligne> messages_en_file(Connexion& con, std::int64_t campagne_id, std::int64_t nombre) {
  return con.lignes(SQL_LOT, {campagne_id, nombre});
}

bool reserver_message(Connexion& con, std::int64_t message_id,
                      std::optional<std::int64_t> passerelle_id, const std::string& reserve_le) {
  return con.executer(SQL_RESERVER, {passerelle_id, reserve_le, message_id}) == 1;
}

// ---------------------------------------------------------------- réservation des téléphones

namespace {

// Une réservation tient le verrou d'écriture de toute la base : peu d'instructions, toutes
// préparées une fois par connexion, chacune sur un index, et aucune qui relise l'historique.

// Le téléphone, le réglage du quota global et les envois rapportés du jour (statut envoye ou
// livre, envoye_le du jour ?2), que la base tient à jour dans envois_jour : compter les envois
// du jour à chaque interrogation relisait des milliers d'entrées d'index.
constexpr std::string_view SQL_PASSERELLE =
    "SELECT actif, quota_jour, envoyes_jour, jour, "
    "(SELECT valeur FROM parametres WHERE cle = 'quota_jour_global') AS quota_global, "
    "(SELECT envoyes FROM envois_jour WHERE jour = ?2) AS envoyes_aujourdhui "
    "FROM passerelles WHERE id = ?1";
constexpr std::string_view SQL_NOUVEAU_JOUR =
    "UPDATE passerelles SET jour = ?, envoyes_jour = 0 WHERE id = ?";
// Les campagnes candidates dans l'ordre de service, chacune avec ses envois rapportés dans
// l'heure glissante et son dernier envoye_le, quel que soit le statut du message : un message
// remis en file après un envoi garde le sien. L'ordre vient de idx_campagnes_service, sans
// tri : les lignes sont lues une à une et les deux comptes d'une campagne ne sont faits que si
// l'on arrive jusqu'à elle. Les envois de l'heure viennent des comptes par minute que la base
// tient (envois_minute), une soixantaine de lignes au plus, à partir de la minute ?1 comptée
// entière (debut_heure_glissante) : compter les envois eux-mêmes relisait, sous le verrou
// d'écriture, autant d'entrées d'index que la campagne avait envoyé de messages dans l'heure.
// Le dernier envoye_le est la dernière entrée de la campagne dans idx_messages_envoi.
constexpr std::string_view SQL_CAMPAGNES_CANDIDATES =
    "SELECT c.id, c.planifie_a, c.quota_horaire, c.delai_min, c.jours_ouvres, c.fenetre_debut, "
    "c.fenetre_fin, "
    "(SELECT COALESCE(SUM(e.envoyes), 0) FROM envois_minute e WHERE e.campagne_id = c.id "
    " AND e.minute >= ?1) AS heure, "
    "(SELECT MAX(m.envoye_le) FROM messages m "
    " WHERE m.campagne_id = c.id AND m.envoye_le IS NOT NULL) AS dernier "
    "FROM campagnes c WHERE c.statut = 'active' AND c.canal <> 'api' "
    "ORDER BY c.priorite DESC, c.id ASC";
// Le compteur du jour repart de zéro si la réservation ouvre un nouveau jour.
constexpr std::string_view SQL_COMPTER_PASSERELLE =
    "UPDATE passerelles SET envoyes_jour = CASE WHEN jour = ?2 THEN envoyes_jour ELSE 0 END + ?1, "
    "jour = ?2, derniere_vue = ?3 WHERE id = ?4";

}  // namespace

std::vector<Ligne> reserver_messages(std::int64_t passerelle_id, std::int64_t nombre,
                                     Instant maintenant) {
  auto con = db();
  return reserver_messages(*con, passerelle_id, nombre, maintenant);
}

std::vector<Ligne> reserver_messages(Connexion& con, std::int64_t passerelle_id,
                                     std::int64_t nombre, Instant maintenant) {
  const std::int64_t lot = borner_lot(nombre);
  const std::string aujourdhui = date_utc(maintenant.utc);
  const std::string maintenant_iso = iso(maintenant.utc);
  const std::string debut_heure = debut_heure_glissante(maintenant);

  std::vector<Ligne> reserves;
  // Le verrou d'écriture est pris avant toute lecture : deux téléphones qui interrogent au
  // même moment ne peuvent pas dépenser deux fois la même marge.
  con.commencer_immediate();

  auto passerelle = con.ligne(SQL_PASSERELLE, {passerelle_id, aujourdhui});
  if (!passerelle || passerelle->entier("actif") == 0) return reserves;

  const bool nouveau_jour = passerelle->texte("jour") != aujourdhui;
  std::int64_t marge = nouveau_jour
                           ? passerelle->entier("quota_jour")
                           : passerelle->entier("quota_jour") - passerelle->entier("envoyes_jour");
  const Valeur& valeur = (*passerelle)["quota_global"];
  const std::int64_t quota_global = std::holds_alternative<std::string>(valeur)
                                        ? lire_quota_global(std::get<std::string>(valeur))
                                        : QUOTA_JOUR_GLOBAL_DEFAUT;
  const std::int64_t envoyes_jour = passerelle->entier("envoyes_aujourdhui");
  marge = std::min(marge, std::max<std::int64_t>(0, quota_global - envoyes_jour));

  const std::int64_t plafond = std::min(lot, marge);
  if (plafond > 0) {
    con.preparer(SQL_CAMPAGNES_CANDIDATES).parcourir({debut_heure}, [&](const Ligne& camp) {
      if (auto planifie = parse_iso(camp.texte("planifie_a"));
          planifie && planifie->utc > maintenant.utc)
        return true;
      if (!fenetre_ouverte(camp, maintenant).first) return true;
      const std::int64_t place = camp.entier("quota_horaire") - camp.entier("heure");
      if (place <= 0) return true;
      if (auto dernier = parse_iso(camp.texte("dernier"));
          dernier && maintenant.utc - dernier->utc < seconds(camp.entier("delai_min")))
        return true;

      const auto pris = static_cast<std::int64_t>(reserves.size());
      const std::int64_t combien = std::min(place, plafond - pris);
      for (Ligne& message : messages_en_file(con, camp.entier("id"), combien)) {
        if (reserver_message(con, message.entier("id"), passerelle_id, maintenant_iso))
          reserves.push_back(std::move(message));
      }
      return static_cast<std::int64_t>(reserves.size()) < plafond;
    });
  }

  if (!reserves.empty())
    con.executer(SQL_COMPTER_PASSERELLE, {static_cast<std::int64_t>(reserves.size()), aujourdhui,
                                          maintenant_iso, passerelle_id});
  else if (nouveau_jour)
    // Une remise à zéro du jour est gardée même quand rien n'est réservé.
    con.executer(SQL_NOUVEAU_JOUR, {aujourdhui, passerelle_id});
  return reserves;
}

// ---------------------------------------------------------------- cadence

namespace {

constexpr std::string_view SQL_BORNES_PAUSE =
    "SELECT MIN(delai_min) AS bas, MAX(delai_max) AS haut FROM campagnes WHERE statut = 'active'";

}  // namespace

int delai_suggere() {
  auto con = db();
  return delai_suggere(*con);
}

int delai_suggere(Connexion& con) {
  std::int64_t bas = PAUSE_MIN_DEFAUT, haut = PAUSE_MAX_DEFAUT;
  if (auto bornes = con.ligne(SQL_BORNES_PAUSE)) {
    // Une borne nulle ou négative ne peut pas être une pause : la valeur par défaut la remplace.
    if (auto b = bornes->entier_ou_nul("bas"); b && *b > 0) bas = *b;
    if (auto h = bornes->entier_ou_nul("haut"); h && *h > 0) haut = *h;
  }
  thread_local std::mt19937_64 alea{std::random_device{}()};
  std::uniform_int_distribution<std::int64_t> tirage(bas, std::max(bas, haut));
  return static_cast<int>(std::min<std::int64_t>(tirage(alea), std::numeric_limits<int>::max()));
}

// ---------------------------------------------------------------- comptes rendus

namespace {

constexpr std::string_view SQL_MESSAGE =
    "SELECT id, campagne_id, statut, passerelle_id FROM messages WHERE id = ?";
// envoye_le garde le premier envoi ; un « livre » sans « envoye » préalable pose les deux.
constexpr std::string_view SQL_STATUT =
    "UPDATE messages SET statut = ?1, erreur = ?2, "
    "envoye_le = CASE WHEN ?1 IN ('envoye', 'livre') THEN COALESCE(envoye_le, ?3) "
    "ELSE envoye_le END, "
    "livre_le = CASE WHEN ?1 = 'livre' THEN ?3 ELSE livre_le END "
    "WHERE id = ?4";
constexpr std::string_view SQL_EVENEMENT =
    "INSERT INTO evenements (message_id, campagne_id, type, detail, cree_le) "
    "VALUES (?, ?, ?, ?, ?)";
// Le premier message encore à faire suffit : compter toute une campagne de 20 000 messages à
// chaque compte rendu coûtait plus que le compte rendu lui-même.
constexpr std::string_view SQL_RESTANTS =
    "SELECT EXISTS (SELECT 1 FROM messages WHERE campagne_id = ? AND statut IN ('en_attente', "
    "'en_cours'))";
constexpr std::string_view SQL_TERMINER =
    "UPDATE campagnes SET statut = 'terminee', termine_le = ? WHERE id = ? AND statut = 'active'";

}  // namespace

namespace {

bool rapportable(StatutMessage statut) {
  return std::find(std::begin(STATUTS_RAPPORT), std::end(STATUTS_RAPPORT), statut) !=
         std::end(STATUTS_RAPPORT);
}

[[noreturn]] void refuser_statut(std::string_view statut) {
  throw std::invalid_argument("Statut inconnu : " + std::string(statut));
}

void verifier_statut_rapport(StatutMessage statut) {
  if (!rapportable(statut)) refuser_statut(texte(statut));
}

// Un compte rendu dans la transaction déjà ouverte. `passerelle_id` : celui du téléphone qui
// rend compte ; un message réservé en dernier pour un autre est laissé tel quel.
struct StatutApplique {
  bool applique = false;                 // compte dans les éléments traités
  std::optional<std::int64_t> campagne;  // campagne d'un message changé, à clore peut-être
};

StatutApplique appliquer_statut(Connexion& con, std::int64_t message_id, StatutMessage statut,
                                std::string_view erreur, const std::string& quand,
                                std::optional<std::int64_t> passerelle_id) {
  auto message = con.ligne(SQL_MESSAGE, {message_id});
  if (!message) return {};
  if (passerelle_id &&
      (message->nul("passerelle_id") || message->entier("passerelle_id") != *passerelle_id))
    return {};
  const StatutMessage avant = statut_message_en_base(message->texte("statut"));
  // Un téléphone qui n'a pas eu la réponse renvoie son compte rendu : le même statut une
  // deuxième fois ne change rien et n'écrit pas de second événement.
  if (passerelle_id && avant == statut) return {.applique = true, .campagne = std::nullopt};
  if (avant == StatutMessage::livre && statut != StatutMessage::echec) return {};

  const std::int64_t cid = message->entier("campagne_id");
  con.executer(SQL_STATUT, {texte(statut), erreur, quand, message_id});
  con.executer(SQL_EVENEMENT, {message_id, cid, texte(statut), erreur, quand});
  return {.applique = true, .campagne = cid};
}

// Une campagne active dont plus aucun message n'attend ni n'est en cours est terminée.
void clore_si_finie(Connexion& con, std::int64_t cid, const Instant& maintenant) {
  if (con.entier(SQL_RESTANTS, {cid}) == 0) con.executer(SQL_TERMINER, {iso(maintenant.utc), cid});
}

}  // namespace

std::optional<StatutMessage> lire_statut_rapport(std::string_view texte) {
  const auto statut = lire_statut_message(texte);
  if (statut && rapportable(*statut)) return statut;
  return std::nullopt;
}

void enregistrer_statut(std::int64_t message_id, std::string_view statut, std::string_view erreur,
                        std::optional<std::string> horodatage, Instant maintenant) {
  const auto lu = lire_statut_rapport(statut);
  if (!lu) refuser_statut(statut);
  enregistrer_statut(message_id, *lu, erreur, std::move(horodatage), maintenant);
}

void enregistrer_statut(std::int64_t message_id, StatutMessage statut, std::string_view erreur,
                        std::optional<std::string> horodatage, Instant maintenant) {
  verifier_statut_rapport(statut);

  // Les horodatages se comparent comme du texte : tout ce qu'on écrit garde la forme UTC du
  // système, quelle que soit l'écriture reçue.
  std::optional<Instant> moment = horodatage ? parse_iso(*horodatage) : std::nullopt;
  const std::string quand = iso(moment ? moment->utc : maintenant.utc);

  auto con = db();
  // Lecture et écriture dans la même transaction : un autre compte rendu ne peut pas se glisser
  // entre les deux.
  con->commencer_immediate();
  if (auto fait = appliquer_statut(*con, message_id, statut, erreur, quand, std::nullopt);
      fait.campagne)
    clore_si_finie(*con, *fait.campagne, maintenant);
}

namespace {

constexpr std::string_view SQL_PASSERELLE_VUE =
    "UPDATE passerelles SET derniere_vue = ? WHERE id = ?";

}  // namespace

std::int64_t enregistrer_rapport(std::int64_t passerelle_id,
                                 const std::vector<StatutRapporte>& resultats, Instant maintenant) {
  auto con = db();
  return enregistrer_rapport(*con, passerelle_id, resultats, maintenant);
}

std::int64_t enregistrer_rapport(Connexion& con, std::int64_t passerelle_id,
                                 const std::vector<StatutRapporte>& resultats, Instant maintenant) {
  for (const auto& r : resultats) verifier_statut_rapport(r.statut);
  const std::string quand = iso(maintenant.utc);
  // Tout le compte rendu ou rien : un arrêt brutal n'en applique jamais une moitié. Le
  // téléphone est vu dans la même transaction : une écriture de moins par compte rendu.
  con.commencer_immediate();
  std::int64_t appliques = 0;
  // Les campagnes touchées sont examinées une fois, après tout le compte rendu : un lot de
  // vingt messages d'une campagne ne cherche pas vingt fois s'il en reste.
  std::set<std::int64_t> campagnes;
  for (const auto& r : resultats) {
    const auto fait = appliquer_statut(con, r.id, r.statut, r.erreur, quand, passerelle_id);
    if (fait.applique) ++appliques;
    if (fait.campagne) campagnes.insert(*fait.campagne);
  }
  for (const std::int64_t cid : campagnes) clore_si_finie(con, cid, maintenant);
  con.executer(SQL_PASSERELLE_VUE, {quand, passerelle_id});
  return appliques;
}

// ---------------------------------------------------------------- libération

namespace {

constexpr std::string_view SQL_REMETTRE_EN_FILE =
    "UPDATE messages SET statut = 'en_attente', passerelle_id = NULL "
    "WHERE statut = 'en_cours' AND reserve_le < ? AND tentatives < ?";
constexpr std::string_view SQL_ABANDONNER =
    "UPDATE messages SET statut = 'echec', erreur = ? "
    "WHERE statut = 'en_cours' AND reserve_le < ? AND tentatives >= ?";

}  // namespace

std::int64_t liberer_messages_bloques(int delai_minutes, Instant maintenant) {
  const std::string limite = iso(maintenant.utc - minutes(delai_minutes));
  auto con = db();
  con->commencer_immediate();
  std::int64_t changes = con->executer(SQL_REMETTRE_EN_FILE, {limite, RESERVATIONS_MAX});
  changes += con->executer(SQL_ABANDONNER, {ERREUR_SANS_REPONSE, limite, RESERVATIONS_MAX});
  return changes;
}

}  // namespace orva
