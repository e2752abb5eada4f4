// Chiffres de la console : avancement d'une campagne et tableau de bord de l'installation.
// Tout est recalculé à chaque appel ; rien n'est stocké.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/socle/horloge.h"
#include "core/socle/stockage.h"

namespace orva {

// a × 100 / b arrondi au dixième, une moitié exacte allant au chiffre pair ; 0.0 si b vaut 0.
double pourcentage(std::int64_t a, std::int64_t b);

// Clés dans l'ordre : en_attente, en_cours, envoye, livre, echec, bloque, total, parts, traites,
// progression, taux_livraison. Une campagne sans message (ou inexistante) donne des zéros.
nlohmann::ordered_json stats_campagne(std::int64_t campagne_id);

// Messages en file : en attente ou en cours dans une campagne qui peut envoyer, c'est-à-dire
// active (une campagne planifiée est active et attend son heure). Ceux d'un brouillon, d'une
// campagne en pause ou close ne partiront pas d'eux-mêmes : les compter promettait des envois
// qui n'auront pas lieu. Le tableau de bord et le radar montrent ce même chiffre.
std::int64_t messages_en_file(Connexion& con);

// Clés dans l'ordre : contacts, joignables, listes, desabonnes, campagnes_actives, en_file,
// envoyes_jour, livres_jour, echecs_jour, passerelles. « Aujourd'hui » : le jour UTC de maintenant.
nlohmann::ordered_json tableau_de_bord(Instant maintenant = now());

}  // namespace orva
