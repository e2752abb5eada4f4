/*
 * Marks a sender's pending messages as treated in a single UPDATE; rows already treated keep their
 * first action, so repeating the call changes nothing until another message arrives.
 */
#include "radar/suites.h"

namespace orva::radar {

namespace {

constexpr std::string_view SQL_MARQUER_TRAITES =
    "UPDATE entrants SET traite = 1, action = ? WHERE msisdn = ? AND traite = 0";

}  // namespace

std::int64_t marquer_traites(Connexion& con, std::string_view msisdn, std::string_view action) {
  // Bound in the order of the SQL placeholders, which is the reverse of the function's arguments.
  return con.executer(SQL_MARQUER_TRAITES, {action, msisdn});
}

std::int64_t marquer_traites(std::string_view msisdn, std::string_view action) {
  auto con = db();
  return marquer_traites(*con, msisdn, action);
}

}  // namespace orva::radar
