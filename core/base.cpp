// Schéma, initialisation, réglages, journal et identifiant d'installation.
#include <openssl/evp.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <set>

#include <fmt/format.h>

#include "core/base.h"
#include "core/compteurs.h"
#include "core/compteurs_radar.h"
#include "core/contacts.h"
#include "core/estimation.h"
#include "core/index_contacts.h"
#include "core/listes.h"
#include "core/socle/dossiers.h"
#include "core/socle/horloge.h"
#include "core/socle/secret.h"
#include "core/socle/stockage.h"
#include "core/socle/utf8.h"

namespace orva {

// Settings known from the start, with their starting text. init_db inserts a pair only if its key
// is missing, so a changed default reaches new databases but not those that already store the key.
// orva_id starts empty because orva_id() reads that as not drawn yet.
const std::vector<ParamDefaut> PARAMS_DEFAUT = {
    {"orva_id", ""},
    {"pays", "CI"},
    {"societe_nom", ""},
    {"societe_telephone", ""},
    {"societe_site", ""},
    {"signature_sms", ""},
    {"mention_stop", "STOP: repondez STOP"},
    {"quota_jour_global", "1000"},
    {"auto_sans_accents", "0"},
    {"reponse_stop", "C'est note : vous ne recevrez plus nos messages."},
    {"api_jeton", ""},
};

const std::vector<ModeleUsine> MODELES_USINE = {
    {"Bienvenue nouveau client", "Service client",
     "Bonjour {prenom}, merci pour votre confiance ! Toute l'equipe {societe} reste a votre ecoute "
     "au {telephone}."},
    {"Commande prete", "Service client",
     "Bonjour {prenom}, votre commande est prete. Vous pouvez passer la recuperer chez {societe}. "
     "Infos : {telephone}"},
    {"Rappel de rendez-vous", "Service client",
     "Bonjour {prenom}, petit rappel de votre rendez-vous chez {societe}. Un empechement ? Appelez "
     "le {telephone}."},
    {"Relance devis", "Relance",
     "Bonjour {prenom}, votre devis {societe} est toujours valable. On le finalise ensemble ? "
     "Repondez a ce message ou appelez le {telephone}"},
    {"Relance paiement", "Relance",
     "Bonjour {prenom}, sauf erreur de notre part, un reglement reste en attente chez {societe}. "
     "Merci de nous contacter au {telephone}."},
    {"Nouveaute", "Prospection",
     "Bonjour {prenom}, du nouveau chez {societe} ! Passez nous voir ou appelez le {telephone} "
     "pour en savoir plus."},
    {"Promotion", "Promotion",
     "Bonjour {prenom}, profitez de nos offres du moment chez {societe} ! Quantites limitees. "
     "Infos : {telephone}"},
    {"Remerciement fidelite", "Fidélisation",
     "Merci {prenom} pour votre fidelite ! Toute l'equipe {societe} vous souhaite une excellente "
     "journee."},
};

// Aucune version antérieure de ce programme n'a installé de contenu au nom de l'éditeur :
// les listes restent vides, le mécanisme de nettoyage fonctionne de même.
const std::vector<std::string_view> ANCIENS_MODELES_ORVA = {};
const std::vector<ParamDefaut> ANCIENS_PARAMS_ORVA = {};

namespace {

constexpr std::string_view SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS contacts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  msisdn TEXT NOT NULL UNIQUE,
  national TEXT DEFAULT '',
  prenom TEXT DEFAULT '',
  nom TEXT DEFAULT '',
  entreprise TEXT DEFAULT '',
  ville TEXT DEFAULT '',
  email TEXT DEFAULT '',
  operateur TEXT DEFAULT '',
  tags TEXT DEFAULT '',
  source TEXT DEFAULT '',
  notes TEXT DEFAULT '',
  opt_in INTEGER NOT NULL DEFAULT 1,
  cree_le TEXT NOT NULL,
  fixe INTEGER
);
CREATE TABLE IF NOT EXISTS listes (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  nom TEXT NOT NULL UNIQUE,
  description TEXT DEFAULT '',
  cree_le TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS liste_contacts (
  liste_id INTEGER NOT NULL REFERENCES listes(id) ON DELETE CASCADE,
  contact_id INTEGER NOT NULL REFERENCES contacts(id) ON DELETE CASCADE,
  PRIMARY KEY (liste_id, contact_id)
);
CREATE TABLE IF NOT EXISTS desabonnes (
  msisdn TEXT PRIMARY KEY,
  motif TEXT DEFAULT '',
  origine TEXT DEFAULT '',
  cree_le TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS modeles (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  nom TEXT NOT NULL,
  categorie TEXT DEFAULT 'Général',
  corps TEXT NOT NULL,
  cree_le TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS campagnes (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  nom TEXT NOT NULL,
  corps TEXT NOT NULL,
  liste_id INTEGER,
  statut TEXT NOT NULL DEFAULT 'brouillon',
  canal TEXT NOT NULL DEFAULT 'passerelle',
  accuse_reception INTEGER NOT NULL DEFAULT 1,
  ajouter_stop INTEGER NOT NULL DEFAULT 1,
  quota_horaire INTEGER NOT NULL DEFAULT 50,
  delai_min INTEGER NOT NULL DEFAULT 4,
  delai_max INTEGER NOT NULL DEFAULT 12,
  fenetre_debut TEXT NOT NULL DEFAULT '08:00',
  fenetre_fin TEXT NOT NULL DEFAULT '19:00',
  jours_ouvres INTEGER NOT NULL DEFAULT 1,
  priorite INTEGER NOT NULL DEFAULT 0,
  planifie_a TEXT,
  cree_le TEXT NOT NULL,
  demarre_le TEXT,
  termine_le TEXT
);
CREATE TABLE IF NOT EXISTS messages (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  campagne_id INTEGER NOT NULL REFERENCES campagnes(id) ON DELETE CASCADE,
  contact_id INTEGER,
  msisdn TEXT NOT NULL,
  corps TEXT NOT NULL,
  parts INTEGER NOT NULL DEFAULT 1,
  statut TEXT NOT NULL DEFAULT 'en_attente',
  tentatives INTEGER NOT NULL DEFAULT 0,
  passerelle_id INTEGER,
  reserve_le TEXT,
  envoye_le TEXT,
  livre_le TEXT,
  erreur TEXT DEFAULT '',
  cree_le TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS evenements (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  message_id INTEGER,
  campagne_id INTEGER,
  type TEXT NOT NULL,
  detail TEXT DEFAULT '',
  cree_le TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS entrants (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  msisdn TEXT NOT NULL,
  corps TEXT NOT NULL,
  traite INTEGER NOT NULL DEFAULT 0,
  action TEXT DEFAULT '',
  recu_le TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS passerelles (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  nom TEXT NOT NULL,
  jeton TEXT NOT NULL UNIQUE,
  code_appairage TEXT DEFAULT '',
  appareil TEXT DEFAULT '',
  sim TEXT DEFAULT '',
  batterie INTEGER DEFAULT -1,
  envoyes_jour INTEGER NOT NULL DEFAULT 0,
  jour TEXT DEFAULT '',
  quota_jour INTEGER NOT NULL DEFAULT 500,
  actif INTEGER NOT NULL DEFAULT 1,
  derniere_vue TEXT,
  cree_le TEXT NOT NULL,
  code_emis_le TEXT
);
CREATE TABLE IF NOT EXISTS slogans (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  texte TEXT NOT NULL,
  produit TEXT DEFAULT '',
  genre TEXT DEFAULT '',
  note INTEGER DEFAULT 0,
  cree_le TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS fiches_produits (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  nom TEXT NOT NULL,
  donnees TEXT NOT NULL DEFAULT '{}',
  cree_le TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS parametres (
  cle TEXT PRIMARY KEY,
  valeur TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_messages_campagne ON messages(campagne_id, statut);
CREATE INDEX IF NOT EXISTS idx_messages_statut ON messages(statut);
-- Sans lui, chaque contact supprimé parcourt toutes les appartenances (suppression en
-- cascade) : supprimer 100 000 contacts rangés en listes prenait plus d'un quart d'heure.
CREATE INDEX IF NOT EXISTS idx_liste_contacts_contact ON liste_contacts(contact_id);
-- La liste noire du journal se lit page par page, la plus récente d'abord : l'index la donne
-- dans cet ordre (rowid compris), sans trier tout le registre à chaque page.
CREATE INDEX IF NOT EXISTS idx_desabonnes_date ON desabonnes(cree_le);
-- La réservation des messages compte les envois du jour, ceux de l'heure par campagne et le
-- dernier envoi de chaque campagne : sans lui, chaque interrogation d'un téléphone relisait
-- tous les messages déjà envoyés. Seuls les messages qui ont un envoye_le y figurent.
CREATE INDEX IF NOT EXISTS idx_messages_envoi ON messages(campagne_id, envoye_le, statut)
  WHERE envoye_le IS NOT NULL;
-- Le radar cherche les messages d'un numéro (contexte des réponses, délai de réponse), et un
-- désabonnement bloque ceux encore en file : sans lui, chaque appel relisait toute la table des
-- messages. Sans le statut : chaque réservation et chaque compte rendu d'un téléphone y
-- écrivaient, une page au hasard par message (le numéro ne change jamais).
DROP INDEX IF EXISTS idx_messages_numero;
CREATE INDEX IF NOT EXISTS idx_messages_destinataire ON messages(msisdn);
-- Les comptes de la carte du radar (villes_contacts) reprennent les livrés d'un numéro quand
-- son contact arrive, part ou change de ville : ici les seuls livrés, sans lire puis écarter
-- les autres statuts. Seuls une livraison ou le retrait d'un message livré y écrivent.
CREATE INDEX IF NOT EXISTS idx_messages_livres_numero ON messages(msisdn) WHERE statut = 'livre';
-- Le tableau de bord compte les envois et les livraisons du jour, et le radar les envois de la
-- dernière heure, sans lire le texte des messages ni trier.
DROP INDEX IF EXISTS idx_messages_dates;
CREATE INDEX IF NOT EXISTS idx_messages_envoye ON messages(envoye_le) WHERE envoye_le IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_messages_livre ON messages(livre_le) WHERE livre_le IS NOT NULL;
-- Les échecs du jour au tableau de bord : les seuls messages en échec, par date de création,
-- au lieu de relire tous les échecs de l'histoire. Le statut en tête, sans quoi l'index des
-- statuts paraît meilleur à SQLite.
CREATE INDEX IF NOT EXISTS idx_messages_echecs ON messages(statut, cree_le)
  WHERE statut = 'echec';
-- La santé des téléphones lit les derniers comptes rendus de chacun, du plus récemment réservé
-- au plus ancien : l'index les donne dans cet ordre (rowid compris), sans lire ni trier tous
-- les messages envoyés. Un message n'y entre qu'à sa réservation, et en sort s'il est remis en
-- file : les comptes rendus n'y écrivent pas.
CREATE INDEX IF NOT EXISTS idx_messages_passerelle ON messages(passerelle_id, reserve_le)
  WHERE passerelle_id IS NOT NULL;
DROP INDEX IF EXISTS idx_contacts_carte;
-- Envois rapportés de chaque jour UTC : messages en statut envoye ou livre, comptés au jour de
-- leur envoye_le. La base les tient à jour elle-même à chaque ajout, changement ou suppression
-- d'un message (suppressions en cascade comprises) ; la réservation lit le quota global du
-- jour en une ligne au lieu de compter les envois du jour à chaque interrogation.
CREATE TABLE IF NOT EXISTS envois_jour (
  jour TEXT PRIMARY KEY,
  envoyes INTEGER NOT NULL DEFAULT 0
) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS envois_jour_ajout AFTER INSERT ON messages
WHEN new.statut IN ('envoye', 'livre') AND new.envoye_le IS NOT NULL
BEGIN
  INSERT INTO envois_jour (jour, envoyes) VALUES (substr(new.envoye_le, 1, 10), 1)
    ON CONFLICT(jour) DO UPDATE SET envoyes = envoyes + 1;
END;
CREATE TRIGGER IF NOT EXISTS envois_jour_retrait AFTER DELETE ON messages
WHEN old.statut IN ('envoye', 'livre') AND old.envoye_le IS NOT NULL
BEGIN
  UPDATE envois_jour SET envoyes = envoyes - 1 WHERE jour = substr(old.envoye_le, 1, 10);
END;
-- Seulement quand le message entre dans le compte, en sort ou change de jour : un « livre »
-- après un « envoye » du même jour n'écrit rien de plus.
CREATE TRIGGER IF NOT EXISTS envois_jour_changement AFTER UPDATE OF statut, envoye_le ON messages
WHEN (old.statut IN ('envoye', 'livre') AND old.envoye_le IS NOT NULL)
       <> (new.statut IN ('envoye', 'livre') AND new.envoye_le IS NOT NULL)
  OR (old.statut IN ('envoye', 'livre') AND new.statut IN ('envoye', 'livre')
      AND substr(old.envoye_le, 1, 10) IS NOT substr(new.envoye_le, 1, 10))
BEGIN
  UPDATE envois_jour SET envoyes = envoyes - 1
    WHERE old.statut IN ('envoye', 'livre') AND old.envoye_le IS NOT NULL
      AND jour = substr(old.envoye_le, 1, 10);
  INSERT INTO envois_jour (jour, envoyes)
    SELECT substr(new.envoye_le, 1, 10), 1
    WHERE new.statut IN ('envoye', 'livre') AND new.envoye_le IS NOT NULL
    ON CONFLICT(jour) DO UPDATE SET envoyes = envoyes + 1;
END;
)sql";

// La réservation lit les campagnes actives dans l'ordre de service sans les trier, et ne
// calcule l'activité d'une campagne que si elle arrive jusqu'à elle. Après l'ajout de la
// colonne priorite aux bases qui ne l'ont pas.
constexpr std::string_view SQL_INDEX_SERVICE =
    "CREATE INDEX IF NOT EXISTS idx_campagnes_service ON campagnes(statut, priorite DESC, id)";
// Après l'ajout de la colonne fixe aux bases qui ne l'ont pas.
// La carte du radar lit la ville, l'accord et la ligne fixe de chaque contact dans l'ordre des
// numéros, pour les rapprocher des messages livrés ; le direct et le rejeu y trouvent la ville
// et l'entreprise du destinataire de chaque message. Aucun ne relit la table des contacts, pas
// plus que le compte des contacts joignables.
// Le second ne tient que les contacts à examiner : le démarrage les trouve sans tout relire.
constexpr std::string_view SQL_INDEX_CONTACTS = R"sql(
CREATE INDEX IF NOT EXISTS idx_contacts_radar ON contacts(msisdn, ville, opt_in, fixe, entreprise);
CREATE INDEX IF NOT EXISTS idx_contacts_a_examiner ON contacts(id) WHERE fixe IS NULL;
)sql";
// L'index de la carte d'avant la colonne fixe : refait une fois, sous le même nom.
constexpr std::string_view SQL_INDEX_RADAR =
    "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = 'idx_contacts_radar'";
constexpr std::string_view SQL_REMPLIR_ENVOIS_JOUR =
    "INSERT INTO envois_jour (jour, envoyes) "
    "SELECT substr(envoye_le, 1, 10), COUNT(*) FROM messages "
    "WHERE statut IN ('envoye', 'livre') AND envoye_le IS NOT NULL GROUP BY 1";

constexpr std::string_view ALPHABET_ORVA_ID = "ACDEFGHJKLMNPQRTUVWXY3479";

// An unknown key gives an empty string, the same answer as for a key whose default is empty, so
// the caller can't tell the two apart.
std::string defaut_de(std::string_view cle) {
  for (const auto& p : PARAMS_DEFAUT)
    if (p.cle == cle) return std::string(p.valeur);
  return "";
}

void inserer_modeles(Connexion& con, const std::set<std::string>& sauf) {
  auto ins =
      con.preparer("INSERT INTO modeles (nom, categorie, corps, cree_le) VALUES (?, ?, ?, ?)");
  const std::string quand = now_iso();
  for (const auto& m : MODELES_USINE) {
    if (sauf.count(std::string(m.nom))) continue;
    ins.executer({m.nom, m.categorie, m.corps, quand});
  }
}

// Les anciens réglages et modèles d'ORVA cèdent la place aux défauts tant que la société n'a pas
// de nom : une fois nommée, la base est à elle et rien n'y est plus retiré.
void retirer_contenu_orva(Connexion& con) {
  auto nom = con.ligne("SELECT valeur FROM parametres WHERE cle = 'societe_nom'");
  if (nom && !sans_blancs_ascii(nom->texte("valeur")).empty()) return;
  for (const auto& ancien : ANCIENS_PARAMS_ORVA)
    con.executer("UPDATE parametres SET valeur = ? WHERE cle = ? AND valeur = ?",
                 {defaut_de(ancien.cle), ancien.cle, ancien.valeur});
  std::int64_t retires = 0;
  for (const auto& texte : ANCIENS_MODELES_ORVA)
    retires += con.executer("DELETE FROM modeles WHERE corps = ?", {texte});
  if (retires > 0) {
    std::set<std::string> restants;
    for (const auto& l : con.lignes("SELECT nom FROM modeles")) restants.insert(l.texte("nom"));
    inserer_modeles(con, restants);
  }
}

// Les tables du schéma, lues dans le schéma lui-même : une table ajoutée y est comptée d'office.
std::set<std::string> tables_du_schema() {
  static constexpr std::string_view DEBUT = "CREATE TABLE IF NOT EXISTS ";
  std::set<std::string> tables;
  for (auto i = SCHEMA.find(DEBUT); i != std::string_view::npos; i = SCHEMA.find(DEBUT, i)) {
    i += DEBUT.size();
    const auto fin = SCHEMA.find_first_of(" (\n", i);
    tables.emplace(SCHEMA.substr(i, fin - i));
  }
  return tables;
}

constexpr std::string_view QUOI_FAIRE_SAUVEGARDE =
    " Remettez à sa place une sauvegarde de votre base, ou déplacez ce fichier ailleurs pour "
    "repartir d'une base neuve, puis relancez ORVA SMS.";

[[noreturn]] void inutilisable(int code, const std::string& message) {
  throw BaseInutilisable(code, message);
}

// Ce que veut dire, pour l'utilisateur, une erreur de SQLite au démarrage.
[[noreturn]] void expliquer(int code, const std::filesystem::path& chemin) {
  const std::string base = chemin.string();
  const std::string dossier = chemin.parent_path().string();
  switch (code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      inutilisable(code,
                   "la base de données " + base +
                       " est abîmée (des pages du fichier sont illisibles) ; elle n'a pas été "
                       "modifiée." +
                       std::string(QUOI_FAIRE_SAUVEGARDE));
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      inutilisable(code, "la base de données " + base +
                             " ne peut pas être modifiée : vérifiez que votre compte a le droit "
                             "d'écrire ce fichier et le dossier " +
                             dossier + ", puis relancez ORVA SMS.");
    case SQLITE_CANTOPEN:
      inutilisable(code, "la base de données " + base +
                             " ne peut pas être ouverte : vérifiez que votre compte a le droit de "
                             "lire et d'écrire ce fichier et le dossier " +
                             dossier + ", puis relancez ORVA SMS.");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      inutilisable(code, "la base de données " + base +
                             " est tenue par un autre programme (une autre console ORVA SMS ?) : "
                             "fermez-le, puis relancez ORVA SMS.");
    case SQLITE_FULL:
      inutilisable(code, "le disque qui contient la base de données " + base +
                             " est plein : libérez de la place, puis relancez ORVA SMS.");
    default:
      inutilisable(code, "la base de données " + base + " n'a pas pu être lue ou écrite (erreur " +
                             std::to_string(code & 0xff) +
                             " de SQLite) : vérifiez le disque et les droits du dossier " +
                             dossier + ", puis relancez ORVA SMS.");
  }
}

bool modifiable(const std::filesystem::path& chemin) {
#ifdef _WIN32
  (void)chemin;
  return true;  // SQLite le dira à la première écriture.
#else
  return ::access(chemin.c_str(), W_OK) == 0;
#endif
}

// Les tables du fichier, sans celles que SQLite tient pour lui-même.
constexpr const char* SQL_TABLES_DU_FICHIER =
    "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE "
    "'\\'";

// Avant toute écriture : le fichier est-il une base d'ORVA SMS, ou une base à créer ? Rien n'y
// est écrit ici (lecture seule) ; SQLite, lui, aurait passé le fichier d'un autre programme en
// journal WAL et y aurait ajouté notre schéma, ou répondu dans sa langue.
struct FermerBase {
  void operator()(sqlite3* c) const { sqlite3_close_v2(c); }
};
struct FinirInstruction {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using BaseLue = std::unique_ptr<sqlite3, FermerBase>;
using InstructionLue = std::unique_ptr<sqlite3_stmt, FinirInstruction>;

// Une base ouverte en lecture seule hors de Connexion, qui poserait ses réglages en l'ouvrant ;
// `rc` reçoit le code de l'ouverture (la poignée est à fermer même en cas d'échec).
BaseLue ouvrir_lecture_seule(const std::string& nom, int drapeaux, int attente_ms, int& rc) {
  sqlite3* con = nullptr;
  rc = sqlite3_open_v2(nom.c_str(), &con, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | drapeaux,
                       nullptr);
  BaseLue base(con);
  if (rc == SQLITE_OK) sqlite3_busy_timeout(con, attente_ms);
  return base;
}

InstructionLue preparer_lue(sqlite3* con, std::string_view sql, int& rc) {
  sqlite3_stmt* stmt = nullptr;
  rc = sqlite3_prepare_v2(con, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  return InstructionLue(stmt);
}

void verifier_fichier(const std::filesystem::path& chemin) {
  namespace fs = std::filesystem;
  const std::string base = chemin.string();
  const fs::path dossier = chemin.parent_path();
  std::error_code ec;
  const auto etat = fs::status(chemin, ec);
  if (fs::is_directory(etat))
    inutilisable(SQLITE_CANTOPEN,
                 "la base de données " + base +
                     " est un dossier et non un fichier : déplacez ce dossier "
                     "ailleurs (ORVA SMS recréera une base neuve) ou remettez à "
                     "sa place une sauvegarde de votre base, puis relancez ORVA SMS.");
  if (fs::exists(etat) && !fs::is_regular_file(etat))
    inutilisable(SQLITE_CANTOPEN, "la base de données " + base +
                                      " n'est pas un fichier ordinaire : déplacez-la ailleurs ou "
                                      "remettez à sa place une sauvegarde de votre base, puis "
                                      "relancez ORVA SMS.");
  // SQLite crée ses fichiers de travail (-wal, -shm) à côté de la base.
  if (!modifiable(dossier))
    inutilisable(SQLITE_READONLY, "le dossier " + dossier.string() +
                                      ", qui contient la base de données " + base +
                                      ", est en lecture seule : ORVA SMS doit pouvoir y écrire. "
                                      "Vérifiez les droits du dossier (lecture et écriture pour "
                                      "votre compte), puis relancez ORVA SMS.");
  const auto taille = fs::exists(etat) ? fs::file_size(chemin, ec) : 0;
  if (ec || taille == 0) return;  // pas encore de base : elle est à créer

  std::array<char, 16> entete{};
  std::ifstream f(chemin, std::ios::binary);
  if (!f)
    inutilisable(SQLITE_CANTOPEN,
                 "la base de données " + base +
                     " ne peut pas être lue : vérifiez que votre compte a le "
                     "droit de lire et d'écrire ce fichier, puis relancez ORVA SMS.");
  f.read(entete.data(), entete.size());
  // Tout fichier SQLite commence par ces 16 octets ; une base ne fait jamais moins de 100 octets.
  static constexpr std::string_view MAGIQUE{"SQLite format 3\0", 16};
  if (f.gcount() != static_cast<std::streamsize>(entete.size()) || taille < 100 ||
      std::string_view(entete.data(), entete.size()) != MAGIQUE)
    inutilisable(SQLITE_NOTADB, "le fichier " + base +
                                    " n'est pas une base ORVA SMS : ce n'est pas une base de "
                                    "données (il est abîmé, ou il vient d'un autre programme) ; il "
                                    "n'a pas été modifié." +
                                    std::string(QUOI_FAIRE_SAUVEGARDE));
  if (!modifiable(chemin))
    inutilisable(SQLITE_READONLY, "la base de données " + base +
                                      " est en lecture seule : ORVA SMS doit pouvoir y écrire. "
                                      "Vérifiez les droits du fichier (lecture et écriture pour "
                                      "votre compte), puis relancez ORVA SMS.");

  int rc = SQLITE_OK;
  const BaseLue con = ouvrir_lecture_seule(base, 0, 30000, rc);
  if (rc != SQLITE_OK) expliquer(rc, chemin);
  const InstructionLue stmt = preparer_lue(con.get(), SQL_TABLES_DU_FICHIER, rc);
  if (rc != SQLITE_OK) expliquer(rc, chemin);
  const auto notres = tables_du_schema();
  std::size_t autres = 0, des_notres = 0;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    const auto* nom = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    (nom && notres.count(nom) ? des_notres : autres) += 1;
  }
  if (rc != SQLITE_DONE) expliquer(rc, chemin);
  // Une base vide est à nous ; celle d'un autre programme n'a aucune de nos tables. Les noms de
  // ses tables ne sont pas recopiés : ils viennent d'un fichier que nous ne connaissons pas.
  if (des_notres == 0 && autres > 0)
    inutilisable(SQLITE_NOTADB,
                 "le fichier " + base +
                     " n'est pas une base ORVA SMS : c'est la base d'un autre "
                     "programme (" +
                     std::to_string(autres) + (autres > 1 ? " tables" : " table") +
                     ", aucune d'ORVA SMS) ; il n'a pas été modifié. Déplacez ce "
                     "fichier ailleurs, ou démarrez ORVA SMS sur un autre dossier de "
                     "données (variable ORVA_SMS_HOME), puis relancez.");
}

void creer_ou_mettre_a_jour() {
  auto con = db();
  // Une base d'avant le compte des envois du jour : il part de ses messages, dans la même
  // transaction que la création de la table et de ses déclencheurs.
  const bool compter_envois = !a_table(*con, "envois_jour");
  con->script(SCHEMA);
  if (compter_envois) con->executer(SQL_REMPLIR_ENVOIS_JOUR);
  // Ligne fixe connue de son plan (1), numéro qui reçoit les SMS (0), pas encore examiné (NULL) :
  // une base d'avant la colonne, ou une ligne écrite sans passer par le carnet.
  if (!a_colonne(*con, "contacts", "fixe"))
    con->executer("ALTER TABLE contacts ADD COLUMN fixe INTEGER");
  creer_index_contacts(*con);
  if (auto index = con->ligne(SQL_INDEX_RADAR);
      index && index->texte("sql").find("fixe") == std::string::npos)
    con->executer("DROP INDEX idx_contacts_radar");
  con->script(SQL_INDEX_CONTACTS);
  marquer_lignes_fixes(*con);
  // Les comptes des listes lisent la ligne fixe de leurs membres : après son examen.
  creer_effectifs_listes(*con);
  if (!a_colonne(*con, "campagnes", "priorite"))
    con->executer("ALTER TABLE campagnes ADD COLUMN priorite INTEGER NOT NULL DEFAULT 0");
  con->executer(SQL_INDEX_SERVICE);
  // Moment où le code d'appairage en cours a été tiré, quand ce n'est pas celui de la création.
  if (!a_colonne(*con, "passerelles", "code_emis_le"))
    con->executer("ALTER TABLE passerelles ADD COLUMN code_emis_le TEXT");
  installer_compteurs(*con);
  installer_compteurs_radar(*con);
  installer_estimation(*con);
  for (const auto& p : PARAMS_DEFAUT)
    con->executer("INSERT OR IGNORE INTO parametres (cle, valeur) VALUES (?, ?)",
                  {p.cle, p.valeur});
  orva_id(*con);  // tiré dès la création de la base, gardé ensuite
  retirer_contenu_orva(*con);
  if (con->entier("SELECT COUNT(*) FROM modeles") == 0) inserer_modeles(*con, {});
}

}  // namespace

bool a_table(Connexion& con, std::string_view table) {
  return con
      .ligne("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {std::string(table)})
      .has_value();
}

// Colonnes ajoutées après coup : une base plus ancienne les reçoit au démarrage.
bool a_colonne(Connexion& con, std::string_view table, std::string_view colonne) {
  return con
      .ligne("SELECT 1 FROM pragma_table_info(?) WHERE name = ?",
             {std::string(table), std::string(colonne)})
      .has_value();
}

void init_db() {
  const std::filesystem::path chemin = chemin_base();
  verifier_fichier(chemin);
  try {
    creer_ou_mettre_a_jour();
  } catch (const BaseInutilisable&) {
    throw;
  } catch (const ErreurBase& e) {
    // Rien n'est validé : la portée a tout annulé avant d'arriver ici.
    expliquer(e.code(), chemin);
  }
}

namespace {

constexpr std::string_view SQL_PARAM = "SELECT valeur FROM parametres WHERE cle = ?";
constexpr std::string_view SQL_TOUS_LES_PARAMS = "SELECT cle, valeur FROM parametres";

}  // namespace

// defaut serves only when the key has no row: a setting stored as empty is returned empty. As
// init_db creates a row for each key of PARAMS_DEFAUT, it matters mainly for other keys.
std::string param(Connexion& con, const std::string& cle, const std::string& defaut) {
  auto l = con.ligne(SQL_PARAM, {cle});
  return l ? l->texte("valeur") : defaut;
}

std::string param(const std::string& cle, const std::string& defaut) {
  auto con = db();
  return param(*con, cle, defaut);
}

std::optional<std::string> param_sans_ecrire(const std::string& cle) {
  const std::filesystem::path chemin = chemin_base_sans_creer();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(chemin, ec)) return std::nullopt;
  // Même en lecture seule, SQLite crée les fichiers -wal et -shm d'une base en journal WAL.
  // Sans journal sur le disque (aucune console ouverte), tout est dans le fichier : il se lit
  // comme immuable, sans rien créer. Avec un journal, la console tourne : ses fichiers existent
  // déjà et la lecture seule voit ses dernières validations.
  const bool journal = std::filesystem::exists(chemin.string() + "-wal", ec);
  std::string uri = "file:";
  for (unsigned char c : chemin.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~' || c >= 0x80) {
      uri += static_cast<char>(c);
    } else {
      static constexpr char HEX[] = "0123456789ABCDEF";
      uri += '%';
      uri += HEX[c >> 4];
      uri += HEX[c & 0xF];
    }
  }
  uri += journal ? "?mode=ro" : "?immutable=1";
  int rc = SQLITE_OK;
  const BaseLue con = ouvrir_lecture_seule(uri, SQLITE_OPEN_URI, 5000, rc);
  if (rc != SQLITE_OK) return std::nullopt;
  const InstructionLue stmt = preparer_lue(con.get(), SQL_PARAM, rc);
  if (rc != SQLITE_OK) return std::nullopt;
  std::optional<std::string> valeur;
  sqlite3_bind_text(stmt.get(), 1, cle.data(), static_cast<int>(cle.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    valeur = t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 0)))
               : std::string();
  }
  return valeur;
}

std::map<std::string, std::string> tous_les_params(Connexion& con) {
  std::map<std::string, std::string> r;
  for (const auto& l : con.lignes(SQL_TOUS_LES_PARAMS))
    r.emplace(l.texte("cle"), l.texte("valeur"));
  return r;
}

std::map<std::string, std::string> tous_les_params() {
  auto con = db();
  return tous_les_params(*con);
}

void set_param(const std::string& cle, const Param& valeur) {
  auto con = db();
  set_param(*con, cle, valeur);
}

// Settings are stored as text whatever the type given: the integer 1000 becomes "1000". A Param
// holding neither text nor a number leaves texte empty, which the NOT NULL column accepts where a
// null would be refused.
void set_param(Connexion& con, const std::string& cle, const Param& valeur) {
  std::string texte;
  if (auto s = std::get_if<std::string>(&valeur.v))
    texte = *s;
  else if (auto i = std::get_if<std::int64_t>(&valeur.v))
    texte = std::to_string(*i);
  else if (auto d = std::get_if<double>(&valeur.v))
    texte = fmt::format("{}", *d);
  con.executer(
      "INSERT INTO parametres (cle, valeur) VALUES (?, ?) "
      "ON CONFLICT(cle) DO UPDATE SET valeur = excluded.valeur",
      {cle, texte});
}

void journal(const std::string& type_, const std::string& detail,
             std::optional<std::int64_t> message_id, std::optional<std::int64_t> campagne_id) {
  auto con = db();
  con->executer(
      "INSERT INTO evenements (message_id, campagne_id, type, detail, cree_le) VALUES (?, ?, ?, ?, "
      "?)",
      {message_id, campagne_id, type_, detail, now_iso()});
}

// Hashes a random seed, then turns each of the first 8 bytes of the digest into a character by its
// remainder modulo 25. Byte 27 gives index 2, so D; byte 200 gives index 0, so A. The result has
// the form ORVA-ID-XXXX-XXXX.
std::string generer_orva_id() {
  const std::string graine = hex_aleatoire(4);
  unsigned char empreinte[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(graine.data(), graine.size(), empreinte, &n, EVP_sha256(), nullptr);
  std::string code;
  for (int i = 0; i < 8; ++i) code += ALPHABET_ORVA_ID[empreinte[i] % ALPHABET_ORVA_ID.size()];
  return "ORVA-ID-" + code.substr(0, 4) + "-" + code.substr(4);
}

std::string orva_id() {
  auto con = db();
  return orva_id(*con);
}

// Draws on the first call and stores the result, so later calls return the same identifier.
// Emptying the setting makes the next call draw a new one.
std::string orva_id(Connexion& con) {
  std::string id = param(con, "orva_id");
  if (!id.empty()) return id;
  id = generer_orva_id();
  set_param(con, "orva_id", id);
  return id;
}

}  // namespace orva
