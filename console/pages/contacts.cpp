#include "console/pages/pages.h"

namespace orva {

void routes_contacts(Routes&) {}

}  // namespace orva
