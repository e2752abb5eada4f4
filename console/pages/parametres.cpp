#include "console/pages/pages.h"

namespace orva {

void routes_parametres(Routes&) {}

}  // namespace orva
