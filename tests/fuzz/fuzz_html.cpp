// Page HTML quelconque (balises et commentaires jamais fermés...) -> texte, site et liens.
#include "collecte/lecteurs.h"
#include "tests/fuzz/commun.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
  orva::fuzz::preparer();
  const auto page = orva::collecte::html_vers_texte(orva::fuzz::octets(d, n));
  if (page.site.size() > 80 * 4) __builtin_trap();
  return 0;
}
