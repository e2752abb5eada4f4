#include "core/bornes.h"

#include <limits>

#include <fmt/format.h>

#include "core/texte.h"

namespace orva {

namespace detail {

// Lecture d'un entier saisi : signe facultatif, chiffres, espaces de groupement entre les
// chiffres ; rien pour tout le reste, y compris un nombre hors des entiers 64 bits.
std::optional<std::int64_t> entier_saisi_borne(std::string_view texte) {
  const std::string_view t = sans_blancs_autour(texte);
  std::size_t i = 0;
  const bool negatif = !t.empty() && t[0] == '-';
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) ++i;
  if (i == t.size()) return std::nullopt;
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  std::int64_t v = 0;  // accumulé en négatif : le plus petit entier se lit sans débordement
  bool chiffre_avant = false;
  while (i < t.size()) {
    const char c = t[i];
    if (c >= '0' && c <= '9') {
      const int d = c - '0';
      if (v < (min + d) / 10) return std::nullopt;
      v = v * 10 - d;
      chiffre_avant = true;
      ++i;
      continue;
    }
    std::size_t n = 0;
    if (c == ' ') n = 1;
    else if (t.compare(i, 2, "\xC2\xA0") == 0) n = 2;
    else if (t.compare(i, 3, "\xE2\x80\xAF") == 0 || t.compare(i, 3, "\xE2\x80\x89") == 0) n = 3;
    if (n == 0 || !chiffre_avant || i + n >= t.size() || t[i + n] < '0' || t[i + n] > '9') return std::nullopt;
    i += n;
  }
  if (negatif) return v;
  if (v == min) return std::nullopt;
  return -v;
}

}  // namespace detail

namespace {

// Ce que l'utilisateur a tapé, cité sans noyer le message.
std::string citation(std::string_view texte) {
  constexpr std::size_t CITATION_MAX = 40;
  std::string t(sans_blancs_autour(texte));
  if (longueur_caracteres(t) > CITATION_MAX) t = couper_caracteres(t, CITATION_MAX) + "…";
  return t;
}

}  // namespace

const LongueurMax* borne_de(std::span<const ChampBorne> table, std::string_view cle) {
  for (const auto& c : table)
    if (c.cle == cle) return &c.borne;
  return nullptr;
}

std::size_t longueur_caracteres(std::string_view texte) {
  std::size_t n = 0;
  for (char c : texte)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::optional<std::string> texte_trop_long(std::string_view texte, const LongueurMax& borne) {
  // Rapide pour l'immense majorité des saisies : un caractère fait au moins un octet.
  if (texte.size() <= borne.max) return std::nullopt;
  const std::size_t n = longueur_caracteres(texte);
  if (n <= borne.max) return std::nullopt;
  return fmt::format("« {} » est trop long : {} caractères pour {} au plus.", borne.libelle, n, borne.max);
}

NombreBorne nombre_borne(std::string_view texte, const Plage& plage, std::int64_t defaut) {
  if (sans_blancs_autour(texte).empty()) return {defaut, {}};
  const auto v = detail::entier_saisi_borne(texte);
  if (v && *v >= plage.min && *v <= plage.max) return {*v, {}};
  return {std::nullopt, fmt::format("« {} » doit être un nombre entier de {} à {} (saisi : « {} »).", plage.libelle,
                                    plage.min, plage.max, citation(texte))};
}

IdentifiantLu lire_identifiant(std::string_view texte) {
  const std::string_view t = sans_blancs_autour(texte);
  if (t.empty()) return {};
  // Des chiffres seulement : ni signe, ni exposant, ni groupement.
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  std::int64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return {std::nullopt, true};
    const int d = c - '0';
    if (v > (max - d) / 10) return {std::nullopt, true};
    v = v * 10 + d;
  }
  if (v == 0) return {std::nullopt, true};
  return {v, false};
}

IdentifiantLu lire_identifiant_json(const nlohmann::json* valeur) {
  if (!valeur || valeur->is_null()) return {};
  if (valeur->is_number_unsigned()) {
    const auto u = valeur->get<std::uint64_t>();
    if (u == 0) return {};
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return {std::nullopt, true};
    return {static_cast<std::int64_t>(u), false};
  }
  if (valeur->is_number_integer()) {
    const auto i = valeur->get<std::int64_t>();
    if (i == 0) return {};
    if (i < 0) return {std::nullopt, true};
    return {i, false};
  }
  if (valeur->is_number_float()) {
    // 12.0 est l'identifiant 12 ; 12.5 ou 1e300 ne désignent rien.
    const double d = valeur->get<double>();
    if (d == 0) return {};
    if (!(d >= 1 && d < 9.0e15) || d != static_cast<double>(static_cast<std::int64_t>(d))) return {std::nullopt, true};
    return {static_cast<std::int64_t>(d), false};
  }
  if (valeur->is_string()) {
    std::string_view t = sans_blancs_autour(valeur->get_ref<const std::string&>());
    // « 12.0 » écrit en texte reste l'identifiant 12 ; « 12.5 » ne désigne rien.
    if (const auto point = t.find('.'); point != std::string_view::npos && point > 0 &&
                                        t.find_first_not_of('0', point + 1) == std::string_view::npos)
      t = t.substr(0, point);
    if (t == "0") return {};
    return lire_identifiant(t);
  }
  return {std::nullopt, true};
}

std::string message_identifiant_refuse(std::string_view quoi, std::string_view texte) {
  return fmt::format("Identifiant de {} illisible : « {} ».", quoi, citation(texte));
}

}  // namespace orva
