// Les mots du journal lus en français, partout où le journal se montre (page Journal, accueil) :
// types d'événements, compte rendu d'import, et les petites tables de libellés de la page Journal.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orva {

struct LibelleMot {
  std::string_view cle;
  std::string_view libelle;
};
// Le libellé du mot dans la table, ou rien.
std::optional<std::string> libelle_de(std::span<const LibelleMot> table, std::string_view cle);
// Un mot sans libellé rendu lisible tel quel : souligné changé en espace, majuscule initiale.
std::string mot_lisible(std::string mot);

// Libellé d'un type d'événement (« telephone_alerte » → « Téléphone en difficulté ») ; un type
// inconnu est rendu lisible tel quel.
std::string libelle_evenement(std::string_view type);
// Détail d'un événement tel qu'on le lit : le compte rendu d'un import, gardé en JSON, en phrase ;
// tout autre détail tel quel.
std::string detail_evenement(std::string_view type, std::string_view detail);

}  // namespace orva
