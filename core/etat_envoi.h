// L'état d'envoi lu en base pour la raison d'attente et la fin estimée :
// téléphones, quota global et agrégateur (une lecture pour toute une page),
// puis les chiffres de chaque campagne.
#pragma once

#include "core/attente.h"
#include "core/campagnes.h"
#include "core/socle/horloge.h"

namespace orva {

// Ce qui ne dépend d'aucune campagne : téléphones (en ligne selon leur dernier
// contact), quota global et envois rapportés aujourd'hui, agrégateur réglé
// (adresse et clé).
EtatAttente etat_installation(Instant maintenant = now());

// L'état d'une campagne enregistrée, complété à partir de celui de
// l'installation : statut, canal, planification, fenêtre, quota horaire,
// pauses, file, envois de l'heure glissante.
EtatAttente etat_campagne(const Campagne& campagne, EtatAttente installation,
                          Instant maintenant = now());

// Les réglages d'un projet de campagne (formulaire) sur l'état de
// l'installation ; la file est `a_envoyer` messages, aucun envoi encore.
EtatAttente etat_projet(const NouvelleCampagne& projet, std::int64_t a_envoyer,
                        EtatAttente installation);

}  // namespace orva
