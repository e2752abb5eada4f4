#include "tests/support/dossier_temporaire.h"

#include <cstdlib>
#include <random>

#include "core/numeros.h"
#include "core/stockage.h"

namespace orva::test {

DossierTemporaire::DossierTemporaire() {
  std::random_device alea;
  for (;;) {
    auto essai = std::filesystem::temp_directory_path() /
                 ("orva-test-" + std::to_string(alea()) + std::to_string(alea()));
    if (std::filesystem::create_directory(essai)) {
      chemin_ = essai;
      break;
    }
  }
}

DossierTemporaire::~DossierTemporaire() {
  std::error_code ec;
  std::filesystem::remove_all(chemin_, ec);
}

void AvecBase::SetUp() {
  ::setenv("ORVA_SMS_HOME", dossier_.chemin().c_str(), 1);
  fixer_dossiers();
  init_db();
  oublier_pays_actif();
}

void AvecBase::TearDown() { oublier_pays_actif(); }

}  // namespace orva::test
