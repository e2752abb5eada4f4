// Comptes que la base tient pour le radar, dans la transaction de chaque changement d'un contact
// ou d'un message : contacts, joignables et messages livrés par orthographe de ville telle que
// le carnet l'écrit, et messages datés (envoi, livraison) par campagne et jour UTC. La carte et
// l'historique les lisent en quelques centaines de lignes au lieu de relire tout le carnet et
// tous les messages.
#pragma once

#include "core/socle/stockage.h"

namespace orva {

// Tables et déclencheurs ; une base qui ne les a pas encore les reçoit remplis de ses contacts et
// de ses messages, dans la transaction ouverte (celle de la mise à jour au démarrage), une fois
// la colonne contacts.fixe en place.
void installer_compteurs_radar(Connexion& con);

}  // namespace orva
