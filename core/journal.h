// Lecture du journal : derniers événements, derniers SMS reçus, registre des désabonnés.
// L'écriture d'un événement est `journal()` (core/base.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/socle/stockage.h"

namespace orva {

struct Evenement {
  std::int64_t id = 0;
  std::optional<std::int64_t> message_id;
  std::optional<std::int64_t> campagne_id;
  std::string type;
  std::string detail;
  std::string cree_le;
  std::optional<std::string> msisdn;  // numéro du message concerné, s'il y en a un

  static Evenement de(const Ligne& ligne);
  nlohmann::ordered_json json() const;
};

struct Entrant {
  std::int64_t id = 0;
  std::string msisdn;
  std::string corps;
  std::int64_t traite = 0;
  std::string action;
  std::string recu_le;

  static Entrant de(const Ligne& ligne);
  nlohmann::ordered_json json() const;
};

struct Desabonne {
  std::string msisdn;  // tel qu'écrit au registre
  std::string motif;
  std::string origine;
  std::string cree_le;

  static Desabonne de(const Ligne& ligne);
  nlohmann::ordered_json json() const;
};

// Les `n` derniers, le plus récent d'abord.
std::vector<Evenement> derniers_evenements(int n);
std::vector<Entrant> derniers_entrants(int n);
// Tout le registre des désabonnés, le plus récent d'abord.
std::vector<Desabonne> registre_complet();

}  // namespace orva
