#include "core/listes.h"

#include "core/texte.h"

namespace orva {

namespace {

constexpr std::string_view SQL_LISTES_EFFECTIFS =
    "SELECT l.id, l.nom, l.description, l.cree_le, "
    "(SELECT COUNT(*) FROM liste_contacts lc WHERE lc.liste_id = l.id) AS n FROM listes l ORDER BY "
    "l.nom";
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
