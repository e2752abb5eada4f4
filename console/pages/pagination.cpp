#include "console/pages/pagination.h"

#include <algorithm>

#include "core/saisie.h"

namespace orva {

std::int64_t page_demandee(const Requete& r) {
  return std::max<std::int64_t>(1, entier_saisi(r.arg("page")).value_or(1));
}

void poser_pagination(nlohmann::ordered_json& contexte, std::int64_t page, std::int64_t pages,
                      const std::function<std::string(std::int64_t)>& lien) {
  contexte["page"] = page;
  contexte["pages"] = pages;
  contexte["plusieurs_pages"] = pages > 1;
  if (page > 1) contexte["lien_precedent"] = lien(std::min(page, pages + 1) - 1);
  if (page < pages) contexte["lien_suivant"] = lien(page + 1);
}

}  // namespace orva
