/*
 * Both checks read the api_jeton setting on every call, and while it is empty no presented token
 * passes.
 */
#include "core/jeton_api.h"

#include "core/base.h"
#include "core/socle/secret.h"

namespace orva {

bool api_ouverte() { return !param("api_jeton").empty(); }

bool jeton_api_valable(const std::string& presente) {
  const std::string attendu = param("api_jeton");
  return !attendu.empty() && !presente.empty() && egal_temps_constant(presente, attendu);
}

}  // namespace orva
