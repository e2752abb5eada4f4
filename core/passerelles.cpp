#include "core/passerelles.h"
#include "core/passerelles_details.h"

#include <chrono>

#include "core/socle/secret.h"

namespace orva {

namespace {

constexpr std::string_view SQL_PASSERELLES = "SELECT * FROM passerelles ORDER BY id";
constexpr std::string_view SQL_PASSERELLES_ACCUEIL =
    "SELECT * FROM passerelles ORDER BY derniere_vue IS NULL, derniere_vue DESC, id";
constexpr std::string_view SQL_CREER =
    "INSERT INTO passerelles (nom, jeton, code_appairage, quota_jour, cree_le) VALUES (?, ?, ?, ?, "
    "?)";
constexpr std::string_view SQL_SUPPRIMER = "DELETE FROM passerelles WHERE id = ?";
constexpr std::string_view SQL_BASCULER =
    "UPDATE passerelles SET actif = CASE actif WHEN 1 THEN 0 ELSE 1 END WHERE id = ?";
constexpr std::string_view SQL_QUOTA = "UPDATE passerelles SET quota_jour = ? WHERE id = ?";
constexpr std::string_view SQL_REMETTRE_A_ZERO =
    "UPDATE passerelles SET envoyes_jour = 0 WHERE id = ?";
constexpr std::string_view SQL_NOUVEAU_CODE =
    "UPDATE passerelles SET code_appairage = ?, code_emis_le = ? WHERE id = ? RETURNING nom";

void executer(std::string_view sql, const Params& params) {
  auto con = db();
  con->executer(sql, params);
}

}  // namespace

// Text that does not parse counts as not alive. The comparison is strict: a contact 119 seconds
// old is alive, one exactly 120 seconds old is not.
bool derniere_vue_vivante(std::string_view derniere_vue, Instant maintenant) {
  auto vue = parse_iso(derniere_vue);
  if (!vue) return false;
  return maintenant.utc - vue->utc < std::chrono::seconds(DELAI_PASSERELLE_VIVANTE);
}

namespace {

constexpr const char* SQL_JETONS = "SELECT id, jeton FROM passerelles";
constexpr const char* SQL_PASSERELLE = "SELECT * FROM passerelles WHERE id = ?";

}  // namespace

std::optional<Passerelle> passerelle_par_jeton(const std::string& jeton) {
  if (jeton.empty()) return std::nullopt;
  auto con = db();
  // Chaque jeton est comparé en temps constant ; seule la passerelle trouvée est lue en entier
  // (chaque appel d'un téléphone passe par ici).
  std::optional<std::int64_t> trouvee;
  for (const auto& p : con->lignes(SQL_JETONS))
    if (egal_temps_constant(p.texte("jeton"), jeton) && !trouvee) trouvee = p.entier("id");
  if (!trouvee) return std::nullopt;
  auto passerelle = con->ligne(SQL_PASSERELLE, {*trouvee});
  if (!passerelle || passerelle->entier("actif") != 1) return std::nullopt;
  return Passerelle::de(*passerelle);
}

Passerelle Passerelle::de(const Ligne& l) {
  Passerelle p;
  p.id = l.entier("id");
  p.nom = l.texte("nom");
  p.jeton = l.texte("jeton");
  p.code_appairage = l.texte("code_appairage");
  p.appareil = l.texte("appareil");
  p.sim = l.texte("sim");
  p.batterie = l.entier("batterie", -1);
  p.envoyes_jour = l.entier("envoyes_jour");
  p.jour = l.texte("jour");
  p.quota_jour = l.entier("quota_jour", QUOTA_PASSERELLE_DEFAUT);
  p.actif = l.entier("actif", 1);
  p.derniere_vue = l.texte_ou_nul("derniere_vue");
  p.cree_le = l.texte("cree_le");
  p.code_emis_le = l.texte_ou_nul("code_emis_le");
  return p;
}

nlohmann::ordered_json Passerelle::json() const {
  nlohmann::ordered_json j;
  j["id"] = id;
  j["nom"] = nom;
  j["jeton"] = jeton;
  j["code_appairage"] = code_appairage;
  j["appareil"] = appareil;
  j["sim"] = sim;
  j["batterie"] = batterie;
  j["envoyes_jour"] = envoyes_jour;
  j["jour"] = jour;
  j["quota_jour"] = quota_jour;
  j["actif"] = actif;
  j["derniere_vue"] = ou_nul(derniere_vue);
  j["cree_le"] = cree_le;
  j["code_emis_le"] = ou_nul(code_emis_le);
  return j;
}

std::vector<Passerelle> lister_passerelles() {
  return lire_enregistrements<Passerelle>(SQL_PASSERELLES);
}
std::vector<Passerelle> passerelles_accueil() {
  return lire_enregistrements<Passerelle>(SQL_PASSERELLES_ACCUEIL);
}

std::int64_t creer_passerelle(const std::string& nom, const std::string& jeton,
                              const std::string& code_appairage, std::int64_t quota_jour,
                              Instant maintenant) {
  auto con = db();
  con->executer(SQL_CREER, {nom, jeton, code_appairage, quota_jour, iso(maintenant)});
  return con->dernier_id();
}

void supprimer_passerelle(std::int64_t passerelle_id) { executer(SQL_SUPPRIMER, {passerelle_id}); }
void basculer_passerelle(std::int64_t passerelle_id) { executer(SQL_BASCULER, {passerelle_id}); }
void fixer_quota_passerelle(std::int64_t passerelle_id, std::int64_t quota_jour) {
  executer(SQL_QUOTA, {quota_jour, passerelle_id});
}
void remettre_compteur_passerelle(std::int64_t passerelle_id) {
  executer(SQL_REMETTRE_A_ZERO, {passerelle_id});
}

std::optional<std::string> renouveler_code_passerelle(std::int64_t passerelle_id,
                                                      const std::string& code, Instant maintenant) {
  auto con = db();
  auto l = con->ligne(SQL_NOUVEAU_CODE, {code, iso(maintenant), passerelle_id});
  if (!l) return std::nullopt;
  return l->texte("nom");
}

bool detail::passerelle_est_vivante(const Ligne& passerelle, Instant maintenant) {
  if (!passerelle.a("derniere_vue")) return false;
  return derniere_vue_vivante(passerelle.texte("derniere_vue"), maintenant);
}

std::map<std::int64_t, bool> detail::passerelles_en_ligne(const std::vector<Ligne>& passerelles,
                                                          Instant maintenant) {
  std::map<std::int64_t, bool> en_ligne;
  for (const auto& p : passerelles)
    en_ligne[p.entier("id")] = passerelle_est_vivante(p, maintenant);
  return en_ligne;
}

namespace {
constexpr const char* SQL_DERNIERES_VUES_ACTIVES =
    "SELECT derniere_vue FROM passerelles WHERE actif = 1 AND derniere_vue IS NOT NULL";
}

bool une_passerelle_repond(Instant maintenant) {
  std::vector<Ligne> actives;
  {
    auto con = db();
    actives = con->lignes(SQL_DERNIERES_VUES_ACTIVES);
  }
  for (const auto& p : actives)
    if (detail::passerelle_est_vivante(p, maintenant)) return true;
  return false;
}

std::string generer_code_appairage() {
  static constexpr std::string_view ALPHABET = "ACDEFGHJKLMNPQRTUVWXY3479";
  return code_aleatoire(ALPHABET, 6);
}

std::string generer_jeton_passerelle() { return "GW-" + jeton_aleatoire(24); }

}  // namespace orva
