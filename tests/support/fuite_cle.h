// Recherche d'une clé d'accès dans ce que la console montre : telle quelle, en capitales ou en
// base64, par morceaux (une passerelle peut la renvoyer coupée ou réécrite).
#pragma once

#include <string>
#include <string_view>

namespace orva::test {

std::string base64(std::string_view octets);
std::string en_capitales(std::string t);
// Un morceau de six caractères de la clé ou de sa forme en base64, casse ignorée, ou "".
std::string morceau_de(const std::string& texte, const std::string& cle);

}  // namespace orva::test
