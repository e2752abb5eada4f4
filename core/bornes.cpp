#include "core/bornes.h"

#include <limits>

#include <fmt/format.h>

#include "core/saisie.h"
#include "core/socle/utf8.h"

namespace orva {

// The pointer leads into the table itself, so it is valid only as long as the table is.
const LongueurMax* borne_de(std::span<const ChampBorne> table, std::string_view cle) {
  for (const auto& c : table)
    if (c.cle == cle) return &c.borne;
  return nullptr;
}

std::string citation(std::string_view texte) {
  constexpr std::size_t CITATION_MAX = 40;
  std::string t(sans_blancs_autour(texte));
  if (nombre_caracteres(t) > CITATION_MAX) t = couper_caracteres(t, CITATION_MAX) + "…";
  return t;
}

std::optional<std::string> texte_trop_long(std::string_view texte, const LongueurMax& borne) {
  // Rapide pour l'immense majorité des saisies : un caractère fait au moins un octet.
  if (texte.size() <= borne.max) return std::nullopt;
  const std::size_t n = nombre_caracteres(texte);
  if (n <= borne.max) return std::nullopt;
  return fmt::format("« {} » est trop long : {} caractères pour {} au plus.", borne.libelle, n,
                     borne.max);
}

NombreBorne nombre_borne(std::string_view texte, const Plage& plage, std::int64_t defaut) {
  if (sans_blancs_autour(texte).empty()) return {defaut, {}};
  const auto v = entier_saisi(texte, {.separateurs = true});
  if (v && *v >= plage.min && *v <= plage.max) return {*v, {}};
  return {std::nullopt,
          fmt::format("« {} » doit être un nombre entier de {} à {} (saisi : « {} »).",
                      plage.libelle, plage.min, plage.max, citation(texte))};
}

IdentifiantLu lire_identifiant(std::string_view texte) {
  if (sans_blancs_autour(texte).empty()) return {};
  // La lecture commune des entiers, sans groupement ni décimales : « 1e9 », « 12abc », « 12.0 »
  // ou un nombre démesuré sont illisibles ; zéro et les négatifs ne sont l'identifiant de rien.
  const auto v = entier_saisi(texte);
  if (!v || *v <= 0) return {std::nullopt, true};
  return {*v, false};
}

IdentifiantLu lire_identifiant_json(const nlohmann::json* valeur) {
  if (!valeur || valeur->is_null()) return {};
  if (valeur->is_number_unsigned()) {
    const auto u = valeur->get<std::uint64_t>();
    if (u == 0) return {};
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return {std::nullopt, true};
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
    if (!(d >= 1 && d < 9.0e15) || d != static_cast<double>(static_cast<std::int64_t>(d)))
      return {std::nullopt, true};
    return {static_cast<std::int64_t>(d), false};
  }
  if (valeur->is_string()) {
    std::string_view t = sans_blancs_autour(valeur->get_ref<const std::string&>());
    // « 12.0 » écrit en texte reste l'identifiant 12 ; « 12.5 » ne désigne rien.
    if (const auto point = t.find('.');
        point != std::string_view::npos && point > 0 &&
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
