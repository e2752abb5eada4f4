// Adresses locales de la machine, à saisir dans l'application des téléphones.
#pragma once

#include <string>
#include <vector>

namespace orva {

struct ReseauVirtuel {
  const char* reseau;  // "10.211.55.0/24"
};
namespace detail {
extern const std::vector<ReseauVirtuel> RESEAUX_VIRTUELS;
}  // namespace detail

bool _est_virtuelle(const std::string& adresse);
// Meilleure adresse d'abord, réseaux virtuels en dernier ; liste éventuellement vide.
std::vector<std::string> _adresses_locales();
// Le même ordre, calculé sur des adresses données (tests).
std::vector<std::string> ordonner_adresses(const std::string& principale,
                                           const std::vector<std::string>& du_nom);

}  // namespace orva
