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
#include "radar/json.h"

namespace orva::radar {

// Un message montré sur une carte de piste.
struct MessagePiste {
  std::int64_t id = 0;
  std::string corps;
  std::string recu_le;
};

// Une carte de piste : le correspondant (d'après son dernier message), le classement de son
// message le plus chaud, ses derniers messages et la réponse proposée.
struct Piste {
  std::string msisdn;
  std::string numero;
  std::string nom;
  std::string ville;
  std::string campagne;
  std::string categorie;
  std::string libelle;
  std::string chaleur;
  std::string raison;
  std::vector<MessagePiste> messages;  // les quatre derniers, par id croissant
  std::size_t nb = 0;                  // tous ses messages non traités
  std::string dernier_le;
  bool repondu = false;
  bool desabonne = false;
  std::string suggestion;

  // Clés dans l'ordre : msisdn, numero, nom, ville, campagne, categorie, libelle, chaleur,
  // raison, messages (id, corps, recu_le), nb, dernier_le, repondu, desabonne, suggestion.
  nlohmann::ordered_json json() const;
};

// Les cartes, à partir des messages classés dans l'ordre de entrants_classes (le plus
// récent d'abord), la plus pressante d'abord.
std::vector<Piste> pistes(const std::vector<EntrantClasse>& entrants);
std::vector<Piste> pistes(Connexion& con, const std::vector<EntrantClasse>& entrants);

// Réponse proposée, sans accents (réglages societe_nom, societe_telephone, societe_site).
std::string reponse_suggeree(std::string_view categorie, std::string_view niveau,
                             std::string_view raison);

// Un désabonnement reçu par SMS dont le texte n'est pas une demande d'arrêt nette.
struct StopDouteux {
  std::string msisdn;
  std::string numero;
  std::string corps;  // le premier texte, coupé
  std::int64_t nb = 0;
  std::string cree_le;
  std::string nature;  // personne ou operateur

  // Clés dans l'ordre de la structure.
  nlohmann::ordered_json json() const;
};

// Désabonnements reçus par SMS dont le texte n'est pas une demande d'arrêt nette : douteuse,
// ou prise par une règle plus lâche, dans l'ordre du registre.
std::vector<StopDouteux> stop_douteux();
std::vector<StopDouteux> stop_douteux(Connexion& con);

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

// Les cartes triées, sans relire les réglages.
std::vector<Piste> cartes(const Signature& s, const std::vector<EntrantClasse>& entrants);

}  // namespace detail

}  // namespace orva::radar
