// Archives ZIP écrites en mémoire par libzip, pour fabriquer des classeurs et des documents
// de test (petits cas à la main, ou pièges de plusieurs dizaines de Mo décompressés).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace orva::test {

// Membres (nom, contenu) compressés avec deflate ; `niveau` de 1 (rapide) à 9.
std::string zip_en_memoire(const std::vector<std::pair<std::string, std::string>>& membres,
                           int niveau = 6);

}  // namespace orva::test
