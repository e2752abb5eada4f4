// Pic de mémoire résidente d'un travail du processus : ce dont VmHWM monte au-dessus du VmRSS
// d'avant. Le pic est remis au niveau présent (/proc/self/clear_refs) quand le noyau le permet,
// et la mémoire libre gardée par malloc rendue au système d'abord : sinon le travail la
// reprendrait sans que le pic bouge.
#pragma once

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace orva::banc {

// Une ligne de /proc/self/status (VmRSS, VmHWM), en Kio.
inline long kio_status(std::string_view cle) {
  std::ifstream f("/proc/self/status");
  const std::string prefixe = std::string(cle) + ":";
  for (std::string ligne; std::getline(f, ligne);)
    if (ligne.starts_with(prefixe)) return std::atol(ligne.c_str() + prefixe.size());
  return 0;
}

class PicMemoire {
 public:
  PicMemoire() {
    malloc_trim(0);
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
    f.flush();
    remis_ = static_cast<bool>(f);
    avant_ = kio_status("VmRSS");
  }
  // Mo montés depuis la construction.
  double mo() const {
    return static_cast<double>(std::max(0L, kio_status("VmHWM") - avant_)) / 1024.0;
  }
  // Ce que la mesure vaut, pour la ligne imprimée.
  const char* comment() const {
    return remis_ ? "VmHWM après moins VmRSS avant, pic remis à zéro par /proc/self/clear_refs"
                  : "VmHWM après moins VmRSS avant, pic du processus entier";
  }

 private:
  bool remis_ = false;
  long avant_ = 0;
};

}  // namespace orva::banc
