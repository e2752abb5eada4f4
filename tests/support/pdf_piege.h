// PDF piège écrit à la main : des milliers de pages qui partagent un seul flux de contenu.
#pragma once

#include <cstddef>
#include <string>

namespace orva::test {

// `pages` pages sur un seul flux de `lignes` lignes de texte (« Tel 07 07 07 07 07
// contact@exemple.ci ... ») : quelques octets par page dans le fichier, tout le texte du flux
// à chaque page lue. Table des renvois exacte : poppler le lit sans le réparer.
std::string pdf_piege(std::size_t pages, std::size_t lignes);

}  // namespace orva::test
