#include "console/pages/pages.h"

namespace orva {

void routes_protocole_passerelle(Routes&) {}

}  // namespace orva
