// La carte animée du radar : les envois, livraisons et échecs au fil de l'eau, et le rejeu
// d'une campagne entière ramené à environ 75 secondes.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/socle/stockage.h"
#include "radar/json.h"

namespace orva::radar {

// Durée visée d'un rejeu, en secondes.
inline constexpr double DUREE_REJEU_S = 75.0;
// Le plus long silence entre deux événements que le rejeu reproduit avant mise à l'échelle.
inline constexpr std::int64_t TROU_MAX_S = 240;
// Les réponses comptent jusqu'à trois jours après le dernier envoi.
inline constexpr std::int64_t JOURS_REPONSE = 3;
// Messages reçus examinés par un rejeu.
inline constexpr std::int64_t ENTRANTS_REJEU = 2000;
inline constexpr std::int64_t EVENEMENTS_DIRECT_MAX = 200;

// Un événement du journal montré en direct sur la carte.
struct EvenementDirect {
  std::int64_t id = 0;
  std::string type;  // envoye, livre ou echec
  std::string le;
  std::string ville;  // clé de la carte : celle du contact, sinon la ville de départ
  std::string nom;    // l'entreprise du contact

  // Clés dans l'ordre : id, type, le, ville, nom.
  nlohmann::ordered_json json() const;
};

// Événements du journal d'id > depuis de type envoye, livre ou echec, par id croissant.
std::vector<EvenementDirect> evenements_depuis(std::int64_t depuis,
                                               std::int64_t limite = EVENEMENTS_DIRECT_MAX);

// Un point du rejeu.
struct EvenementRejeu {
  double t = 0.0;                // seconde du rejeu, au centième
  char k = 'e';                  // e envoi, l livraison, x échec, r réponse, s STOP
  std::string v;                 // clé de la ville
  std::string n;                 // l'entreprise du contact
  std::string le;                // horodatage de l'événement
  std::optional<std::string> x;  // le texte d'une réponse (STOP pour un arrêt)
};

// Un rejeu : ses événements dans l'ordre du temps et sa durée comprimée.
struct Rejeu {
  std::vector<EvenementRejeu> evenements;
  double duree = 0.0;
  std::optional<std::string> debut;
  std::optional<std::string> fin;
  std::int64_t total = 0;  // messages envoyés

  // Clés dans l'ordre : evenements (t, k, v, n, h à la minute, x pour une réponse), duree,
  // debut, fin, total.
  nlohmann::ordered_json json() const;
};

// Rejeu d'une campagne, ou de tout l'historique sans campagne (ou avec 0).
Rejeu rejeu(std::optional<std::int64_t> campagne_id = std::nullopt,
            double duree_cible_s = DUREE_REJEU_S);

}  // namespace orva::radar
