// Lecture en flux des fichiers de contacts contre la lecture du fichier entier : mêmes lignes,
// mêmes numéros de ligne, mêmes refus, quelle que soit la coupure des morceaux lus du disque.
// Premier octet : l'extension du nom et la taille des morceaux ; le reste : le contenu déposé.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/fichiers_contacts.h"
#include "core/fichiers_contacts_details.h"
#include "tests/fuzz/commun.h"

namespace {

// Le refus, ou les lignes et leurs numéros.
struct Lu {
  std::optional<std::string> refus;
  orva::FichierNumerote fichier;
};

[[noreturn]] void ecart(const char* quoi, const char* nom, const Lu& entier, const Lu& flux) {
  std::fprintf(stderr,
               "lecture en flux différente de la lecture entière (%s, %s) :\n"
               "  entier : %s, %zu ligne(s)\n  flux   : %s, %zu ligne(s)\n",
               quoi, nom, entier.refus.value_or("lu").c_str(), entier.fichier.lignes.size(),
               flux.refus.value_or("lu").c_str(), flux.fichier.lignes.size());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
  orva::fuzz::preparer();
  static constexpr std::array<const char*, 4> NOMS{"a.csv", "a.txt", "a.vcf", "sans_extension"};
  if (n == 0) return 0;
  const char* nom = NOMS[d[0] % NOMS.size()];
  orva::detail::morceau_lecture = 1 + (d[0] / NOMS.size()) % 17;
  const std::string_view contenu = orva::fuzz::octets(d + 1, n - 1);

  Lu entier;
  try {
    entier.fichier = orva::lire_fichier_numerote(nom, contenu, "CI");
  } catch (const orva::ErreurLecture& e) {
    entier.refus = e.what();
  }

  static const std::filesystem::path chemin =
      std::filesystem::temp_directory_path() / ("orva_fuzz_import_" + std::to_string(getpid()));
  {
    std::ofstream f(chemin, std::ios::binary | std::ios::trunc);
    f.write(contenu.data(), static_cast<std::streamsize>(contenu.size()));
  }
  Lu flux;
  try {
    orva::FichierEnFlux fichier(chemin, nom, "CI");
    const std::size_t annonce = fichier.verifier();
    fichier.lire([&](orva::Cellules&& ligne, std::int64_t numero) {
      flux.fichier.lignes.push_back(std::move(ligne));
      flux.fichier.numeros.push_back(numero);
    });
    if (annonce != flux.fichier.lignes.size()) ecart("nombre de lignes annoncé", nom, entier, flux);
  } catch (const orva::ErreurLecture& e) {
    flux.refus = e.what();
  }

  if (entier.refus != flux.refus) ecart("refus", nom, entier, flux);
  if (entier.fichier.lignes != flux.fichier.lignes) ecart("lignes", nom, entier, flux);
  if (entier.fichier.numeros != flux.fichier.numeros) ecart("numéros de ligne", nom, entier, flux);
  return 0;
}
