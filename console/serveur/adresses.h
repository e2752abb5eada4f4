// Où la console se joint : les adresses locales de la machine, à saisir dans l'application des
// téléphones, et le port et l'hôte où elle écoute, que les moissons ne visent jamais. Fixés au
// démarrage, lus par les pages : aucune d'elles n'a besoin de l'application pour les connaître.
#pragma once

#include <string>
#include <vector>

#include "core/socle/client_http.h"

namespace orva {

struct ReseauVirtuel {
  const char* reseau;  // "10.211.55.0/24"
};
namespace detail {
extern const std::vector<ReseauVirtuel> RESEAUX_VIRTUELS;
}  // namespace detail

bool _est_virtuelle(const std::string& adresse);
// Meilleure adresse d'abord, réseaux virtuels en dernier ; liste éventuellement vide.
std::vector<std::string> _adresses_locales();
// Le même ordre, calculé sur des adresses données (tests).
std::vector<std::string> ordonner_adresses(const std::string& principale,
                                           const std::vector<std::string>& du_nom);

// Port d'écoute gardé dans la configuration du serveur (pages passerelle et réglages) ; le port
// par défaut tant qu'aucun n'est fixé.
int port_console();
void fixer_port_console(int port);
// Hôte d'écoute donné par --host, que les moissons ne visent jamais.
void retenir_hote_ecoute(const std::string& hote);
// La console telle qu'une moisson doit l'éviter : son port, les adresses de la machine, l'hôte
// d'écoute (la boucle locale et 0.0.0.0 vont de soi).
ConsoleLocale console_locale();

}  // namespace orva
