#include "console/pages/pages.h"

namespace orva {

void routes_modeles(Routes&) {}

}  // namespace orva
