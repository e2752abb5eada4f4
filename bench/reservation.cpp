// Débit de la réservation des messages (lots de 5) avec 1 puis 8 téléphones simultanés, sur une
// file de 300 000 messages répartis en 20 campagnes, à côté de références mesurées dans la même
// exécution sur le même fichier : des transactions immédiates vides, et des transactions
// immédiates d'une seule écriture. Deux fichiers : la file toute en attente, puis la même après
// un mois d'envois, où une réservation qui relirait l'historique se verrait.
//
// Objectif : une réservation tourne au moins à la moitié du débit d'une transaction d'une
// écriture, dans les quatre cas (file neuve ou avec historique, 1 ou 8 appelants), et le p99
// à 8 appelants reste sous 50 ms. La dernière ligne donne le plus petit des quatre rapports.
//
// Google Benchmark mesure mal huit appelants qui se disputent un verrou (ses fils se
// synchronisent à chaque lot d'itérations) : ce programme chronomètre lui-même et n'utilise la
// bibliothèque que pour accepter ses options habituelles. Chaque mesure dure 2 s
// (ORVA_BANC_SECONDES pour changer).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/base.h"
#include "core/envoi.h"
#include "core/socle/dossiers.h"
#include "core/socle/horloge.h"
#include "core/socle/stockage.h"
#include "tests/support/temporaire.h"

using namespace orva;
using Chrono = std::chrono::steady_clock;

namespace {

constexpr int CAMPAGNES = 20;
// Assez pour qu'aucune mesure ne vide la file : une réservation qui ne trouve plus rien n'écrit
// rien et tournerait bien plus vite qu'une vraie. Chaque mesure repart de la même file.
constexpr int MESSAGES = 300'000;
constexpr int TELEPHONES = 8;
const Instant MIDI = *parse_iso("2024-05-15T12:00:00+00:00");  // un mercredi, fenêtre ouverte

struct Mesure {
  double par_seconde = 0;
  double p50_ms = 0, p99_ms = 0, max_ms = 0;
  long appels = 0;
};

// Lance `fils` appelants qui répètent `appel` pendant `duree` et relève chaque latence.
Mesure mesurer(int fils, std::chrono::duration<double> duree,
               const std::function<void(int)>& appel) {
  std::vector<std::vector<double>> latences(fils);
  std::atomic<bool> partez{false};
  std::vector<std::thread> t;
  Chrono::time_point fin;
  for (int i = 0; i < fils; ++i) {
    t.emplace_back([&, i] {
      while (!partez.load()) std::this_thread::yield();
      const auto limite = Chrono::now() + std::chrono::duration_cast<Chrono::duration>(duree);
      for (;;) {
        const auto a = Chrono::now();
        if (a >= limite) break;
        appel(i);
        latences[i].push_back(std::chrono::duration<double, std::milli>(Chrono::now() - a).count());
      }
    });
  }
  const auto debut = Chrono::now();
  partez = true;
  for (auto& f : t) f.join();
  fin = Chrono::now();

  std::vector<double> toutes;
  for (auto& l : latences) toutes.insert(toutes.end(), l.begin(), l.end());
  std::sort(toutes.begin(), toutes.end());
  Mesure m;
  m.appels = static_cast<long>(toutes.size());
  if (toutes.empty()) return m;
  m.par_seconde = toutes.size() / std::chrono::duration<double>(fin - debut).count();
  auto rang = [&](double q) {
    return toutes[std::min(toutes.size() - 1, std::size_t(q * toutes.size()))];
  };
  m.p50_ms = rang(0.50);
  m.p99_ms = rang(0.99);
  m.max_ms = toutes.back();
  return m;
}

void afficher(const char* nom, const Mesure& m) {
  std::printf("%-40s %9.0f /s   p50 %7.2f ms   p99 %7.2f ms   max %7.2f ms   (%ld appels)\n", nom,
              m.par_seconde, m.p50_ms, m.p99_ms, m.max_ms, m.appels);
}

// La file : 300 000 messages en 20 campagnes, tous en attente. Avec `historique`, la même file
// après un mois d'envois : dans chaque campagne 60 % des messages rapportés envoyés ou livrés
// au fil des 30 derniers jours (dont un millier aujourd'hui), 5 % en échec, 1 % remis en file
// après un envoi (ils gardent leur envoye_le) ; le reste attend. Le quota global est relevé
// pour que les envois du jour ne bloquent pas.
std::vector<std::int64_t> preparer_base(bool historique) {
  std::vector<std::int64_t> telephones;
  std::mt19937 alea(42);
  auto con = db();
  if (historique)
    con->executer("UPDATE parametres SET valeur = '100000000' WHERE cle = 'quota_jour_global'");
  auto camp = con->preparer(
      "INSERT INTO campagnes (nom, corps, statut, quota_horaire, delai_min, cree_le) "
      "VALUES (?, 'Bonjour', 'active', 1000000, 4, ?)");
  auto msg = con->preparer(
      "INSERT INTO messages (campagne_id, msisdn, corps, parts, statut, envoye_le, cree_le) "
      "VALUES (?, ?, ?, 1, ?, ?, ?)");
  for (int c = 0; c < CAMPAGNES; ++c) {
    camp.executer({"Campagne " + std::to_string(c), iso(MIDI)});
    const auto cid = con->dernier_id();
    for (int i = 0; i < MESSAGES / CAMPAGNES; ++i) {
      std::string statut = "en_attente";
      std::optional<std::string> envoye_le;
      if (historique) {
        const int tirage = static_cast<int>(alea() % 100);
        // Au moins une minute : l'espacement de 4 s ne bloque aucune campagne.
        const auto age = std::chrono::seconds(60 + alea() % (30 * 86400));
        if (tirage < 60) {
          statut = tirage % 2 ? "livre" : "envoye";
          envoye_le = iso(MIDI.utc - age);
        } else if (tirage < 65) {
          statut = "echec";
          envoye_le = iso(MIDI.utc - age);
        } else if (tirage == 99) {
          envoye_le = iso(MIDI.utc - age);
        }
      }
      msg.executer({cid, "+225070" + std::to_string(1000000 + c * 10000 + i),
                    "Bonjour, profitez de nos offres du moment !", statut, envoye_le, iso(MIDI)});
    }
  }
  for (int i = 0; i < TELEPHONES; ++i) {
    con->executer(
        "INSERT INTO passerelles (nom, jeton, quota_jour, cree_le) VALUES (?, ?, 100000000, ?)",
        {"Tel " + std::to_string(i), "jeton-" + std::to_string(i), iso(MIDI)});
    telephones.push_back(con->dernier_id());
  }
  return telephones;
}

// Les messages réservés par la mesure précédente retournent dans la file, et le journal est
// recopié dans la base, pour que chaque mesure parte du même état.
void remettre_en_file() {
  {
    auto con = db();
    con->executer(
        "UPDATE messages SET statut = 'en_attente', passerelle_id = NULL, reserve_le = NULL, "
        "tentatives = tentatives - 1 WHERE statut = 'en_cours'");
  }
  auto con = db();
  const int rc =
      sqlite3_wal_checkpoint_v2(con->brut(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  if (rc != SQLITE_OK) std::printf("point de controle : %s\n", sqlite3_errmsg(con->brut()));
}

long en_attente() {
  auto con = db();
  return static_cast<long>(
      con->entier("SELECT COUNT(*) FROM messages WHERE statut = 'en_attente'"));
}

struct Resultat {
  double rapport_x1 = 0, rapport_x8 = 0;  // réservation / une écriture
  double p99_x8_ms = 0;
};

// Une file neuve ou avec historique dans son propre dossier, mesurée de bout en bout.
Resultat scenario(bool historique, std::chrono::duration<double> duree) {
  const test::DossierTemporaire dossier("orva-banc-reservation-");
  fixer_dossiers(dossier.chemin());
  init_db();
  const auto telephones = preparer_base(historique);

  auto vide = [](int) {
    auto con = db();
    con->commencer_immediate();
  };
  // Plancher de toute transaction qui écrit : une seule ligne modifiée, donc une validation
  // réelle dans le journal WAL, sur la connexion chaude du fil comme la réservation.
  auto une_ecriture = [&](int i) {
    auto con = db();
    con->commencer_immediate();
    con->executer("UPDATE passerelles SET batterie = batterie + 1 WHERE id = ?", {telephones[i]});
  };
  std::atomic<long> reserves{0};
  auto reserver = [&](int i) { reserves += reserver_messages(telephones[i], 5, MIDI).size(); };
  // Une file vidée pendant la mesure la fausse : on le dit plutôt que de donner un faux débit.
  long epuisees = 0;
  auto mesurer_reservation = [&](int fils) {
    remettre_en_file();
    const Mesure m = mesurer(fils, duree, reserver);
    if (en_attente() == 0) ++epuisees;
    return m;
  };

  std::printf("File : %d messages en %d campagnes%s ; %.1f s par mesure\n", MESSAGES, CAMPAGNES,
              historique ? ", un mois d'envois deja faits" : ", toute en attente", duree.count());
  const Mesure ref1 = mesurer(1, duree, vide);
  const Mesure res1 = mesurer_reservation(1);
  const Mesure ecr1 = mesurer(1, duree, une_ecriture);
  const Mesure ref8 = mesurer(TELEPHONES, duree, vide);
  const Mesure res8 = mesurer_reservation(TELEPHONES);
  const Mesure ecr8 = mesurer(TELEPHONES, duree, une_ecriture);

  afficher("reference (transaction immediate vide) x1", ref1);
  afficher("reserver_messages(lot de 5) x1", res1);
  afficher("transaction immediate, une ecriture x1", ecr1);
  afficher("reference (transaction immediate vide) x8", ref8);
  afficher("reserver_messages(lot de 5) x8", res8);
  afficher("transaction immediate, une ecriture x8", ecr8);
  Resultat r{res1.par_seconde / ecr1.par_seconde, res8.par_seconde / ecr8.par_seconde, res8.p99_ms};
  std::printf("rapport a la reference vide  x1 : %.2f   x8 : %.2f\n",
              res1.par_seconde / ref1.par_seconde, res8.par_seconde / ref8.par_seconde);
  std::printf(
      "rapport a une ecriture       x1 : %.2f   x8 : %.2f   (objectif >= 0.50 ; p99 x8 < 50 ms)\n",
      r.rapport_x1, r.rapport_x8);
  std::printf("messages reserves : %ld%s\n\n", reserves.load(),
              epuisees ? "  FILE EPUISEE PENDANT UNE MESURE : rapports faux" : "");
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  double secondes = 2.0;
  if (const char* s = std::getenv("ORVA_BANC_SECONDES"); s && std::atof(s) > 0)
    secondes = std::atof(s);
  const std::chrono::duration<double> duree(secondes);
  const Resultat neuve = scenario(false, duree);
  const Resultat mois = scenario(true, duree);
  benchmark::Shutdown();
  const double p99 = std::max(neuve.p99_x8_ms, mois.p99_x8_ms);
  std::printf("p99 x8 le plus haut : %.2f ms (objectif < 50 ms)%s\n", p99,
              p99 < 50 ? "" : "  NON ATTEINT");
  std::printf("ratio_min=%.2f\n",
              std::min({neuve.rapport_x1, neuve.rapport_x8, mois.rapport_x1, mois.rapport_x8}));
  return 0;
}
