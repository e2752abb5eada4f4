// Une moisson rangée dans les contacts : chaque contact garde la trace de sa moisson (origine)
// et, dans ses notes, l'adresse de page ou le fichier exact de la trouvaille.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "collecte/resultat.h"
#include "core/contacts.h"

namespace orva::collecte {

// Rapport vide sans toucher à la base quand rien n'a de numéro. Origine : `source`, sinon
// « collecte » et la source du résultat, 120 caractères au plus. Un contact déjà connu n'est que
// complété : ses champs vides se remplissent, les autres restent (ModeImport::completer).
RapportImport importer(const Resultat& resultat,
                       std::optional<std::int64_t> liste_id = std::nullopt,
                       std::string_view source = "");

namespace detail {
// Résumé en texte, une ligne par chiffre, au plus 8 avertissements.
std::string resume_texte(const Resultat& resultat);
}  // namespace detail

}  // namespace orva::collecte
