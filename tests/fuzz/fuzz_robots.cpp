// robots.txt quelconque, puis après un octet nul l'adresse à contrôler -> oui ou non. Lancée
// avec une limite de temps courte par entrée (une règle de milliers de « * » contre un long
// lien y est prise). Sur de petits motifs, la comparaison est confrontée à une référence qui
// suit toutes les positions possibles.
#include <algorithm>
#include <string>
#include <vector>

#include "collecte/robots_details.h"
#include "collecte/web.h"
#include "tests/fuzz/commun.h"

namespace {

bool reference(std::string_view motif, std::string_view chemin) {
  std::vector<std::size_t> positions{0}, suivantes;
  for (std::size_t i = 0; i < motif.size(); ++i) {
    const char c = motif[i];
    if (c == '$' && i + 1 == motif.size())
      return std::find(positions.begin(), positions.end(), chemin.size()) != positions.end();
    suivantes.clear();
    if (c == '*') {
      for (std::size_t p = positions.front(); p <= chemin.size(); ++p) suivantes.push_back(p);
    } else {
      for (const auto p : positions)
        if (p < chemin.size() && chemin[p] == c) suivantes.push_back(p + 1);
    }
    if (suivantes.empty()) return false;
    positions.swap(suivantes);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
  using namespace orva::collecte;
  const auto entree = orva::fuzz::octets(d, n);
  const auto nul = entree.find('\0');
  const auto texte = entree.substr(0, nul);
  const std::string adresse =
      nul == std::string_view::npos ? "/" : std::string(entree.substr(nul + 1));

  const auto lecteur = LecteurRobots::analyser(texte);
  (void)lecteur.autorise(USER_AGENT, adresse);
  (void)lecteur.autorise("Mozilla/5.0 (X11; Linux x86_64)", "https://site.ci" + adresse);
  // Un arrêt demandé d'emblée refuse toujours, sauf robots.txt lui-même.
  if (detail::normaliser_pourcent(detail::chemin_robots(adresse)) != "/robots.txt" &&
      lecteur.autorise(USER_AGENT, adresse, [] { return true; })) {
    // Sans règle à examiner, aucun arrêt n'est consulté : la réponse reste « permis ».
    if (!LecteurRobots::analyser(texte).autorise(USER_AGENT, adresse)) __builtin_trap();
  }

  // Les 64 premiers octets comme motif contre l'adresse : même réponse que la référence.
  if (texte.size() <= 64 && adresse.size() <= 256) {
    const bool attendu = reference(texte, adresse);
    if (detail::motif_correspond(texte, adresse) != attendu) __builtin_trap();
    if (detail::motif_correspond(detail::reduire_etoiles(texte), adresse) != attendu)
      __builtin_trap();
    std::vector<std::size_t> tampon;
    for (std::size_t portee = 0; portee <= 8; ++portee) {
      const auto accord = detail::accord_motif(texte, adresse, portee, tampon);
      if (accord == detail::Accord::peut_etre ? adresse.size() <= portee
                                              : (accord == detail::Accord::oui) != attendu)
        __builtin_trap();
    }
  }
  return 0;
}
