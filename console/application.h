// Le programme de la console : création de l'application et table de toutes les routes.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "console/serveur/serveur.h"
#include "core/socle/client_http.h"

namespace orva {

inline constexpr int PORT_DEFAUT = PORT_CONSOLE_DEFAUT;

// Port d'écoute gardé dans la configuration du serveur (pages passerelle et réglages).
int port_console();
void fixer_port_console(int port);
// Hôte d'écoute donné par --host : la garde l'ajoute aux noms de la console, les moissons
// ne le visent jamais.
void fixer_hote_ecoute(const std::string& hote);
// La console telle qu'une moisson doit l'éviter : son port, les adresses de la machine, l'hôte
// d'écoute (la boucle locale et 0.0.0.0 vont de soi).
ConsoleLocale console_locale();

std::filesystem::path _chemin_cle_secrete();
// Lit la clé de session, ou en écrit une nouvelle (64 caractères hexadécimaux, droits 600).
std::string _cle_secrete();

// Toutes les routes de la console, dans une seule table.
Routes toutes_les_routes();

// init_db, clé de session, port, fil d'entretien ; renvoie le serveur prêt à lier.
std::unique_ptr<Serveur> creer_application(int port = PORT_DEFAUT, bool avec_entretien = true);

}  // namespace orva
