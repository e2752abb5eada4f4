// Pistes du radar : une carte par correspondant humain non traité, la plus pressante
// d'abord, avec une réponse prête à partir ; et les désabonnements douteux, que la règle
// actuelle ne prend pas pour une demande nette.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/socle/stockage.h"
#include "radar/classement.h"

namespace orva::radar {

// Cartes de pistes (clés msisdn, numero, nom, ville, campagne, categorie, libelle, chaleur,
// raison, messages, nb, dernier_le, repondu, desabonne, suggestion), à partir des messages
// classés dans l'ordre de entrants_classes (le plus récent d'abord).
nlohmann::ordered_json pistes(const std::vector<EntrantClasse>& entrants);
nlohmann::ordered_json pistes(Connexion& con, const std::vector<EntrantClasse>& entrants);

// Réponse proposée, sans accents (réglages societe_nom, societe_telephone, societe_site).
std::string reponse_suggeree(std::string_view categorie, std::string_view niveau,
                             std::string_view raison);

// Désabonnements reçus par SMS dont le texte n'est pas une demande d'arrêt nette : douteuse,
// ou prise par une règle plus lâche (clés msisdn, numero, corps, nb, cree_le, nature), dans
// l'ordre du registre.
nlohmann::ordered_json stop_douteux();
nlohmann::ordered_json stop_douteux(Connexion& con);

namespace detail {

// Ce que la réponse proposée dit de l'entreprise : les trois réglages, sans blancs autour.
struct Signature {
  std::string societe;
  std::string telephone;
  std::string site;
};
Signature signature(Connexion& con);
std::string reponse_suggeree(const Signature& s, std::string_view categorie,
                             std::string_view niveau, std::string_view raison);

// Une carte de piste, avant le passage en JSON.
struct Piste {
  const EntrantClasse* dernier = nullptr;  // le message d'id le plus grand
  const EntrantClasse* plus_chaud = nullptr;
  std::vector<const EntrantClasse*> messages;  // par id croissant
  std::string suggestion;

  nlohmann::ordered_json json() const;
};
// Les cartes triées ; elles pointent dans `entrants`.
std::vector<Piste> cartes(const Signature& s, const std::vector<EntrantClasse>& entrants);

}  // namespace detail

}  // namespace orva::radar
