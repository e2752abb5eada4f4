#include "core/socle/stockage.h"
#include "core/socle/dossiers.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>
#include "core/socle/fils.h"

namespace orva {

// ---------------------------------------------------------------- Ligne

const Valeur& Ligne::operator[](std::string_view nom) const {
  const auto& n = *noms_;
  for (std::size_t i = 0; i < n.size(); ++i)
    if (n[i] == nom) return valeurs_[i];
  throw std::out_of_range(fmt::format("Colonne inconnue : {}", nom));
}

bool Ligne::a(std::string_view nom) const {
  for (const auto& n : *noms_)
    if (n == nom) return true;
  return false;
}

bool Ligne::nul(std::string_view nom) const {
  return std::holds_alternative<std::nullptr_t>((*this)[nom]);
}

namespace {

std::string texte_de(const Valeur& v) {
  if (auto s = std::get_if<std::string>(&v)) return *s;
  if (auto i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (auto d = std::get_if<double>(&v)) return fmt::format("{}", *d);
  return "";
}

}  // namespace

std::string Ligne::texte(std::string_view nom) const { return texte_de((*this)[nom]); }

std::int64_t Ligne::entier(std::string_view nom, std::int64_t defaut) const {
  const Valeur& v = (*this)[nom];
  if (auto i = std::get_if<std::int64_t>(&v)) return *i;
  if (auto d = std::get_if<double>(&v))
    return std::isfinite(*d) ? static_cast<std::int64_t>(*d) : defaut;
  if (auto s = std::get_if<std::string>(&v)) {
    try {
      std::size_t fin = 0;
      long long x = std::stoll(*s, &fin);
      if (fin == s->size()) return x;
    } catch (const std::exception&) {
    }
  }
  return defaut;
}

double Ligne::reel(std::string_view nom, double defaut) const {
  const Valeur& v = (*this)[nom];
  if (auto i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  if (auto d = std::get_if<double>(&v)) return *d;
  return defaut;
}

std::optional<std::string> Ligne::texte_ou_nul(std::string_view nom) const {
  if (nul(nom)) return std::nullopt;
  return texte(nom);
}

std::optional<std::int64_t> Ligne::entier_ou_nul(std::string_view nom) const {
  if (nul(nom)) return std::nullopt;
  return entier(nom);
}

nlohmann::ordered_json valeur_json(const Valeur& v) {
  if (auto s = std::get_if<std::string>(&v)) return *s;
  if (auto i = std::get_if<std::int64_t>(&v)) return *i;
  if (auto d = std::get_if<double>(&v)) return *d;
  return nullptr;
}

nlohmann::ordered_json Ligne::json() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < valeurs_.size(); ++i) j[(*noms_)[i]] = valeur_json(valeurs_[i]);
  return j;
}

// ---------------------------------------------------------------- verrou d'écriture

namespace {

// Les écrivains d'un même processus passent l'un après l'autre : l'attente de SQLite
// (réessais espacés) est injuste et donne des queues de plusieurs secondes.
//
// Un simple mutex ne suffit pas non plus : le fil qui vient de valider reprend le verrou
// avant que l'attente réveillée ait eu un cœur, et un téléphone pouvait attendre derrière des
// dizaines de réservations des autres. Passer le verrou à chaque fois au plus ancien est juste
// mais lent (le verrou reste inutilisé le temps que l'autre fil soit remis sur un cœur ; débit
// divisé par quatre à huit écrivains). Compromis : qui arrive quand le verrou est libre le
// prend, et le plus ancien en attente est réveillé pour tenter sa chance ; mais dès qu'il attend
// depuis plus de ATTENTE_MAX, le verrou lui est passé directement à la prochaine libération.
class VerrouEcriture {
 public:
  static constexpr std::chrono::milliseconds ATTENTE_MAX{10};

  void lock() {
    VerrouPris l(m_);
    if (!pris_) {
      pris_ = true;
      return;
    }
    Attente a;
    a.depuis = std::chrono::steady_clock::now();
    file_.push_back(&a);
    l.attendre(a.reveil,
               [&]() REQUIRES(m_) { return a.a_son_tour || (!pris_ && file_.front() == &a); });
    if (!a.a_son_tour) {
      file_.pop_front();
      pris_ = true;
    }
  }

  // Le réveil est donné sous le mutex, avant que l'attente (sur la pile de l'autre fil) puisse
  // disparaître.
  void unlock() {
    VerrouPris l(m_);
    if (file_.empty()) {
      pris_ = false;
      return;
    }
    Attente* plus_ancien = file_.front();
    if (std::chrono::steady_clock::now() - plus_ancien->depuis >= ATTENTE_MAX) {
      file_.pop_front();
      plus_ancien->a_son_tour = true;  // le verrou reste pris : il passe de main en main
    } else {
      pris_ = false;
    }
    plus_ancien->reveil.notify_one();
  }

 private:
  struct Attente {
    std::chrono::steady_clock::time_point depuis;
    std::condition_variable reveil;
    bool a_son_tour = false;  // gardé par le m_ de VerrouEcriture
  };
  Verrou m_;
  std::deque<Attente*> file_ GUARDED_BY(m_);
  bool pris_ GUARDED_BY(m_) = false;
};

VerrouEcriture& verrou_ecriture() {
  static VerrouEcriture v;
  return v;
}
thread_local int ecritures_du_fil = 0;

std::string message_de(sqlite3* con, int code) {
  return con ? sqlite3_errmsg(con) : sqlite3_errstr(code);
}

// Erreurs après lesquelles la connexion ne sert plus : fichier illisible, disque, mémoire.
bool erreur_de_fichier(int code) {
  switch (code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_NOMEM:
    case SQLITE_MISUSE:
    case SQLITE_READONLY: return true;
    default: return false;
  }
}

}  // namespace

// ---------------------------------------------------------------- points de contrôle

namespace {

// Au-delà de ce nombre de pages dans le journal WAL, les pages sont recopiées dans la base par
// un fil à part. SQLite le faisait sinon dans la transaction qui franchissait le seuil, qui
// payait la recopie et deux synchronisations du disque : des dizaines de millisecondes pour
// l'interrogation d'un téléphone qui tombait dessus. Si ce fil ne suit pas (journal trop
// long), l'écrivain s'en charge lui-même, comme avant.
constexpr int PAGES_POINT_DE_CONTROLE = 1000;
constexpr int PAGES_POINT_DE_CONTROLE_FORCE = 16000;
// Tant que le journal est long, chaque validation redemande une recopie : enchaînées sans
// pause, elles recopiaient sans cesse les mêmes pages chaudes (un sixième du processeur du
// programme sous la charge des téléphones). Une recopie toutes les 100 ms au plus.
constexpr std::chrono::milliseconds ECART_POINTS_DE_CONTROLE{100};

struct PointsDeControle {
  Verrou m;
  std::condition_variable reveil;
  std::set<std::string> demandes GUARDED_BY(m);  // fichiers de base à recopier
  bool fil_lance GUARDED_BY(m) = false;
};

// Jamais détruit : le fil s'en sert jusqu'à la fin du processus.
PointsDeControle& points_de_controle() {
  static auto* p = new PointsDeControle();
  return *p;
}

void recopier_journal(sqlite3* con, const char* base) {
  // PASSIVE : n'attend personne ; lecteurs et écrivains continuent pendant la recopie.
  sqlite3_wal_checkpoint_v2(con, base, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

void fil_points_de_controle() {
  auto& p = points_de_controle();
  auto derniere = std::chrono::steady_clock::time_point{};
  for (;;) {
    // Les demandes d'une même base arrivées pendant la pause n'en font plus qu'une.
    std::this_thread::sleep_until(derniere + ECART_POINTS_DE_CONTROLE);
    std::string chemin;
    {
      VerrouPris l(p.m);
      l.attendre(p.reveil, [&p]() REQUIRES(p.m) { return !p.demandes.empty(); });
      chemin = std::move(p.demandes.extract(p.demandes.begin()).value());
    }
    // Une connexion à part, sans création : une base supprimée entre-temps n'est pas recréée.
    // SQLite n'ouvre le journal d'une connexion qu'à sa première lecture : sans elle, le point
    // de contrôle d'une connexion neuve ne faisait rien du tout, le journal grossissait jusqu'au
    // seuil forcé et l'écrivain qui le franchissait recopiait 60 Mio sous le verrou d'écriture
    // (60 à 140 ms d'arrêt pour tous les téléphones, toutes les secondes et demie).
    sqlite3* con = nullptr;
    if (sqlite3_open_v2(chemin.c_str(), &con, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) == SQLITE_OK &&
        sqlite3_exec(con, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr) ==
            SQLITE_OK)
      recopier_journal(con, nullptr);
    sqlite3_close_v2(con);
    derniere = std::chrono::steady_clock::now();
  }
}

int crochet_wal(void*, sqlite3* con, const char* base, int pages) noexcept {
  if (pages < PAGES_POINT_DE_CONTROLE) return SQLITE_OK;
  const char* fichier = sqlite3_db_filename(con, base);
  bool confie = false;
  if (pages < PAGES_POINT_DE_CONTROLE_FORCE && fichier && *fichier) {
    try {
      auto& p = points_de_controle();
      VerrouPris l(p.m);
      if (!p.fil_lance) {
        std::thread(fil_points_de_controle).detach();
        p.fil_lance = true;
      }
      p.demandes.insert(fichier);
      p.reveil.notify_one();
      confie = true;
    } catch (...) {
    }
  }
  if (!confie) recopier_journal(con, base);
  return SQLITE_OK;
}

}  // namespace

// ---------------------------------------------------------------- connexions chaudes

namespace detail {

// Au-delà, une requête encore jamais vue est préparée pour la seule portée : des requêtes
// construites à la volée ne font pas grossir le cache sans fin.
constexpr std::size_t INSTRUCTIONS_EN_CACHE_MAX = 256;

struct Preparee {
  sqlite3_stmt* stmt = nullptr;
  bool lecture_seule = true;
  // Noms des colonnes, partagés par toutes les lignes lues (refaits si le schéma a changé).
  std::shared_ptr<const std::vector<std::string>> noms;
  int preparations = 0;  // compteur de SQLite au moment où noms a été lu
};

// La connexion d'un fil : ouverte une fois avec ses réglages, gardée avec ses instructions
// préparées. Elle ne quitte jamais le fil qui l'a ouverte.
struct ConnexionChaude {
  sqlite3* con = nullptr;
  std::filesystem::path chemin;
  // Identité du fichier ouvert : une base supprimée puis recréée au même chemin est un autre
  // fichier, que l'ancienne connexion ne verrait pas.
  std::uintmax_t appareil = 0, noeud = 0;
  std::unordered_map<std::string, Preparee> instructions;
  std::vector<sqlite3_stmt*> de_la_portee;  // hors cache, finalisées à la fin de la portée
  bool en_service = false;
  bool abimee = false;
  bool cache_agrandi = false;
  bool temporaires_en_memoire = false;

  ConnexionChaude() = default;
  ConnexionChaude(const ConnexionChaude&) = delete;
  ConnexionChaude& operator=(const ConnexionChaude&) = delete;
  ~ConnexionChaude() { fermer(); }

  void fermer() noexcept {
    for (auto& [sql, p] : instructions) sqlite3_finalize(p.stmt);
    instructions.clear();
    for (auto* s : de_la_portee) sqlite3_finalize(s);
    de_la_portee.clear();
    if (con) sqlite3_close_v2(con);
    con = nullptr;
    chemin.clear();
    abimee = false;
    cache_agrandi = false;
    temporaires_en_memoire = false;
  }

  void ouvrir(const std::filesystem::path& c) {
    int rc =
        sqlite3_open_v2(c.string().c_str(), &con,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      std::string message = message_de(con, rc);
      sqlite3_close(con);
      con = nullptr;
      throw ErreurBase(rc, message + " : " + c.string());
    }
    sqlite3_extended_result_codes(con, 0);
    sqlite3_busy_timeout(con, 30000);
    // En journal WAL, NORMAL ne synchronise qu'aux points de contrôle : une panne de courant
    // peut perdre les dernières validations mais jamais abîmer la base ; un arrêt brutal du
    // programme ne perd rien.
    char* erreur = nullptr;
    rc = sqlite3_exec(con,
                      "PRAGMA foreign_keys=ON; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;",
                      nullptr, nullptr, &erreur);
    if (rc != SQLITE_OK) {
      std::string message = erreur ? erreur : sqlite3_errstr(rc);
      sqlite3_free(erreur);
      sqlite3_close(con);
      con = nullptr;
      throw ErreurBase(rc, message);
    }
    sqlite3_wal_hook(con, crochet_wal, nullptr);
    chemin = c;
    identite(c, appareil, noeud);
  }

  static bool identite(const std::filesystem::path& c, std::uintmax_t& appareil,
                       std::uintmax_t& noeud) {
#ifdef _WIN32
    // Windows refuse de supprimer un fichier ouvert : le cas ne s'y présente pas.
    (void)c;
    appareil = noeud = 0;
    return true;
#else
    struct stat st {};
    if (::stat(c.c_str(), &st) != 0) return false;
    appareil = static_cast<std::uintmax_t>(st.st_dev);
    noeud = static_cast<std::uintmax_t>(st.st_ino);
    return true;
#endif
  }

  // Remise à neuf avant une portée : même fichier, aucune instruction en cours, aucune
  // transaction laissée ouverte ; sinon la connexion est refermée et rouverte.
  void preparer_pour(const std::filesystem::path& c) {
    if (con) {
      std::uintmax_t a = 0, n = 0;
      bool saine = !abimee && chemin == c && identite(c, a, n) && a == appareil && n == noeud;
      if (saine) {
        for (sqlite3_stmt* s = sqlite3_next_stmt(con, nullptr); s; s = sqlite3_next_stmt(con, s))
          if (sqlite3_stmt_busy(s)) sqlite3_reset(s);
        if (!sqlite3_get_autocommit(con)) sqlite3_exec(con, "ROLLBACK", nullptr, nullptr, nullptr);
        saine = sqlite3_get_autocommit(con);
      }
      if (!saine) fermer();
    }
    if (!con) ouvrir(c);
  }

  // Fin de portée : plus rien en cours sur la connexion, qui attend la portée suivante.
  void rendre() noexcept {
    for (auto* s : de_la_portee) sqlite3_finalize(s);
    de_la_portee.clear();
    if (con) {
      // Une instruction laissée en cours garderait un instantané de lecture ouvert : la
      // connexion ne verrait plus les écritures des autres et bloquerait les points de contrôle.
      for (sqlite3_stmt* s = sqlite3_next_stmt(con, nullptr); s; s = sqlite3_next_stmt(con, s))
        if (sqlite3_stmt_busy(s)) sqlite3_reset(s);
      if (cache_agrandi) {
        if (sqlite3_exec(con, "PRAGMA cache_size = -2000", nullptr, nullptr, nullptr) != SQLITE_OK)
          abimee = true;
        cache_agrandi = false;
      }
      // Hors transaction, le retour au stockage par défaut réussit toujours ; il efface les
      // tables temporaires de la portée.
      if (temporaires_en_memoire) {
        if (sqlite3_exec(con, "PRAGMA temp_store = DEFAULT", nullptr, nullptr, nullptr) !=
            SQLITE_OK)
          abimee = true;
        temporaires_en_memoire = false;
      }
      if (!sqlite3_get_autocommit(con)) abimee = true;
    }
    if (abimee) fermer();
    en_service = false;
  }

  // L'entrée du cache reste en place jusqu'à la fin de la portée (pointeur stable) ; nullptr
  // pour une instruction hors cache.
  Preparee* instruction(std::string_view sql, sqlite3_stmt*& stmt, bool& lecture_seule) {
    std::string cle(sql);
    if (auto it = instructions.find(cle); it != instructions.end()) {
      stmt = it->second.stmt;
      lecture_seule = it->second.lecture_seule;
      return &it->second;
    }
    const bool en_cache = instructions.size() < INSTRUCTIONS_EN_CACHE_MAX;
    Preparee p;
    int rc = sqlite3_prepare_v3(con, sql.data(), static_cast<int>(sql.size()),
                                en_cache ? SQLITE_PREPARE_PERSISTENT : 0, &p.stmt, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(p.stmt);
      throw ErreurBase(rc, message_de(con, rc));
    }
    // Une requête vide (commentaire seul) ne donne pas d'instruction : rien à exécuter.
    p.lecture_seule = p.stmt == nullptr || sqlite3_stmt_readonly(p.stmt);
    stmt = p.stmt;
    lecture_seule = p.lecture_seule;
    if (!p.stmt) return nullptr;
    if (!en_cache) {
      de_la_portee.push_back(p.stmt);
      return nullptr;
    }
    return &instructions.emplace(std::move(cle), std::move(p)).first->second;
  }
};

namespace {

// Les connexions du fil : la première sert aux portées successives, les suivantes aux portées
// ouvertes dans une portée en cours. Fermées quand le fil se termine.
struct ConnexionsDuFil {
  std::vector<std::unique_ptr<ConnexionChaude>> liste;

  ConnexionChaude& libre() {
    for (auto& c : liste)
      if (!c->en_service) return *c;
    liste.push_back(std::make_unique<ConnexionChaude>());
    return *liste.back();
  }
};
thread_local ConnexionsDuFil connexions_du_fil;

}  // namespace

}  // namespace detail

// ---------------------------------------------------------------- Instruction

Instruction::Instruction(Connexion& con, std::string_view sql) : con_(&con) {
  preparee_ = con.instruction(sql, stmt_, lecture_seule_);
}

Instruction& Instruction::lier(const Params& params) {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  int i = 1;
  for (const auto& p : params) {
    int rc = SQLITE_OK;
    if (auto s = std::get_if<std::string>(&p.v))
      rc = sqlite3_bind_text(stmt_, i, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    else if (auto n = std::get_if<std::int64_t>(&p.v))
      rc = sqlite3_bind_int64(stmt_, i, *n);
    else if (auto d = std::get_if<double>(&p.v))
      rc = sqlite3_bind_double(stmt_, i, *d);
    else
      rc = sqlite3_bind_null(stmt_, i);
    if (rc != SQLITE_OK) con_->echec(rc);
    ++i;
  }
  return *this;
}

std::int64_t Instruction::executer(const Params& params) {
  if (!stmt_) return 0;
  lier(params);
  if (!lecture_seule_) con_->avant_ecriture();
  int rc;
  while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
  }
  sqlite3_reset(stmt_);
  if (rc != SQLITE_DONE) con_->echec(rc);
  return sqlite3_changes64(con_->brut());
}

void Instruction::parcourir(const Params& params, const std::function<bool(Ligne&)>& suite) {
  if (!stmt_) return;
  lier(params);
  if (!lecture_seule_) con_->avant_ecriture();
  const int n = sqlite3_column_count(stmt_);
  std::shared_ptr<const std::vector<std::string>> noms;
  // SQLite prépare de nouveau l'instruction après un changement de schéma : les noms aussi.
  const int preparations = sqlite3_stmt_status(stmt_, SQLITE_STMTSTATUS_REPREPARE, 0);
  if (preparee_ && preparee_->noms && preparee_->preparations == preparations)
    noms = preparee_->noms;
  if (!noms) {
    auto faits = std::make_shared<std::vector<std::string>>();
    for (int c = 0; c < n; ++c) faits->emplace_back(sqlite3_column_name(stmt_, c));
    noms = std::move(faits);
    if (preparee_) {
      preparee_->noms = noms;
      preparee_->preparations = preparations;
    }
  }
  int rc;
  while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
    std::vector<Valeur> valeurs;
    valeurs.reserve(n);
    for (int c = 0; c < n; ++c) {
      switch (sqlite3_column_type(stmt_, c)) {
        case SQLITE_INTEGER:
          valeurs.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt_, c)));
          break;
        case SQLITE_FLOAT: valeurs.emplace_back(sqlite3_column_double(stmt_, c)); break;
        case SQLITE_NULL: valeurs.emplace_back(nullptr); break;
        default: {
          auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
          valeurs.emplace_back(std::string(p ? p : "", sqlite3_column_bytes(stmt_, c)));
        }
      }
    }
    Ligne ligne(noms, std::move(valeurs));
    bool encore = false;
    try {
      encore = suite(ligne);
    } catch (...) {
      sqlite3_reset(stmt_);
      throw;
    }
    if (!encore) {
      // Arrêt voulu : l'instruction est remise à zéro, rien n'est en cours.
      sqlite3_reset(stmt_);
      return;
    }
  }
  sqlite3_reset(stmt_);
  if (rc != SQLITE_DONE) con_->echec(rc);
}

std::vector<Ligne> Instruction::lignes(const Params& params) {
  std::vector<Ligne> resultat;
  parcourir(params, [&resultat](Ligne& l) {
    resultat.push_back(std::move(l));
    return true;
  });
  return resultat;
}

std::optional<Ligne> Instruction::ligne(const Params& params) {
  auto l = lignes(params);
  if (l.empty()) return std::nullopt;
  return std::move(l.front());
}

// ---------------------------------------------------------------- Connexion

Connexion::Connexion(const std::filesystem::path& chemin)
    : exceptions_a_l_ouverture_(std::uncaught_exceptions()) {
  auto& chaude = detail::connexions_du_fil.libre();
  chaude.preparer_pour(chemin);
  chaude.en_service = true;
  chaude_ = &chaude;
  con_ = chaude.con;
}

detail::Preparee* Connexion::instruction(std::string_view sql, sqlite3_stmt*& stmt,
                                         bool& lecture_seule) {
  try {
    return chaude_->instruction(sql, stmt, lecture_seule);
  } catch (const ErreurBase& e) {
    if (erreur_de_fichier(e.code())) chaude_->abimee = true;
    throw;
  }
}

void Connexion::echec(int code) {
  if (erreur_de_fichier(code)) chaude_->abimee = true;
  throw ErreurBase(code, message_de(con_, code));
}

void Connexion::agrandir_cache(int kio) {
  chaude_->cache_agrandi = true;
  const std::string sql = "PRAGMA cache_size = -" + std::to_string(kio);
  sqlite3_exec(con_, sql.c_str(), nullptr, nullptr, nullptr);
}

void Connexion::temporaires_en_memoire() {
  if (transaction_)
    throw std::logic_error(
        "Tables temporaires en mémoire : à demander avant toute écriture de la portée");
  chaude_->temporaires_en_memoire = true;
  char* erreur = nullptr;
  const int rc = sqlite3_exec(con_, "PRAGMA temp_store = MEMORY", nullptr, nullptr, &erreur);
  if (rc != SQLITE_OK) {
    std::string message = erreur ? erreur : sqlite3_errstr(rc);
    sqlite3_free(erreur);
    throw ErreurBase(rc, message);
  }
}

void Connexion::avant_ecriture() {
  if (transaction_) return;
  if (ecritures_du_fil == 0) {
    verrou_ecriture().lock();
    verrou_pris_ = true;
  }
  ++ecritures_du_fil;
  char* erreur = nullptr;
  int rc = sqlite3_exec(con_, "BEGIN IMMEDIATE", nullptr, nullptr, &erreur);
  if (rc != SQLITE_OK) {
    std::string message = erreur ? erreur : sqlite3_errstr(rc);
    sqlite3_free(erreur);
    --ecritures_du_fil;
    if (verrou_pris_) verrou_ecriture().unlock();
    verrou_pris_ = false;
    if (erreur_de_fichier(rc)) chaude_->abimee = true;
    throw ErreurBase(rc, message);
  }
  transaction_ = true;
}

void Connexion::commencer_immediate() { avant_ecriture(); }

void Connexion::terminer(bool valider) {
  if (!transaction_) return;
  int rc = SQLITE_OK;
  std::string message;
  if (valider) {
    rc = sqlite3_exec(con_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      message = sqlite3_errmsg(con_);
      sqlite3_exec(con_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  } else {
    sqlite3_exec(con_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  transaction_ = false;
  --ecritures_du_fil;
  if (verrou_pris_) verrou_ecriture().unlock();
  verrou_pris_ = false;
  if (rc != SQLITE_OK) {
    if (erreur_de_fichier(rc)) chaude_->abimee = true;
    throw ErreurBase(rc, message);
  }
}

void Connexion::valider() { terminer(true); }

void Connexion::rendre() noexcept {
  if (chaude_) chaude_->rendre();
  chaude_ = nullptr;
  con_ = nullptr;
}

Connexion::~Connexion() noexcept(false) {
  const bool erreur_en_cours = std::uncaught_exceptions() > exceptions_a_l_ouverture_;
  struct Retour {
    Connexion* c;
    ~Retour() { c->rendre(); }
  } retour{this};
  if (erreur_en_cours) {
    try {
      terminer(false);
    } catch (...) {
    }
    return;
  }
  terminer(true);
}

std::int64_t Connexion::executer(std::string_view sql, const Params& params) {
  Instruction i(*this, sql);
  return i.executer(params);
}

std::vector<Ligne> Connexion::lignes(std::string_view sql, const Params& params) {
  Instruction i(*this, sql);
  return i.lignes(params);
}

std::optional<Ligne> Connexion::ligne(std::string_view sql, const Params& params) {
  Instruction i(*this, sql);
  return i.ligne(params);
}

std::optional<Valeur> Connexion::scalaire(std::string_view sql, const Params& params) {
  auto l = ligne(sql, params);
  if (!l || l->taille() == 0) return std::nullopt;
  return (*l)[0];
}

std::int64_t Connexion::entier(std::string_view sql, const Params& params, std::int64_t defaut) {
  auto v = scalaire(sql, params);
  if (!v) return defaut;
  if (auto i = std::get_if<std::int64_t>(&*v)) return *i;
  if (auto d = std::get_if<double>(&*v)) return static_cast<std::int64_t>(*d);
  return defaut;
}

void Connexion::script(std::string_view sql) {
  avant_ecriture();
  std::string s(sql);
  char* erreur = nullptr;
  int rc = sqlite3_exec(con_, s.c_str(), nullptr, nullptr, &erreur);
  if (rc != SQLITE_OK) {
    std::string message = erreur ? erreur : sqlite3_errstr(rc);
    sqlite3_free(erreur);
    if (erreur_de_fichier(rc)) chaude_->abimee = true;
    throw ErreurBase(rc, message);
  }
}

std::int64_t Connexion::dernier_id() const { return sqlite3_last_insert_rowid(con_); }

namespace {

// Une connexion inactive reste ouverte tant que le processus vit : sans elle, chaque
// fermeture de la dernière connexion rejoue le journal dans la base et le supprime
// (plusieurs synchronisations disque par écriture).
void garder_base_ouverte(const std::filesystem::path& chemin) {
  static Verrou m;
  static sqlite3* veilleuse GUARDED_BY(m) = nullptr;
  static std::filesystem::path ouverte GUARDED_BY(m);
  VerrouPris l(m);
  if (veilleuse && ouverte == chemin) return;
  if (veilleuse) sqlite3_close_v2(veilleuse);
  veilleuse = nullptr;
  ouverte.clear();
  if (sqlite3_open_v2(chemin.string().c_str(), &veilleuse,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK &&
      // SQLite n'ouvre le fichier qu'à la première lecture : sans elle, la veilleuse ne tient rien.
      sqlite3_exec(veilleuse, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr) ==
          SQLITE_OK) {
    ouverte = chemin;
  } else {
    sqlite3_close(veilleuse);
    veilleuse = nullptr;
  }
}

}  // namespace

Portee db() {
  // Avant la création du fichier, la veilleuse ne s'ouvre pas : elle réessaiera au prochain appel.
  garder_base_ouverte(chemin_base());
  return Portee(chemin_base());
}

}  // namespace orva
