// Premier octet : l'extension du nom ; le reste : le contenu du fichier déposé.
#include <array>

#include "collecte/lecteurs.h"
#include "tests/fuzz/commun.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
  orva::fuzz::preparer();
  static constexpr std::array<const char*, 9> NOMS{"a.mbox",  "a.eml",  "a.pdf",
                                                   "a.docx",  "a.html", "a.htm",
                                                   "a.XHTML", "a.txt",  "sans_extension"};
  // An empty input has no first byte, so this must come before d[0] is read.
  if (n == 0) return 0;
  // The remainder keeps the index within the table: a first byte of 11 gives 11 % 9 = 2, so the
  // rest is read as a.pdf.
  const char* nom = NOMS[d[0] % NOMS.size()];
  try {
    orva::collecte::collecter_fichier(nom, orva::fuzz::octets(d + 1, n - 1)).csv();
  } catch (const orva::collecte::LectureImpossible&) {
  } catch (const orva::collecte::LecteurIndisponible&) {
  }
  return 0;
}
