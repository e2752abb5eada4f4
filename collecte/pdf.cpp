// Texte des PDF par poppler-cpp, page par page. Une construction sans poppler garde le
// lecteur mais dit comment l'installer.
#include "collecte/lecteurs.h"

#include <climits>
#include <memory>

#ifdef ORVA_AVEC_POPPLER
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#endif

namespace orva::collecte {

#ifdef ORVA_AVEC_POPPLER

namespace {
// poppler écrit ses plaintes sur la sortie d'erreur ; un PDF abîmé n'est pas notre affaire
// au-delà de l'exception.
void silence(const std::string&, void*) {}
}  // namespace

std::string texte_pdf(std::string_view octets) {
  static const bool sans_bavardage = [] {
    poppler::set_debug_error_function(silence, nullptr);
    return true;
  }();
  (void)sans_bavardage;
  if (octets.size() > static_cast<std::size_t>(INT_MAX))
    throw LectureImpossible("PDF illisible : fichier trop gros");
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(octets.data(), static_cast<int>(octets.size())));
  if (!doc) throw LectureImpossible("PDF illisible : ce n'est pas un document PDF valide");
  if (doc->is_locked()) throw LectureImpossible("PDF illisible : document protégé par un mot de passe");
  std::string texte;
  for (int i = 0; i < doc->pages(); ++i) {
    if (i) texte.push_back('\n');
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) continue;
    const poppler::byte_array utf8 = page->text().to_utf8();
    texte.append(utf8.begin(), utf8.end());
  }
  return texte;
}

#else

std::string texte_pdf(std::string_view) {
  throw LecteurIndisponible(
      "Lecture PDF indisponible : cette version a été construite sans poppler-cpp. Installez "
      "le paquet libpoppler-cpp-dev (Debian, Ubuntu) ou poppler (Homebrew), puis reconstruisez "
      "ORVA SMS.");
}

#endif

}  // namespace orva::collecte
