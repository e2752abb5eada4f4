#include "console/pages/pages.h"

namespace orva {

void routes_page_passerelle(Routes&) {}

}  // namespace orva
