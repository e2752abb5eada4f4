/*
 * Sleeps until one second past midnight UTC when that moment is under three minutes away; at
 * 23:58:30 it waits 91 seconds.
 */
#include "tests/support/fin_du_jour.h"

#include <chrono>
#include <thread>

namespace orva::test {

void attendre_hors_fin_du_jour() {
  using namespace std::chrono;
  const auto maintenant = system_clock::now();
  const auto minuit = floor<days>(maintenant) + days{1} + seconds{1};
  if (minuit - maintenant < minutes{3}) std::this_thread::sleep_until(minuit);
}

}  // namespace orva::test
