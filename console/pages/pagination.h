// Pagination des listes de la console (carnet, liste noire du journal) : la page demandée lue
// dans l'adresse, et les champs du partiel partiels/pagination.html.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "console/serveur/http.h"

namespace orva {

// Le paramètre « page » de l'adresse : un texte, un nombre négatif ou absent donnent la
// première page ; le cœur borne le reste.
std::int64_t page_demandee(const Requete& r);

// Pose page, pages, plusieurs_pages, lien_precedent et lien_suivant dans le contexte.
// Au-delà de la dernière page, « Précédente » ramène à la dernière. `lien` fait l'adresse d'une
// page en gardant la recherche en cours.
void poser_pagination(nlohmann::ordered_json& contexte, std::int64_t page, std::int64_t pages,
                      const std::function<std::string(std::int64_t)>& lien);

}  // namespace orva
