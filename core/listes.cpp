#include "core/listes.h"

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
// sans membre n'a pas toujours sa ligne : elle compte alors zéro.
constexpr std::string_view SQL_EFFECTIFS_LISTES = R"sql(
CREATE TABLE IF NOT EXISTS effectifs_listes (
  liste_id INTEGER PRIMARY KEY,
  n INTEGER NOT NULL DEFAULT 0
);
CREATE TRIGGER IF NOT EXISTS effectifs_listes_ajout AFTER INSERT ON liste_contacts
BEGIN
  INSERT INTO effectifs_listes (liste_id, n) VALUES (new.liste_id, 1)
    ON CONFLICT(liste_id) DO UPDATE SET n = n + 1;
END;
CREATE TRIGGER IF NOT EXISTS effectifs_listes_retrait AFTER DELETE ON liste_contacts
BEGIN
  UPDATE effectifs_listes SET n = n - 1 WHERE liste_id = old.liste_id;
END;
CREATE TRIGGER IF NOT EXISTS effectifs_listes_changement AFTER UPDATE OF liste_id ON liste_contacts
WHEN old.liste_id IS NOT new.liste_id
BEGIN
  UPDATE effectifs_listes SET n = n - 1 WHERE liste_id = old.liste_id;
  INSERT INTO effectifs_listes (liste_id, n) VALUES (new.liste_id, 1)
    ON CONFLICT(liste_id) DO UPDATE SET n = n + 1;
END;
-- Une liste supprimée emporte son compte : un identifiant repris ne retrouve pas l'ancien.
CREATE TRIGGER IF NOT EXISTS effectifs_listes_suppression AFTER DELETE ON listes
BEGIN
  DELETE FROM effectifs_listes WHERE liste_id = old.id;
END;
)sql";
constexpr std::string_view SQL_TABLE_EFFECTIFS =
    "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'effectifs_listes'";
constexpr std::string_view SQL_REMPLIR_EFFECTIFS =
    "INSERT INTO effectifs_listes (liste_id, n) "
    "SELECT liste_id, COUNT(*) FROM liste_contacts GROUP BY liste_id";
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
  const bool remplir = !con.ligne(SQL_TABLE_EFFECTIFS);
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
