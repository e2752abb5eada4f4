#include "collecte/robots_details.h"
#include "core/texte.h"

#include "collecte/ascii.h"

#include <algorithm>
#include <cstddef>

namespace orva::collecte {

namespace {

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
  if (const auto diese = adresse.find('#'); diese != std::string_view::npos)
    adresse = adresse.substr(0, diese);
  if (const auto schema = adresse.find("://"); schema != std::string_view::npos) {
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
    if (c == '%' && i + 2 < chemin.size() && valeur_hex(chemin[i + 1]) >= 0 &&
        valeur_hex(chemin[i + 2]) >= 0) {
      const auto v =
          static_cast<unsigned char>(valeur_hex(chemin[i + 1]) * 16 + valeur_hex(chemin[i + 2]));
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

std::string reduire_etoiles(std::string_view motif) {
  std::string r;
  r.reserve(motif.size());
  for (const char c : motif)
    if (c != '*' || r.empty() || r.back() != '*') r += c;
  return r;
}

namespace {

// Première occurrence de `motif` (non vide) dans `texte` à partir de `depuis` : Knuth-Morris-
// Pratt, jamais plus d'une passe sur le texte, quel que soit le motif.
std::size_t chercher(std::string_view texte, std::string_view motif, std::size_t depuis,
                     std::vector<std::size_t>& echecs) {
  if (depuis > texte.size() || motif.size() > texte.size() - depuis) return std::string_view::npos;
  if (motif.size() == 1) return texte.find(motif[0], depuis);
  echecs.assign(motif.size(), 0);
  for (std::size_t i = 1, k = 0; i < motif.size(); ++i) {
    while (k > 0 && motif[i] != motif[k]) k = echecs[k - 1];
    if (motif[i] == motif[k]) ++k;
    echecs[i] = k;
  }
  for (std::size_t i = depuis, k = 0; i < texte.size(); ++i) {
    if (k == 0) {
      // Rien d'entamé : on saute directement au prochain premier caractère possible.
      i = texte.find(motif[0], i);
      if (i == std::string_view::npos) return i;
    }
    while (k > 0 && texte[i] != motif[k]) k = echecs[k - 1];
    if (texte[i] == motif[k]) ++k;
    if (k == motif.size()) return i + 1 - k;
  }
  return std::string_view::npos;
}

}  // namespace

Accord accord_motif(std::string_view motif, std::string_view chemin, std::size_t portee,
                    std::vector<std::size_t>& tampon) {
  const bool ancre = !motif.empty() && motif.back() == '$';
  if (ancre) motif.remove_suffix(1);
  // Le début du motif, jusqu'au premier « * », se compare tel quel au début du chemin.
  const auto etoile = motif.find('*');
  const auto tete = motif.substr(0, etoile);
  if (chemin.substr(0, tete.size()) != tete) return Accord::non;
  if (etoile == std::string_view::npos)
    return !ancre || chemin.size() == tete.size() ? Accord::oui : Accord::non;
  motif.remove_prefix(etoile + 1);

  // Avec « $ », le dernier segment doit finir le chemin : il se vérifie à part, en une comparaison.
  std::string_view queue;
  if (ancre) {
    const auto derniere = motif.rfind('*');
    queue = derniere == std::string_view::npos ? motif : motif.substr(derniere + 1);
    motif = derniere == std::string_view::npos ? std::string_view{} : motif.substr(0, derniere);
  }
  // Chaque segment pris au plus tôt : la fin la plus proche laisse le plus de place aux
  // suivants, donc si cette suite ne convient pas, aucune autre ne conviendra (pas de retour
  // arrière).
  const std::string_view fenetre = chemin.substr(0, std::min(chemin.size(), portee));
  std::size_t pos = tete.size();
  while (!motif.empty()) {
    const auto e = motif.find('*');
    const auto segment = motif.substr(0, e);
    motif = e == std::string_view::npos ? std::string_view{} : motif.substr(e + 1);
    if (segment.empty()) continue;
    const auto trouve = chercher(fenetre, segment, pos, tampon);
    if (trouve == std::string_view::npos)
      return chemin.size() > fenetre.size() ? Accord::peut_etre : Accord::non;
    pos = trouve + segment.size();
  }
  if (!ancre) return Accord::oui;
  return chemin.size() >= pos + queue.size() && chemin.substr(chemin.size() - queue.size()) == queue
             ? Accord::oui
             : Accord::non;
}

bool motif_correspond(std::string_view motif, std::string_view chemin) {
  std::vector<std::size_t> tampon;
  return accord_motif(motif, chemin, chemin.size(), tampon) == Accord::oui;
}

}  // namespace detail

LecteurRobots LecteurRobots::analyser(std::string_view texte) {
  LecteurRobots lecteur;
  bool dernier_agent = false;  // la ligne utile précédente était un User-agent
  std::size_t debut = 0;
  while (debut <= texte.size()) {
    auto fin = texte.find_first_of("\r\n", debut);
    if (fin == std::string_view::npos) fin = texte.size();
    std::string_view ligne = texte.substr(debut, fin - debut);
    debut = fin + 1;
    if (const auto diese = ligne.find('#'); diese != std::string_view::npos)
      ligne = ligne.substr(0, diese);
    const auto deux_points = ligne.find(':');
    if (deux_points == std::string_view::npos) continue;
    const std::string cle = minuscules_ascii(sans_blancs_ascii(ligne.substr(0, deux_points)));
    const std::string_view valeur = sans_blancs_ascii(ligne.substr(deux_points + 1));
    if (cle == "user-agent") {
      if (!dernier_agent || lecteur.groupes_.empty()) lecteur.groupes_.emplace_back();
      lecteur.groupes_.back().agents.push_back(valeur == "*" ? "*" : detail::jeton_produit(valeur));
      dernier_agent = true;
    } else if (cle == "allow" || cle == "disallow") {
      dernier_agent = false;
      // Une règle avant tout User-agent n'appartient à aucun groupe ; une règle vide ne dit rien.
      if (lecteur.groupes_.empty() || valeur.empty()) continue;
      std::string motif = detail::normaliser_pourcent(valeur);
      const auto longueur = motif.size();
      lecteur.groupes_.back().regles.push_back(
          {cle == "allow", detail::reduire_etoiles(motif), longueur});
    }
    // Les autres lignes (Sitemap, Crawl-delay…) ne touchent pas aux groupes.
  }
  return lecteur;
}

bool LecteurRobots::autorise(std::string_view agent, std::string_view adresse,
                             const std::function<bool()>& arret) const {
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

  std::size_t meilleure = 0, vues = 0;
  bool trouvee = false, autorisee = true;
  std::vector<std::size_t> tampon;
  for (const auto* g : choisis) {
    for (const auto& r : g->regles) {
      // Des dizaines de milliers de règles à joker font encore une fraction de seconde par adresse.
      if (arret && vues++ % 256 == 0 && arret()) return false;
      const auto accord = detail::accord_motif(r.motif, chemin, PORTEE_JOKERS, tampon);
      if (accord == detail::Accord::non || (accord == detail::Accord::peut_etre && r.autoriser))
        continue;
      const auto longueur = r.longueur;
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
