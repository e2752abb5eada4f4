// Un dossier de données neuf pour chaque test, donné explicitement au stockage ; la base est
// créée par init_db comme au démarrage de la console.
#pragma once

#include <gtest/gtest.h>

#include "core/socle/stockage.h"
#include "tests/support/temporaire.h"

namespace orva::test {

// Fixture : dossiers de données fixés sur un dossier temporaire, init_db() fait.
class AvecBase : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  DossierTemporaire dossier_;
  static void executer(const std::string& sql, const Params& p = {});
  static std::int64_t entier(const std::string& sql, const Params& p = {});
};

// Une instruction ou une valeur lue sur la base courante, pour préparer et vérifier les cas
// (espace à part : test::executer lance un programme).
namespace sql {
void executer(const std::string& sql, const Params& p = {});
std::int64_t entier(const std::string& sql, const Params& p = {});
}  // namespace sql

}  // namespace orva::test
