// Santé des téléphones passerelles : un téléphone muet alors qu'on compte sur
// lui, ou dont les derniers SMS échouent tous (crédit ou forfait épuisé, SIM
// bloquée). La règle est une fonction de l'état et de l'horloge ; la lecture en
// base et le journal (une fois par épisode) à côté.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/socle/horloge.h"
#include "core/statuts.h"

namespace orva {

inline constexpr int SILENCE_ALERTE_S = 600;  // plus de 10 minutes sans nouvelles
inline constexpr int RAPPORTS_EXAMINES = 10;  // les 10 derniers comptes rendus

struct SanteTelephone {
  std::int64_t id = 0;
  std::string nom;
  bool actif = true;
  std::optional<Instant> derniere_vue;
  std::int64_t en_cours = 0;  // messages qu'il détient
  bool peut_prendre = false;  // de la marge aujourd'hui et des messages l'attendent
  // Ses derniers comptes rendus, le plus récent d'abord : statut (envoye,
  // livre, echec) et erreur.
  std::vector<std::pair<StatutMessage, std::string>> rapports;
};

enum class TypeAlerte { muet, echecs };
// Code du type pour le JSON et la clé d'un épisode : « muet », « echecs ».
std::string code_alerte(TypeAlerte type);

struct AlerteTelephone {
  std::int64_t id = 0;
  TypeAlerte type = TypeAlerte::muet;
  std::string texte;  // phrase française prête à afficher et à journaliser

  std::string cle() const;  // "3:muet" : un épisode par téléphone et par type
};

// Les alertes du moment, téléphone par téléphone dans l'ordre reçu.
std::vector<AlerteTelephone> alertes_telephones(const std::vector<SanteTelephone>& telephones,
                                                Instant maintenant);

// Ce qu'il faut journaliser d'après les épisodes déjà ouverts (clé -> texte) :
// chaque alerte nouvelle une fois (`telephone_alerte`), chaque épisode fini une
// fois (`telephone_retabli`).
struct SuiviEpisodes {
  std::vector<std::pair<std::string, std::string>> a_journaliser;  // (type d'événement, détail)
  std::map<std::string, std::string> ouverts;                      // épisodes après ce passage
};
SuiviEpisodes suivre_episodes(const std::vector<AlerteTelephone>& alertes,
                              const std::map<std::string, std::string>& ouverts,
                              const std::map<std::int64_t, std::string>& noms);

// Lus en base : tous les téléphones avec leurs messages détenus, leur marge et
// leurs comptes rendus.
std::vector<SanteTelephone> lire_sante_telephones(Instant maintenant = now());
// Les derniers comptes rendus d'un téléphone (passerelle, erreur écartée, nombre), lus par
// l'index des réservations de chaque téléphone. Un message remis en échec faute de réponse
// n'est pas un compte rendu du téléphone.
inline constexpr std::string_view SQL_RAPPORTS =
    "SELECT statut, erreur FROM messages WHERE passerelle_id = ? AND statut IN "
    "('envoye', 'livre', 'echec') "
    "AND COALESCE(erreur, '') <> ? ORDER BY reserve_le DESC, id DESC LIMIT ?";
// Passe de surveillance (une passe de fond, core/passes.h) : journalise les épisodes nouveaux
// et finis ; les épisodes ouverts sont gardés dans le réglage
// `episodes_telephones`.
void surveiller_telephones(Instant maintenant = now());

}  // namespace orva
