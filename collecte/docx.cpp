// Texte des documents Word : corps, notes, en-têtes et pieds de page, dans l'ordre des noms.
#include "collecte/lecteurs.h"

namespace orva::collecte {

std::string texte_docx(std::string_view) {
  throw LectureImpossible("Document Word illisible");
}

}  // namespace orva::collecte
