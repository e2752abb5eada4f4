// Lecteur de robots.txt (RFC 9309) : groupes par agent, règle la plus longue gagnante,
// Allow l'emporte à longueur égale, motifs « * » et « $ », encodage-pourcent normalisé.
// Le collecteur web et la collecte d'annuaire ne lui demandent qu'un oui ou un non par adresse.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orva::collecte {

// Les « * » d'une règle ne cherchent que dans les 8 premiers Kio du chemin : aucun serveur
// courant n'accepte une adresse plus longue, et sans borne un robots.txt hostile (des dizaines
// de milliers de règles à joker) contre un lien de plusieurs Mo coûterait des minutes par
// adresse. Au-delà, une règle dont la réponse dépend de la suite du chemin compte si c'est un
// Disallow et ne compte pas si c'est un Allow : dans le doute, on s'abstient.
inline constexpr std::size_t PORTEE_JOKERS = 8192;

class LecteurRobots {
 public:
  // N'échoue jamais : les lignes illisibles sont ignorées, comme le veut le protocole.
  static LecteurRobots analyser(std::string_view texte);

  // `agent` : l'en-tête User-Agent complet (son jeton produit est ce qui compte) ;
  // `adresse` : une adresse complète ou un chemin (avec sa requête). `arret`, s'il est donné,
  // est consulté en cours de route : vrai (budget de temps épuisé), la réponse est un refus.
  bool autorise(std::string_view agent, std::string_view adresse,
                const std::function<bool()>& arret = {}) const;

 private:
  struct Regle {
    bool autoriser = false;
    std::string motif;         // normalisé, chaque suite de « * » réduite à une seule
    std::size_t longueur = 0;  // du motif normalisé tel qu'écrit : c'est elle qui départage
  };
  struct Groupe {
    std::vector<std::string> agents;  // en minuscules
    std::vector<Regle> regles;
  };
  std::vector<Groupe> groupes_;
};

}  // namespace orva::collecte
