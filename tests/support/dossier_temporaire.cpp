/*
 * Points the data folders at the fixture's temporary directory, then creates the database there,
 * in that order; the SQL helpers act on whatever db() returns when called.
 */
#include "tests/support/dossier_temporaire.h"

#include "core/base.h"
#include "core/numeros.h"
#include "core/socle/dossiers.h"
#include "core/socle/stockage.h"

namespace orva::test {

void AvecBase::SetUp() {
  fixer_dossiers(dossier_.chemin());
  init_db();
  oublier_pays_actif();
}

void AvecBase::TearDown() { oublier_pays_actif(); }

void sql::executer(const std::string& sql, const Params& p) { db()->executer(sql, p); }

std::int64_t sql::entier(const std::string& sql, const Params& p) { return db()->entier(sql, p); }

// The qualified name is required: a plain executer would find this member and recurse.
void AvecBase::executer(const std::string& sql, const Params& p) { sql::executer(sql, p); }

std::int64_t AvecBase::entier(const std::string& sql, const Params& p) {
  return sql::entier(sql, p);
}

}  // namespace orva::test
