// Runs PCRE2 behind two types that hide its pointers as void*. The constructor compiles a pattern
// once and the Motif owns the result until it is destroyed; trouve and captures then allocate
// match data for one call, while a Recherche keeps one block and reuses it. With Recherche,
// chercher fills that block and debut and fin read it back, so they describe the latest call. The
// width must be defined before pcre2.h is included, because it selects the 8-bit functions that
// take UTF-8 bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "core/socle/motif.h"

#include <pcre2.h>

#include <memory>
#include <stdexcept>

namespace orva {

namespace {

pcre2_code* code(void* p) { return static_cast<pcre2_code*>(p); }

// Frees the match data on every way out of trouve and captures, even when building the strings
// throws. Copying is disabled because two copies would free the same block.
struct Donnees {
  pcre2_match_data* d;
  explicit Donnees(const pcre2_code* c) : d(pcre2_match_data_create_from_pattern(c, nullptr)) {
    if (!d) throw std::bad_alloc();
  }
  ~Donnees() { pcre2_match_data_free(d); }
  Donnees(const Donnees&) = delete;
  Donnees& operator=(const Donnees&) = delete;
};

const auto* unites(std::string_view s) { return reinterpret_cast<PCRE2_SPTR>(s.data()); }

}  // namespace

Motif::Motif(std::string_view motif, bool sans_casse) {
  uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (sans_casse) options |= PCRE2_CASELESS;
  int erreur = 0;
  PCRE2_SIZE position = 0;
  pcre2_code* c = pcre2_compile(unites(motif), motif.size(), options, &erreur, &position, nullptr);
  if (!c) {
    PCRE2_UCHAR texte[256];
    pcre2_get_error_message(erreur, texte, sizeof texte);
    throw std::invalid_argument("Motif invalide (" + std::string(motif) +
                                ") : " + reinterpret_cast<const char*>(texte));
  }
  // Sans JIT (plateforme non prise en charge), PCRE2 interprète le motif : même résultat.
  pcre2_jit_compile(c, PCRE2_JIT_COMPLETE);
  code_ = c;
}

Motif::~Motif() { pcre2_code_free(code(code_)); }

bool Motif::trouve(std::string_view texte) const {
  Donnees m(code(code_));
  return pcre2_match(code(code_), unites(texte), texte.size(), 0, 0, m.d, nullptr) >= 0;
}

// n is the highest group that took part plus one, so trailing groups that did not match are
// missing from the vector. With (a)|(b), the text "a" gives {"a", "a"} but "b" gives {"b", "",
// "b"}. A caller must check the size before indexing, and cannot tell an unset group from one that
// matched nothing.
std::optional<std::vector<std::string>> Motif::captures(std::string_view texte) const {
  Donnees m(code(code_));
  int n = pcre2_match(code(code_), unites(texte), texte.size(), 0, 0, m.d, nullptr);
  if (n < 0) return std::nullopt;
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(m.d);
  std::vector<std::string> groupes;
  for (int i = 0; i < n; ++i) {
    if (ov[2 * i] == PCRE2_UNSET) {
      groupes.emplace_back();
    } else {
      groupes.emplace_back(texte.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]));
    }
  }
  return groupes;
}

std::string Motif::remplacer(std::string_view texte, std::string_view par) const {
  // First guess at the size: 100 bytes of text get a buffer of 214. If that is too small,
  // PCRE2_SUBSTITUTE_OVERFLOW_LENGTH makes PCRE2 put the size it needs into taille, so the second
  // pass has enough room.
  std::string sortie(texte.size() + texte.size() / 2 + 64, '\0');
  for (int essai = 0; essai < 2; ++essai) {
    PCRE2_SIZE taille = sortie.size();
    int r = pcre2_substitute(
        code(code_), unites(texte), texte.size(), 0,
        PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_LITERAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH,
        nullptr, nullptr, unites(par), par.size(), reinterpret_cast<PCRE2_UCHAR*>(sortie.data()),
        &taille);
    if (r >= 0) {
      // On success taille holds the length written, without the final zero, so this cuts off the
      // unused end of the buffer.
      sortie.resize(taille);
      return sortie;
    }
    if (r != PCRE2_ERROR_NOMEMORY) break;
    sortie.assign(taille + 1, '\0');
  }
  // Ne devrait pas arriver avec un texte valide : mieux vaut le texte inchangé qu'une panne.
  return std::string(texte);
}

// Keeps a reference to the Motif, which must therefore outlive this object.
Recherche::Recherche(const Motif& motif) : motif_(motif) {
  donnees_ = pcre2_match_data_create_from_pattern(code(motif.code_), nullptr);
  if (!donnees_) throw std::bad_alloc();
}

Recherche::~Recherche() { pcre2_match_data_free(static_cast<pcre2_match_data*>(donnees_)); }

bool Recherche::chercher(std::string_view texte, std::size_t depart) {
  // A start equal to the size is allowed, so an empty match at the very end can still be found.
  if (depart > texte.size()) return false;
  return pcre2_match(code(motif_.code_), unites(texte), texte.size(), depart, 0,
                     static_cast<pcre2_match_data*>(donnees_), nullptr) >= 0;
}

// Meaningful only after chercher has returned true. A group number the pattern does not have gives
// npos, as an unset group does.
std::size_t Recherche::debut(std::size_t groupe) const {
  auto* d = static_cast<pcre2_match_data*>(donnees_);
  if (groupe >= pcre2_get_ovector_count(d)) return std::string_view::npos;
  PCRE2_SIZE v = pcre2_get_ovector_pointer(d)[2 * groupe];
  return v == PCRE2_UNSET ? std::string_view::npos : v;
}

std::size_t Recherche::fin(std::size_t groupe) const {
  auto* d = static_cast<pcre2_match_data*>(donnees_);
  if (groupe >= pcre2_get_ovector_count(d)) return std::string_view::npos;
  PCRE2_SIZE v = pcre2_get_ovector_pointer(d)[2 * groupe + 1];
  return v == PCRE2_UNSET ? std::string_view::npos : v;
}

}  // namespace orva
