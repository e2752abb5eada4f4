/*
 * Turns a console PIN into a PBKDF2-HMAC-SHA256 record and checks a candidate against one. Each
 * record carries its own salt and iteration count, which the check reads back to repeat the same
 * derivation.
 */
#include "core/pin.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/base.h"
#include "core/socle/secret.h"
#include "core/texte.h"

namespace orva {

namespace {

// Applies to new records only: verifier_pin uses the count written in the record, so changing this
// value leaves existing PINs usable.
constexpr int ITERATIONS_PIN = 600000;
constexpr std::size_t TAILLE_SEL = 16;

std::string pbkdf2(const std::string& pin, std::string_view sel, int iterations) {
  std::string sortie(32, '\0');
  PKCS5_PBKDF2_HMAC(
      pin.data(), static_cast<int>(pin.size()), reinterpret_cast<const unsigned char*>(sel.data()),
      static_cast<int>(sel.size()), iterations, EVP_sha256(), static_cast<int>(sortie.size()),
      reinterpret_cast<unsigned char*>(sortie.data()));
  return sortie;
}

}  // namespace

std::string hacher_pin(const std::string& pin) {
  const std::string sel = octets_aleatoires(TAILLE_SEL);
  return "pbkdf2_sha256$" + std::to_string(ITERATIONS_PIN) + "$" + en_hex(sel) + "$" +
         en_hex(pbkdf2(pin, sel, ITERATIONS_PIN));
}

bool verifier_pin(const std::string& candidat, const std::string& stocke) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (true) {
    auto d = stocke.find('$', i);
    parts.push_back(stocke.substr(i, d == std::string::npos ? std::string::npos : d - i));
    if (d == std::string::npos) break;
    i = d + 1;
  }
  if (parts.size() != 4 || parts[0] != "pbkdf2_sha256") return false;
  char* fin = nullptr;
  long iterations = std::strtol(parts[1].c_str(), &fin, 10);
  // An empty count field leaves *fin at zero but yields 0, refused by the lower bound; the upper
  // bound keeps the cast to int exact.
  if (*fin || iterations < 1 || iterations > 100000000) return false;
  std::string sel, attendu;
  if (!depuis_hex(parts[2], sel) || !depuis_hex(parts[3], attendu) || attendu.empty()) return false;
  auto h = pbkdf2(candidat, sel, static_cast<int>(iterations));
  h.resize(attendu.size());
  return egal_temps_constant(h, attendu);
}

void enregistrer_pin(const std::string& saisi) {
  std::string pin = std::string(sans_blancs_ascii(saisi));
  // An empty record splits into one part instead of four, so verifier_pin then refuses any
  // candidate.
  set_param("pin_console", pin.empty() ? std::string() : hacher_pin(pin));
}

}  // namespace orva
