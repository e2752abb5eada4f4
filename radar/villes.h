// Géographie de la carte du radar : villes de Côte d'Ivoire, contour du pays, cadre
// d'Abidjan, et reconnaissance des noms de lieux tels que les contacts les écrivent.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/socle/stockage.h"

namespace orva::radar {

// Une ville du répertoire : clé en minuscules sans accents, mots séparés d'une espace.
struct Ville {
  std::string_view cle;
  double lat;
  double lon;
};
// Les 100 villes ; l'ordre départage deux clés de même longueur dans un nom de lieu.
extern const std::array<Ville, 100> VILLES_CI;

struct Cadre {
  double lat_min, lat_max, lon_min, lon_max;
};
extern const Cadre CADRE_ABIDJAN;

// Attention à l'ordre : longitude d'abord, comme les tracés de la carte.
struct PointContour {
  double lon, lat;
};
// Anneau fermé : le dernier point répète le premier.
extern const std::array<PointContour, 46> CONTOUR_CI;

inline constexpr std::string_view SIEGE_DEFAUT = "abidjan";
// Le haut de la jauge de débit du téléphone, en messages par heure.
inline constexpr int DEBIT_ANDROID_HEURE = 60;

// La ville de cette clé, ou nullptr.
const Ville* ville_ci(std::string_view cle);

// Clé du répertoire pour un nom de lieu libre, ou rien.
std::optional<std::string_view> localiser(std::string_view ville);
// La clé est une ville du répertoire située dans le cadre d'Abidjan (bornes comprises).
bool dans_abidjan(std::optional<std::string_view> cle);

// Ville de départ des messages sur la carte.
std::string siege();
std::string siege(Connexion& con);

namespace detail {

// Une orthographe de ville et le nombre de contacts qui l'emploient.
struct VilleFrequente {
  std::string ville;
  std::int64_t contacts = 0;
};
// Ville de départ d'après le réglage societe_ville et les villes des contacts, les plus
// fréquentes d'abord (les 25 premières non vides comptent).
std::string siege_parmi(std::string_view societe_ville, const std::vector<VilleFrequente>& villes);

}  // namespace detail

}  // namespace orva::radar
