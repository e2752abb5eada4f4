// Rouages de l'appairage que les tests atteignent directement : l'adresse retenue pour la
// limite, l'oubli des adresses oisives à un instant choisi.
#pragma once

#include <string>

#include "console/passerelle/appairage.h"

namespace orva::detail {

// L'adresse de la connexion ("?" sans adresse), sauf un tunnel local (127.0.0.1) qui transmet
// l'adresse du visiteur dans CF-Connecting-IP.
std::string ip_client(const std::string& adresse_distante, const std::string& cf_connecting_ip);

// Oublie les adresses dont toutes les tentatives ont plus de 600 secondes.
void oublier_adresses_inactives(double maintenant = secondes_murales());

}  // namespace orva::detail
