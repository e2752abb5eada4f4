#include "console/pages/reglages_outils.h"

#include <limits>

#include "console/adresses.h"
#include "console/application.h"

namespace orva {

std::string rogner_champ(std::string_view texte) {
  constexpr std::string_view blancs = " \t\r\n\v\f";
  const auto debut = texte.find_first_not_of(blancs);
  if (debut == std::string_view::npos) return "";
  const auto fin = texte.find_last_not_of(blancs);
  return std::string(texte.substr(debut, fin - debut + 1));
}

std::optional<std::int64_t> lire_entier_formulaire(std::string_view texte) {
  const std::string t = rogner_champ(texte);
  std::size_t i = 0;
  bool negatif = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) negatif = t[i++] == '-';
  // Un plafond large mais sûr : au-delà, ce n'est plus une saisie plausible.
  constexpr std::int64_t plafond = std::numeric_limits<std::int64_t>::max() / 10 - 10;
  std::int64_t valeur = 0;
  int chiffres = 0;
  while (i < t.size()) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    if (c >= '0' && c <= '9') {
      if (valeur > plafond) return std::nullopt;
      valeur = valeur * 10 + (c - '0');
      ++chiffres;
      ++i;
    } else if (c == ' ' && chiffres > 0) {
      ++i;
    } else if (chiffres > 0 && t.compare(i, 2, "\xC2\xA0") == 0) {  // espace insécable
      i += 2;
    } else if (chiffres > 0 && t.compare(i, 3, "\xE2\x80\xAF") == 0) {  // espace fine insécable
      i += 3;
    } else {
      return std::nullopt;
    }
  }
  if (chiffres == 0) return std::nullopt;
  return negatif ? -valeur : valeur;
}

nlohmann::ordered_json contexte_adresses() {
  nlohmann::ordered_json adresses = nlohmann::ordered_json::array();
  nlohmann::ordered_json urls = nlohmann::ordered_json::array();
  const int port = port_console();
  bool premiere = true;
  for (const auto& a : _adresses_locales()) {
    adresses.push_back(a);
    urls.push_back({{"adresse", a}, {"url", "http://" + a + ":" + std::to_string(port)}, {"recommandee", premiere}});
    premiere = false;
  }
  return {{"adresses", adresses}, {"port", port}, {"adresses_url", urls}, {"a_adresses", !urls.empty()}};
}

void fusionner(nlohmann::ordered_json& ctx, const nlohmann::ordered_json& autre) {
  for (auto it = autre.begin(); it != autre.end(); ++it) ctx[it.key()] = it.value();
}

}  // namespace orva
