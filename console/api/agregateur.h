// Canal agrégateur : envoi des campagnes du canal `api` par un agrégateur SMS HTTP
// (requête au format de Termii).
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "core/socle/horloge.h"

namespace orva {

// Issue d'un envoi : accepté par l'agrégateur, et le début de sa réponse ou la raison de l'échec.
struct EnvoiAgregateur {
  bool ok = false;
  std::string detail;
};

inline constexpr long DELAI_AGREGATEUR_S = 20;
inline constexpr int LOT_AGREGATEUR = 5;
inline constexpr std::string_view ERREUR_API_NON_CONFIGUREE = "Connecteur API non configuré";

// Corps JSON de la requête (ASCII, membres dans l'ordre attendu par l'agrégateur).
std::string corps_agregateur(const std::string& cle, const std::string& numero,
                             const std::string& expediteur, const std::string& texte);

// Envoie un SMS par l'agrégateur réglé (api_url, clé du coffre, api_expediteur). Ne lève jamais.
EnvoiAgregateur envoyer_via_api(const std::string& numero, const std::string& texte);

// Pause entre deux messages d'une campagne ; les tests la remplacent.
using Pause = std::function<void(std::chrono::seconds)>;
void pause_reelle(std::chrono::seconds duree);

// Une passe du canal agrégateur pour chaque campagne active du canal `api`.
void _pousser_canal_api(Horloge horloge = now, const Pause& pause = pause_reelle);

}  // namespace orva
