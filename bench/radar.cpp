// Classement des messages reçus à l'échelle du rejeu : 2 000 messages de 2 000 numéros
// distincts, dans une base qui garde 100 000 messages envoyés. Objectif : moins de 150 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "core/numeros.h"
#include "core/stockage.h"
#include "radar/classement.h"

namespace {

namespace fs = std::filesystem;

const char* const TEXTES[] = {
    "Oui",
    "Combien ça coûte ?",
    "Bonjour monsieur",
    "Merci beaucoup",
    "Je veux être remboursé, c'est inadmissible",
    "STOP",
    "Votre code de validation est 482913",
    "Appelez-moi au 07 07 07 07 07 demain",
    "Qui êtes-vous ?",
    "Ok merci beaucoup pour le message hier",
};

std::string numero(int i) {
  std::string n = std::to_string(10'000'000 + i);
  return "+22507" + n.substr(n.size() - 8);
}

std::string horodatage(std::mt19937& alea) {
  char s[32];
  auto n = [&](unsigned m) { return static_cast<unsigned>(alea() % m); };
  std::snprintf(s, sizeof s, "2024-%02u-%02uT%02u:%02u:%02u+00:00", 1 + n(6), 1 + n(28), n(24),
                n(60), n(60));
  return s;
}

// Une base de données neuve, remplie une fois pour tout le programme.
// Le dossier temporaire de la base, effacé à la sortie du programme.
struct DossierBanc {
  fs::path chemin = fs::temp_directory_path() / ("orva-banc-radar-" + std::to_string(::getpid()));
  DossierBanc() { fs::create_directories(chemin); }
  ~DossierBanc() {
    std::error_code ec;
    fs::remove_all(chemin, ec);
  }
};

void preparer_base() {
  static bool faite = false;
  if (faite) return;
  faite = true;
  static DossierBanc dossier_banc;
  const fs::path& dossier = dossier_banc.chemin;
  ::setenv("ORVA_SMS_HOME", dossier.c_str(), 1);
  orva::fixer_dossiers();
  orva::init_db();

  std::mt19937 alea(2024);
  auto con = orva::db();
  con->commencer_immediate();
  // Dix campagnes marketing et une de service (priorité 10).
  auto campagne = con->preparer(
      "INSERT INTO campagnes (nom, corps, priorite, statut, cree_le) VALUES (?, 'x', ?, "
      "'terminee', ?)");
  std::vector<std::int64_t> campagnes;
  for (int c = 0; c < 11; ++c) {
    campagne.executer(
        {"Campagne " + std::to_string(c), c == 10 ? 10 : 0, "2024-01-01T00:00:00+00:00"});
    campagnes.push_back(con->dernier_id());
  }
  // 100 000 messages envoyés vers 20 000 numéros, dont les 2 000 qui répondent.
  auto message = con->preparer(
      "INSERT INTO messages (campagne_id, msisdn, corps, statut, envoye_le, cree_le) "
      "VALUES (?, ?, ?, ?, ?, ?)");
  // Un vrai texte de campagne : la taille des lignes compte dans le parcours de la table.
  const std::string corps =
      "Bonjour Awa, -20% chez Boutique Elodie jusqu'au 30/06 : pagnes, bijoux, accessoires. "
      "Passez nous voir a Cocody ou appelez le 07 07 07 07 07. STOP au 7070";
  for (int m = 0; m < 100'000; ++m) {
    const std::string quand = horodatage(alea);
    const bool envoye = m % 10 != 0;
    message.executer({campagnes[alea() % campagnes.size()], numero(alea() % 20'000), corps,
                      envoye ? "livre" : "en_attente",
                      envoye ? orva::Param(quand) : orva::Param(nullptr), quand});
  }
  // Un répondant sur quatre est un contact, un sur cinquante est désabonné.
  auto contact = con->preparer(
      "INSERT INTO contacts (msisdn, prenom, nom, ville, cree_le) VALUES (?, 'Awa', 'Koné', "
      "'Abidjan', ?)");
  auto desabonne = con->preparer(
      "INSERT INTO desabonnes (msisdn, motif, origine, cree_le) VALUES (?, 'STOP reçu par SMS', "
      "'sms', ?)");
  auto entrant = con->preparer(
      "INSERT INTO entrants (msisdn, corps, traite, action, recu_le) VALUES (?, ?, 0, '', ?)");
  for (int i = 0; i < 2'000; ++i) {
    const std::string n = numero(i * 10);
    if (i % 4 == 0) contact.executer({n, "2024-01-01T00:00:00+00:00"});
    if (i % 50 == 0) desabonne.executer({n, "2024-01-01T00:00:00+00:00"});
    entrant.executer({n, TEXTES[i % std::size(TEXTES)], horodatage(alea)});
  }
}

void BM_entrants_classes_rejeu(benchmark::State& state) {
  preparer_base();
  std::size_t n = 0;
  for (auto _ : state) {
    auto liste = orva::radar::entrants_classes(2000);
    n = liste.size();
    benchmark::DoNotOptimize(liste);
  }
  state.counters["messages"] = static_cast<double>(n);
}
BENCHMARK(BM_entrants_classes_rejeu)->Unit(benchmark::kMillisecond);

void BM_classer(benchmark::State& state) {
  orva::radar::Contexte prospect;
  prospect.prospect = true;
  std::size_t i = 0;
  for (auto _ : state) {
    auto c = orva::radar::classer("+2250707070707", TEXTES[i++ % std::size(TEXTES)], prospect);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_classer)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
