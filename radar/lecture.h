// Aides de lecture du radar : ses appels parcourent des dizaines de milliers de lignes.
#pragma once

#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/socle/stockage.h"

namespace orva::radar::detail {

// Texte d'une colonne de la ligne courante, sans copie : valable jusqu'au pas suivant.
inline std::string_view colonne_texte(sqlite3_stmt* stmt, int c) {
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
  return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)))
           : std::string_view();
}

// Parcourt les lignes d'une instruction sans en faire des `Ligne` : pas de copie de chaque
// valeur quand on n'en garde que le résumé.
template <class F>
void parcourir(Connexion& con, std::string_view sql, const Params& params, F&& f) {
  auto instruction = con.preparer(sql);
  instruction.lier(params);
  sqlite3_stmt* stmt = instruction.brut();
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) f(stmt);
  if (rc != SQLITE_DONE) throw ErreurBase(rc, sqlite3_errmsg(con.brut()));
}

// Recherche dans une table de hachage par string_view, sans copier la clé.
struct HachageTexte {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class V>
using TableTexte = std::unordered_map<std::string, V, HachageTexte, std::equal_to<>>;

// Un objet JSON qui recevra `cles` clés. Les objets ordonnés rangent leurs membres dans un
// vecteur de paires à clé constante, que le vecteur ne sait pas déplacer : en grandissant, il
// recopiait en entier les membres déjà posés, et le rejeu recopiait ainsi ses dizaines de
// milliers d'événements à chaque clé ajoutée après eux (plus de 30 ms par appel).
inline nlohmann::ordered_json objet(std::size_t cles) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j.get_ref<nlohmann::ordered_json::object_t&>().reserve(cles);
  return j;
}

// Arrondi au plus proche à `decimales` chiffres après la virgule.
inline double arrondi(double x, int decimales) {
  const double p = std::pow(10.0, decimales);
  return std::round(x * p) / p;
}

}  // namespace orva::radar::detail
