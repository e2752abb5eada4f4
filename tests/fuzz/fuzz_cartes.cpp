// Page d'annuaire quelconque (balises jamais fermées, « > » lointains, marqueurs en vrac) ->
// fiches. Lancée avec une limite de temps courte par entrée : une lecture qui redevient
// quadratique sur une page hostile y est prise.
#include "collecte/ascii.h"
#include "collecte/goafrica_details.h"
#include "tests/fuzz/commun.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
  orva::fuzz::preparer();
  const auto page = orva::fuzz::octets(d, n);
  const auto cartes = orva::goafrica::detail::cartes(page);
  // Les fiches se suivent sans se chevaucher et chacune commence par sa balise <article.
  const char* fin_precedente = nullptr;
  for (const auto carte : cartes) {
    if (carte.data() < page.data() || carte.data() + carte.size() > page.data() + page.size())
      __builtin_trap();
    if (fin_precedente && carte.data() != fin_precedente) __builtin_trap();
    if (!orva::collecte::commence_par_sans_casse(carte, "<article")) __builtin_trap();
    fin_precedente = carte.data() + carte.size();
    if (const auto f = orva::goafrica::detail::analyser_carte(carte, "défaut")) {
      if (f->entreprise.empty() || f->numero.empty() || f->numero[0] != '+') __builtin_trap();
    }
  }
  if (!cartes.empty() && fin_precedente != page.data() + page.size()) __builtin_trap();
  // La page entière lue comme une seule fiche, puis ses sous-catégories.
  (void)orva::goafrica::detail::analyser_carte(page);
  (void)orva::goafrica::detail::sous_categories(page, "ci", "mere");
  return 0;
}
