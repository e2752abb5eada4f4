// Modèles de messages : les textes que l'on réutilise d'une campagne à l'autre.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/socle/horloge.h"
#include "core/socle/stockage.h"

namespace orva {

struct Modele {
  std::int64_t id = 0;
  std::string nom;
  std::string categorie;
  std::string corps;
  std::string cree_le;

  static Modele de(const Ligne& ligne);
  // Clés dans l'ordre : id, nom, categorie, corps, cree_le.
  nlohmann::ordered_json json() const;
};

// Par catégorie puis nom (page Modèles), ou par nom seul (choix d'un modèle dans une campagne).
std::vector<Modele> modeles_tries();
std::vector<Modele> modeles_par_nom();
// Corps du modèle quand il existe.
std::optional<std::string> corps_modele(std::int64_t modele_id);
// Enregistre le modèle quand nom et corps (rognés) ne sont pas vides ; false sinon.
bool enregistrer_modele(std::string_view nom, std::string_view corps, std::string_view categorie,
                        Instant maintenant = now());
void supprimer_modele(std::int64_t modele_id);

// Modification d'un modèle, avec les règles de la création (nom et texte rognés et non vides,
// catégorie telle que saisie) ; les refus sont des résultats.
enum class IssueModele { enregistre, introuvable, incomplet };
IssueModele modifier_modele(std::int64_t modele_id, std::string_view nom, std::string_view corps,
                            std::string_view categorie);

}  // namespace orva
