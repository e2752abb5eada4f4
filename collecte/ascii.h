// Comparaisons sans casse ASCII, pour le balisage HTML, les adresses et robots.txt : la casse
// des lettres accentuées n'y joue aucun rôle.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/socle/utf8.h"

namespace orva::collecte {

inline bool commence_par_sans_casse(std::string_view texte, std::string_view debut) {
  if (texte.size() < debut.size()) return false;
  for (std::size_t i = 0; i < debut.size(); ++i)
    if (minuscule_ascii(texte[i]) != minuscule_ascii(debut[i])) return false;
  return true;
}

// Position de `motif` dans `texte` à partir de `depuis`, sans casse ; npos sinon.
inline std::size_t trouver_sans_casse(std::string_view texte, std::string_view motif,
                                      std::size_t depuis = 0) {
  if (motif.empty()) return depuis <= texte.size() ? depuis : std::string_view::npos;
  const char premier = minuscule_ascii(motif[0]);
  for (std::size_t i = depuis; i + motif.size() <= texte.size(); ++i)
    if (minuscule_ascii(texte[i]) == premier && commence_par_sans_casse(texte.substr(i), motif))
      return i;
  return std::string_view::npos;
}

}  // namespace orva::collecte
