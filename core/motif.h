// Expressions régulières : PCRE2 en UTF avec classes Unicode, compilées une fois (avec JIT)
// et partagées entre les fils ; chaque recherche a ses propres données de capture. Le radar,
// la collecte et l'import s'en servent : un seul endroit connaît pcre2.h.
#pragma once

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
  void* code_ = nullptr;  // pcre2_code*, gardé opaque pour ne pas exposer pcre2.h
};

}  // namespace orva
