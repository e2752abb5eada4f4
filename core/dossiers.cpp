// Où vivent les données : choisi une fois au démarrage.
#include <cstdlib>
#include <system_error>

#include "core/plateforme.h"
#include "core/stockage.h"

namespace orva {

namespace {

struct Dossiers {
  std::filesystem::path base, data, db;
  bool fixes = false;
};

Dossiers& dossiers() {
  static Dossiers d;
  return d;
}

void s_assurer_fixes() {
  if (!dossiers().fixes) fixer_dossiers();
}

}  // namespace

std::filesystem::path _dossier_base() {
  const char* home = std::getenv("ORVA_SMS_HOME");
  if (home && *home) return std::filesystem::absolute(home);
#ifdef ORVA_INSTALLEE
  return dossier_applicatif_utilisateur();
#else
  // Arbre de développement : à côté des sources, chemin absolu sans lien.
  std::error_code ec;
  auto p = std::filesystem::weakly_canonical(ORVA_DOSSIER_SOURCES, ec);
  return ec ? std::filesystem::path(ORVA_DOSSIER_SOURCES) : p;
#endif
}

void fixer_dossiers() {
  Dossiers d;
  d.base = _dossier_base();
  d.data = d.base / "data";
  d.db = d.data / "orva_sms.db";
  // Première action du cœur : un dossier impossible à créer arrête tout ici.
  std::filesystem::create_directories(d.data);
  d.fixes = true;
  dossiers() = d;
}

const std::filesystem::path& BASE_DIR() {
  s_assurer_fixes();
  return dossiers().base;
}
const std::filesystem::path& DATA_DIR() {
  s_assurer_fixes();
  return dossiers().data;
}
const std::filesystem::path& DB_PATH() {
  s_assurer_fixes();
  return dossiers().db;
}

}  // namespace orva
