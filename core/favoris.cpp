/*
 * Keeps, lists and deletes rows of the slogans table with one SQL statement per call, and turns
 * the rows read back into values that can be written as JSON.
 */
#include "core/favoris.h"

#include "core/texte.h"

namespace orva {

namespace {

constexpr std::string_view SQL_SLOGANS_GARDES =
    "SELECT id, texte, produit, genre, note, cree_le FROM slogans ORDER BY id DESC LIMIT ?";
constexpr std::string_view SQL_GARDER_SLOGAN =
    "INSERT INTO slogans (texte, produit, genre, note, cree_le) VALUES (?, ?, ?, ?, ?)";
constexpr std::string_view SQL_SUPPRIMER_SLOGAN = "DELETE FROM slogans WHERE id = ?";

}  // namespace

// The values are matched to the fields by position, so they must follow the declaration order of
// the struct: swapping two of the texts would still compile.
SloganGarde SloganGarde::de(const Ligne& l) {
  return {l.entier("id"),   l.texte("texte"), l.texte("produit"),
          l.texte("genre"), l.entier("note"), l.texte("cree_le")};
}

nlohmann::ordered_json SloganGarde::json() const {
  nlohmann::ordered_json j;
  j["id"] = id;
  j["texte"] = texte;
  j["produit"] = produit;
  j["genre"] = genre;
  j["note"] = note;
  j["cree_le"] = cree_le;
  return j;
}

std::vector<SloganGarde> slogans_gardes(std::optional<std::int64_t> limite) {
  // LIMIT -1 : toutes les lignes pour SQLite.
  return lire_enregistrements<SloganGarde>(SQL_SLOGANS_GARDES, {limite.value_or(-1)});
}

bool garder_slogan(std::string_view texte, std::string_view produit, std::string_view genre,
                   std::int64_t note, Instant maintenant) {
  // Trimming comes before the test, so a text made only of blanks returns false before db() is
  // called; produit and genre are passed on untrimmed.
  texte = sans_blancs_autour(texte);
  if (texte.empty()) return false;
  auto con = db();
  con->executer(SQL_GARDER_SLOGAN, {texte, produit, genre, note, iso(maintenant)});
  return true;
}

// An id that matches no row deletes nothing, and the void return does not tell the caller.
void supprimer_slogan(std::int64_t slogan_id) {
  auto con = db();
  con->executer(SQL_SUPPRIMER_SLOGAN, {slogan_id});
}

}  // namespace orva
