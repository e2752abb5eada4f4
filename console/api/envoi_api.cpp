#include "console/pages/pages.h"

namespace orva {

void routes_api_envoi(Routes&) {}

}  // namespace orva
