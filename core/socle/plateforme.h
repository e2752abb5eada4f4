// Ce qui dépend du système d'exploitation, derrière une seule petite interface :
// dossier applicatif, droits réservés au propriétaire, navigateur, adresses réseau.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orva {

// Dossier de données de l'application installée (Application Support, APPDATA, XDG).
std::filesystem::path dossier_applicatif_utilisateur();

// Dossier personnel de l'utilisateur (HOME, USERPROFILE) ; vide s'il est inconnu.
std::filesystem::path dossier_personnel();

// Crée ou tronque le fichier avec des droits lecture-écriture réservés au propriétaire
// (600) puis y écrit le contenu. Lève std::system_error en cas d'échec.
void ecrire_fichier_prive(const std::filesystem::path& chemin, const std::string& contenu);

// Réserve au propriétaire un dossier (droits 700 au plus) ou un fichier (600 au plus) qui existe
// déjà, sans rendre modifiable ce qui ne l'était pas ; un fichier absent est créé vide avec
// ces droits quand `creer_fichier` le demande, sinon ignoré.
// Sans effet là où le système n'a pas ces droits (le profil Windows est déjà privé).
void reserver_au_proprietaire(const std::filesystem::path& chemin, bool creer_fichier = false);

// Ouvre le navigateur par défaut sur l'adresse (sans interpréteur de commandes).
void ouvrir_navigateur(const std::string& url);

// Adresse IPv4 locale de l'interface de sortie (vide si aucune).
std::string adresse_principale();
// Nom de la machine (vide si inconnu).
std::string nom_de_machine();
// Adresses IPv4 que donne la résolution du nom de la machine.
std::vector<std::string> adresses_du_nom_de_machine();
// L'adresse IP (texte) est-elle à cette machine ? Une socket s'y lie : vrai pour toutes ses
// interfaces, IPv4 et IPv6, même apparues après le démarrage.
bool adresse_de_cette_machine(const std::string& ip);

// Nomme le fil courant (visible dans les outils du système ; tronqué si besoin).
void nommer_fil(const std::string& nom);

}  // namespace orva
