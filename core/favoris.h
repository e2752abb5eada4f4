// Slogans gardés en favoris depuis la page Slogans (table `slogans`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/socle/horloge.h"
#include "core/socle/stockage.h"

namespace orva {

struct SloganGarde {
  std::int64_t id = 0;
  std::string texte;
  std::string produit;
  std::string genre;
  std::int64_t note = 0;
  std::string cree_le;

  static SloganGarde de(const Ligne& ligne);
  // Clés dans l'ordre : id, texte, produit, genre, note, cree_le.
  nlohmann::ordered_json json() const;
};

// Les slogans gardés, le plus récent (plus grand id) d'abord ; `limite` : les n premiers.
std::vector<SloganGarde> slogans_gardes(std::optional<std::int64_t> limite = std::nullopt);
// Garde le texte (rogné) ; faux, sans rien écrire, quand il est vide.
bool garder_slogan(std::string_view texte, std::string_view produit, std::string_view genre,
                   std::int64_t note, Instant maintenant = now());
void supprimer_slogan(std::int64_t slogan_id);

}  // namespace orva
