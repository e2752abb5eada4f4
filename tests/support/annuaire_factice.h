// Un faux annuaire d'entreprises sur 127.0.0.1, écrit d'après le balisage que lit la collecte :
// pages de catégorie découpées en fiches, index des catégories, robots.txt au choix.
// ORVA_ANNUAIRE_BASE = adresse() fait pointer la collecte dessus.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/site_local.h"

namespace orva::test {

struct CarteFactice {
  std::string identifiant;  // vide : pas d'attribut data-company-id
  std::string nom;
  std::string lien;
  std::string categorie;                // vide : pas de libellé
  std::vector<std::string> adresse;     // lignes, séparées par <br>
  std::vector<std::string> telephones;  // liens tel:, dans l'ordre
};

std::string html_carte(const CarteFactice& carte);
// Une page de liste : en-tête, les fiches, pied de page.
std::string html_page(const std::vector<CarteFactice>& cartes);
// Une page de catégorie mère : seulement des liens vers les enfants (slugs relatifs).
std::string html_page_mere(const std::string& pays, const std::vector<std::string>& enfants);
// `n` fiches mobiles d'identifiants et de numéros distincts à partir de `premier`.
std::vector<CarteFactice> cartes_mobiles(int n, int premier = 1,
                                         const std::string& categorie = "Quincailleries");

class AnnuaireFactice {
 public:
  AnnuaireFactice();
  std::string adresse() const { return site_.adresse(); }
  SiteLocal& site() { return site_; }

  // Pages d'une catégorie (page 1, page 2…) ; au-delà de la dernière, l'annuaire renvoie la
  // page 1, comme le vrai. Une catégorie inconnue donne une page sans fiche ni lien.
  void categorie(const std::string& pays, const std::string& slug, std::vector<std::string> pages);
  void index(const std::string& pays, std::string page);
  // Corps de robots.txt ; rien : 404.
  void robots(std::optional<std::string> texte);
  // Cette adresse (chemin et requête, « /ci/annuaire/x?p=2 ») répond 500 : panne en cours de route.
  void en_panne(const std::string& cible);
  // Nombre de requêtes reçues pour ce chemin (sans la requête).
  int demandes(const std::string& chemin) const;

 private:
  ReponseSite repondre(const RequeteRecue& q);
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> pages_;  // GUARDED_BY(mutex_), clé : chemin
  std::optional<std::string> robots_;                      // GUARDED_BY(mutex_)
  std::set<std::string> pannes_;                           // GUARDED_BY(mutex_)
  SiteLocal site_;
};

}  // namespace orva::test
