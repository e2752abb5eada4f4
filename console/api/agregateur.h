// Canal agrégateur, côté console : l'appel HTTP à l'agrégateur SMS (requête au format de
// Termii) et le fil qui répète les passes. Ce que le canal prend et comment il en rend compte
// est la règle de core/envoi_agregateur.h.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "core/envoi_agregateur.h"
#include "core/socle/horloge.h"

namespace orva {

inline constexpr long DELAI_AGREGATEUR_S = 20;
// Nom du fil ; Linux n'en garde que 15 octets : « orva-sms-agrega ».
inline constexpr std::string_view NOM_FIL_AGREGATEUR = "orva-sms-agregateur";
inline constexpr std::string_view ERREUR_API_NON_CONFIGUREE = "Connecteur API non configuré";

// Corps JSON de la requête (ASCII, membres dans l'ordre attendu par l'agrégateur).
std::string corps_agregateur(const std::string& cle, const std::string& numero,
                             const std::string& expediteur, const std::string& texte);

// Envoie un SMS par l'agrégateur réglé (api_url, clé du coffre, api_expediteur). Ne lève jamais.
EnvoiAgregateur envoyer_via_api(const std::string& numero, const std::string& texte);

// La pause du fil : il dort vraiment.
void pause_reelle(std::chrono::seconds duree);

// La même passe, sous la garde des passes de fond (core/passes.h) ; `pause` sépare deux messages.
bool passe_agregateur(const std::function<void(std::chrono::seconds)>& pause);

// Lance la boucle dans un fil détaché (« orva-sms-agregateur »), qui meurt avec le processus.
void demarrer_agregateur(std::chrono::milliseconds periode = PERIODE_AGREGATEUR);

}  // namespace orva
