// Lignes fixes dans un carnet d'un million de contacts (un sur dix est une ligne fixe
// ivoirienne), écrits sans passer par le carnet comme dans une base d'avant la colonne : premier
// démarrage (chaque contact examiné une fois), démarrage suivant, préparation d'une campagne à
// tout le carnet, estimation de la même campagne, chiffres de l'accueil et du radar. Chaque
// mesure est la médiane de plusieurs passes ; les comptes affichés disent ce qui a été écarté.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/base_banc.h"
#include "core/base.h"
#include "core/campagnes.h"
#include "core/estimation.h"
#include "core/socle/stockage.h"
#include "core/statistiques.h"
#include "radar/etat.h"

namespace {

using namespace orva;

constexpr int N = 1'000'000;

double mesurer(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double mediane(int passes, const std::function<void()>& f) {
  std::vector<double> ms;
  for (int i = 0; i < passes; ++i) ms.push_back(mesurer(f));
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  banc::DossierBanc dossier("orva-banc-fixes-");
  {
    auto con = db();
    auto contact = con->preparer(
        "INSERT INTO contacts (msisdn, prenom, ville, cree_le) VALUES (?, ?, 'Bouaké', ?)");
    const std::string cree = now_iso();
    for (int i = 0; i < N; ++i) {
      // 27 : « Orange (fixe) » ; 07 : mobile Orange.
      const std::string numero =
          std::string(i % 10 == 0 ? "+22527" : "+22507") + std::to_string(10'000'000 + i);
      contact.executer({numero, "Awa" + std::to_string(i % 100), cree});
    }
    con->executer("INSERT INTO campagnes (nom, corps, cree_le) VALUES ('Tous', ?, ?)",
                  {"Bonjour {prenom}, -20% chez nous ce week-end !", cree});
  }
  std::printf("premier demarrage (contacts examines) : %.0f ms\n", mesurer([] { init_db(); }));
  std::printf("demarrage suivant : %.1f ms (mediane de 5)\n", mediane(5, [] { init_db(); }));

  RapportPreparation r;
  const double preparation = mediane(3, [&] { r = preparer_campagne(1); });
  std::printf("preparation, tout le carnet : %.0f ms (mediane de 3) ; %lld en file, %lld fixes\n",
              preparation, static_cast<long long>(r.crees), static_cast<long long>(r.fixes));

  Estimation e;
  const ProjetCampagne projet{std::nullopt, "Bonjour {prenom}, -20% chez nous ce week-end !", true,
                              std::nullopt, std::nullopt};
  const double estimation = mediane(3, [&] { e = estimer_campagne(projet); });
  std::printf(
      "estimation, tout le carnet : %.0f ms (mediane de 3) ; %lld destinataires, %lld fixes\n",
      estimation, static_cast<long long>(e.destinataires), static_cast<long long>(e.fixes));

  TableauDeBord t;
  const double accueil = mediane(7, [&] { t = tableau_de_bord(); });
  std::printf("chiffres de l'accueil : %.1f ms (mediane de 7) ; %lld joignables sur %lld\n",
              accueil, static_cast<long long>(t.joignables), static_cast<long long>(t.contacts));
  std::printf("destinataires de la nouvelle campagne : %.1f ms (mediane de 7)\n",
              mediane(7, [] { benchmark::DoNotOptimize(nombre_destinataires()); }));

  nlohmann::ordered_json radar;
  const double carte = mediane(5, [&] { radar = radar::etat(120, now()).json(); });
  std::printf("etat du radar : %.0f ms (mediane de 5) ; %lld joignables\n", carte,
              static_cast<long long>(radar["kpi"]["joignables"].get<std::int64_t>()));
  benchmark::Shutdown();
  return 0;
}
