// Un dossier de données neuf pour chaque test : ORVA_SMS_HOME pointe dessus,
// la base est créée par init_db comme au démarrage de la console.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace orva::test {

// Crée un dossier temporaire unique et le supprime à la destruction.
class DossierTemporaire {
 public:
  DossierTemporaire();
  ~DossierTemporaire();
  const std::filesystem::path& chemin() const { return chemin_; }

 private:
  std::filesystem::path chemin_;
};

// Fixture : ORVA_SMS_HOME = un dossier temporaire, dossiers recalculés, init_db() fait.
class AvecBase : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  DossierTemporaire dossier_;
};

}  // namespace orva::test
