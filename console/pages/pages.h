// Enregistrement des routes de chaque groupe de pages et de routes machine.
#pragma once

#include <optional>

#include "console/serveur/http.h"

namespace orva {

// Accueil, contacts, listes, modèles, registre des désabonnés.
void routes_accueil(Routes& routes);
void routes_contacts(Routes& routes);
void routes_listes(Routes& routes);
void routes_modeles(Routes& routes);
void routes_desabonnes(Routes& routes);
// Campagnes et aperçu.
void routes_campagnes(Routes& routes);
// Téléphones passerelles, réglages, journal.
void routes_page_passerelle(Routes& routes);
void routes_parametres(Routes& routes);
void routes_journal(Routes& routes);
// Radar : tableau de bord des réponses et des envois.
void routes_radar(Routes& routes);
// Outils : collecte de contacts, slogans.
void routes_collecte(Routes& routes);
void routes_slogans(Routes& routes);

// Page d'erreur dans le cadre de la console (404 introuvable, 413 envoi trop gros), avec un
// lien pour revenir ; nullopt pour les autres statuts.
std::optional<Reponse> page_erreur(Requete& r, int statut);

}  // namespace orva
