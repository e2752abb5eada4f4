/*
 * Pads text into columns and formats the current local time for command-line output.
 */
#include "collecte/terminal.h"

#include <ctime>

#include "core/socle/utf8.h"

namespace orva::collecte {

std::string aligner(std::string_view texte, std::size_t largeur, bool a_droite) {
  const std::size_t n = nombre_caracteres(texte);
  // The comparison keeps the unsigned subtraction from wrapping; a text that is too wide comes
  // back whole.
  const std::string blancs(n < largeur ? largeur - n : 0, ' ');
  return a_droite ? blancs + std::string(texte) : std::string(texte) + blancs;
}

std::string maintenant_local(const char* format) {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char tampon[64];
  // A result too long for the buffer gives n = 0, hence an empty string.
  const auto n = std::strftime(tampon, sizeof tampon, format, &local);
  return std::string(tampon, n);
}

}  // namespace orva::collecte
