// Le programme de la console : création de l'application et table de toutes les routes.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "console/serveur/serveur.h"

namespace orva {

inline constexpr int PORT_DEFAUT = 5025;

// Port d'écoute gardé dans la configuration du serveur (pages passerelle et réglages).
int port_console();
void fixer_port_console(int port);

std::filesystem::path _chemin_cle_secrete();
// Lit la clé de session, ou en écrit une nouvelle (64 caractères hexadécimaux, droits 600).
std::string _cle_secrete();

// Toutes les routes de la console, dans une seule table.
Routes toutes_les_routes();

// init_db, clé de session, port, fil d'entretien ; renvoie le serveur prêt à lier.
std::unique_ptr<Serveur> creer_application(int port = PORT_DEFAUT, bool avec_entretien = true);

}  // namespace orva
