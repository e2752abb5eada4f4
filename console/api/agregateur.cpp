#include "console/api/agregateur.h"

namespace orva {

// Rempli avec le canal agrégateur.
void _pousser_canal_api() {}

}  // namespace orva
