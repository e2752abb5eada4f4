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

// Adresse retenue pour la limite : l'adresse de la connexion ("?" sans adresse), sauf un
// tunnel local (127.0.0.1) qui transmet l'adresse du visiteur dans CF-Connecting-IP.
std::string _ip_client(const std::string& adresse_distante, const std::string& cf_connecting_ip);
std::string _ip_client(const Requete& r);

// Compte la tentative et dit si elle passe (au plus 8 dans les 600 dernières secondes).
bool _appairage_autorise(const std::string& adresse, double maintenant = secondes_murales());
// Oublie les adresses dont toutes les tentatives ont plus de 600 secondes.
void _oublier_adresses_inactives(double maintenant = secondes_murales());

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
