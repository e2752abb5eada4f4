// Valeurs gardées en mémoire pour un navigateur entre deux requêtes (saisie refusée, lignes
// écartées d'un import) : la session n'en porte que l'identifiant, tiré au hasard, car le cookie,
// borné à quelques kilo-octets, ne porterait pas la valeur. Seul le navigateur qui l'a fait
// garder la retrouve. Bornées en durée et en nombre, quoi qu'envoient les navigateurs.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "core/socle/fils.h"
#include "core/socle/secret.h"

namespace orva {

template <class T>
class MemoireDeSession {
 public:
  using Horloge = std::chrono::steady_clock;

  MemoireDeSession(Horloge::duration duree, std::size_t max) : duree_(duree), max_(max) {}

  // Oublie l'identifiant `precedent` (vide : aucun) ; garde `valeur` si `garder` et renvoie son
  // identifiant, sinon "". Au plus `max` valeurs : les périmées, puis les plus anciennes partent.
  std::string remplacer(const std::string& precedent, T valeur, bool garder = true) {
    const auto maintenant = Horloge::now();
    VerrouPris l(verrou_);
    if (!precedent.empty()) entrees_.erase(precedent);
    if (!garder) return "";
    for (auto it = entrees_.begin(); it != entrees_.end();)
      it = maintenant - it->second.le > duree_ ? entrees_.erase(it) : std::next(it);
    while (!entrees_.empty() && entrees_.size() >= max_) {
      auto plus_vieille = entrees_.begin();
      for (auto it = entrees_.begin(); it != entrees_.end(); ++it)
        if (it->second.le < plus_vieille->second.le) plus_vieille = it;
      entrees_.erase(plus_vieille);
    }
    std::string id = hex_aleatoire(16);
    entrees_[id] = Entree{std::move(valeur), maintenant};
    return id;
  }

  // Appelle f(valeur, oublier) sous le verrou quand l'identifiant est connu et pas périmé (une
  // valeur périmée est oubliée) ; `oublier` mis à vrai par f retire la valeur. Faux si f n'a pas
  // été appelée.
  template <class F>
  bool avec(const std::string& id, F&& f) {
    if (id.empty()) return false;
    VerrouPris l(verrou_);
    auto it = entrees_.find(id);
    if (it == entrees_.end()) return false;
    if (Horloge::now() - it->second.le > duree_) {
      entrees_.erase(it);
      return false;
    }
    bool oublier = false;
    f(it->second.valeur, oublier);
    if (oublier) entrees_.erase(it);
    return true;
  }

 private:
  struct Entree {
    T valeur;
    Horloge::time_point le;
  };
  const Horloge::duration duree_;
  const std::size_t max_;
  Verrou verrou_;
  std::map<std::string, Entree> entrees_ GUARDED_BY(verrou_);
};

}  // namespace orva
