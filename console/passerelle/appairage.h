// Appairage des téléphones : limite des tentatives par adresse, échange du code contre le jeton.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "console/serveur/http.h"
#include "console/serveur/limite_adresses.h"
#include "core/passerelles.h"
#include "core/socle/fils.h"
#include "core/socle/horloge.h"
#include "core/socle/stockage.h"

namespace orva {

// Tentatives d'appairage récentes par adresse du client (secondes de l'horloge murale) : chaque
// tentative compte, même refusée.
LimiteParAdresse& limite_appairage();

// Secondes de l'horloge murale, avec fractions.
double secondes_murales();

// Adresse retenue pour la limite : celle de la connexion, sauf un tunnel local qui transmet
// celle du visiteur.
std::string ip_client(const Requete& r);

// Compte la tentative et dit si elle passe (au plus 8 dans les 600 dernières secondes).
bool compter_tentative_appairage(const std::string& adresse,
                                 double maintenant = secondes_murales());

// Code d'appairage échangé contre le jeton.
struct Appairage {
  enum class Issue { inconnu, expire, reussi } issue = Issue::inconnu;
  std::string jeton;
  std::string nom;
};
// `code` : déjà rogné et en majuscules. Un code vide ne correspond jamais.
Appairage appairer(const std::string& code, const std::string& appareil,
                   Instant maintenant = now());

}  // namespace orva
