/*
 * Reads and writes message templates in the modeles table through fixed SQL statements with bound
 * values. Rows become Modele objects by column name, so the SELECT lists and Modele::de must
 * agree. Creation and modification trim the name and the body, then refuse the write when either
 * is empty, before a connection is taken. Refusals come back as return values.
 */
#include "core/modeles.h"

#include "core/texte.h"

namespace orva {

namespace {

constexpr std::string_view SQL_MODELES_TRIES =
    "SELECT id, nom, categorie, corps, cree_le FROM modeles ORDER BY categorie, nom";
constexpr std::string_view SQL_MODELES_PAR_NOM =
    "SELECT id, nom, categorie, corps, cree_le FROM modeles ORDER BY nom";
constexpr std::string_view SQL_CORPS_MODELE = "SELECT corps FROM modeles WHERE id = ?";
constexpr std::string_view SQL_CREER_MODELE =
    "INSERT INTO modeles (nom, categorie, corps, cree_le) VALUES (?, ?, ?, ?)";
constexpr std::string_view SQL_SUPPRIMER_MODELE = "DELETE FROM modeles WHERE id = ?";
constexpr std::string_view SQL_MODIFIER_MODELE =
    "UPDATE modeles SET nom = ?, categorie = ?, corps = ? WHERE id = ?";

}  // namespace

Modele Modele::de(const Ligne& l) {
  return {l.entier("id"), l.texte("nom"), l.texte("categorie"), l.texte("corps"),
          l.texte("cree_le")};
}

// An ordered_json keeps keys in insertion order, so the order of these assignments is the order of
// the output.
nlohmann::ordered_json Modele::json() const {
  nlohmann::ordered_json j;
  j["id"] = id;
  j["nom"] = nom;
  j["categorie"] = categorie;
  j["corps"] = corps;
  j["cree_le"] = cree_le;
  return j;
}

std::vector<Modele> modeles_tries() { return lire_enregistrements<Modele>(SQL_MODELES_TRIES); }
std::vector<Modele> modeles_par_nom() { return lire_enregistrements<Modele>(SQL_MODELES_PAR_NOM); }

std::optional<std::string> corps_modele(std::int64_t modele_id) {
  auto con = db();
  auto l = con->ligne(SQL_CORPS_MODELE, {modele_id});
  if (!l) return std::nullopt;
  return l->texte("corps");
}

bool enregistrer_modele(std::string_view nom, std::string_view corps, std::string_view categorie,
                        Instant maintenant) {
  // Trimming comes before the empty test, so a name made of blanks is refused like an empty one.
  // The category is stored untouched and may be empty.
  nom = sans_blancs_autour(nom);
  corps = sans_blancs_autour(corps);
  if (nom.empty() || corps.empty()) return false;
  auto con = db();
  con->executer(SQL_CREER_MODELE, {nom, categorie, corps, iso(maintenant)});
  return true;
}

IssueModele modifier_modele(std::int64_t modele_id, std::string_view nom, std::string_view corps,
                            std::string_view categorie) {
  nom = sans_blancs_autour(nom);
  corps = sans_blancs_autour(corps);
  if (nom.empty() || corps.empty()) return IssueModele::incomplet;
  auto con = db();
  // The row count separates the two outcomes: the id matches one template, or none when it has
  // been deleted meanwhile.
  return con->executer(SQL_MODIFIER_MODELE, {nom, categorie, corps, modele_id}) > 0
             ? IssueModele::enregistre
             : IssueModele::introuvable;
}

void supprimer_modele(std::int64_t modele_id) {
  auto con = db();
  con->executer(SQL_SUPPRIMER_MODELE, {modele_id});
}

}  // namespace orva
