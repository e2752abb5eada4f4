// Rouages du rendu que les tests atteignent directement.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orva::detail {

// Texte d'un partiel par son nom ("partiels/pastille_statut"), ou rien s'il n'existe pas.
using LecteurPartiel = std::function<std::optional<std::string_view>(const std::string&)>;

// Remplace chaque {{> nom}} par le texte du partiel (sans le saut de ligne qui termine son
// fichier), récursivement : le gabarit s'analyse ensuite d'un seul tenant, une fois pour
// toutes. `nom` est celui du gabarit lui-même. Un partiel introuvable, non fermé ou qui
// s'inclut lui-même lève std::runtime_error.
std::string inserer_partiels(const std::string& texte, const std::string& nom,
                             const LecteurPartiel& lire);

}  // namespace orva::detail
