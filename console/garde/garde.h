// La garde de la console : hôte vérifié, requêtes intersites refusées, console réservée à
// l'ordinateur tant qu'aucun PIN n'est posé, code PIN et ses essais comptés, connexion.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/serveur/http.h"
#include "console/serveur/limite_adresses.h"
#include "core/pin.h"

namespace orva {

// Vient-elle d'un autre site ? Par défaut (formulaires) : l'Origin nomme un autre hôte, ou sans
// Origin, Sec-Fetch-Site vaut « cross-site ». `stricte` (routes dont la lecture agit) : aussi
// Sec-Fetch-Site autre que « same-origin » ou « none », et un Referer d'une autre origine.
// Sans aucun de ces en-têtes (scripts, téléphones, curl), jamais.
bool _requete_intersite(const Requete& r, bool stricte = false);
std::string _suite_locale(const std::string& suite);
// Passe (nullopt) ou répond (421 hôte inconnu, 403, redirection vers /connexion). La règle
// d'accès de la route décide ; un chemin sans route est traité comme une route publique.
std::optional<Reponse> _garde(Requete& r, const Routes::Correspondance& c);

// Adresse de la boucle locale (127.0.0.0/8, ::1, ou leur forme IPv6 « ::ffff:127.x »).
bool est_boucle_locale(std::string_view ip);

// Noms sous lesquels la console se sait joignable, en plus de localhost et de la boucle locale :
// adresses de la machine, son nom et sa forme « .local », l'adresse donnée par --host.
void fixer_hote_console(const std::string& hote_option);
// L'en-tête Host nomme-t-il cette console ? `noms` en minuscules ; le port doit être celui de
// la connexion (80 quand Host n'en porte pas). Fonction pure, pour les tests.
bool _hote_permis(std::string_view entete_host, int port_local,
                  const std::vector<std::string>& noms);
// Même chose avec les noms de la machine (recalculés au plus toutes les 30 s si l'hôte manque).
bool hote_permis(std::string_view entete_host, int port_local);

// Essais de PIN comptés par adresse de client : au-delà de ESSAIS_PIN_MAX dans la fenêtre, plus
// aucun essai n'est vérifié tant que le plus ancien n'en est pas sorti. Un essai compte dès
// qu'il est permis, avant le calcul lent de l'empreinte : des essais lancés ensemble ne passent
// pas tous avant que le premier échec soit inscrit.
inline constexpr int ESSAIS_PIN_MAX = 8;
inline constexpr std::chrono::seconds FENETRE_ESSAIS_PIN{5 * 60};

class EssaisPin {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  // Secondes d'attente avant le prochain essai permis ; 0 si un essai est permis.
  long long attente(const std::string& ip, Instant maintenant);
  // Sous le même verrou : 0 et l'essai est compté comme un échec (à oublier par reussite), ou
  // les secondes d'attente et rien n'est compté.
  long long essayer(const std::string& ip, Instant maintenant);
  // Le bon code efface les essais de l'adresse, y compris ceux en cours de vérification.
  void reussite(const std::string& ip);

 private:
  LimiteParAdresse limite_{ESSAIS_PIN_MAX, FENETRE_ESSAIS_PIN, LimiteParAdresse::Refus::oublies};
};

// La page de connexion (formulaire du PIN et messages flash), rendue avec ce statut : la garde
// décide, les pages dessinent.
using PageConnexion = std::function<Reponse(Requete& r, int statut)>;
// /connexion et /deconnexion.
void routes_connexion(Routes& routes, PageConnexion page);

}  // namespace orva
