// Garde de la console : intersite, retour après connexion, PIN, cookie signé, adresses.
#include <gtest/gtest.h>
#include <algorithm>

#include "console/garde/garde.h"
#include "console/pages/rendu.h"
#include "console/serveur/adresses.h"
#include "console/serveur/session.h"
#include "core/base.h"
#include "core/socle/stockage.h"
#include "tests/support/dossier_temporaire.h"

namespace orva {
namespace {

TEST(Garde, RequeteIntersite) {
  // `formulaire` : le test des requêtes qui écrivent ; `lecture_agissante` : le test strict des
  // routes dont un simple GET dépense ou agit.
  struct Cas {
    const char* origine;
    const char* sec_fetch_site;
    const char* referer;
    bool formulaire;
    bool lecture_agissante;
  };
  const Cas cas[] = {
      {"http://autre.exemple", "", "", true, true},
      {"http://127.0.0.1:5025", "", "", false, false},
      {"http://127.0.0.1:5026", "", "", true, true},
      {"http://127.0.0.1", "", "", true, true},
      {"null", "", "", true, true},
      {"", "cross-site", "", true, true},
      // Une autre page de la machine, sur un autre port : même site, autre origine.
      {"", "same-site", "", false, true},
      {"", "none", "", false, false},
      {"", "same-origin", "", false, false},
      {"", "inconnu", "", false, true},
      {"", "", "", false, false},
      {"http://127.0.0.1:5025", "cross-site", "", false, true},
      {"", "", "http://127.0.0.1:5025/slogans?genre=sms", false, false},
      {"", "", "http://127.0.0.1:5025", false, false},
      {"", "", "http://127.0.0.1:8000/piege.html", false, true},
      {"", "", "http://autre.exemple/", false, true},
      {"", "", "http://127.0.0.1:5025@autre.exemple/", false, true},
      {"", "", "pas une adresse", false, true},
      {"", "same-origin", "http://autre.exemple/", false, true},
      {"http://127.0.0.1:5025", "same-origin", "http://127.0.0.1:5025/slogans", false, false},
  };
  for (const auto& c : cas) {
    Requete r;
    if (*c.origine) r.entetes.emplace("Origin", c.origine);
    if (*c.sec_fetch_site) r.entetes.emplace("Sec-Fetch-Site", c.sec_fetch_site);
    if (*c.referer) r.entetes.emplace("Referer", c.referer);
    r.entetes.emplace("Host", "127.0.0.1:5025");
    EXPECT_EQ(_requete_intersite(r), c.formulaire)
        << c.origine << " / " << c.sec_fetch_site << " / " << c.referer;
    EXPECT_EQ(_requete_intersite(r, true), c.lecture_agissante)
        << "stricte : " << c.origine << " / " << c.sec_fetch_site << " / " << c.referer;
  }
}

TEST(Garde, SuiteLocale) {
  struct Cas {
    const char* suite;
    const char* attendu;
  };
  const Cas cas[] = {
      {"/contacts", "/contacts"},
      {"/campagnes/3", "/campagnes/3"},
      {"", "/"},
      {"//evil.example/x", "/"},
      {"/\\evil.example", "/"},
      {"http://evil.example", "/"},
      {"contacts", "/"},
      // Les navigateurs retirent tabulations et sauts de ligne : « /<TAB>/site » mène à « //site ».
      {"/\t/evil.example", "/"},
      {"/\n/evil.example", "/"},
      {"/\r/evil.example", "/"},
      {"/ /evil.example", "/"},
      {"/contacts\\x", "/"},
      {"/\x7f/evil.example", "/"},
      {"/contacts?q=a%20b", "/contacts?q=a%20b"},
  };
  for (const auto& c : cas) EXPECT_EQ(_suite_locale(c.suite), c.attendu) << c.suite;
}

TEST(Session, CookieSigneEtAltere) {
  Session s;
  s.ouvert = true;
  s.permanente = true;
  s.flash("Contact ajouté.", "succes");
  const std::string cle(64, 'a');
  const std::int64_t t = 1'700'000'000;
  const std::string v = encoder_session(s, cle, t);
  Session lue = decoder_session(v, cle, t + 60);
  EXPECT_TRUE(lue.ouvert);
  ASSERT_EQ(lue.flashes.size(), 1u);
  EXPECT_EQ(lue.flashes[0].second, "Contact ajouté.");

  std::string alteree = v;
  alteree[3] = alteree[3] == 'A' ? 'B' : 'A';
  const std::string malformes[] = {
      alteree, "", ".", "abc", v + "0", v.substr(0, v.size() - 1), "e30." + std::string(64, '0')};
  for (const auto& m : malformes) {
    Session vide = decoder_session(m, cle, t);
    EXPECT_FALSE(vide.ouvert) << m;
    EXPECT_TRUE(vide.flashes.empty()) << m;
  }
  EXPECT_FALSE(decoder_session(v, std::string(64, 'b'), t).ouvert) << "autre clé";
  EXPECT_FALSE(decoder_session(v, cle, t + DUREE_CONNEXION + 1).ouvert) << "connexion périmée";
}

TEST(Adresses, EstVirtuelle) {
  struct Cas {
    const char* adresse;
    bool virtuelle;
  };
  const Cas cas[] = {
      {"10.211.55.4", true},  {"10.37.129.2", true},      {"192.168.56.1", true},
      {"192.168.57.9", true}, {"172.16.0.1", true},       {"172.31.255.254", true},
      {"172.32.0.1", false},  {"169.254.3.3", true},      {"192.168.1.20", false},
      {"10.0.0.5", false},    {"pas une adresse", false}, {"", false},
      {"256.1.1.1", false},   {"192.168.56", false},
  };
  for (const auto& c : cas) EXPECT_EQ(_est_virtuelle(c.adresse), c.virtuelle) << c.adresse;
}

TEST(Adresses, OrdreDesAdresses) {
  struct Cas {
    std::string principale;
    std::vector<std::string> du_nom;
    std::vector<std::string> attendu;
  };
  const Cas cas[] = {
      {"172.17.0.2", {"192.168.1.20", "127.0.1.1"}, {"192.168.1.20", "172.17.0.2"}},
      {"192.168.1.9", {"192.168.1.10", "192.168.1.9"}, {"192.168.1.9", "192.168.1.10"}},
      {"", {"192.168.1.9", "192.168.1.10"}, {"192.168.1.10", "192.168.1.9"}},
      {"", {"127.0.0.1"}, {}},
      {"10.0.0.7", {"169.254.1.1", "10.0.0.7"}, {"10.0.0.7", "169.254.1.1"}},
  };
  for (const auto& c : cas)
    EXPECT_EQ(ordonner_adresses(c.principale, c.du_nom), c.attendu) << c.principale;
}

TEST(Rendu, Dtfr) {
  struct Cas {
    const char* valeur;
    const char* format;
    const char* attendu;
  };
  const Cas cas[] = {
      {"", nullptr, "—"},
      {"pas une date", nullptr, "—"},
      {"2025-03-05T14:07:09+00:00", nullptr, "05/03/2025 14:07"},
      {"2025-03-05T14:07:09", nullptr, "05/03/2025 14:07"},
      {"2025-03-05", "%d/%m/%Y", "05/03/2025"},
  };
  // A null format selects the one-argument call, which exercises the default format.
  for (const auto& c : cas)
    EXPECT_EQ(c.format ? dtfr(c.valeur, c.format) : dtfr(c.valeur), c.attendu) << c.valeur;
}

}  // namespace
}  // namespace orva
