// Pages HTML en texte : éléments muets retirés, balises de fin de bloc en sauts de ligne,
// contacts déclarés dans les liens remis en clair. Chaque étape est un parcours linéaire :
// une page sans balises fermantes ou avec des commentaires ouverts ne coûte jamais plus.
#include <algorithm>
#include <array>
#include <set>

#include "collecte/decodage.h"
#include "collecte/extraction.h"
#include "collecte/lecteurs.h"
#include "collecte/lecteurs_details.h"
#include "core/texte.h"

namespace orva::collecte {

namespace {

constexpr std::size_t NPOS = std::string_view::npos;
constexpr std::size_t LONGUEUR_SITE = 80;

constexpr std::array<std::string_view, 5> ELEMENTS_MUETS{"script", "style", "noscript", "template",
                                                         "svg"};
constexpr std::array<std::string_view, 13> BALISES_SAUT{
    "br",  "/p",  "/div", "/li", "/tr", "/section", "/article",
    "/h1", "/h2", "/h3",  "/h4", "/h5", "/h6"};

// `mot` (en minuscules) se trouve à `p` sans égard à la casse.
bool a(std::string_view s, std::size_t p, std::string_view mot) {
  if (p + mot.size() > s.size()) return false;
  for (std::size_t i = 0; i < mot.size(); ++i)
    if (minuscule_ascii(s[p + i]) != mot[i]) return false;
  return true;
}

bool lettre_ou_chiffre(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// `h` et `bas` (ses minuscules ASCII) ont les mêmes positions : on cherche dans `bas`, on
// recopie depuis `h`.
std::string titre(std::string_view h, std::string_view bas) {
  const std::size_t t = bas.find("<title");
  if (t == NPOS) return "";
  const std::size_t ouvre = h.find('>', t);
  if (ouvre == NPOS) return "";
  const std::size_t ferme = bas.find("</title>", ouvre + 1);
  if (ferme == NPOS) return "";
  return std::string(h.substr(ouvre + 1, ferme - ouvre - 1));
}

bool guillemet(std::string_view s, std::size_t i) {
  return i < s.size() && (s[i] == '"' || s[i] == '\'');
}

std::string nom_du_site(std::string_view h, std::string_view bas) {
  for (std::size_t m = bas.find("<meta"); m != NPOS;) {
    const std::size_t fin = h.find('>', m);
    const std::size_t longueur = fin == NPOS ? NPOS : fin - m;
    const std::string_view balise = h.substr(m, longueur), b = bas.substr(m, longueur);
    for (std::size_t p = b.find("property="); p != NPOS; p = b.find("property=", p + 1)) {
      const std::size_t q = p + 9;
      if (!guillemet(b, q) || b.compare(q + 1, 12, "og:site_name") != 0 || !guillemet(b, q + 13))
        continue;
      // Seule la première propriété og:site_name compte : un content= valable après une
      // suivante le serait déjà après elle.
      for (std::size_t c = b.find("content=", q + 14); c != NPOS; c = b.find("content=", c + 1)) {
        const std::size_t v = c + 8;
        if (!guillemet(b, v)) continue;
        const std::size_t f = balise.find_first_of("\"'", v + 1);
        return std::string(balise.substr(v + 1, f == NPOS ? NPOS : f - v - 1));
      }
      break;
    }
    // Une balise jamais fermée contient toutes les suivantes : rien de plus à y trouver.
    if (fin == NPOS) break;
    m = bas.find("<meta", fin);
  }
  return "";
}

// Cible du dernier href= (avec une valeur) d'une balise <a ...>.
std::string cible(std::string_view balise, std::string_view b) {
  std::string trouvee;
  for (std::size_t p = b.find("href"); p != NPOS; p = b.find("href", p + 1)) {
    std::size_t q = p + 4;
    while (q < balise.size() && blanc_ascii(balise[q])) ++q;
    if (q >= balise.size() || balise[q] != '=') continue;
    ++q;
    while (q < balise.size() && blanc_ascii(balise[q])) ++q;
    if (guillemet(balise, q)) ++q;
    std::size_t f = q;
    while (f < balise.size() && balise[f] != '"' && balise[f] != '\'' && balise[f] != '>' &&
           !blanc_ascii(balise[f]))
      ++f;
    if (f > q) trouvee = balise.substr(q, f - q);
  }
  return trouvee;
}

std::vector<std::string> liens(std::string_view h, std::string_view bas) {
  std::vector<std::string> r;
  for (std::size_t m = bas.find("<a"); m != NPOS;) {
    if (m + 2 >= h.size() || !blanc_ascii(h[m + 2])) {
      m = bas.find("<a", m + 1);
      continue;
    }
    const std::size_t fin = h.find('>', m);
    const std::size_t longueur = fin == NPOS ? NPOS : fin - m;
    std::string c = cible(h.substr(m, longueur), bas.substr(m, longueur));
    if (!c.empty()) r.push_back(decoder_references(c));
    if (fin == NPOS) break;
    m = bas.find("<a", fin);
  }
  return r;
}

std::string sans_elements_muets(std::string_view h) {
  // Minuscules ASCII du texte, de même longueur : les recherches sans égard à la casse s'y font
  // avec find, en un seul parcours (chercher les deux casses de la première lettre à chaque
  // occurrence relirait tout le texte pour une casse absente).
  const std::string bas = minuscules_ascii(h);
  std::string r;
  r.reserve(h.size());
  std::array<std::size_t, ELEMENTS_MUETS.size()> sans_fermeture{};  // 0 : pas encore vu
  sans_fermeture.fill(NPOS);
  std::size_t copie = 0;
  for (std::size_t p = h.find('<'); p != NPOS; p = h.find('<', p + 1)) {
    for (std::size_t e = 0; e < ELEMENTS_MUETS.size(); ++e) {
      const std::string_view nom = ELEMENTS_MUETS[e];
      if (!a(h, p + 1, nom) ||
          (p + 1 + nom.size() < h.size() && lettre_ou_chiffre(h[p + 1 + nom.size()])))
        continue;
      // Aucune fermeture de cet élément plus loin : on ne la cherche plus.
      if (sans_fermeture[e] != NPOS && p >= sans_fermeture[e]) break;
      const std::size_t ouvre = h.find('>', p);
      if (ouvre == NPOS) break;
      std::size_t f = ouvre + 1, fin = NPOS;
      const std::string fermante = "</" + std::string(nom);
      while ((f = bas.find(fermante, f)) != NPOS) {
        std::size_t g = f + fermante.size();
        while (g < h.size() && blanc_ascii(h[g])) ++g;
        if (g < h.size() && h[g] == '>') {
          fin = g + 1;
          break;
        }
        f += fermante.size();
      }
      if (fin == NPOS) {
        sans_fermeture[e] = p;
        break;
      }
      r.append(h, copie, p - copie);
      r.push_back(' ');
      copie = fin;
      p = fin - 1;
      break;
    }
  }
  r.append(h, copie);
  return r;
}

bool balise_de_saut(std::string_view h, std::size_t p) {
  for (std::string_view nom : BALISES_SAUT) {
    if (!a(h, p + 1, nom)) continue;
    const std::size_t apres = p + 1 + nom.size();
    if (apres >= h.size() || !lettre_ou_chiffre(h[apres])) return true;
  }
  return false;
}

std::string sauts_de_blocs(std::string_view h) {
  std::string r;
  r.reserve(h.size());
  std::size_t copie = 0;
  for (std::size_t p = h.find('<'); p != NPOS; p = h.find('<', p + 1)) {
    if (!balise_de_saut(h, p)) continue;
    const std::size_t fin = h.find('>', p);
    if (fin == NPOS) break;
    r.append(h, copie, p - copie);
    r.push_back('\n');
    copie = fin + 1;
    p = fin;
  }
  r.append(h, copie);
  return r;
}

std::string sans_balises(std::string_view h) {
  std::string r;
  r.reserve(h.size());
  std::size_t copie = 0;
  for (std::size_t p = h.find('<'); p != NPOS; p = h.find('<', p + 1)) {
    const std::size_t fin = h.find('>', p + 1);
    if (fin == NPOS) break;
    if (fin == p + 1) continue;  // « <> » n'est pas une balise
    r.append(h, copie, p - copie);
    r.push_back(' ');
    copie = fin + 1;
    p = fin;
  }
  r.append(h, copie);
  return r;
}

// Lignes sans blancs autour, suites d'espaces ou de tabulations réduites, au plus deux sauts
// de ligne de suite.
std::string mise_en_lignes(std::string_view t) {
  std::string r;
  r.reserve(t.size());
  std::size_t sauts = 0;
  for (std::size_t debut = 0; debut <= t.size();) {
    std::size_t fin = t.find('\n', debut);
    if (fin == NPOS) fin = t.size();
    const std::string_view ligne = sans_blancs_autour(t.substr(debut, fin - debut));
    if (!ligne.empty()) {
      if (!r.empty() || sauts) r.append(std::min<std::size_t>(sauts, 2), '\n');
      bool blanc = false;
      for (char c : ligne) {
        if (c == ' ' || c == '\t') {
          if (blanc) {
            r.back() = ' ';
            continue;
          }
          blanc = true;
        } else {
          blanc = false;
        }
        r.push_back(c);
      }
      sauts = 0;
    }
    if (fin == t.size()) break;
    ++sauts;
    debut = fin + 1;
  }
  return r;
}

}  // namespace

std::string detail::nom_entreprise(std::string_view brut) {
  // Blancs réduits à une espace, sans blancs autour.
  std::string t;
  for (std::size_t i = 0; i < brut.size();) {
    const std::size_t j = i;
    if (est_blanc(lire_utf8(brut, i))) {
      if (!t.empty() && t.back() != ' ') t.push_back(' ');
    } else {
      t.append(brut.substr(j, i - j));
    }
  }
  if (!t.empty() && t.back() == ' ') t.pop_back();
  if (t.empty()) return "";
  // Coupure aux signes entourés d'espaces : | · • - – — ::
  static constexpr std::array<std::string_view, 7> SIGNES{"|",      "\u00b7", "\u2022", "-",
                                                          "\u2013", "\u2014", "::"};
  std::vector<std::string> segments;
  std::size_t debut = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] != ' ') continue;
    for (std::string_view s : SIGNES) {
      if (t.compare(i + 1, s.size(), s) == 0 && i + 1 + s.size() < t.size() &&
          t[i + 1 + s.size()] == ' ') {
        segments.emplace_back(sans_blancs_autour(std::string_view(t).substr(debut, i - debut)));
        debut = i + 2 + s.size();
        i = debut - 1;
        break;
      }
    }
  }
  segments.emplace_back(sans_blancs_autour(std::string_view(t).substr(debut)));
  std::erase_if(segments, [](const std::string& s) { return s.empty(); });
  if (segments.empty()) return t;
  for (const auto& s : segments)
    if (std::find(TITRES_GENERIQUES.begin(), TITRES_GENERIQUES.end(), forme_comparaison(s)) ==
        TITRES_GENERIQUES.end())
      return s;
  return segments.front();
}

PageHtml html_vers_texte(std::string_view brut) {
  const std::string h = normaliser_texte_extrait(brut);
  PageHtml page;
  const std::string bas = minuscules_ascii(h);
  const std::string le_titre = titre(h, bas);
  const std::string site = nom_du_site(h, bas);
  page.liens = liens(h, bas);

  std::vector<std::string> declares;
  std::set<std::string> vus;
  for (const auto& lien : page.liens) {
    const std::string_view l = sans_blancs_autour(lien);
    std::string valeur;
    if (a(l, 0, "mailto:")) {
      valeur = l.substr(7, l.find('?') == NPOS ? NPOS : l.find('?') - 7);
    } else if (a(l, 0, "tel:") || a(l, 0, "callto:")) {
      valeur = l.substr(l.find(':') + 1);
    } else {
      continue;
    }
    if (vus.insert(valeur).second) declares.push_back(std::move(valeur));
  }

  std::string texte =
      mise_en_lignes(decoder_references(sans_balises(sauts_de_blocs(sans_elements_muets(h)))));
  if (!declares.empty()) {
    texte += "\n\nContact déclaré sur la page : ";
    for (std::size_t i = 0; i < declares.size(); ++i) {
      if (i) texte += " , ";
      texte += declares[i];
    }
  }
  page.texte = std::string(sans_blancs_autour(texte));

  const std::string identite = !site.empty() ? site : le_titre;
  std::string nom = detail::nom_entreprise(sans_blancs_autour(decoder_references(identite)));
  page.site = couper_caracteres(nom, LONGUEUR_SITE);
  return page;
}

}  // namespace orva::collecte
