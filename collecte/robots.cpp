/*
 * Parses a robots.txt into groups of agents and rules, then decides whether an agent may fetch an
 * address. analyser fills groupes_ and autorise only reads it. Rule patterns at parsing and paths
 * at query time both go through normaliser_pourcent, so motif_correspond can compare them byte by
 * byte; encoding one side differently would make rules miss. In the same way, jeton_produit
 * reduces both the User-agent lines and the agent asked about to comparable tokens.
 */
#include "collecte/robots_details.h"
#include "core/texte.h"

#include "collecte/ascii.h"

#include <algorithm>
#include <cstddef>

namespace orva::collecte {

namespace {

// Returns -1 for anything but a hexadecimal digit, so normaliser_pourcent can check both digits
// before combining them.
int valeur_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool non_reserve(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// The byte is unsigned so that the shift yields 0 to 15: 0xE9 picks HEX[14] and HEX[9] and gives
// %E9.
void ajouter_pourcent(std::string& r, unsigned char c) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  r += '%';
  r += HEX[c >> 4];
  r += HEX[c & 0x0F];
}

}  // namespace

namespace detail {

std::string jeton_produit(std::string_view agent) {
  agent = sans_blancs_ascii(agent);
  const auto fin = agent.find_first_of("/ \t(");
  return minuscules_ascii(agent.substr(0, fin));
}

std::string chemin_robots(std::string_view adresse) {
  if (const auto diese = adresse.find('#'); diese != std::string_view::npos) adresse = adresse.substr(0, diese);
  if (const auto schema = adresse.find("://"); schema != std::string_view::npos) {
    // A query can follow the host without a slash: the cut then starts at the question mark, and
    // the slash added below turns ?q=1 into /?q=1.
    const auto debut = adresse.find_first_of("/?", schema + 3);
    adresse = debut == std::string_view::npos ? std::string_view{} : adresse.substr(debut);
  }
  std::string chemin;
  chemin.reserve(adresse.size() + 1);
  if (adresse.empty() || adresse.front() != '/') chemin += '/';
  chemin.append(adresse);
  return chemin;
}

std::string normaliser_pourcent(std::string_view chemin) {
  std::string r;
  r.reserve(chemin.size());
  for (std::size_t i = 0; i < chemin.size(); ++i) {
    const auto c = static_cast<unsigned char>(chemin[i]);
    // Without two hexadecimal digits behind it, a percent sign is copied as it stands.
    if (c == '%' && i + 2 < chemin.size() && valeur_hex(chemin[i + 1]) >= 0 && valeur_hex(chemin[i + 2]) >= 0) {
      const auto v = static_cast<unsigned char>(valeur_hex(chemin[i + 1]) * 16 + valeur_hex(chemin[i + 2]));
      // %7e is 7 * 16 + 14 = 126, a tilde, and is decoded; %2f is 47, a slash, and comes out as
      // %2F, still distinct from a path separator.
      if (non_reserve(v))
        r += static_cast<char>(v);
      else
        ajouter_pourcent(r, v);
      i += 2;
    } else if (c >= 0x80 || c <= 0x20 || c == 0x7F) {
      ajouter_pourcent(r, c);
    } else {
      r += static_cast<char>(c);
    }
  }
  return r;
}

bool motif_correspond(std::string_view motif, std::string_view chemin) {
  // Positions du chemin atteignables après chaque caractère du motif : linéaire par
  // caractère, sans retour arrière (un motif hostile ne fait pas exploser le temps).
  std::vector<std::size_t> positions{0};
  std::vector<std::size_t> suivantes;
  for (std::size_t i = 0; i < motif.size(); ++i) {
    const char c = motif[i];
    // The dollar sign anchors only as the last character of the pattern; anywhere else it is
    // compared literally.
    if (c == '$' && i + 1 == motif.size()) {
      return std::find(positions.begin(), positions.end(), chemin.size()) != positions.end();
    }
    suivantes.clear();
    if (c == '*') {
      // positions stays ascending and non-empty, so its first element is the smallest and covers
      // what the others could reach. Pattern /a*b on path /axb gives {1}, {2}, {2, 3, 4}, then
      // {4}.
      for (std::size_t p = positions.front(); p <= chemin.size(); ++p) suivantes.push_back(p);
    } else {
      for (const auto p : positions)
        if (p < chemin.size() && chemin[p] == c) suivantes.push_back(p + 1);
    }
    if (suivantes.empty()) return false;
    positions.swap(suivantes);
  }
  return true;
}

}  // namespace detail

LecteurRobots LecteurRobots::analyser(std::string_view texte) {
  LecteurRobots lecteur;
  bool dernier_agent = false;  // la ligne utile précédente était un User-agent
  std::size_t debut = 0;
  // The last line sets debut to size + 1, which ends the loop. A CR LF pair yields an extra empty
  // line, dropped below for want of a colon.
  while (debut <= texte.size()) {
    auto fin = texte.find_first_of("\r\n", debut);
    if (fin == std::string_view::npos) fin = texte.size();
    std::string_view ligne = texte.substr(debut, fin - debut);
    debut = fin + 1;
    if (const auto diese = ligne.find('#'); diese != std::string_view::npos) ligne = ligne.substr(0, diese);
    const auto deux_points = ligne.find(':');
    if (deux_points == std::string_view::npos) continue;
    const std::string cle = minuscules_ascii(sans_blancs_ascii(ligne.substr(0, deux_points)));
    const std::string_view valeur = sans_blancs_ascii(ligne.substr(deux_points + 1));
    if (cle == "user-agent") {
      // Consecutive User-agent lines share one group; blank or unknown lines between them do not
      // split it.
      if (!dernier_agent || lecteur.groupes_.empty()) lecteur.groupes_.emplace_back();
      lecteur.groupes_.back().agents.push_back(valeur == "*" ? "*" : detail::jeton_produit(valeur));
      dernier_agent = true;
    } else if (cle == "allow" || cle == "disallow") {
      // Reset before the skip below, so that even an empty Disallow closes the list of agents and
      // the next User-agent opens a new group.
      dernier_agent = false;
      // Une règle avant tout User-agent n'appartient à aucun groupe ; une règle vide ne dit rien.
      if (lecteur.groupes_.empty() || valeur.empty()) continue;
      lecteur.groupes_.back().regles.push_back({cle == "allow", detail::normaliser_pourcent(valeur)});
    }
    // Les autres lignes (Sitemap, Crawl-delay…) ne touchent pas aux groupes.
  }
  return lecteur;
}

bool LecteurRobots::autorise(std::string_view agent, std::string_view adresse) const {
  const std::string chemin = detail::normaliser_pourcent(detail::chemin_robots(adresse));
  if (chemin == "/robots.txt") return true;
  const std::string jeton = detail::jeton_produit(agent);

  // Tous les groupes qui nomment le robot s'additionnent ; à défaut, ceux de « * ».
  std::vector<const Groupe*> choisis;
  for (const auto& g : groupes_)
    if (!jeton.empty() && std::find(g.agents.begin(), g.agents.end(), jeton) != g.agents.end())
      choisis.push_back(&g);
  if (choisis.empty())
    for (const auto& g : groupes_)
      if (std::find(g.agents.begin(), g.agents.end(), "*") != g.agents.end()) choisis.push_back(&g);

  std::size_t meilleure = 0;
  bool trouvee = false, autorisee = true;
  for (const auto* g : choisis) {
    for (const auto& r : g->regles) {
      if (!detail::motif_correspond(r.motif, chemin)) continue;
      const auto longueur = r.motif.size();
      // Length is that of the normalised pattern, in bytes. With Disallow /a (2) and Allow /a/b
      // (4), path /a/b/c is allowed whatever the order of the rules; with no matching rule the
      // initial true stands.
      if (!trouvee || longueur > meilleure || (longueur == meilleure && r.autoriser)) {
        meilleure = longueur;
        autorisee = r.autoriser;
        trouvee = true;
      }
    }
  }
  return autorisee;
}

}  // namespace orva::collecte
