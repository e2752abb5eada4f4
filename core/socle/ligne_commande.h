// Programmes en ligne de commande : CLI11 réglé pour se conduire comme les outils Unix
// habituels (argparse) : l'aide sur la sortie standard et code 0 ; une erreur d'usage affiche
// la ligne d'usage et le message en français sur l'erreur standard, code 2.
#pragma once

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orva {

class LigneCommande {
 public:
  LigneCommande(std::string nom, std::string description);
  CLI::App& app() { return app_; }
  const std::string& nom() const { return nom_; }

  // Analyse ; rien si le programme continue, sinon son code de sortie (0 aide, 2 usage).
  std::optional<int> analyser(int argc, const char* const* argv);
  std::optional<int> analyser(
      const std::vector<std::string>& arguments);  // sans le nom du programme

  // Erreur d'usage propre au programme : ligne d'usage et message sur l'erreur standard ;
  // renvoie 2.
  int erreur_usage(std::string_view message) const;
  std::string usage() const;

 private:
  std::string nom_;
  CLI::App app_;
  std::shared_ptr<CLI::Formatter> format_;
};

namespace detail {
// Le message d'une erreur de CLI11 en français (nom de l'option et valeur gardés).
std::string message_erreur_cli(const CLI::ParseError& erreur,
                               const std::vector<std::string>& restants);
}  // namespace detail

}  // namespace orva
