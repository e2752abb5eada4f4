// Fixture commune des tests des pages Téléphones, Paramètres et Journal : la console servie dans
// le processus de test (ou le vrai programme quand sa sortie compte), et la même base.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "core/numeros.h"
#include "core/socle/dossiers.h"
#include "core/socle/stockage.h"
#include "tests/support/dossier_temporaire.h"
#include "tests/support/serveur_test.h"

namespace orva::test {

// `S` : ConsoleEnProcessus, ou ServeurLance pour le vrai programme.
template <class S>
class PagesReglagesDe : public ::testing::Test {
 protected:
  void SetUp() override {
    serveur_ = std::make_unique<S>(dossier_.chemin());
    fixer_dossiers(dossier_.chemin());
    oublier_pays_actif();
  }
  void TearDown() override { oublier_pays_actif(); }

  Client client() { return serveur_->client(); }
  S& serveur() { return *serveur_; }

  // Nombre d'occurrences de `motif` dans `texte`.
  static int compter(std::string_view texte, std::string_view motif) {
    int n = 0;
    for (auto p = texte.find(motif); p != std::string_view::npos;
         p = texte.find(motif, p + motif.size()))
      ++n;
    return n;
  }
  // Le morceau de `texte` entre `debut` et la première occurrence de `fin` qui le suit.
  static std::string entre(std::string_view texte, std::string_view debut, std::string_view fin) {
    auto d = texte.find(debut);
    if (d == std::string_view::npos) return "";
    auto f = texte.find(fin, d);
    return std::string(
        texte.substr(d, f == std::string_view::npos ? std::string_view::npos : f - d));
  }

  DossierTemporaire dossier_;
  std::unique_ptr<S> serveur_;
};
using PagesReglages = PagesReglagesDe<ConsoleEnProcessus>;

}  // namespace orva::test
