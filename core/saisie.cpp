#include "core/saisie.h"

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/socle/utf8.h"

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

namespace {

// Construit l'objet reçu en comptant ses niveaux et ses valeurs, et s'arrête à la première de
// trop. La lecture à fonction de rappel de la bibliothèque reparcourait tout le conteneur parent
// à la fin de chaque objet : 600 000 objets vides (1,8 Mo) occupaient un cœur 53 s.
class LectureBornee final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit LectureBornee(nlohmann::json& racine) : racine_(racine) {}

  bool null() override { return placer(nullptr) != nullptr; }
  bool boolean(bool v) override { return placer(v) != nullptr; }
  bool number_integer(number_integer_t v) override { return placer(v) != nullptr; }
  bool number_unsigned(number_unsigned_t v) override { return placer(v) != nullptr; }
  bool number_float(number_float_t v, const string_t&) override { return placer(v) != nullptr; }
  bool string(string_t& v) override { return placer(std::move(v)) != nullptr; }
  bool binary(binary_t&) override { return false; }  // n'existe pas dans un JSON écrit
  bool start_object(std::size_t) override { return ouvrir(nlohmann::json::object()); }
  bool start_array(std::size_t) override { return ouvrir(nlohmann::json::array()); }
  bool key(string_t& cle) override {
    cle_ = std::move(cle);
    return true;
  }
  bool end_object() override { return fermer(); }
  bool end_array() override { return fermer(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // La place prise par la valeur, ou nul quand elle est refusée.
  nlohmann::json* placer(nlohmann::json v) {
    if (++valeurs_ > ELEMENTS_JSON_MAX ||
        ouverts_.size() > static_cast<std::size_t>(PROFONDEUR_JSON_MAX))
      return nullptr;
    if (ouverts_.empty()) {
      // Seul un objet est attendu : un autre texte est refusé dès sa première valeur.
      if (!v.is_object()) return nullptr;
      racine_ = std::move(v);
      return &racine_;
    }
    // Un conteneur ouvert ne reçoit plus rien tant que son dernier enfant n'est pas fermé :
    // les adresses gardées dans ouverts_ restent donc valables.
    nlohmann::json& parent = *ouverts_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    nlohmann::json& place = parent[cle_];  // une clé répétée : la dernière valeur l'emporte
    place = std::move(v);
    return &place;
  }
  bool ouvrir(nlohmann::json v) {
    nlohmann::json* place = placer(std::move(v));
    if (place) ouverts_.push_back(place);
    return place != nullptr;
  }
  bool fermer() {
    ouverts_.pop_back();
    return true;
  }

  nlohmann::json& racine_;
  std::vector<nlohmann::json*> ouverts_;
  std::string cle_;
  std::size_t valeurs_ = 0;
};

}  // namespace

std::optional<nlohmann::json> objet_json_recu(std::string_view texte) {
  nlohmann::json objet;
  LectureBornee lecture(objet);
  if (!nlohmann::json::sax_parse(texte, &lecture)) return std::nullopt;
  return objet;
}

}  // namespace orva
