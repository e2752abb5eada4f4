/*
 * Checks how outside programs are found, run with their output captured, and started detached.
 * Arguments go to the program as a list, without a shell in between, so special characters must
 * arrive untouched. A program that cannot be started is reported in the result, not by an
 * exception.
 */
#include "core/socle/processus.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/dossier_temporaire.h"

namespace orva {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Attend qu'une condition devienne vraie, 10 secondes au plus.
template <class F>
bool attendre(F&& condition) {
  const auto echeance = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < echeance) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  // One last look, for a condition that became true during the final sleep.
  return condition();
}

#ifdef __linux__
// Enfants de ce processus restés à l'état zombie.
int zombies() {
  int n = 0;
  const std::string moi = std::to_string(::getpid());
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::ifstream f(e.path() / "stat");
    std::string stat;
    // Some entries of /proc are not processes, and a process may end between the listing and the
    // reading.
    if (!std::getline(f, stat)) continue;
    // pid (nom) état ppid ... : le nom peut contenir des espaces, on part de la parenthèse.
    auto p = stat.rfind(')');
    if (p == std::string::npos) continue;
    std::istringstream reste(stat.substr(p + 1));
    std::string etat, ppid;
    reste >> etat >> ppid;
    if (ppid == moi && etat == "Z") ++n;
  }
  return n;
}
#endif

TEST(Processus, RechercheDansLePath) {
  EXPECT_FALSE(chercher_programme("sh").empty());
  EXPECT_TRUE(chercher_programme("programme-qui-n-existe-pas").empty());
  EXPECT_TRUE(chercher_programme("").empty());
  EXPECT_EQ(chercher_programme("/bin/sh"), fs::path("/bin/sh"));
  test::DossierTemporaire dossier;
  const fs::path texte = dossier.chemin() / "notes.txt";
  std::ofstream(texte) << "pas un programme";
  // Without the execute right, an existing file does not count as a program, even by its full
  // path.
  fs::permissions(texte, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(chercher_programme(texte.string()).empty());
}

TEST(Processus, CaptureDeLaSortie) {
  struct Cas {
    std::vector<std::string> argv;
    bool lance;
    int code;
    std::string sortie;
  };
  // printf reuses its format for each argument, so the bars show where one ends: $(id) comes out
  // as typed. A failed start has the code -1.
  const std::vector<Cas> cas{
      {{"printf", "%s|", "a b", "c;d", "$(id)", "`id`"}, true, 0, "a b|c;d|$(id)|`id`|"},
      {{"sh", "-c", "echo bonjour; exit 3"}, true, 3, "bonjour\n"},
      {{"programme-qui-n-existe-pas"}, false, -1, ""},
      {{}, false, -1, ""},
  };
  for (const auto& c : cas) {
    auto r = executer_capture(c.argv, 10s);
    std::string nom = c.argv.empty() ? "(vide)" : c.argv[0];
    EXPECT_EQ(r.lance, c.lance) << nom;
    EXPECT_FALSE(r.expire) << nom;
    EXPECT_EQ(r.code, c.code) << nom;
    EXPECT_EQ(r.sortie, c.sortie) << nom;
  }
}

TEST(Processus, SortieBornee) {
  // The limit cuts what is kept, not the program: it still ends with success after writing 5000
  // bytes.
  auto r = executer_capture({"head", "-c", "5000", "/dev/zero"}, 10s, 100);
  EXPECT_TRUE(r.reussi());
  EXPECT_EQ(r.sortie.size(), 100u);
}

TEST(Processus, DelaiDepasseTueLeProgrammeEtSesEnfants) {
  // Le petit-fils `sleep` garde la sortie ouverte : seul le délai peut conclure.
  auto r = executer_capture({"sh", "-c", "echo debut; sleep 30; echo fin"}, 300ms);
  EXPECT_TRUE(r.lance);
  EXPECT_TRUE(r.expire);
  EXPECT_FALSE(r.reussi());
  // What was written before the deadline is kept.
  EXPECT_EQ(r.sortie, "debut\n");
}

TEST(Processus, LancementDetache) {
  test::DossierTemporaire dossier;
  const fs::path temoin = dossier.chemin() / "temoin";
  EXPECT_FALSE(lancer_detache({"programme-qui-n-existe-pas"}));
  EXPECT_FALSE(lancer_detache({}));
  ASSERT_TRUE(
      lancer_detache({"sh", "-c", "echo \"$1\" > \"$2\"", "sh", "a;b $(id)", temoin.string()}));
  // The shell creates the file before echo fills it, so existence alone would be too early.
  ASSERT_TRUE(attendre([&] { return fs::exists(temoin) && fs::file_size(temoin) > 0; }));
  std::ifstream f(temoin);
  std::string ligne;
  std::getline(f, ligne);
  EXPECT_EQ(ligne, "a;b $(id)");
#ifdef __linux__
  // Le programme fini est récolté : aucun zombie ne reste.
  EXPECT_TRUE(attendre([] { return zombies() == 0; }));
#endif
}

}  // namespace
}  // namespace orva
