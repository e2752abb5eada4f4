#include "console/pages/pages.h"

namespace orva {

void routes_listes(Routes&) {}

}  // namespace orva
