// Chiffres de la console : avancement d'une campagne et tableau de bord de l'installation.
// Tout est recalculé à chaque appel ; rien n'est stocké.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/socle/horloge.h"
#include "core/socle/stockage.h"
#include "core/statuts.h"

namespace orva {

// a × 100 / b arrondi au dixième, une moitié exacte allant au chiffre pair ; 0.0 si b vaut 0.
double pourcentage(std::int64_t a, std::int64_t b);

// Nombre affiché à la française : 100000 -> « 100 000 » (espace insécable).
std::string nombre_fr(std::int64_t n);
// Pourcentage au dixième à la française : 12.5 -> « 12,5 % », 100.0 -> « 100 % » (espace
// insécable) ; sans le signe (« 12,5 », « 100 ») là où le gabarit l'écrit lui-même.
enum class SignePourcent { avec, sans };
std::string pourcent_fr(double valeur, SignePourcent signe = SignePourcent::avec);

// Avancement d'une campagne : messages par statut, puis les comptes qui en découlent.
struct StatsCampagne {
  std::int64_t en_attente = 0;
  std::int64_t en_cours = 0;
  std::int64_t envoye = 0;
  std::int64_t livre = 0;
  std::int64_t echec = 0;
  std::int64_t bloque = 0;
  std::int64_t total = 0;     // tous les messages, statuts inconnus compris
  std::int64_t parts = 0;     // segments de tous les messages
  std::int64_t traites = 0;   // envoyés, livrés ou en échec
  double progression = 0;     // traites sur total, en %
  double taux_livraison = 0;  // livrés sur traites, en %

  // Les messages d'un statut.
  std::int64_t par_statut(StatutMessage statut) const;
  // Clés dans l'ordre : en_attente, en_cours, envoye, livre, echec, bloque, total, parts,
  // traites, progression, taux_livraison.
  nlohmann::ordered_json json() const;
};

// Une campagne sans message (ou inexistante) donne des zéros.
StatsCampagne stats_campagne(std::int64_t campagne_id);

// Messages en file : en attente ou en cours dans une campagne qui peut envoyer, c'est-à-dire
// active (une campagne planifiée est active et attend son heure). Ceux d'un brouillon, d'une
// campagne en pause ou close ne partiront pas d'eux-mêmes : les compter promettait des envois
// qui n'auront pas lieu. Le tableau de bord et le radar montrent ce même chiffre.
std::int64_t messages_en_file(Connexion& con);

// Les chiffres du tableau de bord. « Aujourd'hui » : le jour UTC de maintenant.
struct TableauDeBord {
  std::int64_t contacts = 0;
  std::int64_t joignables = 0;
  std::int64_t listes = 0;
  std::int64_t desabonnes = 0;
  std::int64_t campagnes_actives = 0;
  std::int64_t en_file = 0;
  std::int64_t envoyes_jour = 0;
  std::int64_t livres_jour = 0;
  std::int64_t echecs_jour = 0;
  std::int64_t passerelles = 0;  // téléphones actifs

  // Clés dans l'ordre des champs.
  nlohmann::ordered_json json() const;
};
TableauDeBord tableau_de_bord(Instant maintenant = now());
// Ses requêtes SQL, dans l'ordre des champs : les tests en vérifient le plan.
std::vector<std::string_view> requetes_tableau_de_bord();

}  // namespace orva
