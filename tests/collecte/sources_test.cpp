// Sources de la commande collecte : fichier, site, ou chemin mal tapé qui ne part pas au réseau.
#include "collecte/sources.h"

#include <gtest/gtest.h>

#include <string_view>

namespace orva::collecte {
namespace {

// Turns the kind into text so that a failed comparison prints a readable name instead of a raw
// enum value. A new kind needs its own case here, or it would show as "?".
std::string_view nom(GenreSource g) {
  switch (g) {
    case GenreSource::fichier: return "fichier";
    case GenreSource::site: return "site";
    case GenreSource::fichier_introuvable: return "fichier_introuvable";
  }
  return "?";
}

TEST(Sources, CheminOuSite) {
  struct Cas {
    std::string_view source;
    // Existence is passed in as a plain flag, so the table needs no real files and the paths can
    // be invented.
    bool existe;
    GenreSource attendu;
  };
  const Cas cas[] = {
      // Ce qui existe est un fichier, même avec l'air d'une adresse.
      {"www.exemple.ci", true, GenreSource::fichier},
      {"https://exemple.ci", true, GenreSource::fichier},
      // Chemins mal tapés : jamais demandés au réseau.
      {"files/nonexistent.pdf", false, GenreSource::fichier_introuvable},
      {"docs/clients", false, GenreSource::fichier_introuvable},
      {"/fichier/absent.txt", false, GenreSource::fichier_introuvable},
      {"./notes", false, GenreSource::fichier_introuvable},
      {"../archives/boite.mbox", false, GenreSource::fichier_introuvable},
      {"~/Documents/liste", false, GenreSource::fichier_introuvable},
      {"C:\\Users\\Awa\\clients", false, GenreSource::fichier_introuvable},
      {"brochure.PDF", false, GenreSource::fichier_introuvable},
      {"contacts.csv", false, GenreSource::fichier_introuvable},
      {"export.zip", false, GenreSource::fichier_introuvable},
      {"message.eml", false, GenreSource::fichier_introuvable},
      {"page.xhtml", false, GenreSource::fichier_introuvable},
      {"rapport.docx", false, GenreSource::fichier_introuvable},
      {"127.0.0.1:8080/docs/absent.pdf", false, GenreSource::fichier_introuvable},
      // Adresses de sites, avec ou sans schéma.
      {"www.exemple.ci", false, GenreSource::site},
      {"exemple.ci/contact", false, GenreSource::site},
      {"localhost/contact", false, GenreSource::site},
      {"localhost:8080", false, GenreSource::site},
      {"127.0.0.1:8080/contact", false, GenreSource::site},
      {"https://exemple.ci/brochure.pdf", false, GenreSource::site},
      {"http://exemple.ci/docs/", false, GenreSource::site},
      {"HTTPS://exemple.ci", false, GenreSource::site},
      {"exemple", false, GenreSource::site},
      {".pdf", false, GenreSource::fichier_introuvable},
  };
  // Both sides go through nom(), and the message repeats the input and the flag, which together
  // identify the row.
  for (const auto& c : cas)
    EXPECT_EQ(nom(genre_source(c.source, c.existe)), nom(c.attendu))
        << c.source << " existe=" << c.existe;
}

}  // namespace
}  // namespace orva::collecte
