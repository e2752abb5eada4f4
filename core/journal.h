// Lecture du journal : derniers événements, derniers SMS reçus, registre des désabonnés page
// par page.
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

inline constexpr std::int64_t DESABONNES_PAR_PAGE = 50;

struct RechercheRegistre {
  std::string q;          // déjà rogné ; vide = tout le registre
  std::int64_t page = 1;  // ramené entre 1 et une page dont le décalage tient dans un entier
};

struct PageRegistre {
  std::vector<Desabonne> desabonnes;  // lignes de la page, le plus récent d'abord
  std::int64_t total = 0;             // toutes les inscriptions qui correspondent
  std::int64_t page = 1;
  std::int64_t pages = 1;  // au moins 1
};

// Une page du registre des désabonnés, 50 inscriptions, la plus récente d'abord. Un texte de
// chiffres est un numéro, quelle que soit son écriture : complet, il est cherché par égalité
// E.164 (« 07 07 07 07 07 », « +225 0707070707 ») ; partiel, par la suite de ses chiffres. Tout
// autre texte est cherché dans le motif et l'origine.
PageRegistre page_registre(const RechercheRegistre& recherche);

}  // namespace orva
