/*
 * Classifies a source typed by the user as an existing file, a site or a missing file, from its
 * text and the existence flag alone, without touching disk or network. The tests run in order and
 * the first match decides; a bare word such as "exemple" matches none and ends up as a site.
 */
#include "collecte/sources.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "collecte/ascii.h"

namespace orva::collecte {

namespace {

bool a_un_schema(std::string_view s) {
  const auto p = s.find("://");
  if (p == std::string_view::npos || p == 0) return false;
  return std::all_of(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(p), [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
  });
}

bool finit_par_une_extension_de_document(std::string_view s) {
  const std::string fin = minuscules_ascii(s);
  return std::any_of(
      EXTENSIONS_DOCUMENTS.begin(), EXTENSIONS_DOCUMENTS.end(),
      [&](std::string_view ext) { return fin.size() > ext.size() && fin.ends_with(ext); });
}

// Ce qui précède la première « / » peut-il nommer un site ? Un nom de machine a un point
// (exemple.ci, 127.0.0.1), un port (hote:8080) ou est « localhost ».
bool premier_segment_est_un_hote(std::string_view s) {
  const std::string_view tete = s.substr(0, s.find('/'));
  if (tete.empty()) return false;
  if (tete.find('.') != std::string_view::npos || tete.find(':') != std::string_view::npos)
    return true;
  return minuscules_ascii(tete) == "localhost";
}

}  // namespace

GenreSource genre_source(std::string_view source, bool existe) {
  if (existe) return GenreSource::fichier;
  if (a_un_schema(source)) return GenreSource::site;
  if (finit_par_une_extension_de_document(source)) return GenreSource::fichier_introuvable;
  if (source.find('\\') != std::string_view::npos) return GenreSource::fichier_introuvable;
  // Must come before the host test, which would take the dot of "../docs" for a host name.
  if (!source.empty() && (source.front() == '/' || source.front() == '.' || source.front() == '~'))
    return GenreSource::fichier_introuvable;
  if (source.find('/') != std::string_view::npos && !premier_segment_est_un_hote(source))
    return GenreSource::fichier_introuvable;
  return GenreSource::site;
}

}  // namespace orva::collecte
