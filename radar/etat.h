// État du radar : tout ce que la page du radar affiche, en un seul appel (chiffres clés,
// téléphone d'envoi, carte, historique, pistes, fil, bruit, désabonnements douteux,
// campagnes rejouables, voix).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/socle/horloge.h"
#include "core/socle/stockage.h"
#include "core/statuts.h"
#include "radar/classement.h"
#include "radar/pistes.h"
#include "radar/villes.h"

namespace orva::radar {

// Les chiffres clés du radar.
struct ChiffresRadar {
  std::int64_t contacts = 0;
  std::int64_t joignables = 0;
  std::int64_t livres = 0;
  std::int64_t traites = 0;     // livrés, envoyés et en échec
  double taux_livraison = 0.0;  // en pour cent, à une décimale
  std::int64_t en_file = 0;
  std::int64_t campagnes_actives = 0;
  std::int64_t dernier_evenement = 0;
  std::int64_t dernier_entrant = 0;
  std::size_t entrants = 0;  // messages reçus lus pour le fil
  std::size_t reponses_prospects = 0;
  std::int64_t a_traiter = 0;
  std::int64_t chaudes = 0;
  std::int64_t vrais_stop = 0;
  std::int64_t bruit = 0;
  std::optional<std::int64_t> delai_reponse_min;

  // Clés dans l'ordre de la structure.
  nlohmann::ordered_json json() const;
};

// Le téléphone d'envoi actif vu le plus récemment.
struct TelephoneRadar {
  bool presente = false;  // sans téléphone actif, rien d'autre n'a de sens
  std::string nom;
  std::string appareil;
  std::int64_t batterie = -1;
  bool vivante = false;
  std::optional<std::string> derniere_vue;
  std::optional<std::int64_t> age_s;
  std::int64_t envoyes_jour = 0;
  std::int64_t quota_jour = 0;
  std::int64_t debit_heure = 0;  // messages envoyés dans la dernière heure
  int debit_max = DEBIT_ANDROID_HEURE;

  // Clés dans l'ordre de la structure ; seulement presente sans téléphone.
  nlohmann::ordered_json json() const;
};

// Une ville de la carte et ses contacts, toutes orthographes réunies.
struct VilleCarte {
  std::string_view cle;  // dans le répertoire des villes
  std::string nom;       // l'orthographe la plus employée
  std::int64_t contacts = 0;
  std::int64_t livres = 0;
  std::int64_t joignables = 0;
  double lat = 0.0;
  double lon = 0.0;
  bool abidjan = false;
};

// La carte : villes reconnues (les plus peuplées d'abord), reste inconnu, ville de départ.
// Le contour du pays, le cadre d'Abidjan et Abidjan même viennent du répertoire.
struct CarteRadar {
  std::vector<VilleCarte> villes;
  std::int64_t inconnues_contacts = 0;
  std::int64_t inconnues_livres = 0;
  std::optional<Ville> siege;
  std::string siege_cle;
  bool siege_abidjan = false;

  // Clés dans l'ordre : villes, inconnues, contour, cadre_abidjan, siege, siege_cle,
  // siege_abidjan, abidjan.
  nlohmann::ordered_json json() const;
};

// Un jour de l'historique des envois.
struct JourRadar {
  std::string jour;  // AAAA-MM-JJ
  std::int64_t envoyes = 0;
  std::int64_t livres = 0;
};

// Une campagne qui a envoyé, et combien.
struct CampagneRadar {
  std::int64_t id = 0;
  std::string nom;
  StatutCampagne statut = StatutCampagne::brouillon;
  std::int64_t envoyes = 0;
  bool service = false;  // messages de service (notifications, réponses du radar)
};

// Le nombre de messages du fil d'une catégorie.
struct PartCategorie {
  std::string categorie;
  std::int64_t nb = 0;
};

// Un expéditeur de bruit d'opérateur, d'après son dernier message.
struct BruitRadar {
  std::string expediteur;
  std::int64_t nb = 0;
  std::string dernier_le;
  std::string raison;
  std::string apercu;
  bool masque = false;
};

struct VoixRadar {
  bool serveur_possible = false;
  bool active = false;
};

// Tout ce que la page du radar affiche.
struct EtatRadar {
  ChiffresRadar kpi;
  TelephoneRadar passerelle;
  CarteRadar carte;
  std::vector<JourRadar> historique;  // du plus ancien à aujourd'hui
  std::vector<Piste> pistes;
  std::vector<EntrantClasse> fil;          // les 40 derniers reçus, le plus récent d'abord
  std::vector<PartCategorie> repartition;  // dans l'ordre où les catégories apparaissent au fil
  std::vector<BruitRadar> bruit;           // les plus bavards d'abord
  std::vector<StopDouteux> stop_douteux;
  std::vector<CampagneRadar> campagnes;  // la plus récente d'abord
  VoixRadar voix;
  std::string societe;
  std::string pays;
  std::string horodatage;

  // Clés dans l'ordre : kpi, passerelle, carte, historique, pistes, fil, repartition, bruit,
  // stop_douteux, campagnes, voix, societe, pays, horodatage.
  nlohmann::ordered_json json() const;
};

// Un téléphone vu depuis au plus `delai_vivante` secondes est vivant.
EtatRadar etat(std::int64_t delai_vivante = 120, Instant maintenant = now());

namespace detail {

// Délai médian en minutes entières : l'élément du milieu (le plus haut des deux pour un
// nombre pair), arrondi à l'entier pair en cas de demi-minute ; rien sans délai.
std::optional<std::int64_t> mediane_minutes(std::vector<double> delais);

}  // namespace detail

}  // namespace orva::radar
