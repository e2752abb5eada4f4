/*
 * Wraps a CLI11 parser so that help and errors come out in French. The constructor sets the
 * labels, then analyser either returns nothing, meaning the program goes on, or the exit status to
 * stop with: 0 after help, 2 after a usage error. Errors are translated by recognising the
 * exception's class and cutting up its English text, so the translation depends on CLI11's
 * wording.
 */
#include "core/socle/ligne_commande.h"

#include <iostream>

namespace orva {

namespace {

std::string apres(std::string_view texte, std::string_view marque) {
  const auto pos = texte.find(marque);
  return pos == std::string_view::npos ? std::string()
                                       : std::string(texte.substr(pos + marque.size()));
}

}  // namespace

// The name is copied into nom_ and then moved into app_. Members are initialised in declaration
// order, so nom_ has to be declared before app_.
LigneCommande::LigneCommande(std::string nom, std::string description)
    : nom_(nom),
      app_(std::move(description), std::move(nom)),
      format_(std::make_shared<CLI::Formatter>()) {
  format_->label("Usage", "usage");
  format_->label("OPTIONS", "OPTIONS");
  format_->label("Positionals", "Arguments");
  format_->label("Options", "Options");
  format_->label("TEXT", "TEXTE");
  format_->label("INT", "ENTIER");
  format_->label("FLOAT", "NOMBRE");
  format_->label("REQUIRED", "OBLIGATOIRE");
  format_->column_width(34);
  app_.formatter(format_);
  app_.set_help_flag("-h,--help", "afficher cette aide et sortir");
  // Une option répétée garde sa dernière valeur, comme argparse.
  app_.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

std::string LigneCommande::usage() const { return format_->make_usage(&app_, nom_); }

int LigneCommande::erreur_usage(std::string_view message) const {
  std::cerr << usage() << nom_ << ": erreur : " << message << "\n";
  return 2;
}

std::optional<int> LigneCommande::analyser(int argc, const char* const* argv) {
  try {
    // CallForHelp derives from ParseError, so its handler must come first or a help request would
    // be reported as an error.
    app_.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app_.help();
    if (!app_.get_footer().empty()) std::cout << "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    return erreur_usage(detail::message_erreur_cli(e, app_.remaining()));
  }
  return std::nullopt;
}

std::optional<int> LigneCommande::analyser(const std::vector<std::string>& arguments) {
  // The parser skips the first entry as the program name. The pointers borrow from nom_ and
  // arguments, which both outlive the call.
  std::vector<const char*> argv{nom_.c_str()};
  for (const auto& a : arguments) argv.push_back(a.c_str());
  return analyser(static_cast<int>(argv.size()), argv.data());
}

namespace detail {

// Each branch returns only if the text has the expected shape; otherwise control falls through to
// the general message at the end, which quotes CLI11's text as is.
std::string message_erreur_cli(const CLI::ParseError& erreur,
                               const std::vector<std::string>& restants) {
  const std::string texte = erreur.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&erreur)) {
    std::string liste;
    for (const auto& r : restants) liste += (liste.empty() ? "" : " ") + r;
    if (liste.empty()) liste = apres(texte, ": ");
    return "argument(s) non reconnu(s) : " + liste;
  }
  if (dynamic_cast<const CLI::ConversionError*>(&erreur)) {
    // « Could not convert: --pages = abc »
    const std::string reste = apres(texte, ": ");
    const auto egal = reste.find(" = ");
    if (egal != std::string::npos)
      return "argument " + reste.substr(0, egal) + " : valeur invalide : « " +
             reste.substr(egal + 3) + " »";
  }
  if (dynamic_cast<const CLI::ValidationError*>(&erreur)) {
    // « --pays: zz not in {bf,ci,sn} »
    const auto deux_points = texte.find(": ");
    const auto pas_dans = texte.find(" not in ");
    // For the text shown above, the colon is at 6 and the marker at 10, so the value is the 2
    // characters from 8, zz. The choices start at 18, lose their braces and become bf, ci, sn.
    if (deux_points != std::string::npos && pas_dans != std::string::npos &&
        pas_dans > deux_points) {
      std::string choix = texte.substr(pas_dans + 8);
      if (choix.size() >= 2 && choix.front() == '{') choix = choix.substr(1, choix.size() - 2);
      std::string liste;
      for (char c : choix) liste += c == ',' ? std::string(", ") : std::string(1, c);
      return "argument " + texte.substr(0, deux_points) + " : choix invalide : « " +
             texte.substr(deux_points + 2, pas_dans - deux_points - 2) + " » (choisir parmi " +
             liste + ")";
    }
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&erreur)) {
    // Only the wording about a missing value is translated here, with the option name taken from
    // before the first colon.
    const auto deux_points = texte.find(':');
    if (deux_points != std::string::npos && texte.find("missing") != std::string::npos)
      return "argument " + texte.substr(0, deux_points) + " : une valeur est attendue";
  }
  return "arguments invalides : " + texte;
}

}  // namespace detail

}  // namespace orva
