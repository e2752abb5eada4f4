#include "console/pages/pages.h"

namespace orva {

void routes_campagnes(Routes&) {}

}  // namespace orva
