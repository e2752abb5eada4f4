/*
 * Turns received text into checked values. lire_entier trims the text, scans it once from left to
 * right and returns either a number or the reason for the refusal, which entier_saisi then drops.
 * objet_json_recu works apart from them and watches the nesting depth while the parser runs.
 */
#include "core/saisie.h"

#include <limits>

#include "core/texte.h"

namespace orva {

namespace {

// Longueur de l'espace de groupement qui commence en `i` (0 : aucun).
std::size_t separateur_en(std::string_view t, std::size_t i) {
  if (t[i] == ' ') return 1;
  if (t.compare(i, 2, "\xC2\xA0") == 0) return 2;  // insécable
  if (t.compare(i, 3, "\xE2\x80\xAF") == 0 || t.compare(i, 3, "\xE2\x80\x89") == 0)
    return 3;  // fines
  return 0;
}

bool chiffre(char c) { return c >= '0' && c <= '9'; }

}  // namespace

EntierLu lire_entier(std::string_view texte, ReglesEntier regles) {
  using Refus = EntierLu::Refus;
  const std::string_view t = sans_blancs_autour(texte);
  if (t.empty()) return {std::nullopt, Refus::vide};
  std::size_t i = 0;
  const bool negatif = t[0] == '-';
  if (t[0] == '+' || t[0] == '-') ++i;
  if (i == t.size() || !chiffre(t[i])) return {std::nullopt, Refus::illisible};

  // Accumulé en négatif : -9223372036854775808 se lit sans débordement.
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  std::int64_t v = 0;
  // Overflow is flagged without stopping the scan, so a number that is too long and ends in a
  // letter is refused as illisible, not as trop_grand.
  bool deborde = false;
  while (i < t.size()) {
    if (chiffre(t[i])) {
      const int c = t[i++] - '0';
      // Division truncates toward zero, so this is true exactly when v * 10 - c would fall below
      // min. With v = -922337203685477580, the digit 8 still fits and gives min, while 9
      // overflows.
      if (v < (min + c) / 10)
        deborde = true;
      else
        v = v * 10 - c;
    } else if (regles.separateurs && separateur_en(t, i)) {
      std::size_t j = i;
      while (j < t.size()) {
        const std::size_t n = separateur_en(t, j);
        if (!n) break;
        j += n;
      }
      // A run of separators must lead to a digit, but group sizes are not checked: "1 0 00" reads
      // as 1000.
      if (j == t.size() || !chiffre(t[j])) return {std::nullopt, Refus::illisible};
      i = j;
    } else if (regles.decimales && (t[i] == '.' || t[i] == ',')) {
      ++i;
      while (i < t.size() && chiffre(t[i])) ++i;
      if (i != t.size()) return {std::nullopt, Refus::illisible};
    } else {
      return {std::nullopt, Refus::illisible};
    }
  }
  if (negatif)
    return deborde ? EntierLu{std::nullopt, Refus::trop_petit} : EntierLu{v, Refus::aucun};
  // min has no positive counterpart in 64 bits, so negating it would overflow;
  // +9223372036854775808 is refused here.
  if (deborde || v == min) return {std::nullopt, Refus::trop_grand};
  return {-v, Refus::aucun};
}

std::optional<std::int64_t> entier_saisi(std::string_view texte, ReglesEntier regles) {
  return lire_entier(texte, regles).valeur;
}

std::optional<nlohmann::json> objet_json_recu(std::string_view texte) {
  bool trop_profond = false;
  // Rendre faux à l'ouverture d'un niveau trop profond le fait lire sans le garder.
  auto j = nlohmann::json::parse(
      texte,
      [&](int profondeur, nlohmann::json::parse_event_t, nlohmann::json&) {
        if (profondeur > PROFONDEUR_JSON_MAX) trop_profond = true;
        return !trop_profond;
      },
      false);
  if (trop_profond || j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

}  // namespace orva
