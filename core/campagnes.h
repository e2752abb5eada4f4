// Campagnes : préparation de la file de messages et fenêtre d'envoi quotidienne.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/horloge.h"
#include "core/stockage.h"

namespace orva {

// Compte rendu d'une préparation : messages mis en file, contacts écartés (registre des
// désabonnés, ou déjà servis par un message qui n'est plus en attente).
struct RapportPreparation {
  std::int64_t crees = 0;
  std::int64_t ignores = 0;

  // Clés dans l'ordre : crees, ignores.
  nlohmann::ordered_json json() const;
};

// Reconstruit la file d'attente de la campagne en une transaction, puis journalise
// « campagne_preparee ». std::invalid_argument("Campagne introuvable") si elle n'existe pas.
RapportPreparation preparer_campagne(std::int64_t campagne_id);

// Les champs d'une campagne qui décident de sa fenêtre d'envoi (valeurs par défaut du schéma).
struct FenetreEnvoi {
  bool jours_ouvres = true;
  std::string debut = "08:00";
  std::string fin = "19:00";

  // Colonnes jours_ouvres, fenetre_debut, fenetre_fin ; une colonne absente garde le défaut.
  static FenetreEnvoi de(const Ligne& campagne);
  static FenetreEnvoi de(const nlohmann::ordered_json& campagne);
};

inline constexpr std::string_view RAISON_DIMANCHE = "Dimanche : envoi suspendu";

// (ouverte, raison) à l'instant donné, en UTC ; raison vide quand la fenêtre est ouverte.
// Une heure illisible n'empêche jamais l'envoi : la fenêtre est alors ouverte.
std::pair<bool, std::string> fenetre_ouverte(const FenetreEnvoi& fenetre, Instant maintenant = now());
std::pair<bool, std::string> fenetre_ouverte(const Ligne& campagne, Instant maintenant = now());

// "HH:MM" (un ou deux chiffres chacun, 0-23 et 0-59) en secondes depuis minuit, ou -1.
int _lire_heure(std::string_view texte);

}  // namespace orva
