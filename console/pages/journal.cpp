#include "console/pages/pages.h"

namespace orva {

void routes_journal(Routes&) {}

}  // namespace orva
