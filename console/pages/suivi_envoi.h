// Avant et pendant l'envoi, vu par les pages : estimation exacte et fin prévue d'un projet ou
// d'une campagne, récapitulatif avant démarrage, annonce après démarrage, chiffres en direct
// et raison d'attente, alertes des téléphones. Rien ici ne parle HTTP.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/attente.h"
#include "core/campagnes.h"
#include "core/estimation.h"
#include "core/socle/horloge.h"

namespace orva {
// {raison, texte, prochaine (ISO ou nul)}.
nlohmann::ordered_json attente_json(const Attente& attente);

// Un projet de campagne à estimer : ce qui compose les messages (texte tel que tapé, liste,
// mention STOP, accents) et les réglages d'envoi du formulaire (canal, quota_horaire,
// delai_min, delai_max, fenetre_debut, fenetre_fin, jours_ouvres, planifie_a).
struct DemandeEstimation {
  ProjetCampagne projet;
  NouvelleCampagne reglages;
};
// Corps JSON de la route /api/estimation : même corps que l'aperçu (corps, liste_id,
// ajouter_stop), au besoin les réglages d'envoi et sans_accents. Un `liste_id` illisible donne
// seulement le message d'erreur.
struct LectureEstimation {
  DemandeEstimation demande;
  std::string erreur;  // non vide : rien à estimer
};
LectureEstimation lire_demande_estimation(const nlohmann::json& requete,
                                          Instant maintenant = now());

// Réponse : les chiffres de l'estimation, fin_estimee (ISO ou nul), fin_texte, attente (au
// démarrage), avertissements, accents_retirables, caracteres_texte, sans_accents_actif.
nlohmann::ordered_json estimation_projet(const DemandeEstimation& demande,
                                         Instant maintenant = now());

// La même chose pour une campagne enregistrée : sa file telle qu'elle partira, ou, file vide,
// ce que son démarrage y mettrait.
nlohmann::ordered_json estimation_campagne(const Campagne& campagne, Instant maintenant = now());

// Ce qui va se passer, dit juste après le démarrage (message d'information).
std::string annonce_demarrage(std::int64_t campagne_id, Instant maintenant = now());

// Chiffres en direct d'une campagne : id, statut, statut_libelle, close, stats,
// progression_texte, taux_texte, repartition, attente.
nlohmann::ordered_json direct_campagne(const Campagne& campagne, const EtatAttente& installation,
                                       Instant maintenant = now());

// Alertes des téléphones pour les pages : [{id, type, texte}].
nlohmann::ordered_json alertes_pages(Instant maintenant = now());

// Retrait des accents en un clic : le réglage auto_sans_accents passe à « 1 ».
void activer_sans_accents();

}  // namespace orva
