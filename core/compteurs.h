// Comptes que la base tient elle-même à jour, dans la transaction de chaque changement d'un
// message ou d'un contact : messages et parties par campagne et statut, envois rapportés par
// campagne et minute, contacts du carnet (tous, joignables, lignes fixes avec accord).
// Les pages et la réservation les lisent en quelques lignes au lieu de recompter l'historique.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/socle/horloge.h"
#include "core/socle/stockage.h"

namespace orva {

// Tables et déclencheurs des comptes ; une base qui ne les a pas encore les reçoit remplis de ses
// messages et de ses contacts, dans la transaction ouverte (celle de la mise à jour au
// démarrage), une fois les colonnes ajoutées après coup en place (contacts.fixe).
void installer_compteurs(Connexion& con);

// La minute d'un instant, clé des envois par minute : « YYYY-MM-DDTHH:MM », les seize premiers
// caractères de son écriture ISO.
std::string minute_utc(std::chrono::sys_seconds t);

// Première minute comptée dans l'heure glissante qui finit à `maintenant` : celle qui contient
// maintenant − 1 h, comptée entière. Un envoi y compte donc un peu plus d'une heure (jusqu'à
// une minute de plus), jamais moins : le quota horaire n'est jamais dépassé.
std::string debut_heure_glissante(const Instant& maintenant);
// Moment où un envoi cesse de compter dans l'heure glissante : une heure après la fin de sa
// minute.
std::chrono::sys_seconds fin_du_compte_horaire(std::chrono::sys_seconds envoye_le);

// Retire les envois par minute de plus de deux heures, que plus rien ne lit. La table garde
// ainsi quelques minutes par campagne active ; renvoie le nombre de lignes retirées.
std::int64_t elaguer_envois_minute(Instant maintenant = now());

}  // namespace orva
