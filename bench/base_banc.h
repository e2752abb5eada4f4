// Le dossier de données d'un banc d'essai : neuf, donné explicitement au stockage, la base
// créée comme au démarrage de la console, tout supprimé à la fin.
#pragma once

#include <string>

#include "core/base.h"
#include "core/socle/dossiers.h"
#include "core/socle/stockage.h"
#include "tests/support/temporaire.h"

namespace orva::banc {

class DossierBanc {
 public:
  explicit DossierBanc(const std::string& prefixe) : dossier_(prefixe) {
    fixer_dossiers(dossier_.chemin());
    init_db();
  }
  const std::filesystem::path& chemin() const { return dossier_.chemin(); }

 private:
  test::DossierTemporaire dossier_;
};

}  // namespace orva::banc
