// Lecture des nombres entiers saisis dans les formulaires (et des textes numériques reçus en
// JSON) : une seule règle, écrite ici, pour toute la console.
//
// Toujours : blancs Unicode autour ignorés ; un signe + ou - facultatif, collé aux chiffres ;
// des chiffres décimaux ASCII ; rien d'autre (ni « 1e3 », ni « 0x10 », ni lettres).
// Au choix de l'appelant :
//   - `separateurs` : espaces de groupement entre les chiffres (« 1 000 », avec espace,
//     espace insécable, espace fine insécable ou espace fine) ;
//   - `decimales` : une partie décimale après « . » ou « , » est ignorée (« 1500,7 » -> 1500).
// Une valeur hors des entiers 64 bits est refusée (trop_grand ou trop_petit), jamais tronquée.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orva {

struct ReglesEntier {
  bool separateurs = false;
  bool decimales = false;
};

struct EntierLu {
  enum class Refus { aucun, vide, illisible, trop_grand, trop_petit };
  std::optional<std::int64_t> valeur;  // présente si et seulement si refus == aucun
  Refus refus = Refus::aucun;
};

EntierLu lire_entier(std::string_view texte, ReglesEntier regles = {});

// La valeur, ou rien quel que soit le refus.
std::optional<std::int64_t> entier_saisi(std::string_view texte, ReglesEntier regles = {});

// Au-delà, un corps JSON reçu est refusé comme illisible : aucun appelant n'envoie plus de trois
// niveaux, et l'écriture d'un JSON (journal, texte d'un champ) descend récursivement ses niveaux :
// des centaines de milliers de crochets auraient épuisé la pile du fil et arrêté tout le serveur.
inline constexpr int PROFONDEUR_JSON_MAX = 64;

// Au-delà, un corps JSON reçu est aussi refusé comme illisible, dès la valeur en trop. Chaque
// valeur compte (objets, tableaux, textes, nombres, vrai, faux, null ; pas les clés). Le plus
// gros envoi légitime reste à quelques centaines de valeurs : un compte rendu de téléphone porte
// au plus un lot de 20 messages (quatre valeurs chacun), un envoi de l'API une poignée de champs.
inline constexpr std::size_t ELEMENTS_JSON_MAX = 100'000;

// L'objet JSON d'un corps reçu ; rien quand le texte est illisible, n'est pas un objet,
// s'imbrique plus profond que PROFONDEUR_JSON_MAX ou porte plus de ELEMENTS_JSON_MAX valeurs.
// Lu en une passe, en temps proportionnel à sa taille ; la lecture s'arrête à la première valeur
// refusée, et les niveaux ou les valeurs en trop ne sont jamais construits.
std::optional<nlohmann::json> objet_json_recu(std::string_view texte);

}  // namespace orva
