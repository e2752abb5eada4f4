// Rouages des adresses de la machine que les tests atteignent directement : les réseaux des
// machines virtuelles, rangés en dernier parmi les adresses à saisir.
#pragma once

#include <string>
#include <vector>

namespace orva::detail {

struct ReseauVirtuel {
  const char* reseau;  // "10.211.55.0/24"
};
extern const std::vector<ReseauVirtuel> RESEAUX_VIRTUELS;

// L'adresse IPv4 tombe-t-elle dans un de ces réseaux ? Une adresse illisible, jamais.
bool est_virtuelle(const std::string& adresse);

}  // namespace orva::detail
