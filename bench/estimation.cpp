// Estimation exacte avant envoi sur une liste de 100 000 destinataires (500 prénoms différents,
// dont un sur cinq accentué hors GSM ; noms tous différents), 1 000 numéros au registre, deux
// téléphones en ligne : la route /api/estimation entière (cibles, registre, composition et
// segments des messages, fin estimée). Objectif : moins de 300 ms. Dernière ligne : la médiane
// de 7 mesures. Deuxième mesure, pour information : un texte qui reprend {nom}, où chaque
// message diffère.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/base_banc.h"
#include "console/pages/suivi_envoi.h"
#include "core/socle/stockage.h"

namespace {

using namespace orva;

// Times estimation_projet() by hand on a database filled by Base, without registering any
// benchmark with the library. main builds two requests that differ in their text, prints the
// figures of a first untimed call, then prints the median for each request. The Base object has to
// live as long as the calls, because its destruction ends the life of the data folder.
constexpr int N = 100'000;
const char* PRENOMS[] = {"Awa", "Kévin", "Aïcha", "Yao", "Fatou"};

struct Base {
  banc::DossierBanc dossier{"orva-banc-estimation-"};
  std::int64_t liste = 0;
  Base() {
    auto con = db();
    con->executer("INSERT INTO listes (nom, cree_le) VALUES ('Clients', ?)", {now_iso()});
    liste = con->dernier_id();
    auto contact = con->preparer(
        "INSERT INTO contacts (msisdn, prenom, nom, ville, cree_le) VALUES (?, ?, ?, 'Bouaké', ?)");
    auto membre = con->preparer("INSERT INTO liste_contacts (liste_id, contact_id) VALUES (?, ?)");
    auto registre = con->preparer("INSERT INTO desabonnes (msisdn, cree_le) VALUES (?, ?)");
    const std::string cree = now_iso();
    // The suffix i % 100 also fixes i % 5, so first names repeat every 100 contacts: i = 2 and i =
    // 102 both give "Aïcha2". The ï of that name is outside the GSM alphabet, so one contact in
    // five forces a Unicode message when {prenom} is used. Surnames carry the full i and never
    // repeat.
    for (int i = 0; i < N; ++i) {
      const std::string numero = "+22507" + std::to_string(10'000'000 + i);
      contact.executer({numero, std::string(PRENOMS[i % 5]) + std::to_string(i % 100),
                        "Koné" + std::to_string(i), cree});
      membre.executer({liste, con->dernier_id()});
      // Multiples of 100 go into the register as well as the list: 1,000 numbers that are both a
      // target and unsubscribed.
      if (i % 100 == 0) registre.executer({numero, cree});
    }
    // The last-seen date lies far in the future so that it cannot grow old while the bench runs.
    for (int k = 0; k < 2; ++k)
      con->executer(
          "INSERT INTO passerelles (nom, jeton, derniere_vue, cree_le) VALUES (?, ?, ?, ?)",
          {"Tel" + std::to_string(k), "GW-" + std::to_string(k), "2999-01-01T00:00:00+00:00",
           cree});
  }
};

nlohmann::json requete(std::int64_t liste, const std::string& corps) {
  return {{"corps", corps},           {"liste_id", liste},      {"quota_horaire", 500},
          {"fenetre_debut", "08:00"}, {"fenetre_fin", "19:00"}, {"jours_ouvres", true}};
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Base base;
  const auto q = requete(base.liste, "Bonjour {prenom}, -20% chez nous à {ville} ce week-end !");
  const auto chaque =
      requete(base.liste, "Bonjour {prenom} {nom}, -20% chez nous à {ville} ce week-end !");
  const auto premiere = estimation_projet(lire_demande_estimation(q).demande);
  std::printf("destinataires %lld, sms_total %lld, unicode %lld, fin %s\n",
              static_cast<long long>(premiere["destinataires"].get<std::int64_t>()),
              static_cast<long long>(premiere["sms_total"].get<std::int64_t>()),
              static_cast<long long>(premiere["unicode"].get<std::int64_t>()),
              premiere["fin_texte"].get<std::string>().c_str());
  auto mediane = [](const nlohmann::json& requete) {
    std::vector<double> ms;
    for (int i = 0; i < 7; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(estimation_projet(lire_demande_estimation(requete).demande));
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
  };
  std::printf("texte qui reprend {nom}, 100 000 messages tous differents : %.0f ms\n",
              mediane(chaque));
  std::printf("estimation de 100 000 destinataires : %.0f ms (objectif < 300 ms)\n", mediane(q));
  benchmark::Shutdown();
  return 0;
}
