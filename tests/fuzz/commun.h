// Préparation commune des cibles de fuzzing : un dossier de données jetable, pour que le
// normaliseur des numéros lise le pays de l'installation sans toucher au vrai.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

namespace orva::fuzz {

inline void preparer() {
  static const bool fait = [] {
    const auto dossier =
        std::filesystem::temp_directory_path() / ("orva_fuzz_" + std::to_string(getpid()));
    std::filesystem::create_directories(dossier);
    setenv("ORVA_SMS_HOME", dossier.c_str(), 1);
    return true;
  }();
  (void)fait;
}

inline std::string_view octets(const std::uint8_t* d, std::size_t n) {
  return {reinterpret_cast<const char*>(d), n};
}

}  // namespace orva::fuzz
