/*
 * Turns a message template and a contact into the text of an SMS, and counts the segments that
 * text takes. parcourir cuts the template into literal pieces and markers, personnaliser_avec puts
 * the values in, and composer_message adds the STOP mention before removing accents if asked.
 * sans_accents also feeds forme_comparaison, which decides whether the mention or a sender name is
 * already present. For a whole campaign, contexte_message prepares the date and the comparison key
 * once. The functions share nothing but constant tables.
 */
#include "core/texte.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "core/numeros.h"

namespace orva {

// The ten Greek capitals must stay last: poids_gsm finds them by taking the final ten characters.
// A new character beyond U+00FF placed elsewhere would be counted as outside GSM-7.
const std::u32string_view GSM7 =
    U"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 \n\r"
    U"@£$¥_!\"#¤%&'()*+,-./:;<=>?¡§¿"
    U"èéùìòÇØøÅåÆæßÉÄÖÑÜäöñüà"
    U"ΔΦΓΛΩΠΨΣΘΞ";
const std::u32string_view GSM7_EXT = U"^{}\\[~]|€";

namespace {

// Classe d'un caractère pour le comptage : 1 ou 2 positions en GSM-7, 0 hors GSM-7.
struct TableGsm {
  unsigned char poids[256] = {};
  TableGsm() {
    for (char32_t c : GSM7)
      if (c < 256) poids[c] = 1;
    for (char32_t c : GSM7_EXT)
      if (c < 256) poids[c] = 2;
  }
};
const TableGsm& table_gsm() {
  static const TableGsm t;
  return t;
}

// For example é weighs 1, € weighs 2 and ç weighs 0, as the alphabet has the capital Ç without the
// small letter.
int poids_gsm(char32_t c) {
  if (c < 256) return table_gsm().poids[c];
  if (c == U'€') return 2;
  // Les dix capitales grecques sont les seuls caractères de base au-delà de U+00FF.
  for (char32_t g : GSM7.substr(GSM7.size() - 10))
    if (g == c) return 1;
  return 0;
}

// Les remplacements qui suivent la décomposition ; nullptr si le caractère reste.
inline const char* remplacement(char32_t c, Remplacements jeu) {
  if (jeu == Remplacements::courts) {
    switch (c) {
      case 0x0153: return "oe";
      case 0x2019: return "'";
      case 0x2013: return "-";
      case 0x2026: return "...";
      default: return nullptr;
    }
  }
  // Letters such as é need no entry, since decomposition already splits them into a base letter
  // and a mark. Ligatures like œ and æ, curly quotes and dashes have no decomposition and arrive
  // here whole.
  switch (c) {
    case 0x0153: return "oe";
    case 0x0152: return "OE";
    case 0x00E6: return "ae";
    case 0x00C6: return "AE";
    case 0x2019: return "'";
    case 0x201C:
    case 0x201D: return "\"";
    case 0x2013:
    case 0x2014: return "-";
    case 0x2026: return "...";
    default: return nullptr;
  }
}

void ajouter_sans_accents(std::string& sortie, char32_t cp, Remplacements jeu) {
  utf8proc_int32_t tampon[32];
  int dernier = 0;
  auto n = utf8proc_decompose_char(
      static_cast<utf8proc_int32_t>(cp), tampon, 32,
      static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT), &dernier);
  // A negative n is an error, and an n above 32 means the buffer was too small to hold the result;
  // in both cases the character is kept as it was.
  if (n < 0 || n > 32) {
    ajouter_utf8(sortie, cp);
    return;
  }
  for (utf8proc_ssize_t i = 0; i < n; ++i) {
    auto c = static_cast<char32_t>(tampon[i]);
    // A combining class other than zero marks an accent: é gives e (class 0, kept) then U+0301
    // (class 230, dropped).
    if (utf8proc_get_property(tampon[i])->combining_class != 0) continue;
    if (const char* r = remplacement(c, jeu))
      sortie.append(r);
    else
      ajouter_utf8(sortie, c);
  }
}

}  // namespace

bool est_gsm7(char32_t c) { return poids_gsm(c) == 1; }
bool est_gsm7_ext(char32_t c) { return poids_gsm(c) == 2; }

nlohmann::ordered_json Segments::json() const {
  nlohmann::ordered_json j;
  j["caracteres"] = caracteres;
  j["parts"] = parts;
  j["encodage"] = encodage;
  j["restant"] = restant;
  j["unicode"] = unicode;
  return j;
}

Segments segmenter(std::string_view texte) {
  // Fetched once, so that the ASCII branch reads the array directly without a call for each
  // character.
  const auto& poids = table_gsm().poids;
  auto p = reinterpret_cast<const unsigned char*>(texte.data());
  const auto fin = p + texte.size();
  std::int64_t positions = 0, points = 0;
  bool unicode = false;
  while (p < fin) {
    if (*p < 0x80) {
      // Un texte ASCII reste GSM-7 sauf tabulation, accent grave et caractères de contrôle.
      unsigned w = poids[*p];
      positions += w;
      unicode |= (w == 0);
      ++points;
      ++p;
      continue;
    }
    char32_t cp;
    p += decoder_utf8(p, fin, cp);
    ++points;
    int w = poids_gsm(cp);
    positions += w;
    // One character of weight 0 switches the whole text to Unicode for good. Both counters run to
    // the end because the encoding, and so the counter to use, is known only then.
    unicode |= (w == 0);
  }

  Segments s;
  s.unicode = unicode;
  std::int64_t seul, multi;
  if (unicode) {
    s.caracteres = points;
    s.encodage = "Unicode (UCS-2)";
    // A single message holds 70 characters, but in a split one the header that links the parts
    // takes room in each, leaving 67. In GSM-7 the same header brings 160 down to 153.
    seul = 70;
    multi = 67;
  } else {
    s.caracteres = positions;
    s.encodage = "GSM-7";
    seul = 160;
    multi = 153;
  }
  const auto n = s.caracteres;
  // Rounds up: 306 GSM-7 positions give (306 + 152) / 153 = 2 parts, 307 give 3. A text of 160
  // still fits in one part, while 161 needs two.
  s.parts = n == 0 ? 0 : (n <= seul ? 1 : (n + multi - 1) / multi);
  // With 161 positions the capacity is 2 × 153 = 306, which leaves 145. An empty text has 0 parts
  // but is given the capacity of a single message, so 160 remain.
  const std::int64_t capacite = s.parts <= 1 ? seul : multi * s.parts;
  s.restant = std::max<std::int64_t>(0, capacite - n);
  return s;
}

std::string sans_accents(std::string_view texte, Remplacements jeu) {
  std::string sortie;
  sortie.reserve(texte.size());
  auto p = reinterpret_cast<const unsigned char*>(texte.data());
  const auto fin = p + texte.size();
  while (p < fin) {
    // Decomposition leaves ASCII unchanged, so such runs are copied in one go.
    std::size_t n = suite_ascii(p, fin);
    if (n) {
      sortie.append(reinterpret_cast<const char*>(p), n);
      p += n;
      // The run may reach the end of the text; decoding there would read past it.
      if (p >= fin) break;
    }
    char32_t cp;
    p += decoder_utf8(p, fin, cp);
    ajouter_sans_accents(sortie, cp, jeu);
  }
  return sortie;
}

std::vector<std::string_view> decouper_lignes(std::string_view texte) {
  // The pieces are views into texte, which must outlive them.
  std::vector<std::string_view> r;
  std::size_t debut = 0;
  for (std::size_t i = 0; i < texte.size(); ++i) {
    if (texte[i] != '\n' && texte[i] != '\r') continue;
    r.push_back(texte.substr(debut, i - debut));
    // Skips the second half of \r\n so that it does not add an empty line: "a\r\n\nb" gives "a",
    // "" and "b".
    if (texte[i] == '\r' && i + 1 < texte.size() && texte[i + 1] == '\n') ++i;
    debut = i + 1;
  }
  if (debut < texte.size()) r.push_back(texte.substr(debut));
  return r;
}

std::string forme_comparaison(std::string_view texte, Remplacements jeu) {
  // Accents go first, so É has already become E and takes the fast ASCII path below.
  std::string plat = sans_accents(texte, jeu);
  std::string sortie;
  sortie.reserve(plat.size());
  auto p = reinterpret_cast<const unsigned char*>(plat.data());
  const auto fin = p + plat.size();
  while (p < fin) {
    if (*p < 0x80) {
      char c = static_cast<char>(*p);
      sortie.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
      ++p;
      continue;
    }
    char32_t cp;
    p += decoder_utf8(p, fin, cp);
    ajouter_utf8(sortie,
                 static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
  }
  return sortie;
}

// The order is a contract: personnaliser_avec and identite_incomplete use positions in this table
// as plain numbers, 6 to 8 being the company's fields. A new entry goes at the end, with a case in
// the switch and a larger array in identite_incomplete. Names must be lower-case ASCII of at most
// 16 characters, or indice_variable cannot match them.
const std::array<Variable, 10> VARIABLES{{
    {"prenom", "Prénom du contact"},
    {"nom", "Nom du contact"},
    {"civilite", "M./Mme (ou « Cher client » si inconnu)"},
    {"entreprise", "Entreprise du contact"},
    {"ville", "Ville du contact"},
    {"numero", "Numéro du contact (lisible)"},
    {"societe", "Nom de votre entreprise (Paramètres → Mon entreprise)"},
    {"telephone", "Votre téléphone (Paramètres → Mon entreprise)"},
    {"site", "Votre site web (Paramètres → Mon entreprise)"},
    {"date", "Date du jour (jj/mm/aaaa)"},
}};

nlohmann::ordered_json IdentiteEntreprise::json() const {
  nlohmann::ordered_json j;
  j["societe"] = societe;
  j["telephone"] = telephone;
  j["site"] = site;
  return j;
}

namespace {

// Digits and accented letters are excluded, so {nom1} and {prénom} are plain text and
// variables_inconnues does not report them.
constexpr bool lettre_marqueur(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Parcourt le modèle de gauche à droite : texte(morceau) pour le texte littéral,
// marqueur(nom tel qu'écrit, marqueur complet) pour chaque {nom}.
template <class Texte, class Marqueur>
void parcourir(std::string_view modele, Texte&& texte, Marqueur&& marqueur) {
  // i is where the search resumes, litteral where the text not yet handed over begins.
  std::size_t i = 0, litteral = 0;
  while (true) {
    std::size_t ouvre = modele.find('{', i);
    if (ouvre == std::string_view::npos) break;
    std::size_t j = ouvre + 1;
    while (j < modele.size() && lettre_marqueur(modele[j])) ++j;
    if (j > ouvre + 1 && j < modele.size() && modele[j] == '}') {
      if (ouvre > litteral) texte(modele.substr(litteral, ouvre - litteral));
      marqueur(modele.substr(ouvre + 1, j - ouvre - 1), modele.substr(ouvre, j - ouvre + 1));
      i = litteral = j + 1;
    } else {
      // Only i moves, so the brace stays in the pending text and the next one gets its chance:
      // "{{nom}" gives the literal "{" and then the marker nom.
      i = ouvre + 1;
    }
  }
  if (litteral < modele.size()) texte(modele.substr(litteral));
}

// Indice de la variable (nom comparé sans casse), -1 si inconnue.
int indice_variable(std::string_view nom) {
  char bas[16];
  // A name longer than the buffer cannot be a variable, and this test keeps the copy below within
  // bounds.
  if (nom.size() > sizeof bas) return -1;
  for (std::size_t k = 0; k < nom.size(); ++k) {
    char c = nom[k];
    bas[k] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  std::string_view n(bas, nom.size());
  for (std::size_t k = 0; k < VARIABLES.size(); ++k)
    if (VARIABLES[k].nom == n) return static_cast<int>(k);
  return -1;
}

// Espaces et tabulations répétés réduits à une espace, puis blancs des bouts retirés.
std::string resserrer(const std::string& s) {
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == ' ' || c == '\t') {
      std::size_t j = i;
      while (j < s.size() && (s[j] == ' ' || s[j] == '\t')) ++j;
      // A lone tab stays a tab. Empty values are the usual source of double spaces: "Bonjour {nom}
      // !" without a name gives two spaces, reduced here to "Bonjour !". Line breaks are not
      // touched.
      if (j - i >= 2)
        r.push_back(' ');
      else
        r.push_back(c);
      i = j;
    } else {
      r.push_back(c);
      ++i;
    }
  }
  return std::string(sans_blancs_autour(r));
}

std::string personnaliser_avec(std::string_view modele, const ContactTexte& contact,
                               const IdentiteEntreprise& identite, std::string_view date) {
  std::string sortie;
  sortie.reserve(modele.size() + 32);
  parcourir(
      modele, [&](std::string_view morceau) { sortie.append(morceau); },
      [&](std::string_view nom, std::string_view marqueur) {
        switch (indice_variable(nom)) {
          case 0: {
            std::string_view prenom = sans_blancs_autour(contact.prenom);
            // Without a first name, "Bonjour {prenom}," still reads as a sentence: "Bonjour cher
            // client,".
            sortie.append(prenom.empty() ? std::string_view("cher client") : prenom);
            break;
          }
          case 1: sortie.append(sans_blancs_autour(contact.nom)); break;
          case 2: {
            std::string_view nom_famille = sans_blancs_autour(contact.nom);
            if (nom_famille.empty()) {
              sortie.append("Cher client");
            } else {
              sortie.append("M./Mme ");
              sortie.append(nom_famille);
            }
            break;
          }
          case 3: sortie.append(sans_blancs_autour(contact.entreprise)); break;
          case 4: sortie.append(sans_blancs_autour(contact.ville)); break;
          case 5: sortie.append(afficher_numero(contact.msisdn)); break;
          case 6: sortie.append(identite.societe); break;
          case 7: sortie.append(identite.telephone); break;
          case 8: sortie.append(identite.site); break;
          case 9: sortie.append(date); break;
          default: sortie.append(marqueur); break;
        }
      });
  return resserrer(sortie);
}

std::string date_du_jour(const Instant& maintenant) {
  // UTC, comme toutes les heures du système.
  Instant utc = maintenant;
  utc.decalage = 0;
  return formater(utc, "%d/%m/%Y");
}

template <class Json>
ContactTexte contact_json(const Json& objet) {
  ContactTexte c;
  if (!objet.is_object()) return c;
  auto lire = [&](const char* cle, std::string& champ) {
    auto it = objet.find(cle);
    if (it == objet.end() || it->is_null()) return;
    // Values that are not strings are written as JSON, so the number 75 becomes "75". The replace
    // handler keeps dump from throwing on invalid UTF-8 inside a nested value.
    champ = it->is_string() ? it->template get<std::string>()
                            : it->dump(-1, ' ', false, Json::error_handler_t::replace);
  };
  lire("prenom", c.prenom);
  lire("nom", c.nom);
  lire("entreprise", c.entreprise);
  lire("ville", c.ville);
  lire("msisdn", c.msisdn);
  return c;
}

}  // namespace

ContactTexte ContactTexte::de(const Ligne& ligne) {
  ContactTexte c;
  auto lire = [&](const char* cle, std::string& champ) {
    // texte() throws on an unknown column, hence the test first. A NULL column gives an empty
    // field.
    if (ligne.a(cle)) champ = ligne.texte(cle);
  };
  lire("prenom", c.prenom);
  lire("nom", c.nom);
  lire("entreprise", c.entreprise);
  lire("ville", c.ville);
  lire("msisdn", c.msisdn);
  return c;
}

ContactTexte ContactTexte::de(const nlohmann::json& objet) { return contact_json(objet); }
ContactTexte ContactTexte::de(const nlohmann::ordered_json& objet) { return contact_json(objet); }

ContexteMessage contexte_message(IdentiteEntreprise identite, std::string_view mention_stop,
                                 bool auto_sans_accents, Instant maintenant) {
  ContexteMessage c;
  c.identite = std::move(identite);
  c.date = date_du_jour(maintenant);
  c.mention_stop = sans_blancs_autour(mention_stop);
  c.auto_sans_accents = auto_sans_accents;
  // Built from the mention already trimmed above, in the same form composer_message gives to the
  // text it searches.
  c.mention_cle = forme_comparaison(c.mention_stop);
  return c;
}

std::string personnaliser(std::string_view modele, const ContactTexte& contact,
                          const IdentiteEntreprise& identite, Instant maintenant) {
  return personnaliser_avec(modele, contact, identite, date_du_jour(maintenant));
}

std::string personnaliser(std::string_view modele, const ContactTexte& contact,
                          const ContexteMessage& contexte) {
  return personnaliser_avec(modele, contact, contexte.identite, contexte.date);
}

std::vector<std::string> variables_inconnues(std::string_view modele) {
  std::set<std::string, std::less<>> noms;
  parcourir(
      modele, [](std::string_view) {},
      [&](std::string_view nom, std::string_view) {
        if (indice_variable(nom) < 0) noms.emplace(nom);
      });
  return {noms.begin(), noms.end()};
}

std::vector<std::string> identite_incomplete(std::string_view modele,
                                             const IdentiteEntreprise& identite) {
  // Same size and order as VARIABLES, since indice_variable gives the index.
  bool utilise[10] = {};
  parcourir(
      modele, [](std::string_view) {},
      [&](std::string_view nom, std::string_view) {
        int k = indice_variable(nom);
        if (k >= 0) utilise[k] = true;
      });
  std::vector<std::string> manquants;
  if (utilise[6] && identite.societe.empty()) manquants.emplace_back("societe");
  if (utilise[7] && identite.telephone.empty()) manquants.emplace_back("telephone");
  if (utilise[8] && identite.site.empty()) manquants.emplace_back("site");
  return manquants;
}

std::string composer_message(std::string_view modele, const ContactTexte& contact,
                             const ContexteMessage& contexte, bool ajouter_stop) {
  std::string texte = personnaliser(modele, contact, contexte);
  // The search runs on the rendered text, so a mention brought in by a variable counts too. With
  // the mention "Répondez STOP", a text containing "repondez stop" gets no second one.
  if (ajouter_stop && !contexte.mention_stop.empty() &&
      forme_comparaison(texte).find(contexte.mention_cle) == std::string::npos) {
    texte.push_back(' ');
    texte.append(contexte.mention_stop);
    // When the rendered text is empty, the added space would otherwise lead the message.
    texte = std::string(sans_blancs_autour(texte));
  }
  // Comes last so that the mention loses its accents too; one ç left in it would turn the whole
  // message into Unicode.
  if (contexte.auto_sans_accents) texte = sans_accents(texte);
  return texte;
}

std::string composer_message(std::string_view modele, const Ligne& contact,
                             const ContexteMessage& contexte, bool ajouter_stop) {
  return composer_message(modele, ContactTexte::de(contact), contexte, ajouter_stop);
}

bool signature_absente(std::string_view modele, std::string_view expediteur,
                       const IdentiteEntreprise& identite) {
  if (sans_blancs_autour(expediteur).empty()) return false;
  // Le contact importe peu ici : seules les variables de l'entreprise peuvent nommer l'expéditeur.
  const std::string rendu = forme_comparaison(personnaliser(modele, ContactTexte{}, identite));
  auto nomme = [&](std::string_view nom) {
    nom = sans_blancs_autour(nom);
    // An empty name is ruled out first, because find() matches an empty string in every text and
    // the signature would then count as present.
    return !nom.empty() && rendu.find(forme_comparaison(nom)) != std::string::npos;
  };
  return !nomme(expediteur) && !nomme(identite.societe);
}

std::vector<std::string> mots_sans_accents(std::string_view texte) {
  std::vector<std::string> mots;
  std::string mot;
  // Goes byte by byte: what sans_accents leaves outside ASCII has bytes beyond z and so separates
  // words. "N'écrivez plus2x" gives n, ecrivez, plus and x.
  for (char c : sans_accents(texte)) {
    c = minuscule_ascii(c);
    if (c >= 'a' && c <= 'z') {
      mot += c;
    } else if (!mot.empty()) {
      mots.push_back(std::move(mot));
      // A moved-from string has no guaranteed content, so it is emptied before the next word.
      mot.clear();
    }
  }
  if (!mot.empty()) mots.push_back(std::move(mot));
  return mots;
}

std::string joindre(const std::vector<std::string>& morceaux, std::string_view separateur) {
  std::string r;
  for (std::size_t i = 0; i < morceaux.size(); ++i) {
    // The separator goes before each piece but the first; empty pieces keep theirs, so "a", "",
    // "b" joined with "-" give "a--b".
    if (i) r += separateur;
    r += morceaux[i];
  }
  return r;
}

}  // namespace orva
