#include "core/saisie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orva {
namespace {

using Refus = EntierLu::Refus;
// The two ends of the 64-bit range. The table takes each one as valid, then goes one step beyond
// it.
constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();

TEST(Saisie, EntiersSelonLesRegles) {
  // valeur is empty exactly when refus is something other than aucun, so each row fixes both
  // halves of the result.
  struct Cas {
    std::string_view entree;
    ReglesEntier regles;
    std::optional<std::int64_t> valeur;
    Refus refus;
  };
  // Both options are off by default: strict refuses "1 000" as well as "12.5". groupes allows only
  // the spaces, and souple also allows a decimal part.
  constexpr ReglesEntier strict{};
  constexpr ReglesEntier groupes{.separateurs = true};
  constexpr ReglesEntier souple{.separateurs = true, .decimales = true};
  // Blanks around the number are dropped under every rule set, no-break spaces included, but a
  // blank after the sign is refused. Decimals are cut towards zero, not rounded: "1500,7" gives
  // 1500 and "-2.9" gives -2. A digit must come before the decimal mark, so ".5" is refused while
  // "5." gives 5. Well-formed numbers outside the range are told apart from unreadable text by
  // trop_grand and trop_petit.
  const Cas cas[] = {
      {"120", strict, 120, Refus::aucun},
      {" \t7\u00a0", strict, 7, Refus::aucun},
      {"+5", strict, 5, Refus::aucun},
      {"-3", strict, -3, Refus::aucun},
      {"0", strict, 0, Refus::aucun},
      {"", strict, std::nullopt, Refus::vide},
      {" \u00a0 ", strict, std::nullopt, Refus::vide},
      {"-", strict, std::nullopt, Refus::illisible},
      {"+-5", strict, std::nullopt, Refus::illisible},
      {"- 1", groupes, std::nullopt, Refus::illisible},
      {"abc", strict, std::nullopt, Refus::illisible},
      {"12abc", souple, std::nullopt, Refus::illisible},
      {"1e3", souple, std::nullopt, Refus::illisible},
      {"0x10", strict, std::nullopt, Refus::illisible},
      {"１２", strict, std::nullopt, Refus::illisible},  // chiffres pleine chasse
      {"1 000", strict, std::nullopt, Refus::illisible},
      {"1 000", groupes, 1000, Refus::aucun},
      {"1\u00a0000\u202f000", groupes, 1000000, Refus::aucun},
      {"1\u2009000", groupes, 1000, Refus::aucun},
      {"1  000", groupes, 1000, Refus::aucun},
      {"1 000 ,5", souple, std::nullopt, Refus::illisible},
      {"12.5", strict, std::nullopt, Refus::illisible},
      {"12.5", groupes, std::nullopt, Refus::illisible},
      {"1500,7", souple, 1500, Refus::aucun},
      {"-2.9", souple, -2, Refus::aucun},
      {".5", souple, std::nullopt, Refus::illisible},
      {"5.", souple, 5, Refus::aucun},
      {"9223372036854775807", strict, MAX, Refus::aucun},
      {"9223372036854775808", strict, std::nullopt, Refus::trop_grand},
      {"-9223372036854775808", strict, MIN, Refus::aucun},
      {"-9223372036854775809", strict, std::nullopt, Refus::trop_petit},
      {"99999999999999999999", strict, std::nullopt, Refus::trop_grand},
  };
  for (const auto& c : cas) {
    const EntierLu lu = lire_entier(c.entree, c.regles);
    EXPECT_EQ(lu.valeur, c.valeur) << "[" << c.entree << "]";
    EXPECT_EQ(lu.refus, c.refus) << "[" << c.entree << "]";
    // The short form loses the reason but must not differ on the value.
    EXPECT_EQ(entier_saisi(c.entree, c.regles), c.valeur) << "[" << c.entree << "]";
  }
}

// Un corps imbriqué très profond est refusé comme illisible, sans être construit : l'écrire
// ensuite (journal, texte d'un champ) épuisait la pile d'un fil du serveur.
TEST(Saisie, ObjetJsonRecu) {
  // Puts n nested arrays inside one object: imbrique(2) gives {"a":[[]]}.
  auto imbrique = [](std::size_t n) {
    return "{\"a\":" + std::string(n, '[') + std::string(n, ']') + "}";
  };
  struct Cas {
    std::string texte;
    bool accepte;
  };
  // The limit counts the levels inside the outer object: PROFONDEUR_JSON_MAX arrays pass and one
  // more is refused. Valid JSON that is not an object, such as an array or a string, is refused
  // too.
  const Cas cas[] = {
      {R"({"numero": "0707070707", "texte": "Bonjour"})", true},
      {"{}", true},
      {"[1, 2]", false},
      {"\"texte\"", false},
      {"{\"a\": ", false},
      {"", false},
      {imbrique(PROFONDEUR_JSON_MAX), true},
      {imbrique(PROFONDEUR_JSON_MAX + 1), false},
      {imbrique(500'000), false},
  };
  for (const auto& c : cas) {
    const auto j = objet_json_recu(c.texte);
    // The deepest case is about a million characters long, so the failure message shows only the
    // first 80.
    EXPECT_EQ(j.has_value(), c.accepte) << c.texte.substr(0, 80);
    if (j) {
      EXPECT_TRUE(j->is_object());
    }
  }
}

// Corps d'au moins `elements` répétitions de `element` dans le tableau "x" d'un objet.
std::string tableau_de(std::string_view element, std::size_t elements) {
  std::string s = R"({"code":"X","x":[)";
  s.reserve(s.size() + elements * (element.size() + 1) + 2);
  for (std::size_t i = 0; i < elements; ++i) {
    if (i) s += ',';
    s += element;
  }
  return s + "]}";
}

// Les formes qu'un pair hostile envoie, une valeur par élément (le bloc imbriqué en compte 60).
struct FormeHostile {
  const char* nom;
  std::string element;
  std::size_t valeurs_par_element;
};
const FormeHostile FORMES_HOSTILES[] = {
    {"objets vides", "{}", 1},
    {"tableaux vides", "[]", 1},
    {"textes courts", R"("a")", 1},
    {"textes échappés", R"("\u00e9\"")", 1},
    {"nombres", "1", 1},
    {"imbrication", std::string(60, '[') + std::string(60, ']'), 60},
};

TEST(Saisie, ObjetJsonRecuBorneEnValeurs) {
  // L'objet du dessus, son texte "code" et le tableau "x" : trois valeurs avant les éléments.
  const std::size_t place = ELEMENTS_JSON_MAX - 3;
  struct Cas {
    std::string nom;
    std::string texte;
    bool accepte;
  };
  std::vector<Cas> cas = {
      {"nombres jusqu'à la limite", tableau_de("1", place), true},
      {"un nombre de trop", tableau_de("1", place + 1), false},
      {"objets vides jusqu'à la limite", tableau_de("{}", place), true},
      {"un objet de trop", tableau_de("{}", place + 1), false},
      {"600 000 objets vides", tableau_de("{}", 600'000), false},
      {"600 000 tableaux vides", tableau_de("[]", 600'000), false},
      {"600 000 textes", tableau_de(R"("a")", 600'000), false},
      {"600 000 nombres", tableau_de("0", 600'000), false},
      {"un tableau de 600 000 valeurs au-dessus",
       std::string("[").append(tableau_de("1", 600'000)).append("]"), false},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(objet_json_recu(c.texte).has_value(), c.accepte) << c.nom;
  }
}

// Ce qui est accepté se lit exactement comme la bibliothèque le lit : mêmes valeurs, mêmes types,
// la dernière valeur d'une clé répétée.
TEST(Saisie, ObjetJsonRecuLuCommeLaBibliotheque) {
  std::string rapport = R"({"resultats":[)";
  for (int i = 0; i < 20; ++i) {
    if (i) rapport += ',';
    rapport.append(R"({"id":)").append(std::to_string(1000 + i));
    rapport.append(R"(,"statut":"echec","erreur":"Pas de réseau \u00e9\n"})");
  }
  rapport += "]}";
  const std::string textes[] = {
      rapport,
      R"({"numero":"+2250707070707","texte":"Bonjour \"Awa\" \\ \u00e9l\u00e8ve \ud83d\ude00","source":"Kessamo",)"
      R"("respecter_stop":true,"jeton":"abc"})",
      R"({"a":null,"b":false,"c":-12,"d":18446744073709551615,"e":-9223372036854775808,"f":1.5e-3,)"
      R"("g":"","h":[],"i":{},"j":[1,[2,[3,{"k":[]}]]],"a":"répété"})",
      " \t\n{ \"espaces\" : [ 1 , 2 ] }\r\n",
      "{}",
  };
  for (const auto& t : textes) {
    const auto lu = objet_json_recu(t);
    ASSERT_TRUE(lu.has_value()) << t;
    EXPECT_EQ(*lu, nlohmann::json::parse(t)) << t;
    EXPECT_EQ(lu->dump(), nlohmann::json::parse(t).dump()) << t;
  }
}

// Le temps de lecture croît comme la taille : 4 fois plus de valeurs ou d'octets, au plus 5 fois
// plus de temps (le meilleur de plusieurs mesures). La lecture précédente était quadratique sur les
// objets vides : 25 000 objets en 72 ms, 100 000 en 1,16 s.
TEST(Saisie, ObjetJsonRecuEnTempsLineaire) {
  using Horloge = std::chrono::steady_clock;
  // La libération de l'objet reste hors de la mesure : elle appartient à l'appelant. Les deux
  // tailles sont mesurées tour à tour, le meilleur de neuf essais chacune : une machine chargée
  // par d'autres ralentit alors les deux, et le rapport reste celui du code.
  auto un_temps = [](const std::string& texte, bool accepte) {
    const auto t0 = Horloge::now();
    auto j = objet_json_recu(texte);
    const auto t1 = Horloge::now();
    if (j.has_value() != accepte) return -1.0;
    return std::chrono::duration<double>(t1 - t0).count();
  };
  auto meilleurs_temps = [&](const std::string& petit, const std::string& grand, bool accepte) {
    std::pair<double, double> meilleurs{1e300, 1e300};
    for (int essai = 0; essai < 9; ++essai) {
      const double p = un_temps(petit, accepte), g = un_temps(grand, accepte);
      if (p < 0 || g < 0) return std::pair<double, double>{p, g};
      meilleurs = {std::min(meilleurs.first, p), std::min(meilleurs.second, g)};
    }
    return meilleurs;
  };
  struct Mesure {
    const char* quoi;
    std::size_t valeurs;  // du petit corps ; le grand en porte quatre fois plus
    bool accepte;
  };
  const Mesure mesures[] = {
      // Sous la limite de valeurs, lus jusqu'au bout. Plus petites, les valeurs tiendraient dans
      // les caches du processeur pour la seule petite taille.
      {"lu", 24'000, true},
      // 1 Mo d'objets vides et 4 Mo : refusés en chemin.
      {"refusé", 333'000, false},
  };
  for (const auto& m : mesures) {
    for (const auto& f : FORMES_HOSTILES) {
      const std::size_t n = m.valeurs / f.valeurs_par_element;
      const auto [petit, grand] =
          meilleurs_temps(tableau_de(f.element, n), tableau_de(f.element, 4 * n), m.accepte);
      ASSERT_GT(petit, 0) << f.nom << ", " << n << " éléments : pas " << m.quoi;
      ASSERT_GT(grand, 0) << f.nom << ", " << 4 * n << " éléments : pas " << m.quoi;
      EXPECT_LT(grand / petit, 5.0)
          << f.nom << " (" << m.quoi << ") : " << n << " éléments en " << petit * 1e3 << " ms, "
          << 4 * n << " en " << grand * 1e3 << " ms";
    }
  }
}

}  // namespace
}  // namespace orva
