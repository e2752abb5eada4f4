// Parcours complet : une campagne préparée et démarrée depuis la console part par deux
// téléphones simulés (le programme telephone_simule) ; chaque message finit livré une fois.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "tests/console/passerelle_fixture.h"

namespace orva {
namespace {

// The rows a test needs are written straight into the database, but the campaign is started
// through the HTTP form. The message rows are therefore made by the running server, and the tests
// then judge it from outside: by the simulator's exit codes, its printed text and the final
// tables.
class BoutEnBout : public test::AvecConsoleDe<test::ServeurLance> {
 protected:
  static std::string simulateur() { return std::string(ORVA_DOSSIER_BUILD) + "/telephone_simule"; }

  // Liste de `n` contacts et campagne en brouillon, ouverte à toute heure et sans espacement.
  static std::int64_t campagne_brouillon(int n) {
    auto con = db();
    con->executer("INSERT INTO listes (nom, cree_le) VALUES ('Clients', ?)", {now_iso()});
    // Kept at once, because the contact inserts below change what dernier_id() returns.
    const auto lid = con->dernier_id();
    for (int i = 0; i < n; ++i) {
      char numero[32];
      // Zero padding keeps the numbers distinct and of one length: i = 7 gives +2250700000007.
      // This holds while i stays below 1000000.
      std::snprintf(numero, sizeof numero, "+2250700%06d", i);
      con->executer("INSERT INTO contacts (msisdn, prenom, cree_le) VALUES (?, ?, ?)",
                    {std::string(numero), "Client " + std::to_string(i), now_iso()});
      con->executer("INSERT INTO liste_contacts (liste_id, contact_id) VALUES (?, ?)",
                    {lid, con->dernier_id()});
    }
    // Heure de fin vide, donc illisible : la fenêtre reste ouverte quelle que soit l'heure du test.
    con->executer(
        "INSERT INTO campagnes (nom, corps, liste_id, statut, quota_horaire, delai_min, delai_max, "
        "fenetre_debut, fenetre_fin, jours_ouvres, cree_le) "
        "VALUES ('Soldes', 'Bonjour {prenom}, -20 % ce week-end.', ?, 'brouillon', 100000, 0, 0, "
        "'00:00', '', 0, ?)",
        {lid, now_iso()});
    return con->dernier_id();
  }
};

// Phone A joins with its pairing code and phone B with its token, and both drain the same 60
// messages at once. The checks go from the printed totals to the message rows, then the events,
// then the campaign itself.
TEST_F(BoutEnBout, DeuxTelephonesViderLaCampagne) {
  ASSERT_TRUE(std::filesystem::exists(simulateur()))
      << "construire la cible telephone_simule avant tests_console : " << simulateur();
  constexpr int N = 60;
  const auto cid = campagne_brouillon(N);
  auto c = client();
  auto rep =
      c.post_formulaire("/campagnes/" + std::to_string(cid) + "/action", {{"action", "demarrer"}});
  ASSERT_EQ(rep.statut, 302) << rep.corps;
  ASSERT_EQ(ligne("campagnes", cid).texte("statut"), "active");
  // The helper inserted no message, so these 60 waiting rows come from the demarrer action, one
  // for each contact.
  ASSERT_EQ(compter("SELECT COUNT(*) FROM messages WHERE campagne_id = ? AND statut = 'en_attente'",
                    {cid}),
            N);

  auto a = creer_passerelle("Téléphone A", "ACE347");
  auto b = creer_passerelle("Téléphone B");
  const std::string url = "http://127.0.0.1:" + std::to_string(serveur().port());
  const std::vector<std::string> commun{"--url",          url,           "--pause", "0",
                                        "--intervalle",   "0.05",        "--max",   "4",
                                        "--jusqu-a-vide", "--silencieux"};
  // The code was created as ACE347 and is given here in lower case, so pairing must not depend on
  // case.
  auto argv_a = std::vector<std::string>{simulateur(), "--code", "ace347", "--nom", "Tecno A"};
  auto argv_b = std::vector<std::string>{simulateur(), "--jeton", b.jeton, "--nom", "Itel B"};
  argv_a.insert(argv_a.end(), commun.begin(), commun.end());
  argv_b.insert(argv_b.end(), commun.begin(), commun.end());

  // Each thread writes only its own result, and the results are read after both joins, so no lock
  // is needed.
  test::Execution xa, xb;
  std::thread ta([&] { xa = test::executer(argv_a, {}, 120); });
  std::thread tb([&] { xb = test::executer(argv_b, {}, 120); });
  ta.join();
  tb.join();
  ASSERT_EQ(xa.code, 0) << xa.sortie << xa.erreurs;
  ASSERT_EQ(xb.code, 0) << xb.sortie << xb.erreurs;

  // Chaque téléphone a reçu sa part ; ensemble, exactement la campagne.
  std::regex bilan(R"(Bilan : (\d+) reçus, (\d+) envoyés, (\d+) livrés)");
  // The matches keep iterators into xa.sortie and xb.sortie, which must therefore stay alive and
  // unchanged while ma and mb are read.
  std::smatch ma, mb;
  ASSERT_TRUE(std::regex_search(xa.sortie, ma, bilan)) << xa.sortie;
  ASSERT_TRUE(std::regex_search(xb.sortie, mb, bilan)) << xb.sortie;
  // How the messages split between the phones depends on timing, so only the sum is fixed: 35 + 25
  // passes as well as 30 + 30.
  EXPECT_EQ(std::stoi(ma[1]) + std::stoi(mb[1]), N);
  EXPECT_EQ(std::stoi(ma[3]) + std::stoi(mb[3]), N);

  EXPECT_EQ(
      compter("SELECT COUNT(*) FROM messages WHERE campagne_id = ? AND statut = 'livre'", {cid}),
      N);
  // A message that needed a second attempt shows up here, even if it ended as livre.
  EXPECT_EQ(
      compter("SELECT COUNT(*) FROM messages WHERE campagne_id = ? AND tentatives <> 1", {cid}), 0);
  EXPECT_EQ(
      compter("SELECT COUNT(*) FROM messages WHERE campagne_id = ? AND passerelle_id NOT IN (?, ?)",
              {cid, a.id, b.id}),
      0);
  // Une seule livraison et un seul envoi notés par message.
  for (const std::string type : {"livre", "envoye"}) {
    // The distinct count finds missing messages and the plain count below finds repeats. If one of
    // the 60 messages had two livre events, the distinct count would still be 60 but the plain one
    // 61.
    EXPECT_EQ(
        compter(
            "SELECT COUNT(DISTINCT message_id) FROM evenements WHERE type = ? AND campagne_id = ?",
            {type, cid}),
        N)
        << type;
    EXPECT_EQ(
        compter("SELECT COUNT(*) FROM evenements WHERE type = ? AND campagne_id = ?", {type, cid}),
        N)
        << type;
  }
  const Ligne camp = ligne("campagnes", cid);
  EXPECT_EQ(camp.texte("statut"), "terminee");
  EXPECT_FALSE(camp.nul("termine_le"));
  EXPECT_EQ(ligne("passerelles", a.id).texte("appareil"), "Tecno A");
  // The gateway was created with ACE347; once phone A has paired, the stored code must be empty.
  EXPECT_EQ(ligne("passerelles", a.id).texte("code_appairage"), "");
}

TEST_F(BoutEnBout, SmsRecuParLeSimulateur) {
  ASSERT_TRUE(std::filesystem::exists(simulateur()));
  auto p = creer_passerelle();
  const std::string url = "http://127.0.0.1:" + std::to_string(serveur().port());
  // The local number 0707070707 must be stored in international form, +2250707070707, which is
  // what the query on desabonnes looks for.
  auto x = test::executer(
      {simulateur(), "--url", url, "--jeton", p.jeton, "--entrant", "0707070707", "STOP"}, {});
  EXPECT_EQ(x.code, 0) << x.erreurs;
  EXPECT_NE(x.sortie.find("Action : \"desabonnement\""), std::string::npos) << x.sortie;
  EXPECT_EQ(compter("SELECT COUNT(*) FROM desabonnes WHERE msisdn = '+2250707070707'"), 1);
  // A token the console doesn't know ends the simulator with code 2, with the reason on the error
  // output.
  auto refus =
      test::executer({simulateur(), "--url", url, "--jeton", "GW-inconnu", "--une-fois"}, {});
  EXPECT_EQ(refus.code, 2);
  EXPECT_NE(refus.erreurs.find("Jeton de passerelle invalide"), std::string::npos) << refus.erreurs;
}

// Des messages attendent mais la console n'en confie aucun : --jusqu-a-vide finit quand même,
// avec son bilan, et dit pourquoi quand le téléphone peut le savoir.
TEST_F(BoutEnBout, JusquAVideFinitQuandLaConsoleNeConfieRien) {
  ASSERT_TRUE(std::filesystem::exists(simulateur()));
  const auto cid = campagne_brouillon(5);
  auto c = client();
  ASSERT_EQ(
      c.post_formulaire("/campagnes/" + std::to_string(cid) + "/action", {{"action", "demarrer"}})
          .statut,
      302);
  const std::string url = "http://127.0.0.1:" + std::to_string(serveur().port());
  struct Cas {
    const char* quoi;
    const char* campagne;  // mise à jour de la campagne
    std::int64_t quota;    // quota du jour du téléphone
    const char* raison;
  } cas[] = {
      {"quota du téléphone", "UPDATE campagnes SET planifie_a = NULL WHERE id = ?", 0,
       "le quota du jour de ce téléphone est atteint"},
      {"campagne planifiée",
       "UPDATE campagnes SET planifie_a = '2999-01-01T00:00:00+00:00' WHERE id = ?", 500,
       "raison non visible d'ici"},
  };
  // Both cases reuse the same five messages, which works because neither run may take one. The
  // gateway is new each time, so its quota starts from no sends.
  for (const auto& k : cas) {
    auto p = creer_passerelle(k.quoi);
    {
      auto con = db();
      con->executer(k.campagne, {cid});
      // Only one obstacle is active per case: the first clears planifie_a and sets the quota to 0,
      // the second allows 500 but plans the campaign for 2999.
      con->executer("UPDATE passerelles SET quota_jour = ? WHERE id = ?", {k.quota, p.id});
    }
    auto x = test::executer({simulateur(), "--url", url, "--jeton", p.jeton, "--intervalle", "0.05",
                             "--jusqu-a-vide", "--attente-vide", "0.3", "--silencieux"},
                            {}, 60);
    EXPECT_EQ(x.code, 0) << k.quoi << x.sortie << x.erreurs;
    EXPECT_NE(x.sortie.find("Fin : 5 message(s) attendent, mais la console n'en confie aucun"),
              std::string::npos)
        << k.quoi << x.sortie;
    EXPECT_NE(x.sortie.find(k.raison), std::string::npos) << k.quoi << x.sortie;
    EXPECT_NE(x.sortie.find("Bilan : 0 reçus, 0 envoyés"), std::string::npos) << k.quoi << x.sortie;
  }
  EXPECT_EQ(compter("SELECT COUNT(*) FROM messages WHERE campagne_id = ? AND statut = 'en_attente'",
                    {cid}),
            5);
}

}  // namespace
}  // namespace orva
