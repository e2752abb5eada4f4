#include "core/compteurs.h"
#include "core/base.h"

#include <string_view>

namespace orva {

namespace {

// Messages et parties de chaque campagne par statut. Une ligne par (campagne, statut) : la
// préparation d'une campagne met à jour la même ligne à chaque message, sans agrandir la table.
// Sans clé étrangère : la ligne d'une campagne supprimée part avec elle (compteurs_campagne_fin),
// et les messages de la cascade trouvent alors une ligne absente, sans effet.
constexpr std::string_view SQL_COMPTEURS_CAMPAGNE = R"sql(
CREATE TABLE IF NOT EXISTS compteurs_campagne (
  campagne_id INTEGER NOT NULL,
  statut TEXT NOT NULL,
  messages INTEGER NOT NULL DEFAULT 0,
  parts INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (campagne_id, statut)
) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS compteurs_campagne_ajout AFTER INSERT ON messages
BEGIN
  INSERT INTO compteurs_campagne (campagne_id, statut, messages, parts)
    VALUES (new.campagne_id, new.statut, 1, new.parts)
    ON CONFLICT(campagne_id, statut) DO UPDATE SET messages = messages + 1,
      parts = parts + excluded.parts;
END;
CREATE TRIGGER IF NOT EXISTS compteurs_campagne_retrait AFTER DELETE ON messages
BEGIN
  UPDATE compteurs_campagne SET messages = messages - 1, parts = parts - old.parts
    WHERE campagne_id = old.campagne_id AND statut = old.statut;
END;
CREATE TRIGGER IF NOT EXISTS compteurs_campagne_changement
AFTER UPDATE OF statut, parts, campagne_id ON messages
WHEN old.statut IS NOT new.statut OR old.parts IS NOT new.parts
  OR old.campagne_id IS NOT new.campagne_id
BEGIN
  UPDATE compteurs_campagne SET messages = messages - 1, parts = parts - old.parts
    WHERE campagne_id = old.campagne_id AND statut = old.statut;
  INSERT INTO compteurs_campagne (campagne_id, statut, messages, parts)
    VALUES (new.campagne_id, new.statut, 1, new.parts)
    ON CONFLICT(campagne_id, statut) DO UPDATE SET messages = messages + 1,
      parts = parts + excluded.parts;
END;
)sql";

// Envois rapportés de chaque campagne par minute de leur envoye_le, avec la règle du compte des
// envois du jour (statut envoye ou livre) : la réservation lit l'heure glissante en une
// soixantaine de lignes au lieu de relire tous les envois de l'heure sous le verrou d'écriture.
constexpr std::string_view SQL_ENVOIS_MINUTE = R"sql(
CREATE TABLE IF NOT EXISTS envois_minute (
  campagne_id INTEGER NOT NULL,
  minute TEXT NOT NULL,
  envoyes INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (campagne_id, minute)
) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS envois_minute_ajout AFTER INSERT ON messages
WHEN new.statut IN ('envoye', 'livre') AND new.envoye_le IS NOT NULL
BEGIN
  INSERT INTO envois_minute (campagne_id, minute, envoyes)
    VALUES (new.campagne_id, substr(new.envoye_le, 1, 16), 1)
    ON CONFLICT(campagne_id, minute) DO UPDATE SET envoyes = envoyes + 1;
END;
CREATE TRIGGER IF NOT EXISTS envois_minute_retrait AFTER DELETE ON messages
WHEN old.statut IN ('envoye', 'livre') AND old.envoye_le IS NOT NULL
BEGIN
  UPDATE envois_minute SET envoyes = envoyes - 1
    WHERE campagne_id = old.campagne_id AND minute = substr(old.envoye_le, 1, 16);
END;
-- Seulement quand le message entre dans le compte, en sort, ou change de minute ou de
-- campagne : un « livre » après un « envoye » n'écrit rien de plus.
CREATE TRIGGER IF NOT EXISTS envois_minute_changement
AFTER UPDATE OF statut, envoye_le, campagne_id ON messages
WHEN (old.statut IN ('envoye', 'livre') AND old.envoye_le IS NOT NULL)
       <> (new.statut IN ('envoye', 'livre') AND new.envoye_le IS NOT NULL)
  OR (old.statut IN ('envoye', 'livre') AND new.statut IN ('envoye', 'livre')
      AND (substr(old.envoye_le, 1, 16) IS NOT substr(new.envoye_le, 1, 16)
           OR old.campagne_id IS NOT new.campagne_id))
BEGIN
  UPDATE envois_minute SET envoyes = envoyes - 1
    WHERE old.statut IN ('envoye', 'livre') AND old.envoye_le IS NOT NULL
      AND campagne_id = old.campagne_id AND minute = substr(old.envoye_le, 1, 16);
  INSERT INTO envois_minute (campagne_id, minute, envoyes)
    SELECT new.campagne_id, substr(new.envoye_le, 1, 16), 1
    WHERE new.statut IN ('envoye', 'livre') AND new.envoye_le IS NOT NULL
    ON CONFLICT(campagne_id, minute) DO UPDATE SET envoyes = envoyes + 1;
END;
-- Une campagne supprimée emporte ses comptes.
CREATE TRIGGER IF NOT EXISTS compteurs_campagne_fin AFTER DELETE ON campagnes
BEGIN
  DELETE FROM compteurs_campagne WHERE campagne_id = old.id;
  DELETE FROM envois_minute WHERE campagne_id = old.id;
END;
)sql";

// Contacts du carnet, joignables (accord donné, pas une ligne fixe connue) et lignes fixes avec
// accord : le tableau de bord et la fiche d'une campagne les montrent, et les compter relisait
// tout le carnet à chaque affichage. Une ligne par compte ; chaque contact ajouté, retiré ou
// dont l'accord ou la ligne fixe change les met à jour.
constexpr std::string_view SQL_COMPTEURS_CONTACTS = R"sql(
CREATE TABLE IF NOT EXISTS compteurs_contacts (
  compte TEXT PRIMARY KEY,
  n INTEGER NOT NULL DEFAULT 0
) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS compteurs_contacts_ajout AFTER INSERT ON contacts
BEGIN
  UPDATE compteurs_contacts SET n = n + CASE compte WHEN 'contacts' THEN 1
    WHEN 'joignables' THEN (new.opt_in = 1 AND new.fixe IS NOT 1)
    ELSE (new.opt_in = 1 AND new.fixe IS 1) END;
END;
CREATE TRIGGER IF NOT EXISTS compteurs_contacts_retrait AFTER DELETE ON contacts
BEGIN
  UPDATE compteurs_contacts SET n = n - CASE compte WHEN 'contacts' THEN 1
    WHEN 'joignables' THEN (old.opt_in = 1 AND old.fixe IS NOT 1)
    ELSE (old.opt_in = 1 AND old.fixe IS 1) END;
END;
CREATE TRIGGER IF NOT EXISTS compteurs_contacts_changement AFTER UPDATE OF opt_in, fixe ON contacts
WHEN old.opt_in IS NOT new.opt_in OR old.fixe IS NOT new.fixe
BEGIN
  UPDATE compteurs_contacts SET n = n + CASE compte
    WHEN 'joignables' THEN (new.opt_in = 1 AND new.fixe IS NOT 1)
      - (old.opt_in = 1 AND old.fixe IS NOT 1)
    ELSE (new.opt_in = 1 AND new.fixe IS 1) - (old.opt_in = 1 AND old.fixe IS 1) END
  WHERE compte IN ('joignables', 'fixes');
END;
)sql";
constexpr std::string_view SQL_REMPLIR_COMPTEURS_CONTACTS =
    "INSERT INTO compteurs_contacts (compte, n) "
    "SELECT 'contacts', COUNT(*) FROM contacts UNION ALL "
    "SELECT 'joignables', COUNT(*) FROM contacts WHERE opt_in = 1 AND fixe IS NOT 1 UNION ALL "
    "SELECT 'fixes', COUNT(*) FROM contacts WHERE opt_in = 1 AND fixe IS 1";

constexpr std::string_view SQL_REMPLIR_COMPTEURS_CAMPAGNE =
    "INSERT INTO compteurs_campagne (campagne_id, statut, messages, parts) "
    "SELECT campagne_id, statut, COUNT(*), COALESCE(SUM(parts), 0) FROM messages GROUP BY 1, 2";
// Tout l'historique : le premier élagage retire ce qui a plus de deux heures.
constexpr std::string_view SQL_REMPLIR_ENVOIS_MINUTE =
    "INSERT INTO envois_minute (campagne_id, minute, envoyes) "
    "SELECT campagne_id, substr(envoye_le, 1, 16), COUNT(*) FROM messages "
    "WHERE statut IN ('envoye', 'livre') AND envoye_le IS NOT NULL GROUP BY 1, 2";
// Toute la table est parcourue : elle ne tient que les deux dernières heures de chaque campagne
// active (et, une fois, l'historique d'une base mise à jour).
constexpr std::string_view SQL_ELAGUER = "DELETE FROM envois_minute WHERE minute < ?";

}  // namespace

void installer_compteurs(Connexion& con) {
  // Dans la même transaction que la création : aucun changement ne passe entre le remplissage
  // et les déclencheurs.
  const bool remplir_campagnes = !a_table(con, "compteurs_campagne");
  const bool remplir_minutes = !a_table(con, "envois_minute");
  const bool remplir_contacts = !a_table(con, "compteurs_contacts");
  con.script(SQL_COMPTEURS_CAMPAGNE);
  con.script(SQL_ENVOIS_MINUTE);
  con.script(SQL_COMPTEURS_CONTACTS);
  if (remplir_campagnes) con.executer(SQL_REMPLIR_COMPTEURS_CAMPAGNE);
  if (remplir_minutes) con.executer(SQL_REMPLIR_ENVOIS_MINUTE);
  if (remplir_contacts) con.executer(SQL_REMPLIR_COMPTEURS_CONTACTS);
}

std::string minute_utc(std::chrono::sys_seconds t) { return iso(t).substr(0, 16); }

std::string debut_heure_glissante(const Instant& maintenant) {
  return minute_utc(maintenant.utc - std::chrono::hours(1));
}

std::chrono::sys_seconds fin_du_compte_horaire(std::chrono::sys_seconds envoye_le) {
  using namespace std::chrono;
  return floor<minutes>(envoye_le) + minutes(1) + hours(1);
}

std::int64_t elaguer_envois_minute(Instant maintenant) {
  auto con = db();
  return con->executer(SQL_ELAGUER, {minute_utc(maintenant.utc - std::chrono::hours(2))});
}

}  // namespace orva
