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
#include "core/statistiques.h"  // nombre_fr, pourcent_fr

namespace orva {

// Message de fin d'import.
std::string message_import(const RapportImport& rapport);
// Lignes refusées pour un champ trop long : le nombre et le premier exemple ; rien s'il n'y en a
// pas.
std::optional<std::string> message_trop_longs(const RapportImport& rapport);

}  // namespace orva
