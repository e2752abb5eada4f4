// Les routes à jeton : où chacun présente le sien, et la décision que le serveur prend avant
// le gestionnaire. Les règles (la table des téléphones, le jeton des réglages) sont celles du
// cœur, que l'application relie ici : le serveur ne connaît aucun dossier de fonctions.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "console/serveur/http.h"

namespace orva {

struct Authentification {
  // Le téléphone actif qui a exactement ce jeton.
  std::function<std::optional<Passerelle>(const std::string& jeton)> passerelle;
  // L'API d'envoi a-t-elle un jeton (sinon elle est fermée) ?
  std::function<bool()> api_ouverte;
  // Ce jeton est celui de l'API d'envoi (aucun ne l'est quand elle est fermée).
  std::function<bool(const std::string& jeton)> jeton_api;
};

// Jeton d'un téléphone : X-ORVA-Jeton, puis Authorization sans "Bearer ", puis `jeton` de la
// requête ou du formulaire ; blancs autour retirés.
std::string jeton_passerelle_presente(const Requete& r);
// Jeton de l'API présenté hors du corps : X-ORVA-Token, puis `jeton` de la requête.
std::string jeton_api_hors_corps(const Requete& r);

// Le 401 d'une route à jeton : {"ok": false, "erreur": texte de la route ou de sa règle}.
Reponse refus_jeton(const Route& route);

// Avant la lecture du corps, après la garde. Une réponse refuse ; sinon `reconnu` dit si
// l'appelant est déjà posé sur la requête, ou si seul le corps peut encore porter le jeton.
// Une route sans jeton passe toujours.
std::optional<Reponse> authentifier_avant_corps(Requete& r, const Route& route,
                                                const Authentification& a, bool& reconnu);
// Corps lu (ou requête sans corps) : le jeton, où qu'il soit présenté, décide.
std::optional<Reponse> authentifier(Requete& r, const Route& route, const Authentification& a);

}  // namespace orva
