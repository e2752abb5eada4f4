#include "console/passerelle/appairage.h"

#include <stdexcept>

#include "console/serveur/lecture_souple.h"
#include "core/base.h"
#include "core/passerelles.h"
#include "core/socle/secret.h"
#include "core/texte.h"

namespace orva {

Verrou _verrou_tentatives;
std::map<std::string, std::vector<double>> _tentatives_appairage;

namespace {

// Dernier ménage de la table des tentatives.
double dernier_menage GUARDED_BY(_verrou_tentatives) = 0;
constexpr double INTERVALLE_MENAGE_S = 60;

void oublier_sans_verrou(double maintenant) REQUIRES(_verrou_tentatives) {
  const double seuil = maintenant - LIMITE_APPAIRAGE_FENETRE_S;
  for (auto it = _tentatives_appairage.begin(); it != _tentatives_appairage.end();) {
    bool recente = false;
    for (double t : it->second) recente = recente || t > seuil;
    it = recente ? std::next(it) : _tentatives_appairage.erase(it);
  }
  dernier_menage = maintenant;
}

constexpr const char* SQL_CODES_EN_ATTENTE =
    "SELECT id, nom, jeton, code_appairage, COALESCE(code_emis_le, cree_le) AS code_depuis FROM "
    "passerelles "
    "WHERE code_appairage <> ''";
constexpr const char* SQL_CONSOMMER_CODE =
    "UPDATE passerelles SET code_appairage = '', appareil = ?, derniere_vue = ? "
    "WHERE id = ? AND code_appairage = ?";
constexpr const char* SQL_JETONS = "SELECT id, jeton FROM passerelles";
constexpr const char* SQL_PASSERELLE = "SELECT * FROM passerelles WHERE id = ?";

}  // namespace

double secondes_murales() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string _ip_client(const std::string& adresse_distante, const std::string& cf_connecting_ip) {
  if (adresse_distante.empty()) return "?";
  // Seul un programme de cette machine (un tunnel) peut parler pour un autre client.
  if (adresse_distante == "127.0.0.1" && !cf_connecting_ip.empty()) return cf_connecting_ip;
  return adresse_distante;
}

std::string _ip_client(const Requete& r) { return _ip_client(r.ip, r.entete("CF-Connecting-IP")); }

bool _appairage_autorise(const std::string& adresse, double maintenant) {
  VerrouPris verrou(_verrou_tentatives);
  if (maintenant - dernier_menage >= INTERVALLE_MENAGE_S) oublier_sans_verrou(maintenant);
  const double seuil = maintenant - LIMITE_APPAIRAGE_FENETRE_S;
  auto& liste = _tentatives_appairage[adresse];
  std::vector<double> gardees;
  for (double t : liste)
    if (t > seuil) gardees.push_back(t);
  gardees.push_back(maintenant);
  liste = std::move(gardees);
  return liste.size() <= static_cast<std::size_t>(LIMITE_APPAIRAGE_TENTATIVES);
}

void _oublier_adresses_inactives(double maintenant) {
  VerrouPris verrou(_verrou_tentatives);
  oublier_sans_verrou(maintenant);
}

Appairage appairer(const std::string& code, const std::string& appareil, Instant maintenant) {
  Appairage res;
  if (code.empty()) return res;
  std::optional<Ligne> trouvee;
  {
    auto con = db();
    // Tous les codes en attente sont comparés, chacun en temps constant.
    for (auto& p : con->lignes(SQL_CODES_EN_ATTENTE))
      if (egal_temps_constant(p.texte("code_appairage"), code) && !trouvee) trouvee = p;
  }
  if (!trouvee) return res;
  auto cree = parse_iso(trouvee->texte("code_depuis"));
  // Une date illisible ne prolonge jamais un code.
  if (!cree || maintenant.utc - cree->utc > std::chrono::seconds(CODE_APPAIRAGE_VALIDITE_S)) {
    res.issue = Appairage::Issue::expire;
    return res;
  }
  std::int64_t change = 0;
  {
    auto con = db();
    // Conditionnel : deux téléphones qui envoient le même code en même temps, un seul gagne.
    change =
        con->executer(SQL_CONSOMMER_CODE, {appareil, iso(maintenant), trouvee->entier("id"), code});
  }
  if (change == 0) return res;
  res.issue = Appairage::Issue::reussi;
  res.jeton = trouvee->texte("jeton");
  res.nom = trouvee->texte("nom");
  journal("appairage", res.nom + " ← " + appareil);
  return res;
}

std::string jeton_presente(const Requete& r) {
  std::string j = r.entete("X-ORVA-Jeton");
  if (j.empty()) {
    j = r.entete("Authorization");
    if (j.starts_with("Bearer ")) j.erase(0, 7);
  }
  if (j.empty()) j = r.arg("jeton");
  if (j.empty()) j = r.champ("jeton");
  return std::string(sans_blancs_ascii(j));
}

std::optional<Ligne> passerelle_par_jeton(const std::string& jeton) {
  if (jeton.empty()) return std::nullopt;
  auto con = db();
  return passerelle_par_jeton(*con, jeton);
}

std::optional<Ligne> passerelle_par_jeton(Connexion& con, const std::string& jeton) {
  if (jeton.empty()) return std::nullopt;
  // Chaque jeton est comparé en temps constant ; seule la passerelle trouvée est lue en entier
  // (chaque appel d'un téléphone passe par ici).
  std::optional<std::int64_t> trouvee;
  for (const auto& p : con.lignes(SQL_JETONS))
    if (egal_temps_constant(p.texte("jeton"), jeton) && !trouvee) trouvee = p.entier("id");
  if (!trouvee) return std::nullopt;
  auto passerelle = con.ligne(SQL_PASSERELLE, {*trouvee});
  if (!passerelle || passerelle->entier("actif") != 1) return std::nullopt;
  return passerelle;
}

}  // namespace orva
