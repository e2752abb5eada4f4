// Texte des PDF par poppler-cpp, page par page. Une construction sans poppler garde le
// lecteur mais dit comment l'installer.
#include <algorithm>
#include <climits>
#include <memory>

#include "collecte/lecteurs.h"
#include "collecte/lecteurs_details.h"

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

TexteLu lire_pdf(std::string_view octets, std::string_view nom, const BornesLecture& bornes) {
  static const bool sans_bavardage = [] {
    poppler::set_debug_error_function(silence, nullptr);
    return true;
  }();
  (void)sans_bavardage;
  detail::SuiviLecture suivi(nom, bornes);
  if (octets.size() > static_cast<std::size_t>(INT_MAX))
    throw LectureImpossible("PDF illisible : fichier trop gros");
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(octets.data(), static_cast<int>(octets.size())));
  if (!doc) throw LectureImpossible("PDF illisible : ce n'est pas un document PDF valide");
  if (doc->is_locked())
    throw LectureImpossible("PDF illisible : document protégé par un mot de passe");
  TexteLu lu;
  // Des milliers de pages peuvent partager un même flux de contenu : le fichier reste petit,
  // mais chaque page redonne tout son texte. Le nombre de pages est donc borné avant de lire,
  // puis le texte et le temps après chaque page.
  const std::size_t total = static_cast<std::size_t>(std::max(0, doc->pages()));
  const std::size_t a_lire = std::min(total, bornes.pages);
  for (std::size_t i = 0; i < a_lire; ++i) {
    if (i) lu.texte.push_back('\n');
    std::unique_ptr<poppler::page> page(doc->create_page(static_cast<int>(i)));
    if (page) {
      const poppler::byte_array utf8 = page->text().to_utf8();
      lu.texte.append(utf8.begin(), utf8.end());
    }
    if (!suivi.dans_les_bornes(lu.texte.size(), " (" + detail::compte(i + 1, "page") + " sur " +
                                                    detail::milliers(total) + ")")) {
      detail::couper_octets(lu.texte, bornes.texte);
      lu.avertissement = suivi.avertissement;
      return lu;
    }
  }
  if (a_lire < total) lu.avertissement = detail::avertissement_pages(nom, total, a_lire);
  return lu;
}

std::string texte_pdf(std::string_view octets) { return lire_pdf(octets, "PDF").texte; }

#else

TexteLu lire_pdf(std::string_view, std::string_view, const BornesLecture&) {
  throw LecteurIndisponible(
      "Lecture PDF indisponible : cette version a été construite sans poppler-cpp. Installez "
      "le paquet libpoppler-cpp-dev (Debian, Ubuntu) ou poppler (Homebrew), puis reconstruisez "
      "ORVA SMS.");
}

std::string texte_pdf(std::string_view octets) { return lire_pdf(octets, "PDF").texte; }

#endif

}  // namespace orva::collecte
