// Listes de contacts vues par les pages : chaque liste avec son nombre de membres.
// L'appartenance elle-même (créer une liste, y ajouter des contacts) vit dans core/contacts.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/socle/stockage.h"

namespace orva {

struct Liste {
  std::int64_t id = 0;
  std::string nom;
  std::string description;
  std::string cree_le;
  std::int64_t n = 0;  // nombre de membres

  static Liste de(const Ligne& ligne);
  // Clés dans l'ordre : id, nom, description, cree_le, n.
  nlohmann::ordered_json json() const;
};

// Le compte des membres de chaque liste, de ses joignables et de ses lignes fixes avec accord,
// tenu par la base ; une base d'avant le compte (ou de sa première forme) le reçoit de ses
// appartenances. Dans la transaction de la mise à jour du schéma.
void creer_effectifs_listes(Connexion& con);

// Toutes les listes par nom, avec leur nombre de membres.
std::vector<Liste> listes_avec_effectifs();
bool liste_existe(std::int64_t liste_id);
// Supprime la liste ; ses appartenances partent avec elle, les contacts restent.
void supprimer_liste(std::int64_t liste_id);

// Nouveau nom (rogné) et nouvelle description d'une liste. Les refus sont des résultats : un nom
// vide, un nom déjà porté par une autre liste (les noms sont uniques), une liste disparue.
enum class IssueRenommage { renommee, introuvable, nom_vide, nom_pris };
IssueRenommage renommer_liste(std::int64_t liste_id, std::string_view nom,
                              std::string_view description);

}  // namespace orva
