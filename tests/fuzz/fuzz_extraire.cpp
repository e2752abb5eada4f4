// Texte quelconque (UTF-8 invalide compris) -> extraction : des trouvailles ou rien.
#include "collecte/extraction.h"
#include "tests/fuzz/commun.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
  orva::fuzz::preparer();
  const auto texte = orva::fuzz::octets(d, n);
  for (const auto& t : orva::collecte::extraire(texte, "fuzz", "ENT", "", "Nom")) {
    if (t.numero.empty() && t.email.empty()) __builtin_trap();  // une trouvaille vide
    if (t.contexte.size() > 180 * 4) __builtin_trap();
  }
  orva::collecte::collecter_texte(texte).csv();
  return 0;
}
