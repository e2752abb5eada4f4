// Lecteur de robots.txt (RFC 9309) : groupes par agent, règle la plus longue gagnante,
// Allow l'emporte à longueur égale, motifs « * » et « $ », encodage-pourcent normalisé.
// Le collecteur web et la collecte d'annuaire ne lui demandent qu'un oui ou un non par adresse.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orva::collecte {

class LecteurRobots {
 public:
  // N'échoue jamais : les lignes illisibles sont ignorées, comme le veut le protocole.
  static LecteurRobots analyser(std::string_view texte);

  // `agent` : l'en-tête User-Agent complet (son jeton produit est ce qui compte) ;
  // `adresse` : une adresse complète ou un chemin (avec sa requête).
  bool autorise(std::string_view agent, std::string_view adresse) const;

 private:
  struct Regle {
    bool autoriser = false;
    std::string motif;  // normalisé
  };
  struct Groupe {
    std::vector<std::string> agents;  // en minuscules
    std::vector<Regle> regles;
  };
  std::vector<Groupe> groupes_;
};

}  // namespace orva::collecte
