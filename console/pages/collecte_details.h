// Rouages de la page Collecte que les tests atteignent directement : les moissons gardées pour
// relecture, le cache des catégories de l'annuaire et la lecture bornée du formulaire web.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "collecte/resultat.h"
#include "console/serveur/http.h"
#include "core/socle/fils.h"

namespace orva::detail {

// Moissons gardées en mémoire, les plus récentes seulement : une relecture suffit à décider de
// l'import, et la mémoire d'une longue session reste bornée.
inline constexpr std::size_t MAX_COLLECTES = 5;

class Collectes {
 public:
  // Garde le résultat sous un jeton neuf (6 octets aléatoires, 12 caractères hexadécimaux) et
  // oublie les plus anciens au-delà de MAX_COLLECTES.
  std::string garder(collecte::Resultat resultat);
  // Le résultat de ce jeton, ou nul ; le résultat rendu reste valable même s'il est oublié
  // entre-temps par une autre requête.
  std::shared_ptr<const collecte::Resultat> trouver(std::string_view jeton) const;

 private:
  mutable Verrou mutex_;
  // Ordre d'insertion, la plus ancienne devant.
  std::deque<std::pair<std::string, std::shared_ptr<const collecte::Resultat>>> collectes_
      GUARDED_BY(mutex_);
};
extern Collectes COLLECTES;

using Categories = std::vector<std::pair<std::string, std::string>>;  // (slug, libellé)
using ListerCategories = std::function<Categories(std::string_view pays)>;

// Catégories de l'annuaire par pays, demandées une fois, quand l'utilisateur les demande : un
// échec laisse une liste vide jusqu'au redémarrage, pour ne pas refaire attendre la page.
class CategoriesAnnuaire {
 public:
  // Un pays hors de l'annuaire : liste vide, sans requête.
  Categories obtenir(std::string_view pays, const ListerCategories& lister);
  // Ce qui a déjà été demandé pour ce pays, sans rien demander : rien tant que personne ne l'a
  // demandé (un pays hors de l'annuaire : liste vide).
  std::optional<Categories> deja_lues(std::string_view pays) const;

 private:
  mutable Verrou mutex_;
  std::map<std::string, Categories, std::less<>> par_pays_ GUARDED_BY(mutex_);
};
extern CategoriesAnnuaire CATEGORIES_ANNUAIRE;

// Le cache de la console, rempli par l'annuaire réel (ORVA_ANNUAIRE_BASE respecté) au premier
// appel pour un pays.
Categories categories_annuaire(std::string_view pays);

// Moisson web demandée : adresse rognée, profondeur de 0 à 3 (défaut 1), pages de 1 à 60
// (défaut 12) ; une valeur illisible vaut le défaut.
struct DemandeWeb {
  std::string url;
  int profondeur = 1;
  int max_pages = 12;
};
DemandeWeb demande_web(const Requete& r);

// Pages de l'annuaire : de 1 à 15, défaut 3.
int pages_annuaire(const Requete& r);

}  // namespace orva::detail
