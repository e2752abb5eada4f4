// Détails du coffre exposés pour les tests : le fichier de la clé locale, le chiffrement seul.
#pragma once

#include <filesystem>
#include <string>

namespace orva::detail {

std::filesystem::path chemin_cle_coffre();
std::string chiffrer_coffre(const std::string& clair, const std::string& cle32);
std::string dechiffrer_coffre(const std::string& stocke, const std::string& cle32);

}  // namespace orva::detail
