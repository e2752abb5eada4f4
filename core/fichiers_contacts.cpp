#include "core/fichiers_contacts.h"
#include "core/fichiers_contacts_details.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "core/base.h"
#include "core/numeros.h"
#include "core/socle/archive.h"
#include "core/socle/secret.h"
#include "core/texte.h"

namespace orva {

namespace {

// ---------------------------------------------------------------- outils communs

// Compte les cellules produites, pour qu'un fichier piégé ne puisse pas épuiser la mémoire.
struct Compteur {
  // Total since the object was created; callers count rows as well as cells. The throw interrupts
  // the reading in progress, so no partial table is returned.
  std::size_t n = 0;
  void ajouter(std::size_t k) {
    n += k;
    if (n > CELLULES_MAX)
      throw ErreurLecture("fichier trop grand : plus de 8 000 000 cellules à lire");
  }
};

// ---------------------------------------------------------------- décodage du texte

// Windows-1252 : les cinq octets sans caractère (0 ici) font échouer le décodage.
constexpr std::array<char16_t, 32> CP1252_80_9F = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Bytes below 0x80 are ASCII, 0x80 to 0x9F go through the table, and from 0xA0 on the byte is the
// code point itself. Byte 0xE9 becomes é, while 0x81 makes the whole text fail, which sends
// _decoder_texte on to Latin-1.
std::optional<std::string> depuis_cp1252(std::string_view s) {
  std::string r;
  r.reserve(s.size() + s.size() / 8);
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      r += ch;
    } else if (c < 0xA0) {
      char16_t cp = CP1252_80_9F[c - 0x80];
      if (cp == 0) return std::nullopt;
      ajouter_utf8(r, cp);
    } else {
      ajouter_utf8(r, c);
    }
  }
  return r;
}

// Cannot reject anything, since each of the 256 byte values is a code point; hence its place as
// the last resort.
std::string depuis_latin1(std::string_view s) {
  std::string r;
  r.reserve(s.size() + s.size() / 8);
  for (char ch : s) ajouter_utf8(r, static_cast<unsigned char>(ch));
  return r;
}

// Les exports « Texte Unicode » des tableurs sont en UTF-16 avec BOM. Décodés morceau après
// morceau : un octet ou une moitié de paire coupés à la fin d'un morceau attendent le suivant.
class DecodeurUtf16 {
 public:
  explicit DecodeurUtf16(bool petit_boutiste) : petit_(petit_boutiste) {}
  // Faux dès que les octets ne sont pas de l'UTF-16.
  bool decoder(std::string_view s, std::string& r) {
    for (char ch : s) {
      if (!octet_) {
        octet_ = static_cast<unsigned char>(ch);
        continue;
      }
      const auto a = static_cast<unsigned char>(*octet_);
      const auto b = static_cast<unsigned char>(ch);
      octet_.reset();
      const char16_t u =
          petit_ ? static_cast<char16_t>(a | (b << 8)) : static_cast<char16_t>((a << 8) | b);
      if (haut_) {
        if (u < 0xDC00 || u > 0xDFFF) return false;
        ajouter_utf8(r, 0x10000 + ((static_cast<char32_t>(haut_) - 0xD800) << 10) + (u - 0xDC00));
        haut_ = 0;
      } else if (u >= 0xD800 && u <= 0xDBFF) {
        haut_ = u;
      } else if (u >= 0xDC00 && u <= 0xDFFF) {
        return false;
      } else {
        ajouter_utf8(r, u);
      }
    }
    return true;
  }
  // Rien de coupé en suspens : le texte était entier.
  bool fini() const { return !octet_ && !haut_; }

 private:
  bool petit_;
  std::optional<char> octet_;
  char16_t haut_ = 0;
};

// Une seule façon de reconnaître l'UTF-16, que le fichier soit lu en entier ou en flux.
bool bom_utf16(std::string_view m, bool& petit_boutiste) {
  if (m.size() < 2) return false;
  const auto a = static_cast<unsigned char>(m[0]);
  const auto b = static_cast<unsigned char>(m[1]);
  petit_boutiste = a == 0xFF;
  return (a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF);
}

std::optional<std::string> depuis_utf16(std::string_view s, bool petit_boutiste) {
  std::string r;
  r.reserve(s.size());
  DecodeurUtf16 d(petit_boutiste);
  if (!d.decoder(s, r) || !d.fini()) return std::nullopt;
  return r;
}

// Returns the extension with its dot. The folder part goes first, otherwise the dot of
// "export.v2/contacts" would yield ".v2/contacts".
std::string_view extension_de(std::string_view nom) {
  auto barre = nom.find_last_of("/\\");
  if (barre != std::string_view::npos) nom.remove_prefix(barre + 1);
  auto point = nom.rfind('.');
  if (point == std::string_view::npos) return {};
  return nom.substr(point);
}

enum class Genre { texte, vcard, classeur };

// L'extension seule décide de la lecture, que le fichier soit reçu en entier ou sur le disque.
Genre genre_de(std::string_view nom) {
  const std::string ext = minuscules_ascii(extension_de(nom));
  return ext == ".xlsx" ? Genre::classeur : ext == ".vcf" ? Genre::vcard : Genre::texte;
}

std::string nom_court(std::string_view nom) {
  auto barre = nom.find_last_of("/\\");
  if (barre != std::string_view::npos) nom.remove_prefix(barre + 1);
  return std::string(nom);
}

// Ce qui n'a pas pu venir de la console est refusé, reçu en mémoire comme sur le disque.
void borner_taille(std::uintmax_t taille) {
  if (taille > TAILLE_MAX_FICHIER) throw ErreurLecture("fichier trop volumineux (plus de 32 Mo)");
}

// Un contenu binaire est refusé plutôt que d'importer du bruit, lu en entier comme en flux.
[[noreturn]] void refuser_binaire(std::string_view nom) {
  throw ErreurLecture("« " + nom_court(nom) +
                      " » n'est pas un fichier texte (contenu binaire) ; formats acceptés : "
                      "CSV, TXT, XLSX, VCF");
}

// Texte d'un fichier non tableur.
std::string texte_du_fichier(std::string_view nom, std::string_view octets) {
  std::string texte = decoder_texte(octets);
  if (texte.find('\0') != std::string::npos) refuser_binaire(nom);
  return texte;
}

// ---------------------------------------------------------------- texte délimité

constexpr std::array<char, 4> CANDIDATS = {';', ',', '\t', '|'};
constexpr std::size_t ECHANTILLON = 4096;

// Une rangée rendue par une lecture en flux, avec la ligne où l'utilisateur la voit.
using Rangee = std::function<void(Cellules&&, std::int64_t)>;

// Analyseur à états à la manière des lecteurs CSV courants : un guillemet n'ouvre un champ
// qu'en début de champ ; "" y vaut un guillemet ; les fins de ligne entre guillemets restent.
// Nourri morceau après morceau : un fichier lu en flux n'est jamais entier en mémoire.
class Decoupeur {
 public:
  // bornes : celles d'une lecture en flux, où seule la ligne en cours est en mémoire.
  Decoupeur(char sep, Compteur* compteur, Rangee rendre, bool bornes = false)
      : sep_(sep), compteur_(compteur), rendre_(std::move(rendre)), bornes_(bornes) {}

  void nourrir(std::string_view t) {
    for (char c : t) {
      // \r\n compte pour une seule fin de ligne, même coupé entre deux morceaux.
      if (cr_) {
        cr_ = false;
        if (c == '\n') continue;
      }
      const bool fin_de_ligne = c == '\n' || c == '\r';
      if (fin_de_ligne) {
        cr_ = c == '\r';
        ++num_ligne_;
      }
      switch (etat_) {
        case Etat::debut_ligne:
          if (fin_de_ligne) break;  // ligne vide : rien à rendre
          debut_rangee_ = num_ligne_;
          [[fallthrough]];
        case Etat::debut_champ:
          if (c == '"') {
            etat_ = Etat::entre_guillemets;
            ouverture_ = num_ligne_;
          } else {
            hors_guillemets(c, fin_de_ligne);
          }
          break;
        case Etat::champ: hors_guillemets(c, fin_de_ligne); break;
        case Etat::entre_guillemets:
          if (c == '"')
            etat_ = Etat::guillemet_dans_guillemets;
          else if (fin_de_ligne)
            ajouter('\n');
          else
            ajouter(c);
          break;
        case Etat::guillemet_dans_guillemets:
          if (c == '"') {
            ajouter('"');
            etat_ = Etat::entre_guillemets;
          } else {
            hors_guillemets(c, fin_de_ligne);
          }
          break;
      }
    }
  }

  // La dernière rangée, sans fin de ligne ; 0 si tout guillemet est refermé, sinon la ligne
  // physique (1 = première) du guillemet resté ouvert.
  std::size_t finir() {
    const std::size_t ouvert = etat_ == Etat::entre_guillemets ? ouverture_ : 0;
    if (etat_ != Etat::debut_ligne) finir_ligne();
    etat_ = Etat::debut_ligne;
    return ouvert;
  }

 private:
  enum class Etat { debut_ligne, debut_champ, champ, entre_guillemets, guillemet_dans_guillemets };

  // Hors guillemets, un champ commencé, fraîchement ouvert ou refermé par son guillemet suit la
  // même règle : séparateur, fin de ligne ou caractère du champ.
  void hors_guillemets(char c, bool fin_de_ligne) {
    if (c == sep_) {
      finir_champ();
      etat_ = Etat::debut_champ;
    } else if (fin_de_ligne) {
      finir_ligne();
      etat_ = Etat::debut_ligne;
    } else {
      ajouter(c);
      etat_ = Etat::champ;
    }
  }
  void ajouter(char c) {
    champ_ += c;
    if (bornes_ && octets_ligne_ + champ_.size() > OCTETS_MAX_PAR_LIGNE)
      throw ErreurLecture("fichier trop grand : plus de 32 Mo sur la ligne " +
                          std::to_string(debut_rangee_));
  }
  void finir_champ() {
    if (compteur_) compteur_->ajouter(1);
    if (bornes_) {
      if (ligne_.size() >= CELLULES_MAX_PAR_LIGNE)
        throw ErreurLecture("fichier trop grand : plus de 16 384 cellules sur la ligne " +
                            std::to_string(debut_rangee_));
      octets_ligne_ += champ_.size();
    }
    ligne_.push_back(std::move(champ_));
    champ_.clear();
  }
  void finir_ligne() {
    finir_champ();
    if (compteur_) compteur_->ajouter(1);
    rendre_(std::move(ligne_), static_cast<std::int64_t>(debut_rangee_));
    ligne_.clear();
    octets_ligne_ = 0;
  }

  char sep_;
  Compteur* compteur_;
  Rangee rendre_;
  bool bornes_;
  std::size_t octets_ligne_ = 0;  // octets des cellules déjà finies de la ligne en cours
  Etat etat_ = Etat::debut_ligne;
  Cellules ligne_;
  std::string champ_;
  bool cr_ = false;
  std::size_t num_ligne_ = 1;
  std::size_t ouverture_ = 0;
  std::size_t debut_rangee_ = 1;
};

struct Analyse {
  Lignes lignes;
  std::vector<std::int64_t>
      debuts;  // ligne physique (1 = première) où commence chaque ligne rendue
  bool guillemet_ouvert = false;
  std::size_t ligne_ouverture = 0;  // ligne physique (1 = première) du guillemet resté ouvert
};

// Le texte entier d'un coup, ses rangées gardées.
Analyse analyser(std::string_view t, char sep, Compteur* compteur) {
  Analyse a;
  Decoupeur d(sep, compteur, [&a](Cellules&& ligne, std::int64_t debut) {
    a.lignes.push_back(std::move(ligne));
    a.debuts.push_back(debut);
  });
  d.nourrir(t);
  a.ligne_ouverture = d.finir();
  a.guillemet_ouvert = a.ligne_ouverture != 0;
  return a;
}

// ---------------------------------------------------------------- XLSX

// Les parties du classeur passent par core/archive : membres comptés à la décompression,
// feuille, chaînes partagées et styles lus en flux (jamais d'arbre d'une grosse partie).

[[noreturn]] void refuser_xml(const std::string& nom) {
  throw ErreurLecture("classeur XLSX endommagé : « " + nom + " » n'est pas du XML valide");
}

// Petite partie (classeur, relations) chargée en arbre.
std::optional<pugi::xml_document> partie_xml(ArchiveZip& zip, const std::string& nom) {
  auto contenu = zip.membre(nom, XML_ARBRE_MAX_OCTETS);
  if (!contenu) return std::nullopt;
  try {
    return charger_xml(*contenu);
  } catch (const ErreurXml&) {
    refuser_xml(nom);
  }
}

// Grosse partie lue en flux ; faux si elle manque.
bool partie_en_flux(ArchiveZip& zip, const std::string& nom, ReceveurXml& receveur) {
  try {
    return lire_xml_en_flux(zip, nom, receveur);
  } catch (const ErreurXml&) {
    refuser_xml(nom);
  }
}

// Relations d'une partie, par identifiant (le dernier déclaré l'emporte).
std::map<std::string, RelationOoxml> relations(ArchiveZip& zip, const std::string& partie) {
  std::map<std::string, RelationOoxml> r;
  try {
    for (auto& rel : relations_ooxml(zip, partie)) r[rel.id] = std::move(rel);
  } catch (const ErreurXml&) {
    const std::string dossier = dossier_de_partie(partie);
    // Rebuilds the path of the relations part for the message: for "xl/workbook.xml" it is
    // "xl/_rels/workbook.xml.rels", and for the package root, named "", it is "_rels/.rels".
    refuser_xml(dossier + "_rels/" + partie.substr(dossier.size()) + ".rels");
  }
  return r;
}

// Entier d'un attribut écrit en chiffres (signe permis, blancs autour) ; `defaut` sinon.
long long entier_attribut(const std::string* v, long long defaut) {
  if (!v) return defaut;
  std::string_view s = sans_blancs_ascii(*v);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  long long x = 0;
  auto [fin, err] = std::from_chars(s.data(), s.data() + s.size(), x);
  // Only the start has to be a number: "12abc" gives 12, while "abc", an empty value or an
  // overflow gives defaut.
  if (err != std::errc() || fin == s.data()) return defaut;
  return x;
}

// Noms locaux des éléments ouverts, de la racine à l'élément courant.
using Pile = std::vector<std::string>;

// Texte riche d'un <si> ou d'un <is> (à l'indice `base` de la pile) : <t> directs et premier
// <t> de chaque <r> ; les lectures phonétiques <rPh> ne font pas partie du texte.
struct TexteRiche {
  explicit TexteRiche(std::size_t b = 0) : base(b) {}
  std::size_t base;
  std::string texte;
  std::size_t niveau_t = 0;  // indice du <t> lu dans la pile ; 0 : aucun
  bool t_de_r_vu = false;

  // Expects the opened element to be on the stack already, so pile.size() - 1 is its index;
  // fermeture expects it not yet removed. With base 1 (an <si> under <sst>), a direct <t> sits at
  // index 2 and the <t> of a <r> at index 3.
  void ouverture(const Pile& pile) {
    const std::size_t d = pile.size() - 1;
    const std::string& nom = pile.back();
    if (d == base + 1 && nom == "t") niveau_t = d;
    if (d == base + 1 && nom == "r") t_de_r_vu = false;
    if (d == base + 2 && pile[base + 1] == "r" && nom == "t" && !t_de_r_vu) {
      niveau_t = d;
      t_de_r_vu = true;
    }
  }
  void fermeture(const Pile& pile) {
    if (niveau_t && pile.size() - 1 == niveau_t) niveau_t = 0;
  }
  void recevoir(const Pile& pile, std::string_view t) {
    if (niveau_t && pile.size() - 1 == niveau_t) texte.append(t);
  }
};

// Chaînes partagées rangées bout à bout : des millions de petites chaînes ne coûtent pas
// chacune un objet.
class ChainesPartagees : public ReceveurXml {
 public:
  std::size_t taille() const { return fins_.size(); }
  // fins_ holds the end of each string in textes_, and the end of the previous one is the start.
  // With "Lyon" and "Nice", textes_ is "LyonNice", fins_ is {4, 8}, and index 1 covers 4
  // characters from position 4. The index is not checked here: the caller compares it with
  // taille() first. The view is valid until more text is added.
  std::string_view operator[](std::size_t i) const {
    std::size_t debut = i == 0 ? 0 : fins_[i - 1];
    return std::string_view(textes_).substr(debut, fins_[i] - debut);
  }

  void ouverture(std::string_view nom, const AttributsXml&) override {
    pile_.emplace_back(nom);
    if (pile_.size() == 1) racine_sst_ = nom == "sst";
    if (!racine_sst_) return;
    if (pile_.size() == 2 && nom == "si") {
      dans_si_ = true;
      riche_ = TexteRiche(1);
    } else if (dans_si_) {
      riche_.ouverture(pile_);
    }
  }
  void fermeture(std::string_view) override {
    if (dans_si_ && pile_.size() == 2) {
      compteur_.ajouter(1);
      textes_ += riche_.texte;
      // An empty <si> is recorded too, as a repeated end; skipping it would shift the index of
      // every later string.
      fins_.push_back(textes_.size());
      dans_si_ = false;
    } else if (dans_si_) {
      riche_.fermeture(pile_);
    }
    pile_.pop_back();
  }
  void texte(std::string_view t) override {
    if (dans_si_) riche_.recevoir(pile_, t);
  }

 private:
  std::string textes_;
  std::vector<std::size_t> fins_;
  Compteur compteur_;
  Pile pile_;
  bool racine_sst_ = false;
  bool dans_si_ = false;
  TexteRiche riche_;
};

enum class GenreFormat { nombre, date, heure };

// Fallback for ids that the workbook does not define itself: 14 gives a date, 20 a time and 2 a
// plain number.
GenreFormat genre_integre(int id) {
  if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
    return GenreFormat::date;
  if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47)) return GenreFormat::heure;
  return GenreFormat::nombre;
}

// Un format personnalisé est une date s'il garde j/m/a (ou h/s) hors texte littéral.
GenreFormat genre_personnalise(std::string_view code) {
  std::string s;
  bool guillemets = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (guillemets) {
      if (c == '"') guillemets = false;
      continue;
    }
    if (c == '"') {
      guillemets = true;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;
    } else if (c == '[') {
      auto fin = code.find(']', i);
      std::string dedans =
          minuscules_ascii(code.substr(i + 1, fin == std::string_view::npos ? 0 : fin - i - 1));
      if (dedans == "h" || dedans == "hh" || dedans == "m" || dedans == "mm" || dedans == "s" ||
          dedans == "ss")
        s += dedans;
      if (fin == std::string_view::npos) break;
      i = fin;
    } else if (c == ';') {
      break;  // la première section suffit
    } else {
      s += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
  }
  for (std::string_view ampm : {"am/pm", "a/p"}) {
    for (auto p = s.find(ampm); p != std::string::npos; p = s.find(ampm)) s.erase(p, ampm.size());
  }
  bool date = s.find_first_of("dy") != std::string::npos;
  bool heure = s.find_first_of("hs") != std::string::npos;
  bool mois = s.find('m') != std::string::npos;
  if (date || (mois && !heure)) return GenreFormat::date;
  if (heure) return GenreFormat::heure;
  return GenreFormat::nombre;
}

std::string deux(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

// Date du tableur : jours depuis l'origine du classeur, fraction = heure du jour.
std::optional<std::string> texte_date(double serie, GenreFormat genre, bool date1904) {
  using namespace std::chrono;
  if (!std::isfinite(serie) || serie < 0 || serie > 2958466) return std::nullopt;
  double jours_entiers = std::floor(serie);
  auto secondes = static_cast<long long>(std::llround((serie - jours_entiers) * 86400.0));
  auto jours = static_cast<long long>(jours_entiers);
  // Rounding can reach a full day: 45292.999999 gives 86400 seconds, which becomes 00:00:00 of day
  // 45293.
  if (secondes >= 86400) {
    secondes -= 86400;
    ++jours;
  }
  std::string heure = deux(static_cast<int>(secondes / 3600)) + ":" +
                      deux(static_cast<int>(secondes / 60 % 60)) + ":" +
                      deux(static_cast<int>(secondes % 60));
  // A time format below one day has no date to show: 0.75 gives "18:00:00". From 1 on, the date is
  // written as well.
  if (genre == GenreFormat::heure && serie < 1) return heure;
  sys_days origine;
  if (date1904)
    origine = sys_days{year{1904} / January / 1};
  else if (jours < 61)
    origine = sys_days{year{1899} / December / 31};  // le faux 29 février 1900 du tableur
  else
    origine = sys_days{year{1899} / December / 30};
  // Serial 59 counts from 1899-12-31 and gives 1900-02-28; 61 counts from the day before and gives
  // 1900-03-01. In a 1904 workbook, 0 is 1904-01-01.
  year_month_day ymd{origine + days{jours}};
  char tampon[16];
  std::snprintf(tampon, sizeof tampon, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  std::string s = tampon;
  // Midnight is left out for date formats: 45292 gives "2024-01-01" and 45292.5 gives "2024-01-01
  // 12:00:00".
  if (secondes != 0 || genre == GenreFormat::heure) s += " " + heure;
  return s;
}

// Nombre en écriture décimale ordinaire : 2250707070707 et non 2.250707070707E+12.
std::string texte_nombre(std::string_view v) {
  v = sans_blancs_ascii(v);
  if (v.empty()) return "";
  // Plain digits are returned as written, without going through a double, so long numbers keep all
  // their digits and leading zeros. A leading plus is dropped.
  std::string_view sans_signe = v.front() == '-' || v.front() == '+' ? v.substr(1) : v;
  if (!sans_signe.empty() && std::all_of(sans_signe.begin(), sans_signe.end(),
                                         [](char c) { return c >= '0' && c <= '9'; }))
    return v.front() == '+' ? std::string(sans_signe) : std::string(v);
  double x = 0;
  auto [fin, err] = std::from_chars(v.data(), v.data() + v.size(), x);
  if (err != std::errc() || fin != v.data() + v.size() || !std::isfinite(x)) return std::string(v);
  if (x == 0) return "0";
  char tampon[400];
  std::to_chars_result r;
  if (x == std::floor(x))
    r = std::to_chars(tampon, tampon + sizeof tampon, x, std::chars_format::fixed, 0);
  else
    r = std::to_chars(tampon, tampon + sizeof tampon, x, std::chars_format::fixed);
  if (r.ec != std::errc()) return std::string(v);
  return std::string(tampon, r.ptr);
}

// "AB12" -> colonne 28 (1 = A) ; 0 si la référence n'a pas de lettres.
int colonne_de(std::string_view ref) {
  // Base 26 without a zero: in "BA7", B gives 2, then 2 × 26 + 1 = 53, and the digit stops the
  // loop. Beyond 16384, the last column XFD, the result is 0, which the sheet reader treats as a
  // missing reference.
  int col = 0;
  for (char c : ref) {
    if (c >= 'A' && c <= 'Z')
      col = col * 26 + (c - 'A' + 1);
    else if (c >= 'a' && c <= 'z')
      col = col * 26 + (c - 'a' + 1);
    else
      break;
    if (col > 16384) return 0;
  }
  return col;
}

// Styles : seuls comptent les formats de date, pour rendre une date et non un numéro de série.
class Styles : public ReceveurXml {
 public:
  // The position in this list is the style number that cells carry in their s attribute, so no
  // entry of cellXfs may be skipped. A format defined by the workbook wins over the built-in
  // meaning of its id.
  std::vector<GenreFormat> genres() const {
    std::vector<GenreFormat> g;
    g.reserve(formats_xf_.size());
    for (int id : formats_xf_) {
      auto p = personnalises_.find(id);
      g.push_back(p != personnalises_.end() ? p->second : genre_integre(id));
    }
    return g;
  }

  void ouverture(std::string_view nom, const AttributsXml& attributs) override {
    // Depth 1 is the root, 2 the lists and 3 their entries; deeper elements are ignored. The two
    // lists may come in either order, since ids are only matched in genres().
    ++profondeur_;
    if (profondeur_ == 1) racine_ = nom == "styleSheet";
    if (!racine_) return;
    if (profondeur_ == 2) {
      // Seule la première liste de chaque sorte compte.
      dans_formats_ = nom == "numFmts" && !formats_vus_;
      formats_vus_ = formats_vus_ || dans_formats_;
      dans_xf_ = nom == "cellXfs" && !xf_vus_;
      xf_vus_ = xf_vus_ || dans_xf_;
    } else if (profondeur_ == 3 && dans_formats_) {
      const std::string* code = attribut(attributs, "formatCode");
      personnalises_[static_cast<int>(entier_attribut(attribut(attributs, "numFmtId"), -1))] =
          genre_personnalise(code ? *code : "");
    } else if (profondeur_ == 3 && dans_xf_) {
      formats_xf_.push_back(static_cast<int>(entier_attribut(attribut(attributs, "numFmtId"), 0)));
    }
  }
  void fermeture(std::string_view) override {
    if (profondeur_ == 2) dans_formats_ = dans_xf_ = false;
    --profondeur_;
  }
  void texte(std::string_view) override {}

 private:
  std::size_t profondeur_ = 0;
  bool racine_ = false;
  bool dans_formats_ = false, formats_vus_ = false;
  bool dans_xf_ = false, xf_vus_ = false;
  std::map<int, GenreFormat> personnalises_;
  std::vector<int> formats_xf_;
};

// La feuille active, lue en flux : chaque <row> et chaque <c> est compté dès qu'il est lu,
// et la lecture s'arrête au premier dépassement ; seules les cellules remplies sont gardées.
class Feuille : public ReceveurXml {
 public:
  struct Cellule {
    int col;
    std::string valeur;
  };
  // Row number with its filled cells, in file order. A row without any value is not kept;
  // lire_classeur sorts the rest and puts the gaps back.
  std::vector<std::pair<long, std::vector<Cellule>>> rangees;
  // Bounds of the filled columns. They start reversed so that the first filled cell sets both, and
  // mean something only when rangees is not empty.
  int col_min = 1 << 30, col_max = 0;

  // Keeps references: partagees and genres must outlive this object and be complete before the
  // sheet is read.
  Feuille(const ChainesPartagees& partagees, const std::vector<GenreFormat>& genres, bool date1904)
      : partagees_(partagees), genres_(genres), date1904_(date1904) {}

  void ouverture(std::string_view nom, const AttributsXml& a) override {
    pile_.emplace_back(nom);
    const std::size_t d = pile_.size() - 1;
    if (d == 0) {
      if (nom != "worksheet")
        throw ErreurLecture("la feuille active du classeur n'est pas un tableau de cellules");
    } else if (d == 1) {
      dans_donnees_ = nom == "sheetData" && !donnees_vues_;
      donnees_vues_ = donnees_vues_ || dans_donnees_;
    } else if (d == 2 && dans_donnees_ && nom == "row") {
      lus_.ajouter(1);
      long r = static_cast<long>(entier_attribut(attribut(a, "r"), 0));
      num_rangee_ = r > 0 ? r : num_rangee_ + 1;
      cellules_.clear();
      col_ = 0;
      dans_rangee_ = true;
    } else if (d == 3 && dans_rangee_ && nom == "c") {
      lus_.ajouter(1);
      const std::string* ref = attribut(a, "r");
      int col = ref ? colonne_de(*ref) : 0;
      col_ = col > 0 ? col : col_ + 1;
      const std::string* type = attribut(a, "t");
      type_ = type ? *type : "";
      style_ = static_cast<unsigned long long>(entier_attribut(attribut(a, "s"), 0));
      v_vu_ = is_vu_ = false;
      v_.clear();
      riche_ = TexteRiche(4);
      dans_cellule_ = true;
    } else if (d == 4 && dans_cellule_) {
      // Seuls le premier <v> et le premier <is> d'une cellule comptent.
      dans_v_ = nom == "v" && !v_vu_;
      v_vu_ = v_vu_ || dans_v_;
      dans_is_ = nom == "is" && !is_vu_;
      is_vu_ = is_vu_ || dans_is_;
    } else if (d > 4 && dans_is_) {
      riche_.ouverture(pile_);
    }
  }

  void fermeture(std::string_view) override {
    const std::size_t d = pile_.size() - 1;
    if (d > 4 && dans_is_) {
      riche_.fermeture(pile_);
    } else if (d == 4) {
      dans_v_ = dans_is_ = false;
    } else if (d == 3 && dans_cellule_) {
      // Done at the closing tag, because the type and style come with the opening one but <v> or
      // <is> only afterwards.
      finir_cellule();
      dans_cellule_ = false;
    } else if (d == 2 && dans_rangee_) {
      if (!cellules_.empty()) rangees.emplace_back(num_rangee_, std::move(cellules_));
      cellules_ = {};
      dans_rangee_ = false;
    } else if (d == 1) {
      dans_donnees_ = false;
    }
    pile_.pop_back();
  }

  void texte(std::string_view t) override {
    // The size test keeps out the text of elements nested in <v>. Appending keeps a value whole
    // when it is delivered in several pieces.
    if (dans_v_ && pile_.size() == 5) v_.append(t);
    if (dans_is_) riche_.recevoir(pile_, t);
  }

 private:
  void finir_cellule() {
    std::string valeur;
    if (type_ == "inlineStr") {
      valeur = std::move(riche_.texte);
    } else if (!v_vu_) {
      // Formule jamais calculée : pas de valeur en cache, et on ne calcule rien.
    } else if (type_ == "s") {
      std::string_view brut = sans_blancs_ascii(v_);
      unsigned long long i = ~0ull;
      auto [fin, err] = std::from_chars(brut.data(), brut.data() + brut.size(), i);
      if (err != std::errc() || fin == brut.data()) i = ~0ull;
      if (i >= partagees_.taille())
        throw ErreurLecture("classeur XLSX endommagé : chaîne partagée manquante");
      valeur = partagees_[i];
    } else if (type_ == "b") {
      valeur = sans_blancs_ascii(v_) == "1" ? "VRAI" : "FAUX";
    } else if (type_ == "str" || type_ == "e") {
      valeur = v_;
    } else if (type_ == "d") {
      valeur = v_;
      if (auto t = valeur.find('T'); t != std::string::npos) valeur[t] = ' ';
    } else {
      valeur = texte_nombre(v_);
      if (style_ < genres_.size() && genres_[style_] != GenreFormat::nombre) {
        double x = 0;
        std::string_view brut = sans_blancs_ascii(v_);
        auto [fin, err] = std::from_chars(brut.data(), brut.data() + brut.size(), x);
        if (err == std::errc() && fin == brut.data() + brut.size())
          if (auto date = texte_date(x, genres_[style_], date1904_)) valeur = *date;
      }
    }
    if (valeur.empty()) return;
    col_min = std::min(col_min, col_);
    col_max = std::max(col_max, col_);
    cellules_.push_back({col_, std::move(valeur)});
  }

  const ChainesPartagees& partagees_;
  const std::vector<GenreFormat>& genres_;
  const bool date1904_;
  Compteur lus_;
  Pile pile_;
  bool donnees_vues_ = false, dans_donnees_ = false, dans_rangee_ = false, dans_cellule_ = false;
  bool v_vu_ = false, dans_v_ = false, is_vu_ = false, dans_is_ = false;
  long num_rangee_ = 0;
  int col_ = 0;
  std::string type_;
  unsigned long long style_ = 0;
  std::string v_;
  TexteRiche riche_;
  std::vector<Cellule> cellules_;
};

Lignes lire_classeur(std::string_view octets, std::vector<std::int64_t>* numeros) {
  ArchiveZip zip(octets);
  const std::string pas_classeur = "ce fichier n'est pas un classeur Excel (.xlsx)";

  // Le classeur : désigné par la relation officeDocument, sinon à sa place habituelle.
  std::string partie_classeur = "xl/workbook.xml";
  for (const auto& [id, rel] : relations(zip, "")) {
    (void)id;
    if (rel.type.ends_with("/officeDocument")) partie_classeur = rel.cible;
  }
  auto classeur = partie_xml(zip, partie_classeur);
  if (!classeur) throw ErreurLecture(pas_classeur);
  pugi::xml_node racine = enfant(*classeur, "workbook");
  if (!racine) throw ErreurLecture(pas_classeur);

  bool date1904 = false;
  if (auto pr = enfant(racine, "workbookPr")) {
    std::string v = minuscules_ascii(pr.attribute("date1904").value());
    date1904 = v == "1" || v == "true";
  }
  std::vector<pugi::xml_node> feuilles;
  for (pugi::xml_node f : enfant(racine, "sheets").children())
    if (f.type() == pugi::node_element && nom_local(f.name()) == "sheet") feuilles.push_back(f);
  if (feuilles.empty()) throw ErreurLecture("classeur XLSX sans aucune feuille");
  std::size_t active = 0;
  if (auto vue = enfant(enfant(racine, "bookViews"), "workbookView")) {
    auto onglet = vue.attribute("activeTab").as_uint(0);
    if (onglet < feuilles.size()) active = onglet;
  }

  auto rels = relations(zip, partie_classeur);
  auto trouver = [&](std::string_view type, const std::string& defaut) {
    for (const auto& [id, rel] : rels) {
      (void)id;
      if (rel.type.ends_with(type)) return rel.cible;
    }
    return defaut;
  };
  const std::string dossier = dossier_de_partie(partie_classeur);
  auto rel_feuille = rels.find(attribut_rid(feuilles[active]));
  if (rel_feuille == rels.end())
    throw ErreurLecture("classeur XLSX endommagé : la feuille active est introuvable");
  const std::string partie_feuille = rel_feuille->second.cible;
  classeur.reset();

  ChainesPartagees partagees;
  partie_en_flux(zip, trouver("/sharedStrings", dossier + "sharedStrings.xml"), partagees);
  Styles styles;
  partie_en_flux(zip, trouver("/styles", dossier + "styles.xml"), styles);
  const std::vector<GenreFormat> genres = styles.genres();

  Feuille feuille(partagees, genres, date1904);
  if (!partie_en_flux(zip, partie_feuille, feuille))
    throw ErreurLecture("classeur XLSX endommagé : la feuille active est absente");

  // Comme les lecteurs de tableur : du premier au dernier rang et de la première à la dernière
  // colonne remplis, chaque rang complété de cellules vides.
  Lignes lignes;
  auto& rangees = feuille.rangees;
  if (rangees.empty()) return lignes;
  if (numeros) numeros->clear();
  std::stable_sort(rangees.begin(), rangees.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Compteur compteur;
  const auto largeur = static_cast<std::size_t>(feuille.col_max - feuille.col_min + 1);
  long precedent = rangees.front().first - 1;
  for (auto& [r, cellules] : rangees) {
    for (long vide = precedent + 1; vide < r; ++vide) {
      compteur.ajouter(largeur + 1);
      lignes.emplace_back(largeur);
      if (numeros) numeros->push_back(vide);
    }
    compteur.ajouter(largeur + 1);
    Cellules ligne(largeur);
    for (auto& c : cellules)
      ligne[static_cast<std::size_t>(c.col - feuille.col_min)] = std::move(c.valeur);
    lignes.push_back(std::move(ligne));
    if (numeros) numeros->push_back(r);
    cellules = {};  // rendu au fur et à mesure : les deux copies ne coexistent pas
    precedent = r;
  }
  return lignes;
}

// ---------------------------------------------------------------- vCard

// Une propriété de carte : « groupe.NOM;PARAM=V1,V2;PARAM:valeur ». Le groupe (« item1. » des
// exports Apple) ne dit rien du contact : il est oublié.
struct ProprieteVcard {
  std::string nom;                 // en capitales, sans groupe
  std::vector<std::string> types;  // en capitales : CELL, WORK, VOICE, PREF…
  bool pref = false;
  bool qp = false;                // ENCODING=QUOTED-PRINTABLE (2.1)
  bool base64 = false;            // ENCODING=BASE64 (2.1) ou b (3.0)
  std::string charset;            // en capitales ; vide sans CHARSET
  std::string_view valeur;        // brute : encore encodée et échappée
  bool sans_deux_points = false;  // ligne sans « : » : la valeur est la ligne entière
};

// Position du « : » qui sépare l'en-tête de la valeur : la 4.0 permet des paramètres entre
// guillemets qui en contiennent (TYPE="cell,voice", LABEL="…").
std::size_t deux_points_de(std::string_view ligne) {
  bool guillemets = false;
  for (std::size_t i = 0; i < ligne.size(); ++i) {
    if (ligne[i] == '"')
      guillemets = !guillemets;
    else if (ligne[i] == ':' && !guillemets)
      return i;
  }
  return std::string_view::npos;
}

// Découpe au séparateur hors guillemets.
std::vector<std::string_view> decouper_hors_guillemets(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  bool guillemets = false;
  std::size_t debut = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '"')
      guillemets = !guillemets;
    else if (s[i] == sep && !guillemets) {
      parts.push_back(s.substr(debut, i - debut));
      debut = i + 1;
    }
  }
  parts.push_back(s.substr(debut));
  return parts;
}

std::string sans_guillemets(std::string_view s) {
  s = sans_blancs_ascii(s);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return majuscules_ascii(sans_blancs_ascii(s));
}

ProprieteVcard analyser_propriete(std::string_view ligne) {
  ProprieteVcard p;
  const std::size_t dp = deux_points_de(ligne);
  std::string_view entete = ligne;
  if (dp == std::string_view::npos) {
    p.sans_deux_points = true;
    p.valeur = ligne;
  } else {
    entete = ligne.substr(0, dp);
    p.valeur = ligne.substr(dp + 1);
  }
  auto morceaux = decouper_hors_guillemets(entete, ';');
  std::string_view nom = sans_blancs_ascii(morceaux.front());
  if (auto point = nom.rfind('.'); point != std::string_view::npos) nom.remove_prefix(point + 1);
  p.nom = majuscules_ascii(nom);
  for (std::size_t i = 1; i < morceaux.size(); ++i) {
    std::string_view param = morceaux[i];
    const auto egal = param.find('=');
    // La 2.1 écrit les types et l'encodage sans leur nom : TEL;CELL;PREF, NOTE;QUOTED-PRINTABLE.
    const std::string cle = egal == std::string_view::npos
                                ? ""
                                : majuscules_ascii(sans_blancs_ascii(param.substr(0, egal)));
    const std::string_view valeurs =
        egal == std::string_view::npos ? param : param.substr(egal + 1);
    for (std::string_view v : decouper_hors_guillemets(valeurs, ',')) {
      const std::string val = sans_guillemets(v);
      if (val.empty()) continue;
      if (cle == "ENCODING" || (cle.empty() && (val == "QUOTED-PRINTABLE" || val == "BASE64"))) {
        p.qp = p.qp || val == "QUOTED-PRINTABLE";
        p.base64 = p.base64 || val == "BASE64" || val == "B";
      } else if (cle == "CHARSET") {
        p.charset = val;
      } else if (cle == "PREF") {
        p.pref = true;  // 4.0 : PREF=1
      } else if (cle == "TYPE" || cle.empty()) {
        p.types.push_back(val);
        p.pref = p.pref || val == "PREF";
      }
    }
  }
  return p;
}

// Encodage d'une ligne logique, lu sur son en-tête une fois pour toutes : une longue valeur
// (photo, note) ne se relit pas à chaque ligne ajoutée.
struct EncodageVcard {
  bool connu = false;  // le « : » de l'en-tête a été vu
  bool qp = false;
  bool base64 = false;
};

// Un en-tête reste court : au-delà, une ligne sans « : » n'en a pas.
constexpr std::size_t ENTETE_VCARD_MAX = 1024;

void lire_encodage(std::string_view ligne, EncodageVcard& e) {
  if (e.connu) return;
  const std::size_t dp = deux_points_de(ligne.substr(0, ENTETE_VCARD_MAX));
  if (dp == std::string_view::npos) {
    e.connu = ligne.size() > ENTETE_VCARD_MAX;
    return;
  }
  const ProprieteVcard p = analyser_propriete(ligne.substr(0, dp + 1));
  e = {true, p.qp, p.base64};
}

// Un saut de ligne doux mal placé n'avale jamais la fin de la carte.
bool debut_ou_fin_de_carte(std::string_view physique) {
  const std::string maj = majuscules_ascii(sans_blancs_ascii(physique));
  return maj.rfind("END:VCARD", 0) == 0 || maj.rfind("BEGIN:VCARD", 0) == 0;
}

// Quoted-printable : « =C3=A9 » donne les octets C3 A9 ; un « = » qui n'annonce pas deux
// chiffres hexadécimaux reste tel quel.
std::string decoder_qp(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '=' && i + 2 < s.size()) {
      const int h = valeur_hex(s[i + 1]), b = valeur_hex(s[i + 2]);
      if (h >= 0 && b >= 0) {
        r += static_cast<char>(h * 16 + b);
        i += 2;
        continue;
      }
    }
    r += s[i];
  }
  return r;
}

// Octets décodés du quoted-printable vers UTF-8 selon le CHARSET de la propriété ; sans CHARSET
// ou avec un jeu inconnu, les mêmes essais que pour tout le fichier.
std::string vers_utf8(std::string octets, std::string_view charset) {
  if (charset == "ISO-8859-1" || charset == "ISO8859-1" || charset == "LATIN1" ||
      charset == "LATIN-1")
    return depuis_latin1(octets);
  if (charset == "WINDOWS-1252" || charset == "CP1252") {
    if (auto t = depuis_cp1252(octets)) return *t;
    return depuis_latin1(octets);
  }
  if (utf8_valide(octets)) return octets;
  return decoder_texte(octets);
}

// Échappements des 3.0 et 4.0 (\\ \, \; \n), que les exports 2.1 emploient aussi.
std::string desechapper(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char c = s[i + 1];
      if (c == 'n' || c == 'N') {
        r += '\n';
        ++i;
        continue;
      }
      if (c == '\\' || c == ',' || c == ';' || c == ':') {
        r += c;
        ++i;
        continue;
      }
    }
    if (s[i] == '\r') continue;  // les =0D=0A du quoted-printable : une fin de ligne suffit
    r += s[i];
  }
  return r;
}

std::string decoder_valeur(std::string_view brute, const ProprieteVcard& p) {
  std::string t = p.qp ? vers_utf8(decoder_qp(brute), p.charset) : std::string(brute);
  return std::string(sans_blancs_autour(desechapper(t)));
}

// Les `n` premières composantes d'une valeur structurée (N, ADR, ORG), coupées aux « ; » non
// échappés ; celles d'après ne servent pas au carnet.
std::vector<std::string> composantes(const ProprieteVcard& p, std::size_t n) {
  std::vector<std::string> r;
  std::string_view v = p.valeur;
  std::size_t debut = 0;
  for (std::size_t i = 0; i <= v.size() && r.size() < n; ++i) {
    if (i + 1 < v.size() && v[i] == '\\') {
      ++i;
    } else if (i == v.size() || v[i] == ';') {
      r.push_back(decoder_valeur(v.substr(debut, i - debut), p));
      debut = i + 1;
    }
  }
  return r;
}

std::string composante(const std::vector<std::string>& c, std::size_t i) {
  return i < c.size() ? c[i] : "";
}

struct TelVcard {
  std::string texte;
  bool mobile_type = false;  // CELL (ou le libellé iPhone)
};

// Ce qu'une carte donne au carnet, propriété après propriété.
struct CarteVcard {
  std::optional<std::array<std::string, 3>> n;  // nom de famille, prénom, autres prénoms
  std::optional<std::string> fn;
  std::vector<TelVcard> tels;
  std::string entreprise;
  std::string ville;
  bool ville_pref = false;
  std::string email;
  bool email_pref = false;
  std::string notes;

  void ajouter(const ProprieteVcard& p) {
    if (p.base64) return;  // PHOTO, LOGO, SOUND, KEY : rien pour le carnet
    if (p.nom == "N" && !n) {
      auto c = composantes(p, 3);
      n = std::array<std::string, 3>{composante(c, 0), composante(c, 1), composante(c, 2)};
    } else if (p.nom == "FN" && !fn) {
      fn = decoder_valeur(p.valeur, p);
    } else if (p.nom == "TEL") {
      TelVcard t;
      if (p.sans_deux_points) {
        t.texte = std::string(sans_blancs_ascii(p.valeur));
      } else {
        t.texte = decoder_valeur(p.valeur, p);
        // 4.0 : TEL;VALUE=uri:tel:+225-07-…;ext=12 ; seul le numéro compte.
        if (t.texte.size() >= 4 &&
            egal_sans_casse(std::string_view(t.texte).substr(0, 4), "TEL:")) {
          t.texte.erase(0, 4);
          if (auto pv = t.texte.find(';'); pv != std::string::npos) t.texte.erase(pv);
        }
      }
      for (const auto& type : p.types)
        t.mobile_type = t.mobile_type || type == "CELL" || type == "IPHONE";
      tels.push_back(std::move(t));
    } else if (p.nom == "ORG" && entreprise.empty()) {
      for (auto& c : composantes(p, 8))
        if (!c.empty()) {
          entreprise = std::move(c);
          break;
        }
    } else if (p.nom == "ADR") {
      // La localité est la quatrième composante : boîte postale ; complément ; rue ; ville ; …
      std::string v = composante(composantes(p, 4), 3);
      if (!v.empty() && (ville.empty() || (p.pref && !ville_pref)))
        ville = std::move(v), ville_pref = p.pref;
    } else if (p.nom == "EMAIL") {
      std::string v = decoder_valeur(p.valeur, p);
      if (!v.empty() && (email.empty() || (p.pref && !email_pref)))
        email = std::move(v), email_pref = p.pref;
    } else if (p.nom == "NOTE") {
      std::string v = decoder_valeur(p.valeur, p);
      if (!v.empty()) notes += (notes.empty() ? "" : "\n") + v;
    }
  }

  // Le numéro à qui écrire : un mobile. Le portable déclaré (CELL) d'abord, puis le premier
  // numéro qui se lit comme un mobile (une carte sans types, un « item1.TEL »), puis un portable
  // déclaré étranger ; sans rien de tout cela, le dernier TEL, comme avant.
  const std::string& telephone(std::optional<std::string_view> pays) const {
    std::vector<Numero> lus;
    lus.reserve(tels.size());
    for (const auto& t : tels) lus.push_back(normaliser_numero(t.texte, pays));
    for (std::size_t i = 0; i < tels.size(); ++i)
      if (tels[i].mobile_type && lus[i].valide() && lus[i].mobile) return tels[i].texte;
    for (std::size_t i = 0; i < tels.size(); ++i)
      if (lus[i].valide() && lus[i].mobile) return tels[i].texte;
    for (std::size_t i = 0; i < tels.size(); ++i)
      if (tels[i].mobile_type && lus[i].valide()) return tels[i].texte;
    return tels.back().texte;
  }

  Cellules ligne(std::optional<std::string_view> pays) const {
    std::string prenom, nom;
    if (n && (!(*n)[0].empty() || !(*n)[1].empty())) {
      nom = (*n)[0];
      prenom = (*n)[1];
      if (!(*n)[2].empty()) prenom += (prenom.empty() ? "" : " ") + (*n)[2];
    } else if (fn) {
      // Sans nom structuré, le nom affiché : premier mot en prénom, le reste en nom.
      std::string_view complet = *fn;
      auto espace = complet.find(' ');
      if (espace == std::string_view::npos) {
        prenom = std::string(complet);
      } else {
        prenom = std::string(complet.substr(0, espace));
        nom = std::string(sans_blancs_ascii(complet.substr(espace + 1)));
      }
    }
    return {telephone(pays), prenom, nom, entreprise, ville, email, notes};
  }
};

}  // namespace

// ---------------------------------------------------------------- interfaces

std::optional<std::string_view> vue_utf8(std::string_view octets) {
  if (!utf8_valide(octets)) return std::nullopt;
  if (octets.substr(0, 3) == "\xEF\xBB\xBF") octets.remove_prefix(3);
  return octets;
}

std::string decoder_texte(std::string_view octets) {
  bool petit = false;
  if (bom_utf16(octets, petit))
    if (auto t = depuis_utf16(octets.substr(2), petit)) return *t;
  if (auto vue = vue_utf8(octets)) return std::string(*vue);
  if (auto t = depuis_cp1252(octets)) return *t;
  return depuis_latin1(octets);
}

char detail::renifler_separateur(std::string_view texte) {
  // Les 4 096 premiers caractères (et non octets), sans couper un caractère multioctet.
  std::size_t fin = 0, caracteres = 0;
  while (fin < texte.size() && caracteres < ECHANTILLON) {
    ++fin;
    while (fin < texte.size() && suite_utf8(texte[fin])) ++fin;
    ++caracteres;
  }
  std::string_view echantillon = texte.substr(0, fin);
  const bool tronque = fin < texte.size();

  char meilleur = '\0';
  double meilleure_constance = 0;
  std::size_t meilleurs_champs = 0;
  for (char sep : CANDIDATS) {
    Analyse a = analyser(echantillon, sep, nullptr);
    // La dernière ligne d'un échantillon coupé est incomplète : elle ne vote pas.
    if (tronque && a.lignes.size() > 1) a.lignes.pop_back();
    if (a.lignes.empty()) continue;
    std::map<std::size_t, std::size_t> frequences;
    for (const auto& l : a.lignes) ++frequences[l.size()];
    std::size_t mode = 0, n_mode = 0;
    for (auto [champs, n] : frequences)
      if (n >= n_mode) mode = champs, n_mode = n;
    if (mode < 2) continue;
    double constance = static_cast<double>(n_mode) / static_cast<double>(a.lignes.size());
    // « Presque toutes les lignes » : neuf sur dix au moins.
    if (constance < 0.9) continue;
    // À égalité, l'ordre des candidats décide (le point-virgule des tableurs français d'abord).
    if (constance > meilleure_constance ||
        (constance == meilleure_constance && mode > meilleurs_champs)) {
      meilleur = sep;
      meilleure_constance = constance;
      meilleurs_champs = mode;
    }
  }
  return meilleur;
}

namespace {

// Texte délimité avec guillemets doublés ; lève ErreurLecture sur un guillemet jamais refermé.
// numeros : reçoit la ligne physique où commence chaque ligne rendue.
Lignes lire_delimite(std::string_view texte, char separateur, std::vector<std::int64_t>* numeros) {
  // Borne haute bon marché du nombre de cellules : un fichier de séparateurs est refusé d'emblée.
  const auto bornes = std::count_if(texte.begin(), texte.end(), [&](char c) {
    return c == separateur || c == '\n' || c == '\r';
  });
  if (static_cast<std::size_t>(bornes) > CELLULES_MAX)
    throw ErreurLecture("fichier trop grand : plus de 8 000 000 cellules à lire");
  Compteur compteur;
  Analyse a = analyser(texte, separateur, &compteur);
  if (a.guillemet_ouvert)
    throw ErreurLecture("guillemet ouvert à la ligne " + std::to_string(a.ligne_ouverture) +
                        " et jamais refermé : le fichier est mal formé");
  if (numeros) *numeros = std::move(a.debuts);
  return std::move(a.lignes);
}

// Cartes vCard 2.1, 3.0 et 4.0 : en-tête numero, prenom, nom, entreprise, ville, email, notes,
// puis une ligne par carte qui a un TEL, son mobile en tête. Nourri morceau après morceau, une
// carte à la fois en mémoire.
class LecteurVcard {
 public:
  // bornes : celles d'une lecture en flux, où seule la carte en cours est en mémoire.
  LecteurVcard(std::optional<std::string_view> pays, Compteur* compteur, Rangee rendre,
               bool bornes = false)
      : bornes_(bornes),
        pays_(pays ? std::optional<std::string>(*pays) : std::nullopt),
        compteur_(compteur),
        rendre_(std::move(rendre)) {
    // L'en-tête est ajouté par la lecture : il n'a pas de ligne dans le fichier.
    rendre_({"numero", "prenom", "nom", "entreprise", "ville", "email", "notes"}, 0);
  }

  void nourrir(std::string_view t) {
    std::size_t debut = 0;
    // Un \r en fin du morceau précédent : le \n qui le suit appartient à la même fin de ligne.
    if (cr_ && !t.empty()) {
      cr_ = false;
      if (t.front() == '\n') debut = 1;
    }
    while (debut < t.size()) {
      const std::size_t fin = t.find_first_of("\r\n", debut);
      if (fin == std::string_view::npos) {
        reste_.append(t.substr(debut));
        borner(reste_, num_ + 1);
        return;
      }
      if (reste_.empty()) {
        physique(t.substr(debut, fin - debut));
      } else {
        reste_.append(t.substr(debut, fin - debut));
        physique(reste_);
        reste_.clear();
      }
      debut = fin + 1;
      if (t[fin] == '\r') {
        if (debut == t.size())
          cr_ = true;
        else if (t[debut] == '\n')
          ++debut;
      }
    }
  }

  void finir() {
    physique(reste_);  // la dernière ligne, vide si le texte finit par une fin de ligne
    reste_.clear();
    traiter(courante_, num_courante_);
    courante_.clear();
    if (profondeur_ > 0)
      throw ErreurLecture("carte vCard ouverte à la ligne " + std::to_string(ligne_ouverture_) +
                          " sans END:VCARD : le fichier est incomplet");
  }

 private:
  // Une ligne physique : elle continue la ligne logique en cours ou en commence une autre.
  void physique(std::string_view ligne) {
    ++num_;
    const bool plie = !ligne.empty() && (ligne.front() == ' ' || ligne.front() == '\t');
    if (encodage_.qp && !courante_.empty() && courante_.back() == '=' &&
        !debut_ou_fin_de_carte(ligne)) {
      // Saut de ligne doux du quoted-printable : le « = » final annonce la suite, sans retrait.
      courante_.pop_back();
      courante_.append(ligne);
      borner(courante_, num_courante_);
    } else if (!courante_.empty() && plie) {
      // Ligne pliée : la 3.0 et la 4.0 retirent le blanc de tête, la 2.1 le garde. La suite d'un
      // bloc base64 (PHOTO…) n'est jamais lue : inutile de la garder.
      if (encodage_.connu && encodage_.base64) return;
      courante_.append(version_21_ ? ligne : ligne.substr(1));
      borner(courante_, num_courante_);
      lire_encodage(courante_, encodage_);
    } else if (blob_ && !ligne.empty() && ligne.find(':') == std::string_view::npos) {
      // Les lignes d'un bloc base64 écrit sans retrait : jamais des propriétés (pas de « : »).
    } else {
      traiter(courante_, num_courante_);
      courante_.assign(ligne);
      num_courante_ = num_;
      encodage_ = {};
      lire_encodage(courante_, encodage_);
      // Une ligne vide clôt le bloc base64 de la 2.1.
      blob_ = encodage_.base64 && !ligne.empty();
    }
  }

  // Une ligne logique, dépliée : la propriété qu'elle porte va à la carte ouverte.
  void traiter(std::string_view ligne, std::size_t num) {
    if (sans_blancs_ascii(ligne).empty()) return;
    ProprieteVcard p = analyser_propriete(ligne);
    if (p.nom == "BEGIN" && egal_sans_casse(sans_blancs_ascii(p.valeur), "VCARD")) {
      if (profondeur_++ == 0) {
        carte_ = CarteVcard{};
        ligne_ouverture_ = num;
        version_21_ = false;
      }
    } else if (p.nom == "END" && egal_sans_casse(sans_blancs_ascii(p.valeur), "VCARD")) {
      if (profondeur_ == 1 && !carte_.tels.empty()) {
        if (compteur_) compteur_->ajouter(8);
        // Une carte se retrouve dans le fichier par son BEGIN:VCARD.
        rendre_(carte_.ligne(pays_ ? std::optional<std::string_view>(*pays_) : std::nullopt),
                static_cast<std::int64_t>(ligne_ouverture_));
      }
      if (profondeur_ > 0) --profondeur_;
    } else if (profondeur_ == 1) {
      if (bornes_ && p.nom == "TEL" && carte_.tels.size() >= CELLULES_MAX_PAR_LIGNE)
        throw ErreurLecture(
            "fichier trop grand : plus de 16 384 numéros dans la carte de la ligne " +
            std::to_string(ligne_ouverture_));
      // Une carte imbriquée (AGENT de la 2.1) décrit quelqu'un d'autre : ses propriétés sont
      // laissées de côté, et celles de la carte reprennent après son END.
      if (p.nom == "VERSION") version_21_ = sans_blancs_ascii(p.valeur) == "2.1";
      carte_.ajouter(p);
    }
  }

  // Une ligne logique démesurée (pliée sans fin) est refusée en flux.
  void borner(const std::string& ligne, std::size_t num) const {
    if (bornes_ && ligne.size() > OCTETS_MAX_PAR_LIGNE)
      throw ErreurLecture("fichier trop grand : plus de 32 Mo sur la ligne " + std::to_string(num));
  }

  bool bornes_;
  std::optional<std::string> pays_;
  Compteur* compteur_;
  Rangee rendre_;
  std::size_t profondeur_ = 0;  // cartes ouvertes : au-delà de 1, une carte dans la carte
  std::size_t ligne_ouverture_ = 0;
  bool version_21_ = false;
  CarteVcard carte_;
  std::string courante_;  // ligne logique en cours
  std::size_t num_courante_ = 0;
  EncodageVcard encodage_;
  bool blob_ = false;  // la ligne en cours est un bloc base64 (PHOTO, LOGO, SOUND…)
  std::size_t num_ = 0;
  std::string reste_;  // ligne physique commencée à la fin du morceau précédent
  bool cr_ = false;
};

Lignes lire_vcard(std::string_view texte, std::optional<std::string_view> pays,
                  std::vector<std::int64_t>* numeros) {
  Lignes lignes;
  if (numeros) numeros->clear();
  Compteur compteur;
  LecteurVcard lecteur(pays, &compteur, [&](Cellules&& ligne, std::int64_t num) {
    lignes.push_back(std::move(ligne));
    if (numeros) numeros->push_back(num);
  });
  lecteur.nourrir(texte);
  lecteur.finir();
  return lignes;
}

Lignes lire_xlsx(std::string_view octets, std::vector<std::int64_t>* numeros) {
  if (octets.empty()) throw ErreurLecture("classeur XLSX vide (fichier de 0 octet)");
  try {
    return lire_classeur(octets, numeros);
  } catch (const ErreurArchive& e) {
    switch (e.cause()) {
      case ErreurArchive::Cause::pas_une_archive:
        throw ErreurLecture(
            "classeur XLSX endommagé ou incomplet : ce n'est pas une archive lisible");
      case ErreurArchive::Cause::trop_volumineuse:
        throw ErreurLecture("classeur XLSX trop volumineux une fois décompressé");
      case ErreurArchive::Cause::membre_illisible: break;
    }
    throw ErreurLecture(std::string("classeur XLSX endommagé : ") + e.what());
  }
}

}  // namespace

Lignes lire_fichier_contacts(std::string_view nom_fichier, std::string_view contenu,
                             std::optional<std::string_view> pays) {
  return lire_fichier_numerote(nom_fichier, contenu, pays).lignes;
}

FichierNumerote lire_fichier_numerote(std::string_view nom_fichier, std::string_view contenu,
                                      std::optional<std::string_view> pays) {
  borner_taille(contenu.size());
  FichierNumerote f;
  const Genre genre = genre_de(nom_fichier);
  if (genre == Genre::classeur) {
    f.lignes = lire_xlsx(contenu, &f.numeros);
    return f;
  }
  std::string texte = texte_du_fichier(nom_fichier, contenu);
  if (genre == Genre::vcard) {
    f.lignes = lire_vcard(texte, pays, &f.numeros);
    return f;
  }
  char sep = detail::renifler_separateur(texte);
  if (sep == '\0') {
    auto pv = std::count(texte.begin(), texte.end(), ';');
    auto v = std::count(texte.begin(), texte.end(), ',');
    sep = pv > v ? ';' : ',';
  }
  f.lignes = lire_delimite(texte, sep, &f.numeros);
  return f;
}

Lignes lire_fichier_contacts(const std::filesystem::path& chemin) {
  std::error_code ec;
  auto taille = std::filesystem::file_size(chemin, ec);
  const std::string nom = chemin.filename().string();
  if (ec) throw ErreurLecture("fichier « " + nom + " » introuvable ou illisible");
  borner_taille(taille);
  std::ifstream f(chemin, std::ios::binary);
  if (!f) throw ErreurLecture("fichier « " + nom + " » illisible");
  std::string contenu(static_cast<std::size_t>(taille), '\0');
  f.read(contenu.data(), static_cast<std::streamsize>(taille));
  if (static_cast<std::uintmax_t>(f.gcount()) != taille)
    throw ErreurLecture("fichier « " + nom + " » lu de façon incomplète");
  return lire_fichier_contacts(chemin.string(), contenu);
}

// ---------------------------------------------------------------- lecture en flux

std::size_t detail::morceau_lecture = 1u << 20;

namespace {

enum class Encodage { utf8, utf16le, utf16be, cp1252, latin1 };

// Le fichier morceau après morceau ; chaque morceau est plein, sauf le dernier.
void parcourir(const std::filesystem::path& chemin, std::string_view nom,
               const std::function<void(std::string_view)>& recevoir) {
  std::ifstream f(chemin, std::ios::binary);
  if (!f) throw ErreurLecture("fichier « " + nom_court(nom) + " » illisible");
  // Le premier morceau tient toujours la marque d'ordre d'octets entière (4 octets au plus).
  const std::size_t morceau = std::max<std::size_t>(detail::morceau_lecture, 4);
  std::string tampon(morceau, '\0');
  while (f) {
    f.read(tampon.data(), static_cast<std::streamsize>(morceau));
    const auto n = static_cast<std::size_t>(f.gcount());
    if (n == 0) break;
    recevoir(std::string_view(tampon).substr(0, n));
  }
  if (f.bad()) throw ErreurLecture("fichier « " + nom_court(nom) + " » lu de façon incomplète");
}

std::size_t longueur_utf8(char tete) {
  const auto c = static_cast<unsigned char>(tete);
  return c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
}

// Vérifie l'UTF-8 morceau après morceau : un caractère coupé à la fin attend la suite.
class VerificateurUtf8 {
 public:
  void ajouter(std::string_view m) {
    if (!valide_) return;
    if (!reste_.empty()) {
      const std::size_t manque = longueur_utf8(reste_[0]) - reste_.size();
      const std::size_t pris = std::min(manque, m.size());
      reste_.append(m.substr(0, pris));
      m.remove_prefix(pris);
      if (pris < manque) return;
      valide_ = utf8_valide(reste_);
      reste_.clear();
    }
    // Le dernier caractère commencé, s'il lui manque des octets, attend le morceau suivant.
    std::size_t coupe = m.size();
    for (std::size_t j = 1; j <= std::min<std::size_t>(3, m.size()); ++j) {
      if (suite_utf8(m[m.size() - j])) continue;
      if (longueur_utf8(m[m.size() - j]) > j) coupe = m.size() - j;
      break;
    }
    valide_ = valide_ && utf8_valide(m.substr(0, coupe));
    reste_.assign(m.substr(coupe));
  }
  bool valide() const { return valide_ && reste_.empty(); }

 private:
  bool valide_ = true;
  std::string reste_;
};

// Ce qu'une première lecture apprend du fichier : son encodage (même choix que decoder_texte)
// et le nombre de chaque caractère ASCII du texte décodé.
struct Releve {
  Encodage encodage = Encodage::latin1;
  std::array<std::size_t, 128> ascii{};
};

Releve relever(const std::filesystem::path& chemin, std::string_view nom) {
  std::array<std::size_t, 256> octets{};
  std::array<std::size_t, 128> ascii16{};
  VerificateurUtf8 utf8;
  std::optional<DecodeurUtf16> utf16;
  bool utf16_valide = false, petit = false, premier = true;
  std::string decode;
  parcourir(chemin, nom, [&](std::string_view m) {
    std::string_view m16 = m;
    if (premier) {
      premier = false;
      if (bom_utf16(m, petit)) {
        utf16.emplace(petit);
        utf16_valide = true;
        m16.remove_prefix(2);
      }
    }
    if (utf16_valide) {
      decode.clear();
      utf16_valide = utf16->decoder(m16, decode);
      for (char c : decode)
        if (static_cast<unsigned char>(c) < 0x80) ++ascii16[static_cast<unsigned char>(c)];
    }
    for (char c : m) ++octets[static_cast<unsigned char>(c)];
    utf8.ajouter(m);
  });
  Releve r;
  // En UTF-8, Windows-1252 et ISO-8859-1, un octet ASCII est le caractère lui-même.
  std::copy_n(octets.begin(), r.ascii.size(), r.ascii.begin());
  bool cp1252 = true;
  for (std::size_t c = 0x80; c < 0xA0; ++c)
    cp1252 = cp1252 && (octets[c] == 0 || CP1252_80_9F[c - 0x80] != 0);
  if (utf16 && utf16_valide && utf16->fini()) {
    r.encodage = petit ? Encodage::utf16le : Encodage::utf16be;
    r.ascii = ascii16;
  } else if (utf8.valide()) {
    r.encodage = Encodage::utf8;
  } else if (cp1252) {
    r.encodage = Encodage::cp1252;
  }
  return r;
}

// Le texte décodé, morceau après morceau, sans sa marque d'ordre d'octets.
void decoder_en_flux(const std::filesystem::path& chemin, std::string_view nom, Encodage e,
                     const std::function<void(std::string_view)>& recevoir) {
  std::optional<DecodeurUtf16> utf16;
  if (e == Encodage::utf16le || e == Encodage::utf16be) utf16.emplace(e == Encodage::utf16le);
  bool premier = true;
  std::string sortie;
  parcourir(chemin, nom, [&](std::string_view m) {
    if (premier) {
      premier = false;
      if (utf16) m.remove_prefix(2);
      if (e == Encodage::utf8 && m.substr(0, 3) == "\xEF\xBB\xBF") m.remove_prefix(3);
    }
    switch (e) {
      case Encodage::utf8: recevoir(m); return;
      case Encodage::utf16le:
      case Encodage::utf16be:
        sortie.clear();
        utf16->decoder(m, sortie);
        break;
      case Encodage::cp1252: sortie = depuis_cp1252(m).value_or(std::string()); break;
      case Encodage::latin1: sortie = depuis_latin1(m); break;
    }
    recevoir(sortie);
  });
}

}  // namespace

struct FichierEnFlux::Etat {
  std::filesystem::path chemin;
  std::string nom;
  std::optional<std::string> pays;
  Genre genre = Genre::texte;
  Encodage encodage = Encodage::utf8;
  char separateur = '\0';
  FichierNumerote classeur;
  bool verifie = false;

  std::optional<std::string_view> pays_vue() const {
    return pays ? std::optional<std::string_view>(*pays) : std::nullopt;
  }

  // Le texte délimité. À la vérification (releve donné), le séparateur est reniflé sur le début
  // du texte, comme lire_fichier_numerote le fait sur le texte entier ; ensuite il est connu.
  // Seule la ligne en cours est en mémoire : ce sont ses cellules et ses octets qui sont bornés,
  // pas le total du fichier.
  void delimite(const Releve* releve, const Rangee& rendre) {
    std::optional<Decoupeur> decoupeur;
    std::string debut;  // le début du texte, tant que le séparateur n'est pas choisi
    auto choisir = [&] {
      if (releve) {
        separateur = detail::renifler_separateur(debut);
        if (separateur == '\0') separateur = releve->ascii[';'] > releve->ascii[','] ? ';' : ',';
      }
      decoupeur.emplace(separateur, nullptr, rendre, true);
      decoupeur->nourrir(debut);
      debut.clear();
    };
    if (!releve) choisir();
    decoder_en_flux(chemin, nom, encodage, [&](std::string_view t) {
      if (decoupeur) return decoupeur->nourrir(t);
      debut.append(t);
      // Le reniflage lit 4 096 caractères ; il doit voir s'il en reste après eux.
      if (debut.size() > 4 * ECHANTILLON + 4) choisir();
    });
    if (!decoupeur) choisir();
    if (const std::size_t ouvert = decoupeur->finir())
      throw ErreurLecture("guillemet ouvert à la ligne " + std::to_string(ouvert) +
                          " et jamais refermé : le fichier est mal formé");
  }

  void vcard(const Rangee& rendre) {
    LecteurVcard lecteur(pays_vue(), nullptr, rendre, true);
    decoder_en_flux(chemin, nom, encodage, [&](std::string_view t) { lecteur.nourrir(t); });
    lecteur.finir();
  }
};

FichierEnFlux::FichierEnFlux(std::filesystem::path chemin, std::string_view nom_fichier,
                             std::optional<std::string_view> pays)
    : etat_(std::make_unique<Etat>()) {
  etat_->chemin = std::move(chemin);
  etat_->nom = std::string(nom_fichier);
  if (pays) etat_->pays = std::string(*pays);
  etat_->genre = genre_de(nom_fichier);
}

FichierEnFlux::~FichierEnFlux() = default;

std::size_t FichierEnFlux::verifier() {
  Etat& e = *etat_;
  std::error_code ec;
  const auto taille = std::filesystem::file_size(e.chemin, ec);
  if (ec) throw ErreurLecture("fichier « " + nom_court(e.nom) + " » introuvable ou illisible");
  e.verifie = true;
  if (e.genre == Genre::classeur) {
    // Le classeur se lit en mémoire, comme un classeur reçu dans la requête.
    borner_taille(taille);
    std::string octets;
    parcourir(e.chemin, e.nom, [&](std::string_view m) { octets.append(m); });
    e.classeur.lignes = lire_xlsx(octets, &e.classeur.numeros);
    return e.classeur.lignes.size();
  }
  if (taille > TAILLE_MAX_FICHIER_EN_FLUX)
    throw ErreurLecture("fichier trop volumineux (plus de 256 Mo)");
  const Releve releve = relever(e.chemin, e.nom);
  e.encodage = releve.encodage;
  if (releve.ascii[0] != 0) refuser_binaire(e.nom);
  std::size_t lignes = 0;
  const Rangee compter = [&lignes](Cellules&&, std::int64_t) { ++lignes; };
  if (e.genre == Genre::vcard)
    e.vcard(compter);
  else
    e.delimite(&releve, compter);
  return lignes;
}

void FichierEnFlux::lire(const Recepteur& recevoir) {
  Etat& e = *etat_;
  if (!e.verifie) verifier();
  switch (e.genre) {
    case Genre::classeur:
      for (std::size_t i = 0; i < e.classeur.lignes.size(); ++i)
        recevoir(std::move(e.classeur.lignes[i]), e.classeur.numeros[i]);
      e.classeur = {};
      return;
    case Genre::vcard: e.vcard(recevoir); return;
    case Genre::texte: e.delimite(nullptr, recevoir); return;
  }
}

Lignes decouper_collage(std::string_view texte) {
  Lignes rangees;
  for (std::string_view ligne : decouper_lignes(texte)) {
    char separateur = '\0';
    for (char c : {';', ',', '\t'})
      if (ligne.find(c) != std::string_view::npos) {
        separateur = c;
        break;
      }
    Cellules cellules;
    if (separateur == '\0') {
      cellules.emplace_back(sans_blancs_autour(ligne));
    } else {
      std::size_t debut = 0;
      while (true) {
        std::size_t fin = ligne.find(separateur, debut);
        cellules.emplace_back(sans_blancs_autour(
            ligne.substr(debut, fin == std::string_view::npos ? fin : fin - debut)));
        if (fin == std::string_view::npos) break;
        debut = fin + 1;
      }
    }
    rangees.push_back(std::move(cellules));
  }
  return rangees;
}

}  // namespace orva
