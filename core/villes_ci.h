// Le répertoire des villes de Côte d'Ivoire, écrit une fois pour la collecte (qui reconnaît les
// villes dans les textes) et pour la carte du radar (qui les place). Une table constante, lue au
// moment de la compilation : la collecte et la carte en tirent chacune leur liste, dans leur ordre.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace orva {

struct VilleCI {
  std::string_view cle;  // minuscules sans accents, mots séparés d'une espace (clé de la carte)
  std::string_view nom;  // forme accentuée écrite par la collecte ; vide si elle ne la cherche pas
  double lat;
  double lon;
  // 1 à VILLES_COLLECTE : ordre qui départage deux villes trouvées au même endroit d'un texte ;
  // 0 : la collecte ne cherche pas cette ville.
  int rang_collecte;
  // Au répertoire de la carte. Riviera et Angré, quartiers de Cocody que la collecte reconnaît
  // depuis toujours, n'y sont pas encore (coordonnées approchées du quartier) : les ajouter
  // changerait les villes que la carte reconnaît.
  bool carte;
};

// Dans l'ordre de la carte (qui départage deux clés de même longueur dans un nom de lieu), puis
// les lieux que seule la collecte connaît.
inline constexpr std::array<VilleCI, 102> VILLES_CI{{
    {"abidjan", "Abidjan", 5.345, -4.012, 1, true},
    {"plateau", "Plateau", 5.323, -4.021, 11, true},
    {"cocody", "Cocody", 5.357, -3.982, 2, true},
    {"yopougon", "Yopougon", 5.34, -4.085, 3, true},
    {"marcory", "Marcory", 5.302, -3.983, 6, true},
    {"koumassi", "Koumassi", 5.296, -3.948, 7, true},
    {"treichville", "Treichville", 5.293, -4.008, 5, true},
    {"abobo", "Abobo", 5.428, -4.018, 9, true},
    {"adjame", "Adjamé", 5.356, -4.026, 4, true},
    {"port bouet", "Port-Bouët", 5.255, -3.928, 8, true},
    {"attecoube", "Attécoubé", 5.336, -4.04, 10, true},
    {"bingerville", "Bingerville", 5.356, -3.886, 12, true},
    {"anyama", "Anyama", 5.495, -4.05, 13, true},
    {"songon", "Songon", 5.305, -4.262, 14, true},
    {"songon agban", "", 5.305, -4.262, 0, true},
    {"djorobite", "", 5.385, -3.935, 0, true},
    {"pk", "", 5.4, -4, 0, true},
    {"attinguie", "", 5.45, -4.19, 0, true},
    {"grand bassam", "Grand-Bassam", 5.211, -3.739, 26, true},
    {"azaguie", "", 5.63, -4.083, 0, true},
    {"bouake", "Bouaké", 7.69, -5.03, 17, true},
    {"yamoussoukro", "Yamoussoukro", 6.82, -5.277, 18, true},
    {"san pedro", "San-Pédro", 4.748, -6.636, 19, true},
    {"korhogo", "Korhogo", 9.458, -5.629, 21, true},
    {"daloa", "Daloa", 6.877, -6.45, 20, true},
    {"bonoua", "Bonoua", 5.272, -3.596, 35, true},
    {"aboisso", "Aboisso", 5.467, -3.207, 37, true},
    {"divo", "Divo", 5.837, -5.357, 24, true},
    {"dabou", "Dabou", 5.326, -4.377, 33, true},
    {"abengourou", "Abengourou", 6.73, -3.496, 25, true},
    {"agboville", "Agboville", 5.928, -4.213, 32, true},
    {"sassandra", "", 4.952, -6.083, 0, true},
    {"bondoukou", "Bondoukou", 8.04, -2.8, 30, true},
    {"soubre", "Soubré", 5.785, -6.606, 31, true},
    {"tiassale", "Tiassalé", 5.898, -4.823, 34, true},
    {"katiola", "Katiola", 8.137, -5.101, 40, true},
    {"ferkessedougou", "Ferkessédougou", 9.593, -5.194, 41, true},
    {"gagnoa", "Gagnoa", 6.132, -5.951, 23, true},
    {"zuenoula", "", 7.43, -6.052, 0, true},
    {"sikensi", "", 5.677, -4.576, 0, true},
    {"man", "Man", 7.412, -7.554, 22, true},
    {"lakota", "", 5.85, -5.682, 0, true},
    {"duekoue", "", 6.743, -7.349, 0, true},
    {"vavoua", "", 7.382, -6.477, 0, true},
    {"tabou", "", 4.423, -7.353, 0, true},
    {"grand lahou", "", 5.137, -5.024, 0, true},
    {"daoukro", "", 7.059, -3.963, 0, true},
    {"bouafle", "Bouaflé", 6.99, -5.745, 27, true},
    {"alepe", "", 5.5, -3.663, 0, true},
    {"touba", "", 8.284, -7.684, 0, true},
    {"odienne", "Odienné", 9.51, -7.564, 29, true},
    {"koun fao", "", 7.49, -3.25, 0, true},
    {"guiglo", "", 6.544, -7.494, 0, true},
    {"dimbokro", "", 6.648, -4.706, 0, true},
    {"boundiali", "", 9.521, -6.487, 0, true},
    {"bouna", "", 9.27, -2.995, 0, true},
    {"bangolo", "", 7.012, -7.486, 0, true},
    {"adzope", "Adzopé", 6.107, -3.86, 36, true},
    {"adiake", "", 5.287, -3.304, 0, true},
    {"zouan hounien", "", 6.92, -8.21, 0, true},
    {"toumodi", "Toumodi", 6.557, -5.019, 42, true},
    {"tiebissou", "", 7.157, -5.225, 0, true},
    {"tengrela", "", 10.484, -6.408, 0, true},
    {"tanda", "", 7.803, -3.168, 0, true},
    {"taabo", "", 6.21, -5.11, 0, true},
    {"seguela", "Séguéla", 7.961, -6.673, 28, true},
    {"sinfra", "Sinfra", 6.621, -5.912, 39, true},
    {"oume", "", 6.383, -5.418, 0, true},
    {"ouangolodougou", "", 9.966, -5.149, 0, true},
    {"ouangolo", "", 9.966, -5.149, 0, true},
    {"niakaramandougou", "", 8.66, -5.29, 0, true},
    {"ndouci", "", 5.87, -4.765, 0, true},
    {"mankono", "", 8.058, -6.189, 0, true},
    {"jacqueville", "", 5.205, -4.418, 0, true},
    {"issia", "Issia", 6.492, -6.586, 38, true},
    {"grand bereby", "", 4.648, -6.92, 0, true},
    {"danane", "", 7.26, -8.155, 0, true},
    {"dabakala", "", 8.363, -4.432, 0, true},
    {"beoumi", "", 7.674, -5.581, 0, true},
    {"bonon", "", 6.92, -6.04, 0, true},
    {"bongouanou", "", 6.651, -4.204, 0, true},
    {"bocanda", "", 7.063, -4.499, 0, true},
    {"blolequin", "", 6.57, -8, 0, true},
    {"akoupe", "", 6.383, -3.886, 0, true},
    {"agnibilekro", "", 7.133, -3.2, 0, true},
    {"agnibilekrou", "", 7.133, -3.2, 0, true},
    {"didievi", "", 7.128, -4.897, 0, true},
    {"gohitafla", "", 7.49, -5.87, 0, true},
    {"bettie", "", 6.07, -3.4, 0, true},
    {"irobo", "", 5.36, -4.7, 0, true},
    {"mbengue", "", 10, -5.9, 0, true},
    {"prikro", "", 7.65, -3.99, 0, true},
    {"saioua", "", 6.27, -6.75, 0, true},
    {"guitry", "", 5.52, -5.23, 0, true},
    {"kouibly", "", 7.25, -7.23, 0, true},
    {"sirasso", "", 9.27, -6.09, 0, true},
    {"yaou", "", 5.35, -3.45, 0, true},
    {"kossou", "", 7.03, -5.5, 0, true},
    {"assinie", "", 5.13, -3.28, 0, true},
    {"arrah", "", 6.67, -3.97, 0, true},
    {"riviera", "Riviera", 5.367, -3.962, 15, false},
    {"angre", "Angré", 5.398, -3.988, 16, false},
}};

inline constexpr std::size_t VILLES_COLLECTE = 42;
inline constexpr std::size_t VILLES_CARTE = 100;

// Les noms accentués que la collecte cherche, dans son ordre.
constexpr std::array<std::string_view, VILLES_COLLECTE> villes_de_la_collecte() {
  std::array<std::string_view, VILLES_COLLECTE> r{};
  for (const auto& v : VILLES_CI)
    if (v.rang_collecte > 0) r[static_cast<std::size_t>(v.rang_collecte - 1)] = v.nom;
  return r;
}

// Le nombre de villes de la carte, vérifié à la compilation par la carte.
constexpr std::size_t compter_villes_carte() {
  std::size_t n = 0;
  for (const auto& v : VILLES_CI) n += v.carte;
  return n;
}

}  // namespace orva
