#include "core/fichiers_contacts.h"

#include <zip.h>

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <optional>

namespace orva {

namespace {

// ---------------------------------------------------------------- outils communs

std::string minuscules_ascii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

std::string majuscules_ascii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

bool blanc_ascii(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view rogner(std::string_view s) {
  while (!s.empty() && blanc_ascii(s.front())) s.remove_prefix(1);
  while (!s.empty() && blanc_ascii(s.back())) s.remove_suffix(1);
  return s;
}

bool finit_par(std::string_view s, std::string_view fin) {
  return s.size() >= fin.size() && s.substr(s.size() - fin.size()) == fin;
}

// Compte les cellules produites, pour qu'un fichier piégé ne puisse pas épuiser la mémoire.
struct Compteur {
  std::size_t n = 0;
  void ajouter(std::size_t k) {
    n += k;
    if (n > CELLULES_MAX)
      throw ErreurLecture("fichier trop grand : plus de 8 000 000 cellules à lire");
  }
};

void ajouter_utf8(std::string& s, char32_t cp) {
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// ---------------------------------------------------------------- décodage du texte

// UTF-8 strict : ni formes trop longues, ni demi-codets, ni au-delà de U+10FFFF.
bool utf8_valide(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int suite;
    char32_t min;
    char32_t cp;
    if ((c & 0xE0) == 0xC0) {
      suite = 1, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      suite = 2, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      suite = 3, min = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + static_cast<std::size_t>(suite) >= n) return false;
    for (int k = 1; k <= suite; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += suite + 1;
  }
  return true;
}

// Windows-1252 : les cinq octets sans caractère (0 ici) font échouer le décodage.
constexpr std::array<char16_t, 32> CP1252_80_9F = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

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

std::string depuis_latin1(std::string_view s) {
  std::string r;
  r.reserve(s.size() + s.size() / 8);
  for (char ch : s) ajouter_utf8(r, static_cast<unsigned char>(ch));
  return r;
}

// Les exports « Texte Unicode » des tableurs sont en UTF-16 avec BOM.
std::optional<std::string> depuis_utf16(std::string_view s, bool petit_boutiste) {
  if (s.size() % 2 != 0) return std::nullopt;
  std::string r;
  r.reserve(s.size());
  auto unite = [&](std::size_t i) -> char16_t {
    auto a = static_cast<unsigned char>(s[i]);
    auto b = static_cast<unsigned char>(s[i + 1]);
    return petit_boutiste ? static_cast<char16_t>(a | (b << 8)) : static_cast<char16_t>((a << 8) | b);
  };
  for (std::size_t i = 0; i < s.size(); i += 2) {
    char16_t u = unite(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 3 >= s.size()) return std::nullopt;
      char16_t v = unite(i + 2);
      if (v < 0xDC00 || v > 0xDFFF) return std::nullopt;
      ajouter_utf8(r, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (v - 0xDC00));
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    } else {
      ajouter_utf8(r, u);
    }
  }
  return r;
}

std::string_view extension_de(std::string_view nom) {
  auto barre = nom.find_last_of("/\\");
  if (barre != std::string_view::npos) nom.remove_prefix(barre + 1);
  auto point = nom.rfind('.');
  if (point == std::string_view::npos) return {};
  return nom.substr(point);
}

std::string nom_court(std::string_view nom) {
  auto barre = nom.find_last_of("/\\");
  if (barre != std::string_view::npos) nom.remove_prefix(barre + 1);
  return std::string(nom);
}

// Texte d'un fichier non tableur ; refuse un contenu binaire plutôt que d'importer du bruit.
std::string texte_du_fichier(std::string_view nom, std::string_view octets) {
  std::string texte = _decoder_texte(octets);
  if (texte.find('\0') != std::string::npos)
    throw ErreurLecture("« " + nom_court(nom) +
                        " » n'est pas un fichier texte (contenu binaire) ; formats acceptés : "
                        "CSV, TXT, XLSX, VCF");
  return texte;
}

// ---------------------------------------------------------------- texte délimité

constexpr std::array<char, 4> CANDIDATS = {';', ',', '\t', '|'};
constexpr std::size_t ECHANTILLON = 4096;

struct Analyse {
  Lignes lignes;
  bool guillemet_ouvert = false;
  std::size_t ligne_ouverture = 0;  // ligne physique (1 = première) du guillemet resté ouvert
};

// Analyseur à états à la manière des lecteurs CSV courants : un guillemet n'ouvre un champ
// qu'en début de champ ; "" y vaut un guillemet ; les fins de ligne entre guillemets restent.
Analyse analyser(std::string_view t, char sep, Compteur* compteur) {
  enum class Etat { debut_ligne, debut_champ, champ, entre_guillemets, guillemet_dans_guillemets };
  Analyse a;
  Cellules ligne;
  std::string champ;
  Etat etat = Etat::debut_ligne;
  std::size_t num_ligne = 1;
  std::size_t ouverture = 0;

  auto finir_champ = [&] {
    if (compteur) compteur->ajouter(1);
    ligne.push_back(std::move(champ));
    champ.clear();
  };
  auto finir_ligne = [&] {
    finir_champ();
    if (compteur) compteur->ajouter(1);
    a.lignes.push_back(std::move(ligne));
    ligne.clear();
  };

  const std::size_t n = t.size();
  for (std::size_t i = 0; i < n; ++i) {
    char c = t[i];
    bool fin_de_ligne = c == '\n' || c == '\r';
    if (fin_de_ligne) {
      // \r\n compte pour une seule fin de ligne.
      if (c == '\r' && i + 1 < n && t[i + 1] == '\n') ++i;
      ++num_ligne;
    }
    switch (etat) {
      case Etat::debut_ligne:
        if (fin_de_ligne) break;  // ligne vide : rien à rendre
        [[fallthrough]];
      case Etat::debut_champ:
        if (c == '"') {
          etat = Etat::entre_guillemets;
          ouverture = num_ligne;
        } else if (c == sep) {
          finir_champ();
          etat = Etat::debut_champ;
        } else if (fin_de_ligne) {
          finir_ligne();
          etat = Etat::debut_ligne;
        } else {
          champ += c;
          etat = Etat::champ;
        }
        break;
      case Etat::champ:
        if (c == sep) {
          finir_champ();
          etat = Etat::debut_champ;
        } else if (fin_de_ligne) {
          finir_ligne();
          etat = Etat::debut_ligne;
        } else {
          champ += c;
        }
        break;
      case Etat::entre_guillemets:
        if (c == '"')
          etat = Etat::guillemet_dans_guillemets;
        else if (fin_de_ligne)
          champ += '\n';
        else
          champ += c;
        break;
      case Etat::guillemet_dans_guillemets:
        if (c == '"') {
          champ += '"';
          etat = Etat::entre_guillemets;
        } else if (c == sep) {
          finir_champ();
          etat = Etat::debut_champ;
        } else if (fin_de_ligne) {
          finir_ligne();
          etat = Etat::debut_ligne;
        } else {
          champ += c;
          etat = Etat::champ;
        }
        break;
    }
  }
  if (etat == Etat::entre_guillemets) {
    a.guillemet_ouvert = true;
    a.ligne_ouverture = ouverture;
  }
  if (etat != Etat::debut_ligne) finir_ligne();
  return a;
}

// ---------------------------------------------------------------- XLSX

constexpr std::size_t MEMBRE_MAX = 200u * 1024 * 1024;

std::string_view local(const char* nom) {
  std::string_view s(nom);
  auto p = s.find(':');
  return p == std::string_view::npos ? s : s.substr(p + 1);
}

pugi::xml_node enfant(pugi::xml_node n, std::string_view nom) {
  for (pugi::xml_node e : n.children())
    if (e.type() == pugi::node_element && local(e.name()) == nom) return e;
  return {};
}

// Attribut r:id, quel que soit le préfixe que l'outil a choisi pour l'espace de noms.
const char* attribut_rid(pugi::xml_node n) {
  for (pugi::xml_attribute a : n.attributes()) {
    std::string_view nom(a.name());
    if (nom.size() > 3 && finit_par(nom, ":id")) return a.value();
  }
  return "";
}

class Archive {
 public:
  explicit Archive(std::string_view octets) {
    zip_error_t erreur;
    zip_error_init(&erreur);
    zip_source_t* source = zip_source_buffer_create(octets.data(), octets.size(), 0, &erreur);
    if (!source) {
      zip_error_fini(&erreur);
      throw ErreurLecture("classeur XLSX illisible");
    }
    zip_ = zip_open_from_source(source, ZIP_RDONLY, &erreur);
    zip_error_fini(&erreur);
    if (!zip_) {
      zip_source_free(source);
      throw ErreurLecture(
          "classeur XLSX endommagé ou incomplet : ce n'est pas une archive lisible");
    }
  }
  ~Archive() {
    if (zip_) zip_discard(zip_);
  }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  std::optional<std::string> membre(const std::string& nom) {
    zip_int64_t index = zip_name_locate(zip_, nom.c_str(), 0);
    if (index < 0) index = zip_name_locate(zip_, nom.c_str(), ZIP_FL_NOCASE);
    if (index < 0) return std::nullopt;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &st) == 0 &&
        (st.valid & ZIP_STAT_SIZE) && st.size > MEMBRE_MAX)
      throw ErreurLecture("classeur XLSX trop volumineux une fois décompressé");
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> f(
        zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0), zip_fclose);
    if (!f) throw ErreurLecture("classeur XLSX endommagé : « " + nom + " » illisible");
    std::string contenu;
    char tampon[65536];
    for (;;) {
      zip_int64_t lu = zip_fread(f.get(), tampon, sizeof tampon);
      if (lu < 0) throw ErreurLecture("classeur XLSX endommagé : « " + nom + " » illisible");
      if (lu == 0) break;
      contenu.append(tampon, static_cast<std::size_t>(lu));
      if (contenu.size() > MEMBRE_MAX)
        throw ErreurLecture("classeur XLSX trop volumineux une fois décompressé");
    }
    return contenu;
  }

 private:
  zip_t* zip_ = nullptr;
};

pugi::xml_document charger_xml(const std::string& contenu, const std::string& nom) {
  pugi::xml_document doc;
  auto res = doc.load_buffer(contenu.data(), contenu.size(),
                             pugi::parse_default | pugi::parse_ws_pcdata_single);
  if (!res) throw ErreurLecture("classeur XLSX endommagé : « " + nom + " » n'est pas du XML valide");
  return doc;
}

// Chemin d'une cible de relation, relative au dossier de la partie qui la déclare.
std::string resoudre(const std::string& dossier, std::string_view cible) {
  std::string chemin;
  if (!cible.empty() && cible.front() == '/')
    chemin = std::string(cible.substr(1));
  else
    chemin = dossier + std::string(cible);
  std::vector<std::string> morceaux;
  std::size_t debut = 0;
  while (debut <= chemin.size()) {
    auto fin = chemin.find('/', debut);
    if (fin == std::string::npos) fin = chemin.size();
    std::string m = chemin.substr(debut, fin - debut);
    if (m == "..") {
      if (!morceaux.empty()) morceaux.pop_back();
    } else if (!m.empty() && m != ".") {
      morceaux.push_back(m);
    }
    debut = fin + 1;
  }
  std::string r;
  for (const auto& m : morceaux) r += (r.empty() ? "" : "/") + m;
  return r;
}

std::string dossier_de(const std::string& partie) {
  auto p = partie.rfind('/');
  return p == std::string::npos ? "" : partie.substr(0, p + 1);
}

struct Relation {
  std::string type;
  std::string cible;
};

std::map<std::string, Relation> relations(Archive& zip, const std::string& partie) {
  std::map<std::string, Relation> r;
  std::string dossier = dossier_de(partie);
  std::string nom_rels = dossier + "_rels/" + partie.substr(dossier.size()) + ".rels";
  auto contenu = zip.membre(nom_rels);
  if (!contenu) return r;
  auto doc = charger_xml(*contenu, nom_rels);
  for (pugi::xml_node rel : enfant(doc, "Relationships").children()) {
    if (rel.type() != pugi::node_element || local(rel.name()) != "Relationship") continue;
    r[rel.attribute("Id").value()] =
        Relation{rel.attribute("Type").value(), resoudre(dossier, rel.attribute("Target").value())};
  }
  return r;
}

std::string texte_riche(pugi::xml_node si) {
  // <t> direct ou morceaux <r><t> ; les lectures phonétiques <rPh> ne font pas partie du texte.
  std::string s;
  for (pugi::xml_node e : si.children()) {
    if (e.type() != pugi::node_element) continue;
    auto nom = local(e.name());
    if (nom == "t")
      s += e.text().get();
    else if (nom == "r")
      s += enfant(e, "t").text().get();
  }
  return s;
}

enum class GenreFormat { nombre, date, heure };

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
      std::string dedans = minuscules_ascii(code.substr(i + 1, fin == std::string_view::npos ? 0 : fin - i - 1));
      if (dedans == "h" || dedans == "hh" || dedans == "m" || dedans == "mm" || dedans == "s" || dedans == "ss")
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
  if (secondes >= 86400) {
    secondes -= 86400;
    ++jours;
  }
  std::string heure = deux(static_cast<int>(secondes / 3600)) + ":" +
                      deux(static_cast<int>(secondes / 60 % 60)) + ":" +
                      deux(static_cast<int>(secondes % 60));
  if (genre == GenreFormat::heure && serie < 1) return heure;
  sys_days origine;
  if (date1904)
    origine = sys_days{year{1904} / January / 1};
  else if (jours < 61)
    origine = sys_days{year{1899} / December / 31};  // le faux 29 février 1900 du tableur
  else
    origine = sys_days{year{1899} / December / 30};
  year_month_day ymd{origine + days{jours}};
  char tampon[16];
  std::snprintf(tampon, sizeof tampon, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  std::string s = tampon;
  if (secondes != 0 || genre == GenreFormat::heure) s += " " + heure;
  return s;
}

// Nombre en écriture décimale ordinaire : 2250707070707 et non 2.250707070707E+12.
std::string texte_nombre(std::string_view v) {
  v = rogner(v);
  if (v.empty()) return "";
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

}  // namespace

// ---------------------------------------------------------------- interfaces

std::string _decoder_texte(std::string_view octets) {
  if (octets.size() >= 2) {
    auto a = static_cast<unsigned char>(octets[0]);
    auto b = static_cast<unsigned char>(octets[1]);
    if ((a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF)) {
      if (auto t = depuis_utf16(octets.substr(2), a == 0xFF)) return *t;
    }
  }
  if (utf8_valide(octets)) {
    if (octets.substr(0, 3) == "\xEF\xBB\xBF") octets.remove_prefix(3);
    return std::string(octets);
  }
  if (auto t = depuis_cp1252(octets)) return *t;
  return depuis_latin1(octets);
}

char _renifler_separateur(std::string_view texte) {
  // Les 4 096 premiers caractères (et non octets), sans couper un caractère multioctet.
  std::size_t fin = 0, caracteres = 0;
  while (fin < texte.size() && caracteres < ECHANTILLON) {
    ++fin;
    while (fin < texte.size() && (static_cast<unsigned char>(texte[fin]) & 0xC0) == 0x80) ++fin;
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

Lignes _lire_delimite(std::string_view texte, char separateur) {
  // Borne haute bon marché du nombre de cellules : un fichier de séparateurs est refusé d'emblée.
  const auto bornes = std::count_if(texte.begin(), texte.end(),
                                    [&](char c) { return c == separateur || c == '\n' || c == '\r'; });
  if (static_cast<std::size_t>(bornes) > CELLULES_MAX)
    throw ErreurLecture("fichier trop grand : plus de 8 000 000 cellules à lire");
  Compteur compteur;
  Analyse a = analyser(texte, separateur, &compteur);
  if (a.guillemet_ouvert)
    throw ErreurLecture("guillemet ouvert à la ligne " + std::to_string(a.ligne_ouverture) +
                        " et jamais refermé : le fichier est mal formé");
  return std::move(a.lignes);
}

Lignes _lire_vcard(std::string_view texte) {
  Lignes lignes{{"numero", "prenom", "nom"}};
  bool ouverte = false;
  std::size_t ligne_ouverture = 0;
  std::string tel, prenom, nom;
  bool a_tel = false;
  Compteur compteur;

  std::size_t num = 0, debut = 0;
  while (debut <= texte.size()) {
    std::size_t fin = texte.find_first_of("\r\n", debut);
    if (fin == std::string_view::npos) fin = texte.size();
    std::string_view ligne = texte.substr(debut, fin - debut);
    ++num;
    debut = fin + ((fin + 1 < texte.size() && texte[fin] == '\r' && texte[fin + 1] == '\n') ? 2 : 1);
    while (!ligne.empty() && blanc_ascii(ligne.back())) ligne.remove_suffix(1);

    std::string maj = majuscules_ascii(ligne);
    // Les exports Apple préfixent certaines propriétés d'un groupe : « item1.TEL;... ».
    std::string_view propriete = maj;
    std::size_t prefixe = 0;
    if (auto point = maj.find('.'); point != std::string::npos && point > 0 &&
                                    maj.find_first_of(":;") > point &&
                                    std::all_of(maj.begin(), maj.begin() + static_cast<long>(point), [](char c) {
                                      return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
                                    })) {
      prefixe = point + 1;
      propriete.remove_prefix(prefixe);
    }

    if (maj.rfind("BEGIN:VCARD", 0) == 0) {
      if (ouverte)
        throw ErreurLecture("carte vCard ouverte à la ligne " + std::to_string(ligne_ouverture) +
                            " sans END:VCARD : le fichier est incomplet");
      ouverte = true;
      ligne_ouverture = num;
      tel.clear(), prenom.clear(), nom.clear();
      a_tel = false;
    } else if (maj.rfind("END:VCARD", 0) == 0) {
      if (ouverte && a_tel) {
        compteur.ajouter(4);
        lignes.push_back({tel, prenom, nom});
      }
      ouverte = false;
    } else if (ouverte && propriete.rfind("FN:", 0) == 0) {
      std::string_view complet = rogner(ligne.substr(prefixe + 3));
      auto espace = complet.find(' ');
      if (espace == std::string_view::npos) {
        prenom = std::string(complet), nom.clear();
      } else {
        prenom = std::string(complet.substr(0, espace));
        nom = std::string(rogner(complet.substr(espace + 1)));
      }
    } else if (ouverte && propriete.rfind("TEL", 0) == 0) {
      auto deux_points = ligne.find(':');
      tel = std::string(deux_points == std::string_view::npos ? rogner(ligne)
                                                              : rogner(ligne.substr(deux_points + 1)));
      a_tel = true;
    }
    if (fin == texte.size()) break;
  }
  if (ouverte)
    throw ErreurLecture("carte vCard ouverte à la ligne " + std::to_string(ligne_ouverture) +
                        " sans END:VCARD : le fichier est incomplet");
  return lignes;
}

Lignes _lire_xlsx(std::string_view octets) {
  if (octets.empty()) throw ErreurLecture("classeur XLSX vide (fichier de 0 octet)");
  Archive zip(octets);
  const std::string pas_classeur = "ce fichier n'est pas un classeur Excel (.xlsx)";

  // Le classeur : désigné par la relation officeDocument, sinon à sa place habituelle.
  std::string partie_classeur = "xl/workbook.xml";
  for (const auto& [id, rel] : relations(zip, "")) {
    (void)id;
    if (finit_par(rel.type, "/officeDocument")) partie_classeur = rel.cible;
  }
  auto contenu_classeur = zip.membre(partie_classeur);
  if (!contenu_classeur) throw ErreurLecture(pas_classeur);
  auto classeur = charger_xml(*contenu_classeur, partie_classeur);
  pugi::xml_node racine = enfant(classeur, "workbook");
  if (!racine) throw ErreurLecture(pas_classeur);

  bool date1904 = false;
  if (auto pr = enfant(racine, "workbookPr")) {
    std::string v = minuscules_ascii(pr.attribute("date1904").value());
    date1904 = v == "1" || v == "true";
  }
  std::vector<pugi::xml_node> feuilles;
  for (pugi::xml_node f : enfant(racine, "sheets").children())
    if (f.type() == pugi::node_element && local(f.name()) == "sheet") feuilles.push_back(f);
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
      if (finit_par(rel.type, type)) return rel.cible;
    }
    return defaut;
  };
  std::string dossier = dossier_de(partie_classeur);
  auto rel_feuille = rels.find(attribut_rid(feuilles[active]));
  if (rel_feuille == rels.end())
    throw ErreurLecture("classeur XLSX endommagé : la feuille active est introuvable");

  // Chaînes partagées.
  std::vector<std::string> partagees;
  if (auto c = zip.membre(trouver("/sharedStrings", dossier + "sharedStrings.xml"))) {
    auto doc = charger_xml(*c, "sharedStrings.xml");
    for (pugi::xml_node si : enfant(doc, "sst").children())
      if (si.type() == pugi::node_element && local(si.name()) == "si") partagees.push_back(texte_riche(si));
  }

  // Styles : seuls comptent les formats de date, pour rendre une date et non un numéro de série.
  std::vector<GenreFormat> genres_styles;
  if (auto c = zip.membre(trouver("/styles", dossier + "styles.xml"))) {
    auto doc = charger_xml(*c, "styles.xml");
    pugi::xml_node feuille_styles = enfant(doc, "styleSheet");
    std::map<int, GenreFormat> personnalises;
    for (pugi::xml_node f : enfant(feuille_styles, "numFmts").children())
      if (f.type() == pugi::node_element)
        personnalises[f.attribute("numFmtId").as_int(-1)] = genre_personnalise(f.attribute("formatCode").value());
    for (pugi::xml_node xf : enfant(feuille_styles, "cellXfs").children()) {
      if (xf.type() != pugi::node_element) continue;
      int id = xf.attribute("numFmtId").as_int(0);
      auto p = personnalises.find(id);
      genres_styles.push_back(p != personnalises.end() ? p->second : genre_integre(id));
    }
  }

  auto contenu_feuille = zip.membre(rel_feuille->second.cible);
  if (!contenu_feuille) throw ErreurLecture("classeur XLSX endommagé : la feuille active est absente");
  auto doc = charger_xml(*contenu_feuille, rel_feuille->second.cible);
  contenu_feuille.reset();
  pugi::xml_node feuille = enfant(doc, "worksheet");
  if (!feuille) throw ErreurLecture("la feuille active du classeur n'est pas un tableau de cellules");

  struct Cellule {
    int col;
    std::string valeur;
  };
  std::vector<std::pair<long, std::vector<Cellule>>> rangees;
  Compteur compteur;
  long num_rangee = 0;
  int col_min = 1 << 30, col_max = 0;
  for (pugi::xml_node row : enfant(feuille, "sheetData").children()) {
    if (row.type() != pugi::node_element || local(row.name()) != "row") continue;
    long r = row.attribute("r").as_int(0);
    num_rangee = r > 0 ? r : num_rangee + 1;
    std::vector<Cellule> cellules;
    int col = 0;
    for (pugi::xml_node c : row.children()) {
      if (c.type() != pugi::node_element || local(c.name()) != "c") continue;
      int ref = colonne_de(c.attribute("r").value());
      col = ref > 0 ? ref : col + 1;
      std::string type = c.attribute("t").value();
      pugi::xml_node v = enfant(c, "v");
      std::string valeur;
      if (type == "inlineStr") {
        valeur = texte_riche(enfant(c, "is"));
      } else if (!v) {
        // Formule jamais calculée : pas de valeur en cache, et on ne calcule rien.
        valeur.clear();
      } else if (type == "s") {
        auto i = v.text().as_ullong(~0ull);
        if (i >= partagees.size())
          throw ErreurLecture("classeur XLSX endommagé : chaîne partagée manquante");
        valeur = partagees[i];
      } else if (type == "b") {
        valeur = std::string(rogner(v.text().get())) == "1" ? "VRAI" : "FAUX";
      } else if (type == "str" || type == "e") {
        valeur = v.text().get();
      } else if (type == "d") {
        valeur = v.text().get();
        if (auto t = valeur.find('T'); t != std::string::npos) valeur[t] = ' ';
      } else {
        valeur = texte_nombre(v.text().get());
        auto style = c.attribute("s").as_uint(0);
        if (style < genres_styles.size() && genres_styles[style] != GenreFormat::nombre) {
          double x = 0;
          std::string_view brut = rogner(v.text().get());
          auto [fin, err] = std::from_chars(brut.data(), brut.data() + brut.size(), x);
          if (err == std::errc() && fin == brut.data() + brut.size())
            if (auto d = texte_date(x, genres_styles[style], date1904)) valeur = *d;
        }
      }
      if (valeur.empty()) continue;
      col_min = std::min(col_min, col);
      col_max = std::max(col_max, col);
      cellules.push_back({col, std::move(valeur)});
    }
    if (!cellules.empty()) rangees.emplace_back(num_rangee, std::move(cellules));
  }
  doc.reset();

  // Comme les lecteurs de tableur : du premier au dernier rang et de la première à la dernière
  // colonne remplis, chaque rang complété de cellules vides.
  Lignes lignes;
  if (rangees.empty()) return lignes;
  std::sort(rangees.begin(), rangees.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  const auto largeur = static_cast<std::size_t>(col_max - col_min + 1);
  long precedent = rangees.front().first - 1;
  for (auto& [r, cellules] : rangees) {
    for (long vide = precedent + 1; vide < r; ++vide) {
      compteur.ajouter(largeur + 1);
      lignes.emplace_back(largeur);
    }
    compteur.ajouter(largeur + 1);
    Cellules ligne(largeur);
    for (auto& c : cellules) ligne[static_cast<std::size_t>(c.col - col_min)] = std::move(c.valeur);
    lignes.push_back(std::move(ligne));
    precedent = r;
  }
  return lignes;
}

Lignes lire_fichier_contacts(std::string_view nom_fichier, std::string_view contenu) {
  if (contenu.size() > TAILLE_MAX_FICHIER)
    throw ErreurLecture("fichier trop volumineux (plus de 32 Mo)");
  const std::string ext = minuscules_ascii(extension_de(nom_fichier));
  if (ext == ".xlsx") return _lire_xlsx(contenu);
  std::string texte = texte_du_fichier(nom_fichier, contenu);
  if (ext == ".vcf") return _lire_vcard(texte);
  char sep = _renifler_separateur(texte);
  if (sep == '\0') {
    auto pv = std::count(texte.begin(), texte.end(), ';');
    auto v = std::count(texte.begin(), texte.end(), ',');
    sep = pv > v ? ';' : ',';
  }
  return _lire_delimite(texte, sep);
}

Lignes lire_fichier_contacts(const std::filesystem::path& chemin) {
  std::error_code ec;
  auto taille = std::filesystem::file_size(chemin, ec);
  const std::string nom = chemin.filename().string();
  if (ec) throw ErreurLecture("fichier « " + nom + " » introuvable ou illisible");
  if (taille > TAILLE_MAX_FICHIER) throw ErreurLecture("fichier trop volumineux (plus de 32 Mo)");
  std::ifstream f(chemin, std::ios::binary);
  if (!f) throw ErreurLecture("fichier « " + nom + " » illisible");
  std::string contenu(static_cast<std::size_t>(taille), '\0');
  f.read(contenu.data(), static_cast<std::streamsize>(taille));
  if (static_cast<std::uintmax_t>(f.gcount()) != taille)
    throw ErreurLecture("fichier « " + nom + " » lu de façon incomplète");
  return lire_fichier_contacts(chemin.string(), contenu);
}

}  // namespace orva
