#include "tests/support/dossier_temporaire.h"

#include "core/numeros.h"
#include "core/stockage.h"

namespace orva::test {

void AvecBase::SetUp() {
  fixer_dossiers(dossier_.chemin());
  init_db();
  oublier_pays_actif();
}

void AvecBase::TearDown() { oublier_pays_actif(); }

}  // namespace orva::test
