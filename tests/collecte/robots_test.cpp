// Lecteur de robots.txt : choix du groupe, règle la plus longue, motifs, encodage-pourcent.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "collecte/robots_details.h"

namespace orva::collecte {
namespace {

constexpr std::string_view ORVA = "ORVA-SMS-Collecte/1.0 (+https://exemple.ci; contact@exemple.ci)";
constexpr std::string_view NAVIGATEUR = "Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0.0.0 Safari/537.36";

struct Cas {
  std::string_view robots;
  std::string_view agent;
  std::string_view adresse;
  bool autorise;
};

TEST(Robots, ReglesEtGroupes) {
  const Cas cas[] = {
      // Fichier vide ou sans groupe : tout est permis.
      {"", ORVA, "/prive", true},
      {"Disallow: /\n", ORVA, "/prive", true},
      // Groupe « * ».
      {"User-agent: *\nDisallow: /prive\n", ORVA, "https://site.ci/prive/page", false},
      {"User-agent: *\nDisallow: /prive\n", ORVA, "https://site.ci/public", true},
      {"User-agent: *\nDisallow:\n", ORVA, "/tout", true},
      // Le groupe qui nomme le jeton produit l'emporte sur « * », sans casse ni version.
      {"User-agent: *\nDisallow: /\n\nUser-agent: orva-sms-collecte\nAllow: /\n", ORVA, "/page", true},
      {"User-agent: *\nAllow: /\n\nUser-agent: ORVA-SMS-Collecte/2.0\nDisallow: /a\n", ORVA, "/a/b", false},
      {"User-agent: *\nAllow: /\n\nUser-agent: ORVA-SMS-Collecte\nDisallow: /a\n", ORVA, "/b", true},
      // Un autre robot nommé ne nous concerne pas.
      {"User-agent: Googlebot\nDisallow: /\n", ORVA, "/page", true},
      {"User-agent: Mozilla\nDisallow: /annuaire\n", NAVIGATEUR, "/annuaire/x", false},
      // Plusieurs User-agent de suite forment un seul groupe ; deux groupes du même robot s'additionnent.
      {"User-agent: a\nUser-agent: orva-sms-collecte\nDisallow: /x\n", ORVA, "/x", false},
      {"User-agent: orva-sms-collecte\nDisallow: /x\nUser-agent: b\nDisallow: /y\n"
       "User-agent: orva-sms-collecte\nDisallow: /z\n",
       ORVA, "/z", false},
      {"User-agent: orva-sms-collecte\nDisallow: /x\nUser-agent: b\nDisallow: /y\n", ORVA, "/y", true},
      // La règle la plus longue gagne ; à longueur égale, Allow.
      {"User-agent: *\nDisallow: /dossier\nAllow: /dossier/public\n", ORVA, "/dossier/public/a", true},
      {"User-agent: *\nAllow: /dossier\nDisallow: /dossier/prive\n", ORVA, "/dossier/prive", false},
      {"User-agent: *\nDisallow: /page\nAllow: /page\n", ORVA, "/page", true},
      {"User-agent: *\nAllow: /page\nDisallow: /page\n", ORVA, "/page", true},
      // Motifs.
      {"User-agent: *\nDisallow: /*.pdf$\n", ORVA, "/docs/a.pdf", false},
      {"User-agent: *\nDisallow: /*.pdf$\n", ORVA, "/docs/a.pdf?x=1", true},
      {"User-agent: *\nDisallow: /*/prive/\n", ORVA, "/a/b/prive/c", false},
      {"User-agent: *\nDisallow: /fin$\n", ORVA, "/fin", false},
      {"User-agent: *\nDisallow: /fin$\n", ORVA, "/finale", true},
      {"User-agent: *\nDisallow: /*?p=\n", ORVA, "/ci/annuaire/x?p=2", false},
      {"User-agent: *\nDisallow: /*?p=\n", ORVA, "/ci/annuaire/x", true},
      // Encodage-pourcent : les deux côtés sont ramenés à la même forme.
      {"User-agent: *\nDisallow: /%62%61%7A\n", ORVA, "/baz", false},
      {"User-agent: *\nDisallow: /caf\xC3\xA9\n", ORVA, "/caf%c3%a9", false},
      {"User-agent: *\nDisallow: /caf%C3%A9\n", ORVA, "/caf\xC3\xA9/menu", false},
      {"User-agent: *\nDisallow: /a%2Fb\n", ORVA, "/a/b", true},
      // Commentaires, casse des clés, fins de ligne CR, blancs.
      {"# commentaire\r\nUSER-AGENT : * # tous\r\nDISALLOW : /x # non\r\n", ORVA, "/x", false},
      // robots.txt lui-même est toujours permis ; le fragment ne compte pas.
      {"User-agent: *\nDisallow: /\n", ORVA, "https://site.ci/robots.txt", true},
      {"User-agent: *\nDisallow: /\n", ORVA, "https://site.ci", false},
      {"User-agent: *\nDisallow: /a$\n", ORVA, "https://site.ci/a#ancre", false},
  };
  for (const auto& c : cas) {
    const auto lecteur = LecteurRobots::analyser(c.robots);
    EXPECT_EQ(lecteur.autorise(c.agent, c.adresse), c.autorise) << c.robots << " | " << c.adresse;
  }
}

TEST(Robots, OutilsDeComparaison) {
  EXPECT_EQ(detail::jeton_produit(ORVA), "orva-sms-collecte");
  EXPECT_EQ(detail::jeton_produit("  Googlebot "), "googlebot");
  EXPECT_EQ(detail::chemin_robots("https://site.ci"), "/");
  EXPECT_EQ(detail::chemin_robots("https://site.ci:8080?x=1"), "/?x=1");
  EXPECT_EQ(detail::chemin_robots("http://site.ci/a/b?c=d#e"), "/a/b?c=d");
  EXPECT_EQ(detail::normaliser_pourcent("/a b/%7e/%2f/\xC3\xA9"), "/a%20b/~/%2F/%C3%A9");
  EXPECT_EQ(detail::normaliser_pourcent("/100%"), "/100%");
}

TEST(Robots, OctetsAleatoiresNiPanneNiBoucle) {
  std::mt19937 alea(42);
  std::string bruit(512 * 1024, '\0');
  for (auto& c : bruit) c = static_cast<char>(alea());
  // Quelques lignes valides noyées dans le bruit restent lues.
  bruit += "\nUser-agent: *\nDisallow: /prive\n";
  const auto lecteur = LecteurRobots::analyser(bruit);
  EXPECT_FALSE(lecteur.autorise(ORVA, "/prive"));
  EXPECT_TRUE(lecteur.autorise(ORVA, "/public"));
  // Un motif plein d'étoiles sur un long chemin reste rapide (pas de retour arrière).
  const auto etoiles = LecteurRobots::analyser("User-agent: *\nDisallow: /" + std::string(200, '*') + "x$\n");
  EXPECT_TRUE(etoiles.autorise(ORVA, "/" + std::string(5000, 'a')));
}

}  // namespace
}  // namespace orva::collecte
