// Arrêt brutal : trois téléphones simulés vident une campagne de 3 000 messages, la console est
// tuée (kill -9) au milieu puis relancée sur le même port. À la fin, chaque message est livré une
// seule fois, aucun n'a été envoyé par deux téléphones ni rapporté « envoye » deux fois.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "console/passerelle/appairage.h"
#include "core/base.h"
#include "core/envoi.h"
#include "core/socle/dossiers.h"
#include "core/socle/stockage.h"
#include "tests/support/dossier_temporaire.h"
#include "tests/support/serveur_test.h"

extern char** environ;

namespace orva {
namespace {

constexpr int MESSAGES = 3000;
constexpr int TELEPHONES = 3;

// La vraie console sur un port choisi, que le test peut tuer sans prévenir.
class ConsoleTuable {
 public:
  ConsoleTuable(const std::filesystem::path& dossier, int port) {
    int tube[2];
    if (::pipe(tube) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, tube[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, tube[0]);
    std::vector<std::string> args{ORVA_BINAIRE, "--sans-navigateur", "--host", "127.0.0.1",
                                  "--port",     std::to_string(port)};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env{"ORVA_SMS_HOME=" + dossier.string()};
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("ORVA_SMS_HOME=", 0) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, ORVA_BINAIRE, &actions, nullptr, argv.data(), envp.data()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(tube[1]);
    fd_ = tube[0];
    std::string lu;
    char tampon[1024];
    while (pid_ > 0 && lu.find("Ctrl+C") == std::string::npos) {
      pollfd f{fd_, POLLIN, 0};
      if (::poll(&f, 1, 30'000) <= 0) throw std::runtime_error("orva_sms n'a pas démarré : " + lu);
      ssize_t n = ::read(fd_, tampon, sizeof tampon);
      if (n <= 0) throw std::runtime_error("orva_sms s'est arrêté au démarrage : " + lu);
      lu.append(tampon, static_cast<std::size_t>(n));
    }
  }
  ~ConsoleTuable() { tuer(SIGTERM); }
  void tuer(int signal = SIGKILL) {
    if (pid_ > 0) {
      ::kill(pid_, signal);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
};

std::int64_t compter(const std::string& sql) {
  auto con = db();
  return con->entier(sql);
}

TEST(ArretBrutal, TroisTelephonesEtUneConsoleTueeAuMilieu) {
  const std::string simulateur = std::string(ORVA_DOSSIER_BUILD) + "/telephone_simule";
  ASSERT_TRUE(std::filesystem::exists(simulateur))
      << "construire la cible telephone_simule : " << simulateur;
  test::DossierTemporaire d;
  ::setenv("ORVA_SMS_HOME", d.chemin().c_str(), 1);
  fixer_dossiers();
  init_db();
  std::vector<std::string> jetons;
  {
    auto con = db();
    con->executer("UPDATE parametres SET valeur = '1000000' WHERE cle = 'quota_jour_global'");
    con->executer(
        "INSERT INTO campagnes (nom, corps, statut, quota_horaire, delai_min, delai_max, "
        "fenetre_debut, "
        "fenetre_fin, jours_ouvres, cree_le) VALUES ('Soldes', 'x', 'active', 1000000, 0, 0, "
        "'00:00', '', 0, ?)",
        {now_iso()});
    const auto cid = con->dernier_id();
    auto ins = con->preparer(
        "INSERT INTO messages (campagne_id, msisdn, corps, parts, cree_le) VALUES (?, ?, ?, 1, ?)");
    for (int i = 0; i < MESSAGES; ++i)
      ins.executer({cid, "+22507" + std::to_string(10000000 + i), "Soldes chez Awa", now_iso()});
    for (int t = 0; t < TELEPHONES; ++t) {
      jetons.push_back(generer_jeton_passerelle());
      con->executer(
          "INSERT INTO passerelles (nom, jeton, quota_jour, cree_le) VALUES (?, ?, 1000000, ?)",
          {"Tel " + std::to_string(t), jetons.back(), now_iso()});
    }
  }

  const int port = test::port_libre();
  const std::string url = "http://127.0.0.1:" + std::to_string(port);
  auto console = std::make_unique<ConsoleTuable>(d.chemin(), port);

  auto journal = [&](int t) {
    return (d.chemin() / ("envois" + std::to_string(t) + ".txt")).string();
  };
  auto reliquat = [&](int t) {
    return (d.chemin() / ("reliquat" + std::to_string(t) + ".json")).string();
  };
  auto jouer = [&](int t) {
    return test::executer(
        {simulateur, "--url", url, "--jeton", jetons[t], "--jusqu-a-vide", "--pause", "0", "--max",
         "20", "--intervalle", "0.2", "--silencieux", "--patience", "60", "--reliquat", reliquat(t),
         "--journal-envois", journal(t)},
        {}, 280);
  };
  std::vector<test::Execution> executions(TELEPHONES);
  std::vector<std::thread> fils;
  for (int t = 0; t < TELEPHONES; ++t) fils.emplace_back([&, t] { executions[t] = jouer(t); });

  // Au tiers de la campagne, la console tombe sans prévenir puis repart sur le même port.
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (compter("SELECT COUNT(*) FROM messages WHERE statut = 'livre'") < MESSAGES / 3 &&
         std::chrono::steady_clock::now() < limite)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  console->tuer(SIGKILL);
  const auto livres_a_l_arret = compter("SELECT COUNT(*) FROM messages WHERE statut = 'livre'");
  EXPECT_LT(livres_a_l_arret, MESSAGES) << "la console doit tomber au milieu de la campagne";
  console = std::make_unique<ConsoleTuable>(d.chemin(), port);
  for (auto& f : fils) f.join();
  for (int t = 0; t < TELEPHONES; ++t)
    EXPECT_EQ(executions[t].code, 0) << executions[t].sortie << executions[t].erreurs;

  // Un lot réservé dont la réponse est morte avec la console n'est jamais arrivé au téléphone :
  // il revient en file après le délai de libération, qu'on fait passer ici d'un coup.
  if (compter("SELECT COUNT(*) FROM messages WHERE statut = 'en_cours'") > 0) {
    liberer_messages_bloques(DELAI_LIBERATION_MINUTES,
                             Instant{now().utc + std::chrono::minutes(16)});
    EXPECT_EQ(jouer(0).code, 0);
  }

  EXPECT_EQ(compter("SELECT COUNT(*) FROM messages WHERE statut = 'livre'"), MESSAGES);
  EXPECT_EQ(compter("SELECT COUNT(*) FROM (SELECT message_id FROM evenements WHERE type = 'envoye' "
                    "GROUP BY message_id HAVING COUNT(*) > 1)"),
            0)
      << "un message rapporté « envoye » deux fois";
  std::multiset<std::string> envoyes;
  for (int t = 0; t < TELEPHONES; ++t) {
    std::ifstream f(journal(t));
    for (std::string id; std::getline(f, id);) envoyes.insert(id);
    EXPECT_FALSE(std::filesystem::exists(reliquat(t))) << "compte rendu resté en souffrance";
  }
  EXPECT_EQ(envoyes.size(), static_cast<std::size_t>(MESSAGES))
      << "chaque SMS part une fois, et une seule";
  EXPECT_EQ(std::set<std::string>(envoyes.begin(), envoyes.end()).size(), envoyes.size());
}

}  // namespace
}  // namespace orva
