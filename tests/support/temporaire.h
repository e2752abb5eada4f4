// Le dossier temporaire des tests et des bancs d'essai : unique, supprimé à la destruction.
#pragma once

#include <filesystem>
#include <string>

namespace orva::test {

class DossierTemporaire {
 public:
  // `prefixe` nomme le dossier sous le dossier temporaire du système (orva-test-...,
  // orva-banc-...).
  explicit DossierTemporaire(const std::string& prefixe = "orva-test-");
  ~DossierTemporaire();
  DossierTemporaire(const DossierTemporaire&) = delete;
  DossierTemporaire& operator=(const DossierTemporaire&) = delete;
  const std::filesystem::path& chemin() const { return chemin_; }

 private:
  std::filesystem::path chemin_;
};

}  // namespace orva::test
