// Messages d'usage en français : ce que CLI11 refuse, dit comme argparse le dirait.
#include <gtest/gtest.h>

#include "core/socle/ligne_commande.h"

namespace orva {
namespace {

// Runs each faulty command line through a fresh parser and checks the exit code, the usage line
// and the exact French message written to stderr.
TEST(LigneCommande, ErreursEnFrancais) {
  struct Cas {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Cas cas[] = {
      {{"--pages", "abc"}, "argument --pages : valeur invalide : « abc »"},
      {{"--pays", "zz"}, "argument --pays : choix invalide : « zz » (choisir parmi bf, ci, sn)"},
      {{"--inconnue", "x"}, "argument(s) non reconnu(s) : --inconnue x"},
      {{"--pages"}, "argument --pages : une valeur est attendue"},
  };
  for (const auto& c : cas) {
    // Built anew for each case, so no parsing state passes from one to the next. The options are
    // bound to pages and pays by reference, so both variables must outlive the call to analyser.
    LigneCommande ligne("essai", "Essai.");
    int pages = 3;
    std::string pays = "ci";
    ligne.app().add_option("--pages", pages, "pages");
    ligne.app().add_option("--pays", pays, "pays")->check(CLI::IsMember({"bf", "ci", "sn"}));
    // The capture has to start before analyser and be closed by GetCapturedStderr, since
    // GoogleTest accepts only one stderr capture at a time.
    testing::internal::CaptureStderr();
    const auto code = ligne.analyser(c.arguments);
    const std::string erreurs = testing::internal::GetCapturedStderr();
    // 2 is the exit code argparse uses for usage errors.
    EXPECT_EQ(code, 2) << c.message;
    EXPECT_NE(erreurs.find("usage: essai"), std::string::npos) << erreurs;
    // The final "\n" is part of the search, so nothing may follow the message on its line.
    EXPECT_NE(erreurs.find("essai: erreur : " + c.message + "\n"), std::string::npos) << erreurs;
  }
}

// Covers the two outcomes that are not errors: 0 once the help has been printed, on stdout this
// time, and nullopt when the program should carry on.
TEST(LigneCommande, AideEtDerniereValeur) {
  LigneCommande ligne("essai", "Essai.");
  int pages = 3;
  ligne.app().add_option("--pages", pages, "pages à lire");
  testing::internal::CaptureStdout();
  EXPECT_EQ(ligne.analyser({"--help"}), 0);
  const std::string aide = testing::internal::GetCapturedStdout();
  EXPECT_NE(aide.find("Essai."), std::string::npos);
  EXPECT_NE(aide.find("pages à lire"), std::string::npos);

  LigneCommande autre("essai", "Essai.");
  autre.app().add_option("--pages", pages, "pages");
  // CLI11 by default refuses a single-value option given twice. Here the last value must win, so
  // pages ends at 2, and nullopt means there is no exit code to return.
  EXPECT_EQ(autre.analyser({"--pages", "1", "--pages", "2"}), std::nullopt);
  EXPECT_EQ(pages, 2);
}

}  // namespace
}  // namespace orva
