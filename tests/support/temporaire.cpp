/*
 * Draws random names until create_directory reports a new directory; false means the name was
 * taken, so an existing directory is never adopted.
 */
#include "tests/support/temporaire.h"

#include <random>
#include <system_error>

namespace orva::test {

DossierTemporaire::DossierTemporaire(const std::string& prefixe) {
  std::random_device alea;
  for (;;) {
    auto essai = std::filesystem::temp_directory_path() /
                 (prefixe + std::to_string(alea()) + std::to_string(alea()));
    if (std::filesystem::create_directory(essai)) {
      chemin_ = essai;
      break;
    }
  }
}

DossierTemporaire::~DossierTemporaire() {
  // With an error code, a failed removal does not throw.
  std::error_code ec;
  std::filesystem::remove_all(chemin_, ec);
}

}  // namespace orva::test
