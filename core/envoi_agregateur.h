// Canal agrégateur : quelles campagnes il sert (actives, du canal `api`, fenêtre ouverte, sans
// regarder ni la planification ni les quotas), combien de messages par passe, la réservation
// de chacun (celle des téléphones, core/envoi.h), l'issue enregistrée et la pause entre deux
// messages. L'appel HTTP à l'agrégateur et le fil qui répète les passes sont à la console.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "core/socle/horloge.h"

namespace orva {

// Issue d'un envoi : accepté par l'agrégateur, et le début de sa réponse ou la raison de l'échec.
struct EnvoiAgregateur {
  bool ok = false;
  std::string detail;
};

// Envoi d'un SMS (numéro, texte) à l'agrégateur ; ne lève jamais.
using EnvoyeurAgregateur =
    std::function<EnvoiAgregateur(const std::string& numero, const std::string& texte)>;
// Pause entre deux messages d'une campagne ; les tests la remplacent.
using Pause = std::function<void(std::chrono::seconds)>;

// Rythme du canal, que l'estimation de fin reprend : au plus 5 messages par campagne et par
// passe, la passe suivante 30 s après la fin de la précédente.
inline constexpr int LOT_AGREGATEUR = 5;
inline constexpr std::chrono::seconds PERIODE_AGREGATEUR{30};
// Au-delà, la raison d'un échec n'est pas gardée.
inline constexpr std::size_t ERREUR_AGREGATEUR_MAX = 200;

// Pause après chaque message parti d'une campagne : son delai_min, au moins une seconde.
std::chrono::seconds pause_agregateur(std::int64_t delai_min);

// Une passe du canal : pour chaque campagne servie, jusqu'à 5 messages en file, chacun réservé
// (un message annulé, bloqué ou pris entre la lecture et sa réservation ne part pas), envoyé
// par `envoyer`, son issue enregistrée (envoye, ou echec avec les 200 premiers caractères de la
// raison), puis la pause.
void pousser_canal_api(const EnvoyeurAgregateur& envoyer, Horloge horloge, const Pause& pause);

}  // namespace orva
