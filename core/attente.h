// Pourquoi une campagne attend : la raison et le prochain moment où elle peut avancer, tirés
// de l'état seul (aucune lecture de la base ici : l'appelant rassemble les chiffres).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/campagnes.h"
#include "core/envoi.h"
#include "core/passerelles.h"
#include "core/socle/horloge.h"
#include "core/statuts.h"

namespace orva {

// Un téléphone passerelle tel que la réservation le voit.
struct TelephoneAttente {
  bool actif = true;
  bool en_ligne = false;  // vu récemment, selon derniere_vue_vivante (core/passerelles.h)
  std::int64_t quota_jour = QUOTA_PASSERELLE_DEFAUT;
  std::int64_t envoyes_jour = 0;
  std::string jour;  // date UTC du compteur envoyes_jour
  std::optional<Instant> derniere_vue;
};

// Tout ce qui décide si une campagne peut avancer maintenant.
struct EtatAttente {
  StatutCampagne statut = StatutCampagne::active;
  Canal canal = Canal::passerelle;
  std::optional<Instant> planifie_a;
  FenetreEnvoi fenetre;
  std::int64_t en_attente = 0;
  std::int64_t en_cours = 0;
  std::int64_t quota_horaire = DEFAUTS_TABLE.quota_horaire;
  // Bornes de la pause entre deux SMS (secondes), qui font le débit des téléphones.
  std::int64_t delai_min = DEFAUTS_TABLE.delai_min;
  std::int64_t delai_max = DEFAUTS_TABLE.delai_max;
  // Envois rapportés (envoye ou livre) de la campagne dans l'heure glissante, et le plus ancien.
  std::int64_t envoyes_heure = 0;
  std::optional<Instant> plus_ancien_envoi_heure;
  std::int64_t quota_global = QUOTA_JOUR_GLOBAL_DEFAUT;
  std::int64_t envoyes_aujourdhui = 0;  // toutes campagnes, rapportés aujourd'hui
  std::vector<TelephoneAttente> telephones;
  bool agregateur_configure = false;
};

enum class RaisonAttente {
  prete,
  brouillon,
  pause,
  close,           // terminée ou annulée
  rien_a_envoyer,  // file vide (éventuellement des messages encore chez les téléphones)
  planifiee,
  fenetre_fermee,
  quota_horaire,
  quota_telephones,
  quota_global,
  aucun_telephone,
  agregateur_absent,
};

struct Attente {
  RaisonAttente raison = RaisonAttente::prete;
  // Prochain moment où la campagne peut avancer d'elle-même ; absent quand rien ne la fera
  // repartir sans une action de l'utilisateur (ou d'un téléphone qui revient).
  std::optional<Instant> prochaine;
  std::string texte;  // phrase française prête à afficher
};

// Code de la raison pour le JSON et les classes CSS (« fenetre_fermee »...).
std::string code_attente(RaisonAttente raison);

// La première raison qui retient la campagne, dans l'ordre où l'envoi les examine.
Attente raison_attente(const EtatAttente& etat, Instant maintenant);

// Prochain instant (à la seconde, au plus tôt `maintenant`) où la fenêtre est ouverte ; rien
// quand elle ne s'ouvre jamais (début après la fin).
std::optional<Instant> prochaine_ouverture(const FenetreEnvoi& fenetre, Instant maintenant);

}  // namespace orva
