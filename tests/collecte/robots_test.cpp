// Lecteur de robots.txt : choix du groupe, règle la plus longue, motifs, encodage-pourcent.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "collecte/robots_details.h"

namespace orva::collecte {
namespace {

constexpr std::string_view ORVA = "ORVA-SMS-Collecte/1.0 (+https://exemple.ci; contact@exemple.ci)";
constexpr std::string_view NAVIGATEUR =
    "Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0.0.0 Safari/537.36";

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
      {"User-agent: *\nDisallow: /\n\nUser-agent: orva-sms-collecte\nAllow: /\n", ORVA, "/page",
       true},
      {"User-agent: *\nAllow: /\n\nUser-agent: ORVA-SMS-Collecte/2.0\nDisallow: /a\n", ORVA, "/a/b",
       false},
      {"User-agent: *\nAllow: /\n\nUser-agent: ORVA-SMS-Collecte\nDisallow: /a\n", ORVA, "/b",
       true},
      // Un autre robot nommé ne nous concerne pas.
      {"User-agent: Googlebot\nDisallow: /\n", ORVA, "/page", true},
      {"User-agent: Mozilla\nDisallow: /annuaire\n", NAVIGATEUR, "/annuaire/x", false},
      // Plusieurs User-agent de suite forment un seul groupe ; deux groupes du même robot
      // s'additionnent.
      {"User-agent: a\nUser-agent: orva-sms-collecte\nDisallow: /x\n", ORVA, "/x", false},
      {"User-agent: orva-sms-collecte\nDisallow: /x\nUser-agent: b\nDisallow: /y\n"
       "User-agent: orva-sms-collecte\nDisallow: /z\n",
       ORVA, "/z", false},
      {"User-agent: orva-sms-collecte\nDisallow: /x\nUser-agent: b\nDisallow: /y\n", ORVA, "/y",
       true},
      // La règle la plus longue gagne ; à longueur égale, Allow.
      {"User-agent: *\nDisallow: /dossier\nAllow: /dossier/public\n", ORVA, "/dossier/public/a",
       true},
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
  const auto etoiles =
      LecteurRobots::analyser("User-agent: *\nDisallow: /" + std::string(200, '*') + "x$\n");
  EXPECT_TRUE(etoiles.autorise(ORVA, "/" + std::string(5000, 'a')));
}

// Référence écrite autrement : essai de toutes les longueurs pour chaque « * ».
bool reference(std::string_view motif, std::string_view chemin) {
  if (motif.empty()) return true;
  if (motif == "$") return chemin.empty();
  if (motif[0] == '*') {
    for (std::size_t i = 0; i <= chemin.size(); ++i)
      if (reference(motif.substr(1), chemin.substr(i))) return true;
    return false;
  }
  return !chemin.empty() && chemin[0] == motif[0] && reference(motif.substr(1), chemin.substr(1));
}

TEST(Robots, MotifsCommeLaReference) {
  std::mt19937 alea(7);
  const std::string_view lettres_motif = "ab/**$";
  const std::string_view lettres_chemin = "ab/$";
  std::vector<std::size_t> tampon;
  for (int essai = 0; essai < 200'000; ++essai) {
    std::string motif, chemin;
    for (auto n = alea() % 9; n > 0; --n) motif += lettres_motif[alea() % lettres_motif.size()];
    for (auto n = alea() % 11; n > 0; --n) chemin += lettres_chemin[alea() % lettres_chemin.size()];
    const bool attendu = reference(motif, chemin);
    ASSERT_EQ(detail::motif_correspond(motif, chemin), attendu) << motif << " | " << chemin;
    ASSERT_EQ(detail::motif_correspond(detail::reduire_etoiles(motif), chemin), attendu)
        << motif << " | " << chemin;
    // Portée courte : une réponse ferme est la bonne ; le doute seulement si le chemin la dépasse.
    const auto portee = alea() % 6;
    const auto accord = detail::accord_motif(motif, chemin, portee, tampon);
    if (accord == detail::Accord::peut_etre)
      ASSERT_GT(chemin.size(), portee) << motif << " | " << chemin;
    else
      ASSERT_EQ(accord == detail::Accord::oui, attendu)
          << motif << " | " << chemin << " | portée " << portee;
  }
  EXPECT_EQ(detail::reduire_etoiles("/a***b*$**"), "/a*b*$*");
}

TEST(Robots, EtoilesRepeteesGardentLeurLongueur) {
  // Réduire « ** » ne change pas quelle règle départage : la longueur écrite compte.
  const Cas cas[] = {
      {"User-agent: *\nDisallow: /a*b\nAllow: /a**\n", ORVA, "/axb", true},
      {"User-agent: *\nAllow: /a*\nDisallow: /a***b\n", ORVA, "/axb", false},
      {"User-agent: *\nDisallow: /****\n", ORVA, "/x", false},
      {"User-agent: *\nDisallow: /*****$\n", ORVA, "/", false},
  };
  for (const auto& c : cas)
    EXPECT_EQ(LecteurRobots::analyser(c.robots).autorise(c.agent, c.adresse), c.autorise)
        << c.robots << " | " << c.adresse;
}

TEST(Robots, CheminsAuDelaDeLaPortee) {
  const std::string loin(PORTEE_JOKERS + 100, 'a');
  const std::string x_proche = "/" + std::string(100, 'a') + "x" + loin;
  const std::string x_loin = "/" + loin + "x";
  struct CasLong {
    std::string robots, adresse;
    bool autorise;
  };
  const CasLong cas[] = {
      // Un joker qui décide dans la portée décide comme avant.
      {"User-agent: *\nDisallow: /*x\n", x_proche, false},
      {"User-agent: *\nAllow: /*x\nDisallow: /\n", x_proche, true},
      // Au-delà : un Disallow douteux compte, un Allow douteux non.
      {"User-agent: *\nDisallow: /*x\n", x_loin, false},
      {"User-agent: *\nDisallow: /*x\n", "/" + loin, false},
      {"User-agent: *\nAllow: /*x\nDisallow: /\n", x_loin, false},
      {"User-agent: *\nDisallow: /*x\nAllow: /" + std::string(20, 'a') + "\n", x_loin, true},
      // Sans joker à chercher, la réponse reste exacte, même loin.
      {"User-agent: *\nDisallow: /*.pdf$\n", "/" + loin + ".pdf", false},
      {"User-agent: *\nDisallow: /*.pdf$\n", "/" + loin + ".html", true},
      {"User-agent: *\nDisallow: /" + loin + "b\n", "/" + loin + "b/c", false},
      {"User-agent: *\nDisallow: /" + loin + "b\n", "/" + loin + "c", true},
      {"User-agent: *\nDisallow: /b\n", "/" + loin, true},
  };
  for (const auto& c : cas)
    EXPECT_EQ(LecteurRobots::analyser(c.robots).autorise(ORVA, c.adresse), c.autorise)
        << c.robots.substr(0, 60) << " | " << c.adresse.size() << " octets";
}

TEST(Robots, ArretDemandeEnCoursDeControle) {
  std::string robots = "User-agent: *\n";
  for (int i = 0; i < 2000; ++i) robots += "Allow: /*" + std::to_string(i) + "\n";
  const auto lecteur = LecteurRobots::analyser(robots);
  int appels = 0;
  EXPECT_TRUE(lecteur.autorise(ORVA, "/page7", [&] { return ++appels > 1000; }));
  EXPECT_GT(appels, 1);  // consulté en route, pas seulement une fois
  EXPECT_FALSE(lecteur.autorise(ORVA, "/page7", [] { return true; }));
  EXPECT_TRUE(lecteur.autorise(ORVA, "/page7", {}));
}

// Temps (meilleur de cinq) de `n` contrôles d'une adresse, robots.txt lu à part.
double duree(const std::string& robots, const std::string& adresse, int n = 1) {
  const auto lecteur = LecteurRobots::analyser(robots);
  double meilleure = 1e300;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    bool permis = false;
    for (int j = 0; j < n; ++j) {
      const bool p = lecteur.autorise(ORVA, adresse);
      permis = permis || p;
    }
    meilleure = std::min(
        meilleure, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    EXPECT_FALSE(permis);
  }
  return meilleure;
}

TEST(Robots, TempsLineaireSurUneRegleDEtoilesEtUnLongLien) {
  // Avant : chaque « * » repassait sur tout le chemin (étoiles × longueur). Chemins assez
  // courts pour tenir en cache des deux côtés, contrôles répétés pour dominer le bruit.
  const auto forme = [](std::size_t n) {
    return std::pair("User-agent: *\nDisallow: /" + std::string(n, '*') + "x\n",
                     "/" + std::string(n, 'a'));
  };
  const auto [r1, a1] = forme(25'000);
  const auto [r4, a4] = forme(100'000);
  const double t1 = duree(r1, a1, 50), t4 = duree(r4, a4, 50);
  EXPECT_LT(t4 / t1, 5.0) << "25 000 étoiles : " << t1 << " s, 100 000 : " << t4 << " s";
}

}  // namespace
}  // namespace orva::collecte
