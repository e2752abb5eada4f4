// Wraps a compiled PCRE2 pattern for searching, capturing and literal replacement, next to
// byte-level UTF-8 helpers that do not use the library. The constructor compiles once and keeps
// the result behind an untyped pointer, which trouve, captures and remplacer then reuse.
// utf8_valide and utf8_propre share one sequence reader, so they agree on which bytes are valid.
// The width macro must stay ahead of pcre2.h, because it selects the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "radar/motif.h"

#include <pcre2.h>

#include <memory>
#include <stdexcept>

namespace orva::radar {

namespace {

pcre2_code* code(void* p) { return static_cast<pcre2_code*>(p); }

// Owns a match block sized from the pattern, so there is room for all its groups and pcre2_match
// has no reason to return 0 for lack of space. Copying is disabled because two owners would free
// the block twice.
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

// Longueur de la séquence UTF-8 valide qui commence à s[i], ou 0.
std::size_t sequence_valide(std::string_view s, std::size_t i) {
  auto o = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = o(i);
  if (c < 0x80) return 1;
  std::size_t n;
  char32_t cp, min;
  if ((c & 0xE0) == 0xC0) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Checked before the continuation bytes are read, so a sequence cut off at the end of the text
  // returns 0 instead of reading past it.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((o(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (o(i + k) & 0x3F);
  }
  // Refuses overlong forms, surrogates and values beyond Unicode. C0 80, for instance, decodes to
  // 0, below the minimum of 0x80 for two bytes.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

Motif::Motif(std::string_view motif, bool sans_casse) {
  // With MATCH_INVALID_UTF, bad bytes in the searched text do not make the match fail with an
  // error; they simply cannot be part of a match.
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

std::optional<std::vector<std::string>> Motif::captures(std::string_view texte) const {
  Donnees m(code(code_));
  // The return value is the highest group that took part, plus one, so trailing unset groups are
  // missing from the result. With (a)|(b), "a" gives two entries, while "b" gives three, the
  // second one empty.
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
  std::string sortie(texte.size() + texte.size() / 2 + 64, '\0');
  for (int essai = 0; essai < 2; ++essai) {
    // taille goes in as the buffer's capacity. On success it comes back as the length without the
    // final zero; on NOMEMORY, as the size needed, which the second pass allocates.
    PCRE2_SIZE taille = sortie.size();
    int r = pcre2_substitute(
        code(code_), unites(texte), texte.size(), 0,
        PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_LITERAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH,
        nullptr, nullptr, unites(par), par.size(), reinterpret_cast<PCRE2_UCHAR*>(sortie.data()),
        &taille);
    if (r >= 0) {
      sortie.resize(taille);
      return sortie;
    }
    if (r != PCRE2_ERROR_NOMEMORY) break;
    sortie.assign(taille + 1, '\0');
  }
  // Ne devrait pas arriver avec un texte valide : mieux vaut le texte inchangé qu'une panne.
  return std::string(texte);
}

bool utf8_valide(std::string_view texte) {
  for (std::size_t i = 0; i < texte.size();) {
    std::size_t n = sequence_valide(texte, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_propre(std::string_view texte) {
  if (utf8_valide(texte)) return std::string(texte);
  std::string sortie;
  sortie.reserve(texte.size() + 16);
  for (std::size_t i = 0; i < texte.size();) {
    std::size_t n = sequence_valide(texte, i);
    if (n == 0) {
      sortie += "\xEF\xBF\xBD";
      // Moving on by a single byte means a three-byte sequence cut after two bytes gives two
      // replacement characters.
      ++i;
    } else {
      sortie.append(texte.substr(i, n));
      i += n;
    }
  }
  return sortie;
}

std::string premiers_points_de_code(std::string_view texte, std::size_t n) {
  std::size_t i = 0;
  // Continuation bytes are taken along with the byte before them, so the cut does not split a
  // character: "é" with n = 1 keeps both its bytes.
  for (std::size_t compte = 0; i < texte.size() && compte < n; ++compte) {
    ++i;
    while (i < texte.size() && (static_cast<unsigned char>(texte[i]) & 0xC0) == 0x80) ++i;
  }
  return std::string(texte.substr(0, i));
}

}  // namespace orva::radar
