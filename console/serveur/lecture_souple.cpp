/*
 * Turns loosely typed JSON values and text into integers, strings and booleans, with a fallback
 * value where the input doesn't fit. There are two integer rules: entier_souple, also used by
 * membre_entier, clamps what exceeds 64 bits, while entier_lu_json gives the default instead.
 * Likewise vrai_json and membre_vrai disagree on text, so swapping one reader for its neighbour
 * changes what callers receive.
 */
#include "console/serveur/lecture_souple.h"
#include "core/saisie.h"
#include "core/socle/utf8.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <vector>

namespace orva {

namespace {

std::optional<std::int64_t> tronquer(double d) {
  if (!std::isfinite(d)) return std::nullopt;
  d = std::trunc(d);
  // 2^63 n'est pas représentable en int64 : on borne avant de convertir.
  constexpr double haut = 9223372036854775807.0;
  // The literal rounds to exactly 2^63 as a double, so >= also catches 2^63 itself, whose
  // conversion would be undefined.
  if (d >= haut) return std::numeric_limits<std::int64_t>::max();
  if (d <= -haut) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

}  // namespace

bool est_type_json(std::string_view type) {
  // Without a ';', find gives npos and substr keeps the whole text. "Application/JSON;
  // charset=utf-8" is reduced to "Application/JSON", then lowercased.
  type = sans_blancs_ascii(type.substr(0, type.find(';')));
  const std::string t = minuscules_ascii(type);
  if (t == "application/json") return true;
  return t.starts_with("application/") && t.ends_with("+json");
}

nlohmann::json corps_json_objet(const Requete& r) {
  if (!est_type_json(r.entete("Content-Type"))) return nlohmann::json::object();
  auto j = objet_json_recu(r.corps);
  // Falling back to an empty object lets callers look up members without checking the body first.
  return j ? std::move(*j) : nlohmann::json::object();
}

std::optional<std::int64_t> entier_souple_texte(std::string_view texte) {
  std::string t(sans_blancs_ascii(texte));
  if (t.empty()) return std::nullopt;
  // Un entier écrit en chiffres se lit exactement (au-delà de 2^53, un double perdrait des unités).
  bool chiffres = true;
  for (std::size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0; i < t.size(); ++i)
    if (t[i] < '0' || t[i] > '9') chiffres = false;
  // At least one digit must follow the sign. A lone "-" goes on to strtod, which consumes nothing,
  // and so gives nullopt.
  if (chiffres && t.size() > ((t[0] == '-' || t[0] == '+') ? 1u : 0u)) {
    errno = 0;
    long long v = std::strtoll(t.c_str(), nullptr, 10);
    return static_cast<std::int64_t>(v);  // saturé par strtoll en cas de dépassement
  }
  // Les formes que strtod accepte en plus d'un nombre décimal (hexadécimal, "inf", "nan") ne
  // sont pas des nombres écrits par un humain.
  for (char c : t)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return std::nullopt;
  char* fin = nullptr;
  double d = std::strtod(t.c_str(), &fin);
  // The whole text must be consumed: "12-3" stops after "12" and is rejected. "1e3" gives 1000,
  // "1e30" is clamped by tronquer, and "1e999" overflows to infinity and gives nullopt.
  if (fin != t.c_str() + t.size()) return std::nullopt;
  return tronquer(d);
}

std::optional<std::int64_t> entier_souple(const nlohmann::json& v) {
  if (v.is_number_integer()) {
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      // Values from 2^63 to 2^64 - 1 would turn negative in the cast below, so they become the
      // int64 maximum.
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::numeric_limits<std::int64_t>::max();
      return static_cast<std::int64_t>(u);
    }
    return v.get<std::int64_t>();
  }
  if (v.is_number_float()) return tronquer(v.get<double>());
  if (v.is_string()) return entier_souple_texte(v.get_ref<const std::string&>());
  return std::nullopt;
}

std::int64_t membre_entier(const nlohmann::json& objet, const char* nom, std::int64_t defaut) {
  if (!objet.is_object()) return defaut;
  auto it = objet.find(nom);
  if (it == objet.end()) return defaut;
  // A member that is present but unreadable, such as null, true or "abc", gives the default just
  // like an absent one.
  return entier_souple(*it).value_or(defaut);
}

std::string membre_texte(const nlohmann::json& objet, const char* nom, std::size_t n) {
  if (!objet.is_object()) return {};
  auto it = objet.find(nom);
  if (it == objet.end()) return {};
  // Stays empty for booleans, null, arrays and objects. Numbers take their JSON spelling, so 42
  // gives "42" and 87.0 gives "87.0".
  std::string t;
  if (it->is_string())
    t = it->get<std::string>();
  else if (it->is_number())
    t = it->dump();
  return couper_caracteres(t, n);
}

bool vrai_json(const nlohmann::json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number_integer())
    return v.get<std::int64_t>() != 0 || (v.is_number_unsigned() && v.get<std::uint64_t>() != 0);
  if (v.is_number_float()) return v.get<double>() != 0.0;
  // Only emptiness counts for text, so "0" and "false" are true here.
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  return false;
}

bool membre_vrai(const nlohmann::json& objet, const char* nom) {
  // On a value that isn't an object, find returns end(), so the answer is false without a separate
  // type check.
  auto it = objet.find(nom);
  if (it == objet.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) return it->get<double>() != 0;
  if (!it->is_string()) return false;
  const std::string t = minuscules_ascii(sans_blancs_autour(it->get<std::string>()));
  return t == "1" || t == "true" || t == "on" || t == "oui" || t == "vrai";
}

std::int64_t entier_lu_json(const nlohmann::json& valeur, std::int64_t defaut) {
  double d;
  // is_number_integer est vrai aussi pour un entier non signé : celui-ci d'abord, sans quoi
  // 2^64 - 1 reviendrait en -1 au lieu du défaut.
  if (valeur.is_number_unsigned()) {
    auto u = valeur.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? defaut
               : static_cast<std::int64_t>(u);
  }
  if (valeur.is_number_integer()) return valeur.get<std::int64_t>();
  if (valeur.is_number_float()) {
    d = valeur.get<double>();
  } else if (valeur.is_string()) {
    std::string t = std::string(sans_blancs_autour(valeur.get<std::string>()));
    // Needed because strtod on an empty text stops at its end, which would pass the check below
    // and return 0 instead of the default.
    if (t.empty()) return defaut;
    char* fin = nullptr;
    // Digits go through a double here, unlike in entier_souple_texte: "9007199254740993" comes
    // back as 9007199254740992. Hexadecimal is accepted too, so "0x10" gives 16.
    d = std::strtod(t.c_str(), &fin);
    if (fin != t.c_str() + t.size()) return defaut;
  } else {
    return defaut;
  }
  // Au-delà de ±2^63 (ou NaN, infini) la troncature n'a plus de sens.
  if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return defaut;
  // The 9.2e18 bound is just under 2^63 (about 9.22e18), so this cast can't overflow.
  return static_cast<std::int64_t>(std::trunc(d));
}

}  // namespace orva
