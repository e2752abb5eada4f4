/*
 * Turns rows (plain text cells, database rows or JSON objects) into semicolon-separated CSV,
 * either as one string or piece by piece through a callback. Text cells first go through
 * cellule_sure, which puts an apostrophe before text that a spreadsheet could take for a formula,
 * then through champ_csv, which adds quotes where the format needs them. The string exports share
 * one template that is given a function to read a cell, while FluxCsv uses the same record writer
 * on a buffer it empties as it fills. Once the callback refuses a piece, FluxCsv stays closed and
 * drops further rows.
 */
#include "core/csv.h"

#include <utf8proc.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/texte.h"

namespace orva {

namespace {

bool est_declencheur(char c) {
  return std::find(detail::DECLENCHEURS_FORMULE.begin(), detail::DECLENCHEURS_FORMULE.end(), c) !=
         detail::DECLENCHEURS_FORMULE.end();
}

// Chiffre décimal, blanc, point ou virgule (chiffres et blancs au sens d'Unicode).
bool caractere_de_nombre(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || c == '.' || c == ',' || est_blanc(c);
  if (est_blanc(c)) return true;
  // Category ND covers decimal digits of every script, but not superscripts or fractions, which
  // Unicode files elsewhere.
  return utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_ND;
}

// to_chars ignores the locale, so the decimal mark stays a point, and it picks the shortest text
// that reads back to the same double: 0.1 gives "0.1", 100000.0 gives "1e+05".
std::string reel_en_texte(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  char tampon[64];
  auto [fin, ec] = std::to_chars(tampon, tampon + sizeof tampon, d);
  if (ec != std::errc()) return {};
  return std::string(tampon, fin);
}

// Only text is neutralised: the integer -5 is written as -5, with no apostrophe. A value that is
// neither text, integer nor real becomes an empty field.
std::string valeur_en_texte(const Valeur& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return cellule_sure(*s);
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) return reel_en_texte(*d);
  return {};
}

std::string json_en_texte(const nlohmann::ordered_json& v) {
  if (v.is_null()) return {};
  if (v.is_string()) return cellule_sure(v.get_ref<const std::string&>());
  if (v.is_number_float()) return reel_en_texte(v.get<double>());
  // Integers, booleans and nested values are written as compact JSON. The replace handler matters
  // for nested strings: with the default one, invalid UTF-8 would throw and abort the export.
  return v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void ecrire_enregistrement(std::string& sortie, const std::vector<std::string>& champs) {
  // Un enregistrement d'un seul champ vide s'écrit "" : une ligne vide serait sautée
  // à la relecture.
  if (champs.size() == 1 && champs.front().empty()) {
    sortie.append("\"\"\r\n");
    return;
  }
  for (std::size_t i = 0; i < champs.size(); ++i) {
    if (i) sortie.push_back(';');
    sortie.append(champ_csv(champs[i]));
  }
  sortie.append("\r\n");
}

// Valeur de la colonne c d'une ligne de texte, telle que le CSV l'écrit.
std::string champ_de_texte(const std::vector<std::string>& ligne, std::size_t c) {
  // A row shorter than the columns is padded with empty fields, so records keep the same width;
  // extra cells are not read.
  return c < ligne.size() ? cellule_sure(std::string_view(ligne[c])) : std::string();
}

// Valeur d'une colonne d'une ligne de la base, telle que le CSV l'écrit.
std::string champ_de_ligne(const Ligne& ligne, const std::string& colonne) {
  return ligne.a(colonne) ? valeur_en_texte(ligne[colonne]) : std::string();
}

// Column names are quoted if needed but not neutralised. The champs vector is reused from row to
// row, so lire must return a value for each column, even an empty one, or the previous row's would
// remain.
template <class Lire>
std::string exporter(std::size_t nb_lignes, const std::vector<std::string>& colonnes, Lire&& lire) {
  std::string sortie;
  ecrire_enregistrement(sortie, colonnes);
  std::vector<std::string> champs(colonnes.size());
  for (std::size_t l = 0; l < nb_lignes; ++l) {
    for (std::size_t c = 0; c < colonnes.size(); ++c) champs[c] = lire(l, c);
    ecrire_enregistrement(sortie, champs);
  }
  return sortie;
}

}  // namespace

// Accepts one optional sign, then only number characters up to the end: "+225 07 07" passes, "-"
// alone and "+1+2" do not. lire_utf8 moves the index forward itself, hence the loop without an
// increment.
bool MotifNombre::operator()(std::string_view texte) const {
  std::string_view reste = texte;
  if (!reste.empty() && (reste.front() == '+' || reste.front() == '-')) reste.remove_prefix(1);
  if (reste.empty()) return false;
  // Un octet fautif se lit U+FFFD, qui n'est pas un caractère de nombre.
  for (std::size_t i = 0; i < reste.size();)
    if (!caractere_de_nombre(lire_utf8(reste, i))) return false;
  return true;
}

std::string cellule_sure(std::string_view texte) {
  if (texte.empty() || !est_declencheur(texte.front()) || detail::NOMBRE(texte))
    return std::string(texte);
  std::string r;
  r.reserve(texte.size() + 1);
  r.push_back('\'');
  r.append(texte);
  return r;
}

std::string cellule_sure(const std::string& texte) { return cellule_sure(std::string_view(texte)); }

// A string literal converts equally well to several of the other overloads, so this one keeps such
// calls unambiguous; it also turns null into an empty string.
std::string cellule_sure(const char* texte) {
  return texte ? cellule_sure(std::string_view(texte)) : std::string();
}

Valeur cellule_sure(const Valeur& valeur) {
  if (const auto* s = std::get_if<std::string>(&valeur)) return cellule_sure(std::string_view(*s));
  return valeur;
}

nlohmann::ordered_json cellule_sure(const nlohmann::ordered_json& valeur) {
  if (valeur.is_string())
    return cellule_sure(std::string_view(valeur.get_ref<const std::string&>()));
  return valeur;
}

// The apostrophe goes only when a trigger character follows it, so ordinary text such as 'abc
// keeps its own.
std::string sans_neutralisation(std::string_view texte) {
  if (texte.size() >= 2 && texte[0] == '\'' && est_declencheur(texte[1]))
    return std::string(texte.substr(1));
  return std::string(texte);
}

// A field holding the separator, a quote or a line break is wrapped in quotes and its inner quotes
// are doubled: a"b becomes "a""b". A comma needs nothing here.
std::string champ_csv(std::string_view valeur) {
  if (valeur.find_first_of(";\"\r\n") == std::string_view::npos) return std::string(valeur);
  std::string r;
  r.reserve(valeur.size() + 2);
  r.push_back('"');
  for (char c : valeur) {
    if (c == '"') r.push_back('"');
    r.push_back(c);
  }
  r.push_back('"');
  return r;
}

std::string exporter_csv(const std::vector<std::vector<std::string>>& lignes,
                         const std::vector<std::string>& colonnes) {
  return exporter(lignes.size(), colonnes,
                  [&](std::size_t l, std::size_t c) { return champ_de_texte(lignes[l], c); });
}

std::string exporter_csv(const std::vector<Ligne>& lignes,
                         const std::vector<std::string>& colonnes) {
  return exporter(lignes.size(), colonnes, [&](std::size_t l, std::size_t c) {
    return champ_de_ligne(lignes[l], colonnes[c]);
  });
}

std::string exporter_csv(const std::vector<nlohmann::ordered_json>& lignes,
                         const std::vector<std::string>& colonnes) {
  return exporter(lignes.size(), colonnes, [&](std::size_t l, std::size_t c) {
    const auto& ligne = lignes[l];
    if (!ligne.is_object()) return std::string();
    auto it = ligne.find(colonnes[c]);
    return it == ligne.end() ? std::string() : json_en_texte(*it);
  });
}

std::string exporter_csv(const nlohmann::ordered_json& lignes,
                         const std::vector<std::string>& colonnes) {
  // Anything but an array yields the header record alone.
  if (!lignes.is_array()) return exporter_csv(std::vector<nlohmann::ordered_json>{}, colonnes);
  return exporter(lignes.size(), colonnes, [&](std::size_t l, std::size_t c) {
    const auto& ligne = lignes[l];
    if (!ligne.is_object()) return std::string();
    auto it = ligne.find(colonnes[c]);
    return it == ligne.end() ? std::string() : json_en_texte(*it);
  });
}

std::string csv_telechargement(std::string_view csv) {
  std::string r;
  r.reserve(csv.size() + BOM_UTF8.size());
  r.append(BOM_UTF8);
  r.append(csv);
  return r;
}

// The returned function holds a reference, so the string must outlive it. It always accepts, so it
// never stops a stream.
EcrireMorceau dans_texte(std::string& texte) {
  return [&texte](std::string_view morceau) {
    texte.append(morceau);
    return true;
  };
}

FluxCsv::FluxCsv(std::vector<std::string> colonnes, EcrireMorceau sortie,
                 std::size_t taille_morceau)
    : colonnes_(std::move(colonnes)),
      sortie_(std::move(sortie)),
      taille_morceau_(std::max<std::size_t>(taille_morceau, 1)),
      champs_(colonnes_.size()) {
  // The buffer is checked only after a whole record, so it can pass the threshold; the extra room
  // spares a reallocation for ordinary rows.
  tampon_.reserve(taille_morceau_ + 4096);
  ecrire_enregistrement(tampon_, colonnes_);
  ecrire_si_plein();
}

bool FluxCsv::ligne(const Ligne& ligne) {
  if (!ouvert_) return false;
  for (std::size_t c = 0; c < colonnes_.size(); ++c)
    champs_[c] = champ_de_ligne(ligne, colonnes_[c]);
  ecrire_enregistrement(tampon_, champs_);
  return ecrire_si_plein();
}

bool FluxCsv::ligne(const std::vector<std::string>& valeurs) {
  if (!ouvert_) return false;
  for (std::size_t c = 0; c < colonnes_.size(); ++c) champs_[c] = champ_de_texte(valeurs, c);
  ecrire_enregistrement(tampon_, champs_);
  return ecrire_si_plein();
}

// Pieces end on record boundaries: with a threshold of 10, two 8-byte records leave together as 16
// bytes. A refused piece is cleared too, not kept for another try.
bool FluxCsv::ecrire_si_plein() {
  if (ouvert_ && tampon_.size() >= taille_morceau_) {
    ouvert_ = sortie_(tampon_);
    tampon_.clear();
  }
  return ouvert_;
}

// Rows still below the threshold leave only here, so call it after the last row and check the
// result. A second call sends nothing and returns the same state.
bool FluxCsv::finir() {
  if (ouvert_ && !tampon_.empty()) ouvert_ = sortie_(tampon_);
  tampon_.clear();
  return ouvert_;
}

}  // namespace orva
