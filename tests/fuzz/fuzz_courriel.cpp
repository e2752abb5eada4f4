// Octets quelconques comme courriel puis comme archive mbox (donnés en mémoire : rien n'est
// lu ni écrit sur le disque).
#include "collecte/lecteurs.h"
#include "tests/fuzz/commun.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
  orva::fuzz::preparer();
  const auto octets = orva::fuzz::octets(d, n);
  orva::collecte::collecter_eml("fuzz.eml", octets);
  orva::collecte::collecter_mbox("fuzz.mbox", octets);
  return 0;
}
