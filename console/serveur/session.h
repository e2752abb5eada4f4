// Cookie de session signé (HMAC-SHA256 avec la clé de session) : il porte l'état de
// connexion et les messages flash. Un cookie altéré ou mal formé donne une session vide.
#pragma once

#include <cstdint>
#include <string>

#include "console/serveur/http.h"

namespace orva {

inline constexpr const char* NOM_COOKIE_SESSION = "orva_session";
inline constexpr std::int64_t DUREE_CONNEXION = 12 * 3600;

// Valeur du cookie pour cette session, signée ; `maintenant` en secondes depuis l'époque.
std::string encoder_session(const Session& s, const std::string& cle, std::int64_t maintenant);
// Session lue d'une valeur de cookie ; vide si la signature, la forme ou l'échéance ne vont pas.
Session decoder_session(const std::string& valeur, const std::string& cle, std::int64_t maintenant);
// Valeur d'un cookie nommé dans l'en-tête Cookie.
std::string cookie(const std::string& entete_cookie, const std::string& nom);

}  // namespace orva
