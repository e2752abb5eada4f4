// Une base neuve et de quoi la remplir en une ligne par fait : campagnes, messages,
// contacts, messages reçus, désabonnements, journal, téléphones, réglages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/base.h"
#include "core/socle/stockage.h"
#include "tests/support/dossier_temporaire.h"

namespace orva::radar::test {

// Each helper inserts one row through db(), and the returned ids let rows be chained: the id from
// campagne goes into message, the id from message into evenement. Creation dates are fixed
// strings, so results do not depend on the day the tests run.
class BaseRadar : public orva::test::AvecBase {
 protected:
  std::int64_t campagne(const std::string& nom, int priorite = 0,
                        const std::string& statut = "terminee") {
    // One con serves both the insert and dernier_id(), so the id read back belongs to this row.
    auto con = db();
    con->executer(
        "INSERT INTO campagnes (nom, corps, priorite, statut, cree_le) VALUES (?, 'x', ?, ?, "
        "'2026-01-01T00:00:00+00:00')",
        {nom, priorite, statut});
    return con->dernier_id();
  }
  // The status and the two dates are independent: passing "envoye" does not fill envoye_le, so a
  // caller that needs a dated send must give both.
  std::int64_t message(std::int64_t cid, const std::string& msisdn, const std::string& statut,
                       std::optional<std::string> envoye_le = std::nullopt,
                       std::optional<std::string> livre_le = std::nullopt) {
    auto con = db();
    con->executer(
        "INSERT INTO messages (campagne_id, msisdn, corps, statut, envoye_le, livre_le, cree_le) "
        "VALUES (?, ?, 'Bonjour', ?, ?, ?, '2026-01-01T00:00:00+00:00')",
        {cid, msisdn, statut, envoye_le, livre_le});
    return con->dernier_id();
  }
  // The parameters do not follow the column order: ville and entreprise come before prenom. They
  // are all strings, so swapping two of them still compiles.
  void contact(const std::string& msisdn, const std::string& ville = "",
               const std::string& entreprise = "", bool opt_in = true,
               const std::string& prenom = "") {
    auto con = db();
    con->executer(
        "INSERT INTO contacts (msisdn, prenom, entreprise, ville, opt_in, cree_le) "
        "VALUES (?, ?, ?, ?, ?, '2026-01-01T00:00:00+00:00')",
        {msisdn, prenom, entreprise, ville, opt_in});
  }
  std::int64_t entrant(const std::string& msisdn, const std::string& corps,
                       const std::string& recu_le, bool traite = false,
                       const std::string& action = "") {
    auto con = db();
    con->executer(
        "INSERT INTO entrants (msisdn, corps, traite, action, recu_le) VALUES (?, ?, ?, ?, ?)",
        {msisdn, corps, traite, action, recu_le});
    return con->dernier_id();
  }
  // The default date is one day after the other helpers' default, so an opt-out falls after the
  // rows it is tested against.
  void desabonne(const std::string& msisdn, const std::string& origine = "sms",
                 const std::string& cree_le = "2026-01-02T00:00:00+00:00") {
    auto con = db();
    con->executer(
        "INSERT INTO desabonnes (msisdn, motif, origine, cree_le) VALUES (?, 'motif', ?, ?)",
        {msisdn, origine, cree_le});
  }
  // message_id has no default: an event tied to no message must say so with std::nullopt.
  std::int64_t evenement(const std::string& type, std::optional<std::int64_t> message_id,
                         const std::string& cree_le = "2026-01-01T00:00:00+00:00") {
    auto con = db();
    con->executer("INSERT INTO evenements (message_id, type, detail, cree_le) VALUES (?, ?, '', ?)",
                  {message_id, type, cree_le});
    return con->dernier_id();
  }
  // The token is built from the name, so "A" gives "jeton-A" and two gateways with different names
  // never share one.
  void passerelle(const std::string& nom, std::optional<std::string> derniere_vue,
                  bool actif = true) {
    auto con = db();
    con->executer(
        "INSERT INTO passerelles (nom, jeton, appareil, batterie, derniere_vue, actif, cree_le) "
        "VALUES (?, ?, 'Tecno Spark', 57, ?, ?, '2026-01-01T00:00:00+00:00')",
        {nom, "jeton-" + nom, derniere_vue, actif});
  }
  void reglage(const std::string& cle, const std::string& valeur) { set_param(cle, valeur); }
};

}  // namespace orva::radar::test
