// Un dossier de données neuf pour chaque test, donné explicitement au stockage ; la base est
// créée par init_db comme au démarrage de la console.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/temporaire.h"

namespace orva::test {

// Fixture : dossiers de données fixés sur un dossier temporaire, init_db() fait.
class AvecBase : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  DossierTemporaire dossier_;
};

}  // namespace orva::test
