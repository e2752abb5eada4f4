// Réception d'un SMS par un téléphone passerelle : le message est rangé, une demande STOP
// (nette ou douteuse) désabonne l'expéditeur et reçoit la réponse des réglages, puis le message
// est confié au radar.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/socle/horloge.h"

namespace orva {

// Ce que la console a fait du message ; la base et le téléphone en gardent le texte.
enum class ActionReception { aucune, desabonnement };
// "" ou "desabonnement".
std::string_view texte_action(ActionReception action);

struct SmsRecu {
  std::string msisdn;  // forme E.164, ou l'expéditeur tel que reçu
  std::string corps;
  ActionReception action = ActionReception::aucune;
  std::string reponse;  // texte à renvoyer à l'expéditeur, ou ""
};

// Le radar est au-dessus du cœur : la console lui passe le message par ce crochet.
using RemiseRadar = std::function<void(std::string_view msisdn, std::string_view corps)>;

// Range le message, désabonne l'expéditeur d'une demande STOP, note le passage du téléphone,
// puis remet le message au radar. Une remise qui échoue est notée et ne refuse jamais le
// message : le téléphone l'a déjà reçu et ne doit pas le renvoyer.
SmsRecu recevoir_sms(std::int64_t passerelle_id, const std::string& expediteur,
                     const std::string& texte, const RemiseRadar& radar = {},
                     Instant maintenant = now());

}  // namespace orva
