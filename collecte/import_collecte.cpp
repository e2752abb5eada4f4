/*
 * Hands a collection result to the contact import under a chosen origin, and separately sums up a
 * result as text.
 */
#include "collecte/import_collecte.h"

#include <algorithm>

#include "core/texte.h"

namespace orva::collecte {

RapportImport importer(const Resultat& resultat, std::optional<std::int64_t> liste_id,
                       std::string_view source) {
  const Lignes lignes = resultat.lignes();
  // With zero or one line, an empty report is returned and importer_lignes is not called.
  if (lignes.size() <= 1) return {};
  // A given source is used whole; only the built origin is cut, at 120 characters.
  const std::string origine =
      !source.empty() ? std::string(source) : couper_caracteres("collecte " + resultat.source, 120);
  // Ce qu'une page ou un document dit d'un numéro connu ne remplit que ses champs vides.
  return importer_lignes(lignes, origine, liste_id, ModeImport::completer);
}

namespace detail {

std::string resume_texte(const Resultat& r) {
  std::string t = "Source            : " + r.source;
  if (!r.pages.empty()) t += "\nPages lues        : " + std::to_string(r.pages.size());
  t += "\nNuméros valides   : " + std::to_string(r.avec_numero().size());
  t += "\nEmails            : " + std::to_string(r.emails().size()) + " (dont " +
       std::to_string(r.emails_seuls().size()) + " sans numéro)";
  if (!r.erreurs.empty()) {
    t += "\nAvertissements    : " + std::to_string(r.erreurs.size());
    // Lists at most eight warnings under the full count: 12 warnings print "12", then eight lines.
    for (std::size_t i = 0; i < std::min<std::size_t>(8, r.erreurs.size()); ++i)
      t += "\n  • " + r.erreurs[i];
  }
  return t;
}

}  // namespace detail

}  // namespace orva::collecte
