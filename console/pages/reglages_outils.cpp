#include "console/pages/reglages_outils.h"

#include <limits>

#include "console/serveur/adresses.h"
#include "core/texte.h"

namespace orva {

nlohmann::ordered_json contexte_adresses() {
  nlohmann::ordered_json adresses = nlohmann::ordered_json::array();
  nlohmann::ordered_json urls = nlohmann::ordered_json::array();
  const int port = port_console();
  bool premiere = true;
  for (const auto& a : _adresses_locales()) {
    adresses.push_back(a);
    urls.push_back({{"adresse", a},
                    {"url", "http://" + a + ":" + std::to_string(port)},
                    {"recommandee", premiere}});
    premiere = false;
  }
  return {{"adresses", adresses},
          {"port", port},
          {"adresses_url", urls},
          {"a_adresses", !urls.empty()}};
}

void fusionner(nlohmann::ordered_json& ctx, const nlohmann::ordered_json& autre) {
  for (auto it = autre.begin(); it != autre.end(); ++it) ctx[it.key()] = it.value();
}

}  // namespace orva
