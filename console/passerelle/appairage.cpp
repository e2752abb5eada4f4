/*
 * Pairs a phone with the console: a pending code is exchanged once for the stored token and name
 * of its gateway. The helpers work out the client address and count attempts per address in one
 * shared limiter; appairer does not consult it, so its callers must check _appairage_autorise
 * first.
 */
#include "console/passerelle/appairage.h"

#include <stdexcept>

#include "console/serveur/lecture_souple.h"
#include "core/base.h"
#include "core/passerelles.h"
#include "core/socle/secret.h"
#include "core/texte.h"

namespace orva {

namespace {

constexpr const char* SQL_CODES_EN_ATTENTE =
    "SELECT id, nom, jeton, code_appairage, COALESCE(code_emis_le, cree_le) AS code_depuis FROM "
    "passerelles "
    "WHERE code_appairage <> ''";
constexpr const char* SQL_CONSOMMER_CODE =
    "UPDATE passerelles SET code_appairage = '', appareil = ?, derniere_vue = ? "
    "WHERE id = ? AND code_appairage = ?";

}  // namespace

// Seconds since the epoch as a double, the unit the limiter functions below take.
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

// Built on the first call and then shared, so attempts and the clearing of idle addresses act on
// the same counters.
LimiteParAdresse& limite_appairage() {
  static LimiteParAdresse limite(LIMITE_APPAIRAGE_TENTATIVES,
                                 std::chrono::seconds(LIMITE_APPAIRAGE_FENETRE_S),
                                 LimiteParAdresse::Refus::comptes);
  return limite;
}

bool _appairage_autorise(const std::string& adresse, double maintenant) {
  // essayer returns 0 when the attempt is allowed.
  return limite_appairage().essayer(adresse, LimiteParAdresse::Instant(maintenant)) == 0;
}

void _oublier_adresses_inactives(double maintenant) {
  limite_appairage().oublier_inactives(LimiteParAdresse::Instant(maintenant));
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
  // Another phone used the code in between, so no token is given.
  if (change == 0) return res;
  res.issue = Appairage::Issue::reussi;
  res.jeton = trouvee->texte("jeton");
  res.nom = trouvee->texte("nom");
  journal("appairage", res.nom + " ← " + appareil);
  return res;
}

}  // namespace orva
