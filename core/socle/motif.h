// Expressions régulières : PCRE2 en UTF avec classes Unicode, compilées une fois (avec JIT)
// et partagées entre les fils ; chaque recherche a ses propres données de capture. Le radar,
// la collecte et l'import s'en servent : un seul endroit connaît pcre2.h.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orva {

class Motif {
 public:
  // Lève std::invalid_argument si le motif ne compile pas (erreur de programmation).
  explicit Motif(std::string_view motif, bool sans_casse = false);
  ~Motif();
  Motif(const Motif&) = delete;
  Motif& operator=(const Motif&) = delete;

  // Le motif apparaît quelque part dans le texte (UTF-8 invalide : les octets fautifs
  // ne correspondent à rien, le reste est examiné).
  bool trouve(std::string_view texte) const;
  // Groupes capturés (0 = toute la correspondance) de la première correspondance.
  std::optional<std::vector<std::string>> captures(std::string_view texte) const;
  // Remplace chaque correspondance par `par`, pris littéralement. Le texte doit être de
  // l'UTF-8 valide (voir utf8_propre dans core/texte.h).
  std::string remplacer(std::string_view texte, std::string_view par) const;

 private:
  friend class Recherche;
  void* code_ = nullptr;  // pcre2_code*, gardé opaque pour ne pas exposer pcre2.h
};

// Parcours des correspondances d'un motif avec positions, pour les boucles sur de longs
// textes : les données de capture sont allouées une fois. Un objet par fil.
class Recherche {
 public:
  explicit Recherche(const Motif& motif);
  ~Recherche();
  Recherche(const Recherche&) = delete;
  Recherche& operator=(const Recherche&) = delete;

  // Première correspondance qui commence à `depart` ou après. Les assertions arrière voient le
  // texte qui précède `depart`. Pour n'essayer qu'à `depart`, commencer le motif par \G : il
  // reste compilé par le JIT (l'ancrage demandé à l'appel passerait par l'interpréteur, qui
  // revérifie tout le texte à chaque appel).
  bool chercher(std::string_view texte, std::size_t depart = 0);
  // Positions en octets de la dernière correspondance trouvée ; npos pour un groupe non pris.
  std::size_t debut(std::size_t groupe = 0) const;
  std::size_t fin(std::size_t groupe = 0) const;

 private:
  const Motif& motif_;
  void* donnees_ = nullptr;  // pcre2_match_data*
};

}  // namespace orva
