#include "core/compteurs_radar.h"
#include "core/base.h"

#include <string_view>

namespace orva {

namespace {

// Contacts, joignables (accord donné, pas une ligne fixe connue) et messages livrés à ces
// contacts, par ville telle que le carnet l'écrit (NULL comptée avec la ville vide) : la carte
// rapproche chaque orthographe de sa ville connue, et une orthographe de plus ou de moins ne
// change qu'une ligne. Les livrés suivent les deux côtés du rapprochement par numéro : un message
// qui devient livré ou ne l'est plus, ou disparaît, compte à la ville de son destinataire ; un
// contact qui arrive, part ou change de ville ou de numéro emporte ses livrés. Une orthographe
// que plus aucun contact n'emploie est retirée.
constexpr std::string_view SQL_VILLES_CONTACTS = R"sql(
CREATE TABLE IF NOT EXISTS villes_contacts (
  ville TEXT PRIMARY KEY,
  contacts INTEGER NOT NULL DEFAULT 0,
  joignables INTEGER NOT NULL DEFAULT 0,
  livres INTEGER NOT NULL DEFAULT 0
) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS villes_contacts_ajout AFTER INSERT ON contacts
BEGIN
  INSERT INTO villes_contacts (ville, contacts, joignables, livres)
    SELECT COALESCE(new.ville, ''), 1, (new.opt_in = 1 AND new.fixe IS NOT 1),
      (SELECT COUNT(*) FROM messages WHERE msisdn = new.msisdn AND statut = 'livre')
    WHERE true
    ON CONFLICT(ville) DO UPDATE SET contacts = contacts + 1,
      joignables = joignables + excluded.joignables, livres = livres + excluded.livres;
END;
CREATE TRIGGER IF NOT EXISTS villes_contacts_retrait AFTER DELETE ON contacts
BEGIN
  UPDATE villes_contacts SET contacts = contacts - 1,
    joignables = joignables - (old.opt_in = 1 AND old.fixe IS NOT 1),
    livres = livres - (SELECT COUNT(*) FROM messages WHERE msisdn = old.msisdn AND statut = 'livre')
    WHERE ville = COALESCE(old.ville, '');
  DELETE FROM villes_contacts WHERE ville = COALESCE(old.ville, '') AND contacts = 0;
END;
CREATE TRIGGER IF NOT EXISTS villes_contacts_changement
AFTER UPDATE OF ville, opt_in, fixe, msisdn ON contacts
WHEN old.ville IS NOT new.ville OR old.opt_in IS NOT new.opt_in OR old.fixe IS NOT new.fixe
  OR old.msisdn IS NOT new.msisdn
BEGIN
  UPDATE villes_contacts SET contacts = contacts - 1,
    joignables = joignables - (old.opt_in = 1 AND old.fixe IS NOT 1),
    livres = livres - (SELECT COUNT(*) FROM messages WHERE msisdn = old.msisdn AND statut = 'livre')
    WHERE ville = COALESCE(old.ville, '');
  DELETE FROM villes_contacts WHERE ville = COALESCE(old.ville, '') AND contacts = 0;
  INSERT INTO villes_contacts (ville, contacts, joignables, livres)
    SELECT COALESCE(new.ville, ''), 1, (new.opt_in = 1 AND new.fixe IS NOT 1),
      (SELECT COUNT(*) FROM messages WHERE msisdn = new.msisdn AND statut = 'livre')
    WHERE true
    ON CONFLICT(ville) DO UPDATE SET contacts = contacts + 1,
      joignables = joignables + excluded.joignables, livres = livres + excluded.livres;
END;
CREATE TRIGGER IF NOT EXISTS villes_livres_ajout AFTER INSERT ON messages
WHEN new.statut = 'livre'
BEGIN
  UPDATE villes_contacts SET livres = livres + 1
    WHERE ville = (SELECT COALESCE(ville, '') FROM contacts WHERE msisdn = new.msisdn);
END;
CREATE TRIGGER IF NOT EXISTS villes_livres_retrait AFTER DELETE ON messages
WHEN old.statut = 'livre'
BEGIN
  UPDATE villes_contacts SET livres = livres - 1
    WHERE ville = (SELECT COALESCE(ville, '') FROM contacts WHERE msisdn = old.msisdn);
END;
CREATE TRIGGER IF NOT EXISTS villes_livres_changement AFTER UPDATE OF statut, msisdn ON messages
WHEN (old.statut = 'livre') IS NOT (new.statut = 'livre')
  OR (new.statut = 'livre' AND old.msisdn IS NOT new.msisdn)
BEGIN
  UPDATE villes_contacts SET livres = livres - 1
    WHERE old.statut = 'livre'
      AND ville = (SELECT COALESCE(ville, '') FROM contacts WHERE msisdn = old.msisdn);
  UPDATE villes_contacts SET livres = livres + 1
    WHERE new.statut = 'livre'
      AND ville = (SELECT COALESCE(ville, '') FROM contacts WHERE msisdn = new.msisdn);
END;
)sql";

// Messages de chaque campagne par jour UTC de leur envoye_le (quel que soit leur statut : un
// échec après l'envoi garde sa date) et de leur livre_le. C'est la règle de l'historique du radar,
// qui n'est pas celle des envois rapportés d'envois_jour (statut envoye ou livre seulement) ; le
// jour est la clé des dix premiers caractères, et un intervalle de jours sur la clé
// donne les mêmes messages qu'un intervalle de dates sur la date entière. Seuls une date posée,
// changée ou retirée, un changement de campagne ou la suppression d'un message daté y écrivent :
// la préparation, qui n'écrit que des messages sans date, n'y touche pas.
constexpr std::string_view SQL_ACTIVITE_JOUR = R"sql(
CREATE TABLE IF NOT EXISTS activite_jour (
  campagne_id INTEGER NOT NULL,
  jour TEXT NOT NULL,
  envoyes INTEGER NOT NULL DEFAULT 0,
  livres INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (campagne_id, jour)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS idx_activite_jour ON activite_jour(jour);
CREATE TRIGGER IF NOT EXISTS activite_jour_ajout AFTER INSERT ON messages
WHEN new.envoye_le IS NOT NULL OR new.livre_le IS NOT NULL
BEGIN
  INSERT INTO activite_jour (campagne_id, jour, envoyes)
    SELECT new.campagne_id, substr(new.envoye_le, 1, 10), 1 WHERE new.envoye_le IS NOT NULL
    ON CONFLICT(campagne_id, jour) DO UPDATE SET envoyes = envoyes + 1;
  INSERT INTO activite_jour (campagne_id, jour, livres)
    SELECT new.campagne_id, substr(new.livre_le, 1, 10), 1 WHERE new.livre_le IS NOT NULL
    ON CONFLICT(campagne_id, jour) DO UPDATE SET livres = livres + 1;
END;
CREATE TRIGGER IF NOT EXISTS activite_jour_retrait AFTER DELETE ON messages
WHEN old.envoye_le IS NOT NULL OR old.livre_le IS NOT NULL
BEGIN
  UPDATE activite_jour SET envoyes = envoyes - 1
    WHERE campagne_id = old.campagne_id AND jour = substr(old.envoye_le, 1, 10);
  UPDATE activite_jour SET livres = livres - 1
    WHERE campagne_id = old.campagne_id AND jour = substr(old.livre_le, 1, 10);
END;
-- Un compte rendu « livre » après « envoye » ne déplace que la livraison.
CREATE TRIGGER IF NOT EXISTS activite_jour_changement
AFTER UPDATE OF envoye_le, livre_le, campagne_id ON messages
WHEN substr(old.envoye_le, 1, 10) IS NOT substr(new.envoye_le, 1, 10)
  OR substr(old.livre_le, 1, 10) IS NOT substr(new.livre_le, 1, 10)
  OR old.campagne_id IS NOT new.campagne_id
BEGIN
  UPDATE activite_jour SET envoyes = envoyes - 1
    WHERE (old.campagne_id IS NOT new.campagne_id
           OR substr(old.envoye_le, 1, 10) IS NOT substr(new.envoye_le, 1, 10))
      AND campagne_id = old.campagne_id AND jour = substr(old.envoye_le, 1, 10);
  INSERT INTO activite_jour (campagne_id, jour, envoyes)
    SELECT new.campagne_id, substr(new.envoye_le, 1, 10), 1
    WHERE new.envoye_le IS NOT NULL
      AND (old.campagne_id IS NOT new.campagne_id
           OR substr(old.envoye_le, 1, 10) IS NOT substr(new.envoye_le, 1, 10))
    ON CONFLICT(campagne_id, jour) DO UPDATE SET envoyes = envoyes + 1;
  UPDATE activite_jour SET livres = livres - 1
    WHERE (old.campagne_id IS NOT new.campagne_id
           OR substr(old.livre_le, 1, 10) IS NOT substr(new.livre_le, 1, 10))
      AND campagne_id = old.campagne_id AND jour = substr(old.livre_le, 1, 10);
  INSERT INTO activite_jour (campagne_id, jour, livres)
    SELECT new.campagne_id, substr(new.livre_le, 1, 10), 1
    WHERE new.livre_le IS NOT NULL
      AND (old.campagne_id IS NOT new.campagne_id
           OR substr(old.livre_le, 1, 10) IS NOT substr(new.livre_le, 1, 10))
    ON CONFLICT(campagne_id, jour) DO UPDATE SET livres = livres + 1;
END;
-- Une campagne supprimée emporte ses jours.
CREATE TRIGGER IF NOT EXISTS activite_jour_fin AFTER DELETE ON campagnes
BEGIN
  DELETE FROM activite_jour WHERE campagne_id = old.id;
END;
)sql";

constexpr std::string_view SQL_REMPLIR_VILLES =
    "INSERT INTO villes_contacts (ville, contacts, joignables, livres) "
    "SELECT COALESCE(c.ville, ''), COUNT(*), SUM(c.opt_in = 1 AND c.fixe IS NOT 1), "
    "  SUM((SELECT COUNT(*) FROM messages m WHERE m.msisdn = c.msisdn AND m.statut = 'livre')) "
    "FROM contacts c GROUP BY 1";
constexpr std::string_view SQL_REMPLIR_ACTIVITE = R"sql(
INSERT INTO activite_jour (campagne_id, jour, envoyes)
  SELECT campagne_id, substr(envoye_le, 1, 10), COUNT(*) FROM messages
  WHERE envoye_le IS NOT NULL GROUP BY 1, 2;
INSERT INTO activite_jour (campagne_id, jour, livres)
  SELECT campagne_id, substr(livre_le, 1, 10), COUNT(*) FROM messages
  WHERE livre_le IS NOT NULL GROUP BY 1, 2
  ON CONFLICT(campagne_id, jour) DO UPDATE SET livres = excluded.livres;
)sql";

}  // namespace

void installer_compteurs_radar(Connexion& con) {
  // Dans la même transaction que la création : aucun changement ne passe entre le remplissage
  // et les déclencheurs.
  const bool remplir_villes = !a_table(con, "villes_contacts");
  const bool remplir_activite = !a_table(con, "activite_jour");
  con.script(SQL_VILLES_CONTACTS);
  con.script(SQL_ACTIVITE_JOUR);
  if (remplir_villes) con.executer(SQL_REMPLIR_VILLES);
  if (remplir_activite) con.script(SQL_REMPLIR_ACTIVITE);
}

}  // namespace orva
