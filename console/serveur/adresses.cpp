/*
 * Works out which addresses, port and listening host lead to the console. The system's addresses
 * go through ordonner_adresses, which uses _est_virtuelle to put those in virtual networks last.
 * console_locale joins that list with the port and host stored by the two setters, so a value set
 * after its call is missing from the result. The port is atomic and the host sits behind a lock,
 * so threads can read and set them concurrently.
 */
#include "console/serveur/adresses.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <set>

#include "core/saisie.h"
#include "core/socle/fils.h"
#include "core/socle/plateforme.h"

namespace orva {

const std::vector<ReseauVirtuel> detail::RESEAUX_VIRTUELS = {
    {"10.211.55.0/24"},  {"10.37.129.0/24"}, {"192.168.56.0/24"},
    {"192.168.57.0/24"}, {"172.16.0.0/12"},  {"169.254.0.0/16"},
};

namespace {

std::atomic<int> port_configure{0};

struct HoteEcoute {
  Verrou m;
  std::string hote GUARDED_BY(m);
};
HoteEcoute& hote_ecoute() {
  static HoteEcoute h;
  return h;
}

std::optional<std::uint32_t> ipv4(const std::string& texte) {
  std::uint32_t r = 0;
  int octets = 0;
  std::size_t i = 0;
  while (octets < 4) {
    if (i >= texte.size() || texte[i] < '0' || texte[i] > '9') return std::nullopt;
    const std::size_t debut = i;
    while (i < texte.size() && texte[i] >= '0' && texte[i] <= '9' && i - debut < 3) ++i;
    const auto v =
        static_cast<std::uint32_t>(*entier_saisi(std::string_view(texte).substr(debut, i - debut)));
    // A leading zero is refused because some parsers read "010" as octal 8; a lone "0" passes.
    if (v > 255 || (i - debut > 1 && texte[debut] == '0')) return std::nullopt;
    r = (r << 8) | v;
    ++octets;
    if (octets < 4) {
      if (i >= texte.size() || texte[i] != '.') return std::nullopt;
      ++i;
    }
  }
  if (i != texte.size()) return std::nullopt;
  return r;
}

}  // namespace

bool _est_virtuelle(const std::string& adresse) {
  auto a = ipv4(adresse);
  if (!a) return false;
  for (const auto& r : detail::RESEAUX_VIRTUELS) {
    std::string reseau = r.reseau;
    auto barre = reseau.find('/');
    auto base = ipv4(reseau.substr(0, barre));
    const auto longueur =
        static_cast<int>(*entier_saisi(std::string_view(reseau).substr(barre + 1)));
    std::uint32_t masque = longueur == 0 ? 0 : ~std::uint32_t{0} << (32 - longueur);
    if ((*a & masque) == (*base & masque)) return true;
  }
  return false;
}

std::vector<std::string> ordonner_adresses(const std::string& principale,
                                           const std::vector<std::string>& du_nom) {
  // The set drops duplicates, such as a principal address that du_nom also lists.
  std::set<std::string> toutes;
  if (!principale.empty()) toutes.insert(principale);
  for (const auto& a : du_nom)
    if (a.rfind("127.", 0) != 0) toutes.insert(a);
  std::vector<std::string> reelles, virtuelles;
  for (const auto& a : toutes) (_est_virtuelle(a) ? virtuelles : reelles).push_back(a);
  // Tri textuel : 192.168.1.10 avant 192.168.1.9, comme prévu.
  std::sort(reelles.begin(), reelles.end());
  std::sort(virtuelles.begin(), virtuelles.end());
  if (!principale.empty() && !_est_virtuelle(principale)) {
    auto it = std::find(reelles.begin(), reelles.end(), principale);
    if (it != reelles.end()) std::rotate(reelles.begin(), it, it + 1);
  }
  reelles.insert(reelles.end(), virtuelles.begin(), virtuelles.end());
  return reelles;
}

std::vector<std::string> _adresses_locales() {
  return ordonner_adresses(adresse_principale(), adresses_du_nom_de_machine());
}

int port_console() {
  int p = port_configure.load();
  return p > 0 ? p : PORT_CONSOLE_DEFAUT;
}
void fixer_port_console(int port) { port_configure = port; }

void retenir_hote_ecoute(const std::string& hote) {
  VerrouPris l(hote_ecoute().m);
  hote_ecoute().hote = hote;
}

ConsoleLocale console_locale() {
  ConsoleLocale c;
  c.port = port_console();
  // Recalculées à chaque moisson : l'adresse Wi-Fi a pu changer depuis le démarrage.
  c.adresses = _adresses_locales();
  // Taken only after the addresses are computed, so the lock is not held during that lookup.
  VerrouPris l(hote_ecoute().m);
  if (!hote_ecoute().hote.empty()) c.adresses.push_back(hote_ecoute().hote);
  return c;
}

}  // namespace orva
