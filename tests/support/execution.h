// Un programme lancé pour de vrai, sans la console : les commandes de la collecte s'exécutent
// jusqu'au bout, le vrai orva_sms est lancé puis lu par serveur_test.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace orva::test {

// Exécute le programme jusqu'au bout ; renvoie (code de sortie, sortie standard, erreur standard).
struct Execution {
  int code = -1;
  std::string sortie, erreurs;
};
Execution executer(const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& environnement,
                   int delai_secondes = 20);

// Lance argv avec l'environnement du processus complété de `environnement` (la valeur "\x01"
// retire la variable) ; la sortie standard arrive sur fd_sortie, l'erreur standard sur
// *fd_erreurs quand il est donné (sinon elle est fermée).
pid_t lancer_programme(const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& environnement, int& fd_sortie,
                       int* fd_erreurs);

}  // namespace orva::test
