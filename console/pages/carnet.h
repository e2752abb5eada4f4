// Vues des pages du carnet : accueil, contacts, listes, modèles, registre des désabonnés. Les
// règles (saisie d'un contact, import, ajout au registre) sont dans le cœur ; ici, les nombres
// et les messages tels que la page les montre.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/contacts.h"
#include "core/socle/horloge.h"

namespace orva {

// Nombre affiché à la française : 100000 -> « 100 000 » (espace insécable).
std::string nombre_fr(std::int64_t n);
// Pourcentage au dixième à la française : 12.5 -> « 12,5 % », 100.0 -> « 100 % ».
std::string pourcent_fr(double valeur);

// Message de fin d'import.
std::string message_import(const RapportImport& rapport);
// Lignes refusées pour un champ trop long : le nombre et le premier exemple ; rien s'il n'y en a
// pas.
std::optional<std::string> message_trop_longs(const RapportImport& rapport);

// Contexte de la page d'accueil : stats, campagnes (celles de l'utilisateur), service (la
// campagne des messages de service, à part), resumes, passerelles, recents, entrants, en_ligne.
nlohmann::ordered_json donnees_accueil(Instant maintenant = now());

}  // namespace orva
