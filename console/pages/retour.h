// « Retour » après une action de formulaire : la page d'où vient la requête, sinon celle nommée.
#pragma once

#include <string>

#include "console/serveur/http.h"

namespace orva {

inline Reponse retour(const Requete& r, const std::string& defaut) {
  const std::string referent = r.entete("Referer");
  return Reponse::redirection(referent.empty() ? defaut : referent);
}

}  // namespace orva
