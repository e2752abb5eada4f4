#include "console/pages/pages.h"

namespace orva {

void routes_desabonnes(Routes&) {}

}  // namespace orva
