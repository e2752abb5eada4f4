/*
 * Runs an SQL dump, then the caller's extra SQL, straight through sqlite3 on the console's
 * database file. Failures come back as text rather than exceptions.
 */
#include "tests/support/base_precedente.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/socle/dossiers.h"

namespace orva::test {

std::string ecrire_base_precedente(std::string_view en_plus) {
  std::ifstream f(std::filesystem::path(ORVA_DOSSIER_TESTS) / "fixtures" / "bases" /
                  "version_2027_01.sql");
  if (!f) return "tests/fixtures/bases/version_2027_01.sql introuvable";
  std::string texte{std::istreambuf_iterator<char>(f), {}};
  texte.append(en_plus);
  sqlite3* base = nullptr;
  if (sqlite3_open(chemin_base().string().c_str(), &base) != SQLITE_OK) {
    // The message belongs to the handle, so it is copied before closing; a failed open still needs
    // sqlite3_close.
    std::string message = sqlite3_errmsg(base);
    sqlite3_close(base);
    return message;
  }
  char* erreur = nullptr;
  const int rc = sqlite3_exec(base, texte.c_str(), nullptr, nullptr, &erreur);
  // erreur can stay null on failure, hence the generic text for rc.
  std::string message = rc == SQLITE_OK ? "" : (erreur ? erreur : sqlite3_errstr(rc));
  sqlite3_free(erreur);
  sqlite3_close(base);
  return message;
}

}  // namespace orva::test
