// Temps de lecture des pages d'annuaire et des contrôles robots.txt de forme hostile, à
// plusieurs tailles : le découpage en fiches et la lecture d'une fiche doivent rester
// linéaires, un contrôle robots.txt borné quelle que soit la longueur du lien.
//
// Formes mesurées (N répétitions) :
//   articles  "<article " × N, jamais fermé (aucune fiche) ;
//   liens     une fiche dont le <h2> est suivi de "<a " × N et d'un seul ">" tout au bout ;
//   chevrons  une fiche dont le nom est "<" × N sans ">" avant "</a>" ;
//   robots    la règle "Disallow: /" + "*" × N + "x" contre un lien "/" + "a" × L, puis
//             512 Kio de règles "Disallow: /*aab<i>" (le pire cas de la recherche bornée).
// Tailles : ORVA_BANC_TAILLES (liste séparée par des virgules, 25000,100000,400000 par défaut),
// liens de ORVA_BANC_LIENS caractères (30000,1500000 par défaut). Temps processeur du fil, la
// machine de mesure étant partagée ; chaque mesure est la meilleure de trois sous 10 s.
// Les options habituelles des bancs sont acceptées et ignorées.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "collecte/goafrica_details.h"
#include "collecte/robots.h"
#include "collecte/web.h"

namespace {

double temps_processeur() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::vector<std::size_t> tailles(const char* variable, const char* defaut) {
  const char* v = std::getenv(variable);
  std::string texte = v && *v ? v : defaut;
  std::vector<std::size_t> r;
  std::size_t debut = 0;
  while (debut < texte.size()) {
    auto fin = texte.find(',', debut);
    if (fin == std::string::npos) fin = texte.size();
    r.push_back(std::strtoull(texte.substr(debut, fin - debut).c_str(), nullptr, 10));
    debut = fin + 1;
  }
  return r;
}

// Meilleure de trois mesures, une seule si la première dépasse 10 s.
double mesurer(const std::function<void()>& f) {
  double meilleure = 1e300;
  for (int i = 0; i < 3; ++i) {
    const double t0 = temps_processeur();
    f();
    const double t = temps_processeur() - t0;
    meilleure = std::min(meilleure, t);
    if (t > 10) break;
  }
  return meilleure;
}

// Le travail d'une page dans la collecte : découpage, puis chaque fiche lue.
std::size_t lire_page(const std::string& page) {
  std::size_t lues = 0;
  for (const auto carte : orva::goafrica::detail::cartes(page))
    if (orva::goafrica::detail::analyser_carte(carte)) ++lues;
  return lues;
}

std::string repeter(std::string_view motif, std::size_t n) {
  std::string r;
  r.reserve(motif.size() * n);
  for (std::size_t i = 0; i < n; ++i) r += motif;
  return r;
}

}  // namespace

int main() {
  const auto ns = tailles("ORVA_BANC_TAILLES", "25000,100000,400000");
  const auto ls = tailles("ORVA_BANC_LIENS", "30000,1500000");
  const std::string carte = "<article data-role=\"company\" data-company-id=\"1\">";
  for (const auto n : ns) {
    const std::string articles = repeter("<article ", n);
    const std::string liens = carte + "<h2>" + repeter("<a ", n) + ">";
    const std::string chevrons = carte + "<h2><a href=\"/x\">" + std::string(n, '<') + "</a></h2>";
    std::printf("N=%zu\n", n);
    std::printf("  articles (%.1f Mo) : %10.4f s\n", articles.size() / 1e6,
                mesurer([&] { lire_page(articles); }));
    std::printf("  liens    (%.1f Mo) : %10.4f s\n", liens.size() / 1e6,
                mesurer([&] { lire_page(liens); }));
    std::printf("  chevrons (%.1f Mo) : %10.4f s\n", chevrons.size() / 1e6,
                mesurer([&] { lire_page(chevrons); }));
    std::fflush(stdout);
  }
  for (const auto n : ns) {
    const auto lecteur = orva::collecte::LecteurRobots::analyser("User-agent: *\nDisallow: /" +
                                                                 std::string(n, '*') + "x\n");
    for (const auto l : ls) {
      const std::string lien = "https://site.ci/" + std::string(l, 'a');
      bool autorise = false;
      const double t =
          mesurer([&] { autorise = lecteur.autorise(orva::collecte::USER_AGENT, lien); });
      std::printf("robots : %zu « * », lien de %zu caractères : %9.6f s par contrôle (%s)\n", n, l,
                  t, autorise ? "permis" : "refusé");
      std::fflush(stdout);
    }
  }
  // Pire cas borné : robots.txt de 512 Kio rempli de règles à joker dont le segment commence
  // comme le chemin sans jamais y tenir, chacune cherchée sur toute la portée.
  std::string regles = "User-agent: *\n";
  for (int i = 0; regles.size() < 500 * 1024; ++i)
    regles += "Disallow: /*aab" + std::to_string(i) + "\n";
  const auto lecteur = orva::collecte::LecteurRobots::analyser(regles);
  for (const auto l : ls) {
    const std::string lien = "https://site.ci/" + std::string(l, 'a');
    bool autorise = false;
    const double t =
        mesurer([&] { autorise = lecteur.autorise(orva::collecte::USER_AGENT, lien); });
    std::printf(
        "robots : 512 Kio de règles « /*aab… », lien de %zu caractères : %9.6f s par contrôle "
        "(%s)\n",
        l, t, autorise ? "permis" : "refusé");
  }
  return 0;
}
