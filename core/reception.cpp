/*
 * Handles one incoming SMS from start to end. The sender is normalised, a STOP request is applied,
 * then the message and the phone's last contact are written, and the radar callback runs last.
 * Errors from the callback are swallowed after being logged, while those of the earlier steps
 * reach the caller.
 */
#include "core/reception.h"

#include <exception>
#include <iostream>

#include "core/base.h"
#include "core/desabonnes.h"
#include "core/numeros.h"
#include "core/socle/stockage.h"

namespace orva {

namespace {

constexpr const char* SQL_ENTRANT =
    "INSERT INTO entrants (msisdn, corps, traite, action, recu_le) VALUES (?, ?, ?, ?, ?)";
constexpr const char* SQL_VUE = "UPDATE passerelles SET derniere_vue = ? WHERE id = ?";

}  // namespace

std::string_view texte_action(ActionReception action) {
  switch (action) {
    case ActionReception::desabonnement: return "desabonnement";
    case ActionReception::aucune: break;
  }
  return "";
}

SmsRecu recevoir_sms(std::int64_t passerelle_id, const std::string& expediteur,
                     const std::string& texte, const RemiseRadar& radar, Instant maintenant) {
  SmsRecu e;
  Numero n = normaliser_numero(expediteur);
  // A sender that cannot be normalised keeps its raw text, so the message is still stored and a
  // STOP still applies to it.
  e.msisdn = n.e164.empty() ? expediteur : n.e164;
  e.corps = texte;
  // Une demande douteuse inscrit le numéro comme un STOP : mieux vaut un client à rétablir
  // d'un clic depuis le radar qu'un message de plus à qui ne veut plus.
  if (demande_stop(texte, std::string_view(expediteur)) != DemandeStop::aucune) {
    desabonner(e.msisdn, MOTIF_STOP_SMS, "sms");
    e.action = ActionReception::desabonnement;
    e.reponse = param("reponse_stop");
  }
  {
    // The block ends the life of con before the radar callback runs.
    auto con = db();
    // traite is 1 when a STOP was handled here, 0 otherwise.
    con->executer(SQL_ENTRANT, {e.msisdn, e.corps, e.action == ActionReception::aucune ? 0 : 1,
                                std::string(texte_action(e.action)), iso(maintenant)});
    con->executer(SQL_VUE, {iso(maintenant), passerelle_id});
  }
  if (radar) {
    try {
      radar(e.msisdn, e.corps);
    } catch (const std::exception& ex) {
      std::cerr << "Annonce vocale impossible : " << ex.what() << std::endl;
    } catch (...) {
      std::cerr << "Annonce vocale impossible" << std::endl;
    }
  }
  return e;
}

}  // namespace orva
