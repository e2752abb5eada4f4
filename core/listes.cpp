#include "core/listes.h"
#include "core/base.h"

#include "core/texte.h"

namespace orva {

namespace {

// Le compte tenu par la base : compter les membres d'une liste de 500 000 contacts relisait
// autant d'entrées d'index à chaque affichage du carnet, des listes ou de la collecte.
constexpr std::string_view SQL_LISTES_EFFECTIFS =
    "SELECT l.id, l.nom, l.description, l.cree_le, COALESCE(e.n, 0) AS n FROM listes l "
    "LEFT JOIN effectifs_listes e ON e.liste_id = l.id ORDER BY l.nom";

// Membres de chaque liste, tenus à jour par la base à chaque ajout, retrait ou changement
// d'appartenance, suppressions en cascade comprises (d'un contact ou de la liste). Une liste
// sans membre n'a pas toujours sa ligne : elle compte alors zéro. Les joignables (même règle
// que ORVA_SQL_JOIGNABLE) et les lignes fixes avec accord (comme compteurs_contacts) suivent
// aussi l'accord et la ligne fixe de chaque membre : compter ceux d'une liste de 500 000
// membres relisait chaque contact à chaque page ou estimation d'une campagne sur cette liste.
constexpr std::string_view SQL_EFFECTIFS_LISTES = R"sql(
CREATE TABLE IF NOT EXISTS effectifs_listes (
  liste_id INTEGER PRIMARY KEY,
  n INTEGER NOT NULL DEFAULT 0,
  joignables INTEGER NOT NULL DEFAULT 0,
  fixes INTEGER NOT NULL DEFAULT 0
);
CREATE TRIGGER IF NOT EXISTS effectifs_listes_ajout AFTER INSERT ON liste_contacts
BEGIN
  INSERT INTO effectifs_listes (liste_id, n, joignables, fixes)
    SELECT new.liste_id, 1, coalesce(max(opt_in = 1 AND fixe IS NOT 1), 0),
           coalesce(max(opt_in = 1 AND fixe IS 1), 0)
    FROM contacts WHERE id = new.contact_id
    ON CONFLICT(liste_id) DO UPDATE SET n = n + 1, joignables = joignables + excluded.joignables,
      fixes = fixes + excluded.fixes;
END;
-- Un contact supprimé est déjà absent quand la cascade retire ses appartenances : ses membres
-- sont retirés avant lui (effectifs_listes_contact_supprime), pendant qu'on voit encore son
-- accord et sa ligne ; un contact introuvable ne retire que le membre.
CREATE TRIGGER IF NOT EXISTS effectifs_listes_retrait AFTER DELETE ON liste_contacts
BEGIN
  UPDATE effectifs_listes SET n = n - 1,
    joignables = joignables - coalesce((SELECT opt_in = 1 AND fixe IS NOT 1 FROM contacts
                                        WHERE id = old.contact_id), 0),
    fixes = fixes - coalesce((SELECT opt_in = 1 AND fixe IS 1 FROM contacts
                              WHERE id = old.contact_id), 0)
  WHERE liste_id = old.liste_id;
END;
CREATE TRIGGER IF NOT EXISTS effectifs_listes_changement
AFTER UPDATE OF liste_id, contact_id ON liste_contacts
WHEN old.liste_id IS NOT new.liste_id OR old.contact_id IS NOT new.contact_id
BEGIN
  UPDATE effectifs_listes SET n = n - 1,
    joignables = joignables - coalesce((SELECT opt_in = 1 AND fixe IS NOT 1 FROM contacts
                                        WHERE id = old.contact_id), 0),
    fixes = fixes - coalesce((SELECT opt_in = 1 AND fixe IS 1 FROM contacts
                              WHERE id = old.contact_id), 0)
  WHERE liste_id = old.liste_id;
  INSERT INTO effectifs_listes (liste_id, n, joignables, fixes)
    SELECT new.liste_id, 1, coalesce(max(opt_in = 1 AND fixe IS NOT 1), 0),
           coalesce(max(opt_in = 1 AND fixe IS 1), 0)
    FROM contacts WHERE id = new.contact_id
    ON CONFLICT(liste_id) DO UPDATE SET n = n + 1, joignables = joignables + excluded.joignables,
      fixes = fixes + excluded.fixes;
END;
CREATE TRIGGER IF NOT EXISTS effectifs_listes_contact_supprime BEFORE DELETE ON contacts
BEGIN
  DELETE FROM liste_contacts WHERE contact_id = old.id;
END;
-- Désabonnement, retour de l'accord, ligne fixe reconnue : chaque liste du contact, par
-- idx_liste_contacts_contact.
CREATE TRIGGER IF NOT EXISTS effectifs_listes_contact_change AFTER UPDATE OF opt_in, fixe ON contacts
WHEN (old.opt_in = 1 AND old.fixe IS NOT 1) IS NOT (new.opt_in = 1 AND new.fixe IS NOT 1)
  OR (old.opt_in = 1 AND old.fixe IS 1) IS NOT (new.opt_in = 1 AND new.fixe IS 1)
BEGIN
  UPDATE effectifs_listes SET
    joignables = joignables + (new.opt_in = 1 AND new.fixe IS NOT 1)
                            - (old.opt_in = 1 AND old.fixe IS NOT 1),
    fixes = fixes + (new.opt_in = 1 AND new.fixe IS 1) - (old.opt_in = 1 AND old.fixe IS 1)
  WHERE liste_id IN (SELECT liste_id FROM liste_contacts WHERE contact_id = new.id);
END;
-- Une liste supprimée emporte son compte : un identifiant repris ne retrouve pas l'ancien.
CREATE TRIGGER IF NOT EXISTS effectifs_listes_suppression AFTER DELETE ON listes
BEGIN
  DELETE FROM effectifs_listes WHERE liste_id = old.id;
END;
)sql";
// La première forme de la table (membres seulement, sans la colonne fixes) et ses déclencheurs
// sont refaits.
constexpr std::string_view SQL_OTER_PREMIERE_FORME = R"sql(
DROP TABLE effectifs_listes;
DROP TRIGGER IF EXISTS effectifs_listes_ajout;
DROP TRIGGER IF EXISTS effectifs_listes_retrait;
DROP TRIGGER IF EXISTS effectifs_listes_changement;
DROP TRIGGER IF EXISTS effectifs_listes_suppression;
)sql";
constexpr std::string_view SQL_REMPLIR_EFFECTIFS =
    "INSERT INTO effectifs_listes (liste_id, n, joignables, fixes) "
    "SELECT lc.liste_id, COUNT(*), coalesce(sum(c.opt_in = 1 AND c.fixe IS NOT 1), 0), "
    "coalesce(sum(c.opt_in = 1 AND c.fixe IS 1), 0) FROM liste_contacts lc "
    "LEFT JOIN contacts c ON c.id = lc.contact_id GROUP BY lc.liste_id";
constexpr std::string_view SQL_LISTE_EXISTE = "SELECT 1 FROM listes WHERE id = ?";
constexpr std::string_view SQL_SUPPRIMER_LISTE = "DELETE FROM listes WHERE id = ?";
constexpr std::string_view SQL_NOM_PRIS = "SELECT 1 FROM listes WHERE nom = ? AND id <> ?";
constexpr std::string_view SQL_RENOMMER = "UPDATE listes SET nom = ?, description = ? WHERE id = ?";

}  // namespace

Liste Liste::de(const Ligne& l) {
  return {l.entier("id"), l.texte("nom"), l.texte("description"), l.texte("cree_le"),
          l.entier("n")};
}

nlohmann::ordered_json Liste::json() const {
  nlohmann::ordered_json j;
  j["id"] = id;
  j["nom"] = nom;
  j["description"] = description;
  j["cree_le"] = cree_le;
  j["n"] = n;
  return j;
}

void creer_effectifs_listes(Connexion& con) {
  bool remplir = !a_table(con, "effectifs_listes");
  if (!remplir && !a_colonne(con, "effectifs_listes", "fixes")) {
    con.script(SQL_OTER_PREMIERE_FORME);
    remplir = true;
  }
  con.script(SQL_EFFECTIFS_LISTES);
  if (remplir) con.executer(SQL_REMPLIR_EFFECTIFS);
}

std::vector<Liste> listes_avec_effectifs() {
  return lire_enregistrements<Liste>(SQL_LISTES_EFFECTIFS);
}

bool liste_existe(std::int64_t liste_id) {
  auto con = db();
  return con->ligne(SQL_LISTE_EXISTE, {liste_id}).has_value();
}

void supprimer_liste(std::int64_t liste_id) {
  auto con = db();
  con->executer(SQL_SUPPRIMER_LISTE, {liste_id});
}

IssueRenommage renommer_liste(std::int64_t liste_id, std::string_view nom,
                              std::string_view description) {
  nom = sans_blancs_autour(nom);
  if (nom.empty()) return IssueRenommage::nom_vide;
  auto con = db();
  if (con->ligne(SQL_NOM_PRIS, {nom, liste_id})) return IssueRenommage::nom_pris;
  return con->executer(SQL_RENOMMER, {nom, description, liste_id}) > 0
             ? IssueRenommage::renommee
             : IssueRenommage::introuvable;
}

}  // namespace orva
