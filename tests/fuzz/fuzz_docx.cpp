// Octets quelconques comme document Word : du texte ou l'erreur du lecteur.
#include "collecte/lecteurs.h"
#include "tests/fuzz/commun.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
  orva::fuzz::preparer();
  try {
    orva::collecte::texte_docx(orva::fuzz::octets(d, n));
  } catch (const orva::collecte::LectureImpossible&) {
  }
  return 0;
}
