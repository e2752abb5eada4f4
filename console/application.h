// Le programme de la console : création de l'application et table de toutes les routes.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "console/serveur/adresses.h"
#include "console/serveur/serveur.h"
#include "core/socle/client_http.h"

namespace orva {

inline constexpr int PORT_DEFAUT = PORT_CONSOLE_DEFAUT;

// Hôte d'écoute donné par --host : la garde l'ajoute aux noms de la console, les moissons
// ne le visent jamais (port, adresses et hôte : console/serveur/adresses.h).
void fixer_hote_ecoute(const std::string& hote);

std::filesystem::path _chemin_cle_secrete();
// Lit la clé de session, ou en écrit une nouvelle (64 caractères hexadécimaux, droits 600).
std::string _cle_secrete();

// Toutes les routes de la console, dans une seule table.
Routes toutes_les_routes();

// init_db, clé de session, port, fil d'entretien ; renvoie le serveur prêt à lier.
std::unique_ptr<Serveur> creer_application(int port = PORT_DEFAUT, bool avec_entretien = true);

}  // namespace orva
