// Tables de la carte : les villes du répertoire commun, cadre d'Abidjan, contour du pays.
#include "radar/villes.h"

#include "core/villes_ci.h"

namespace orva::radar {

namespace {

// The copy below relies on this equality: more marked towns would index past the end of r, fewer
// would leave zeroed towns at its tail.
static_assert(compter_villes_carte() == VILLES_CARTE);

constexpr std::array<Ville, VILLES_CARTE> villes_de_la_carte() {
  std::array<Ville, VILLES_CARTE> r{};
  std::size_t n = 0;
  for (const auto& v : orva::VILLES_CI)
    if (v.carte) r[n++] = Ville{v.cle, v.lat, v.lon};
  return r;
}

}  // namespace

// The array size must equal VILLES_CARTE, or this initialisation does not compile.
const std::array<Ville, 100> VILLES_CI = villes_de_la_carte();

// Values are positional: latitudes 5.18 to 5.56, then longitudes -4.32 to -3.68. Swapping the
// pairs would still compile.
const Cadre CADRE_ABIDJAN{5.18, 5.56, -4.32, -3.68};

// When removing a point, lower the 46 here and in the header: missing entries would silently
// become (0, 0).
const std::array<PointContour, 46> CONTOUR_CI{{
    {-2.856, 4.994},  {-3.311, 4.984},  {-4.009, 5.18},   {-4.65, 5.168},   {-5.834, 4.994},
    {-6.529, 4.705},  {-7.519, 4.338},  {-7.712, 4.365},  {-7.635, 5.188},  {-7.54, 5.313},
    {-7.57, 5.707},   {-7.994, 6.126},  {-8.311, 6.193},  {-8.603, 6.468},  {-8.385, 6.912},
    {-8.485, 7.395},  {-8.439, 7.686},  {-8.281, 7.687},  {-8.222, 8.123},  {-8.299, 8.316},
    {-8.203, 8.455},  {-7.832, 8.576},  {-8.079, 9.376},  {-8.31, 9.79},    {-8.229, 10.129},
    {-8.03, 10.207},  {-7.9, 10.297},   {-7.623, 10.147}, {-6.851, 10.139}, {-6.666, 10.431},
    {-6.494, 10.411}, {-6.205, 10.524}, {-6.05, 10.096},  {-5.817, 10.223}, {-5.404, 10.371},
    {-4.955, 10.153}, {-4.78, 9.822},   {-4.33, 9.611},   {-3.98, 9.862},   {-3.512, 9.9},
    {-2.827, 9.642},  {-2.562, 8.22},   {-2.984, 7.38},   {-3.244, 6.25},   {-2.811, 5.389},
    {-2.856, 4.994},
}};

}  // namespace orva::radar
