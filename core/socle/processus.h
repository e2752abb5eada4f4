// Processus enfants : lancer un programme avec ses arguments, sans interpréteur de commandes.
// Le programme est cherché dans le PATH ; chaque argument arrive tel quel au programme,
// si bien qu'aucun texte (guillemets, ;, $(...), accents graves) ne peut changer la commande.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orva {

// Chemin de l'exécutable `nom` trouvé dans le PATH, ou chemin vide.
// Un nom qui contient un séparateur de dossier est pris tel quel (s'il est exécutable).
std::filesystem::path chercher_programme(std::string_view nom);

// Lance argv[0] (cherché dans le PATH) avec ses arguments, en arrière-plan :
// entrée, sortie et erreurs vers le néant, sans attendre la fin.
// Le processus est récolté par un petit fil détaché dès qu'il se termine (pas de zombie).
// Renvoie false quand le programme n'a pas pu démarrer (introuvable, non exécutable).
bool lancer_detache(const std::vector<std::string>& argv);

// Résultat d'une exécution dont on lit la sortie.
struct Execution {
  bool lance = false;   // le programme a démarré
  bool expire = false;  // le délai est dépassé : le programme a été tué
  int code = -1;        // code de sortie ; -1 si tué, expiré ou non lancé
  std::string sortie;   // sortie standard (tronquée à `sortie_max` octets)

  bool reussi() const { return lance && !expire && code == 0; }
};

// Lance argv[0] (cherché dans le PATH), lit sa sortie standard (erreurs jetées) et attend
// sa fin au plus `delai`. Au-delà, le programme et ses descendants sont tués.
Execution executer_capture(const std::vector<std::string>& argv, std::chrono::milliseconds delai,
                           std::size_t sortie_max = 1 << 20);

}  // namespace orva
