// Où vivent les données : choisi une fois au démarrage.
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "core/socle/dossiers.h"
#include "core/socle/fils.h"
#include "core/socle/plateforme.h"
#include "core/socle/stockage.h"

namespace orva {

namespace {

struct Dossiers {
  std::filesystem::path base, data, db;
};

// Les chemins ne changent qu'au démarrage (et entre deux tests) ; des fils de fond peuvent
// encore tenir une référence aux anciens : ils ne sont donc jamais libérés.
std::atomic<const Dossiers*> courants{nullptr};

const Dossiers& dossiers() {
  const Dossiers* d = courants.load(std::memory_order_acquire);
  if (!d) {
    fixer_dossiers();
    d = courants.load(std::memory_order_acquire);
  }
  return *d;
}

}  // namespace

std::filesystem::path dossier_base_par_defaut() {
  const char* home = std::getenv("ORVA_SMS_HOME");
  if (home && *home) return std::filesystem::absolute(home);
#ifdef ORVA_INSTALLEE
  return dossier_applicatif_utilisateur();
#else
  // Arbre de développement : à côté des sources, chemin absolu sans lien.
  std::error_code ec;
  auto p = std::filesystem::weakly_canonical(ORVA_DOSSIER_SOURCES, ec);
  return ec ? std::filesystem::path(ORVA_DOSSIER_SOURCES) : p;
#endif
}

static Dossiers chemins_de(const std::filesystem::path& base) {
  Dossiers d;
  d.base = std::filesystem::absolute(base);
  d.data = d.base / "data";
  d.db = d.data / "orva_sms.db";
  return d;
}

void fixer_dossiers() { fixer_dossiers(dossier_base_par_defaut()); }

void fixer_dossiers(const std::filesystem::path& base) {
  auto d = std::make_unique<Dossiers>(chemins_de(base));
  // Première action du cœur : un dossier impossible à créer arrête tout ici.
  std::filesystem::create_directories(d->data);
  // Jetons des téléphones, jeton de l'API et carnet entier : le dossier et la base sont au seul
  // propriétaire. La base est créée ici avec ces droits ; SQLite les reprend pour -wal et -shm.
  reserver_au_proprietaire(d->data);
  reserver_au_proprietaire(d->db, true);
  for (const char* suffixe : {"-wal", "-shm", "-journal"})
    reserver_au_proprietaire(d->db.string() + suffixe);
  // Chaque jeu de chemins reste accessible jusqu'à la fin du processus (pas une fuite).
  static Verrou m;
  static auto* tous PT_GUARDED_BY(m) = new std::vector<std::unique_ptr<Dossiers>>();
  VerrouPris verrou(m);
  courants.store(d.get(), std::memory_order_release);
  tous->push_back(std::move(d));
}

std::filesystem::path chemin_base_sans_creer() {
  if (const Dossiers* d = courants.load(std::memory_order_acquire)) return d->db;
  return chemins_de(dossier_base_par_defaut()).db;
}

const std::filesystem::path& dossier_base() { return dossiers().base; }
const std::filesystem::path& dossier_donnees() { return dossiers().data; }
const std::filesystem::path& chemin_base() { return dossiers().db; }

}  // namespace orva
