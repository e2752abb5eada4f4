/*
 * Runs SQL on an SQLite database and returns typed rows. A Connexion compiles SQL text into an
 * Instruction, which binds parameters, steps, and copies results into Ligne objects that no longer
 * need the statement. Statements that write first go through avant_ecriture, which opens a
 * transaction and takes a lock shared by the writers of the process. That transaction stays open
 * from one statement to the next until valider or the destructor ends it, with a rollback if an
 * exception is unwinding.
 */
#include "core/stockage.h"

#include <cmath>
#include <mutex>

#include <fmt/format.h>

namespace orva {

// ---------------------------------------------------------------- Ligne

const Valeur& Ligne::operator[](std::string_view nom) const {
  // Exact search, case included. When column names repeat, the first wins here while json() keeps
  // the last value: with a=1, b=2, a=3, the name a gives 1 here and 3 there.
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
  if (auto d = std::get_if<double>(&v)) return std::isfinite(*d) ? static_cast<std::int64_t>(*d) : defaut;
  if (auto s = std::get_if<std::string>(&v)) {
    // The whole text must be a number: "42" gives 42, but "42 kg" stops at position 2 of 5 and
    // falls through to defaut. stoll throws on text without digits and on overflow, which ends the
    // same way.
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
std::mutex& verrou_ecriture() {
  static std::mutex m;
  return m;
}
// Write transactions open on this thread. The connection that finds zero takes the mutex; a second
// one must not, because a std::mutex cannot be locked twice by one thread. Count and mutex both
// belong to the thread, so a transaction must end on the thread that began it.
thread_local int ecritures_du_fil = 0;

[[noreturn]] void echec(sqlite3* con, int code) {
  throw ErreurBase(code, con ? sqlite3_errmsg(con) : sqlite3_errstr(code));
}

}  // namespace

// ---------------------------------------------------------------- Instruction

Instruction::Instruction(Connexion& con, std::string_view sql) : con_(&con) {
  // The null tail pointer means that one statement is compiled and the text after it ignored;
  // several go through script(). Empty SQL or a lone comment succeeds with stmt_ null, which
  // executer and lignes take as nothing to do.
  int rc = sqlite3_prepare_v2(con.brut(), sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) echec(con.brut(), rc);
  lecture_seule_ = stmt_ == nullptr || sqlite3_stmt_readonly(stmt_);
}

Instruction::~Instruction() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Instruction::Instruction(Instruction&& autre) noexcept
    : con_(autre.con_), stmt_(autre.stmt_), lecture_seule_(autre.lecture_seule_) {
  autre.stmt_ = nullptr;
}

Instruction& Instruction::lier(const Params& params) {
  // SQLite refuses to bind on a statement that has started and not been reset. A reset keeps the
  // old values, so they are cleared too: a parameter left out is then NULL and not a leftover of
  // the previous run.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  // SQLite numbers parameters from 1. SQLITE_TRANSIENT makes it copy the text, and one value too
  // many fails with SQLITE_RANGE, hence throws.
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
    if (rc != SQLITE_OK) echec(con_->brut(), rc);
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
  // Ends the statement, which could otherwise keep its locks. After a failed step the reset
  // reports the same error again, so echec still finds the right message.
  sqlite3_reset(stmt_);
  if (rc != SQLITE_DONE) echec(con_->brut(), rc);
  // Counts the rows of the latest INSERT, UPDATE or DELETE on the connection. Other statements
  // leave the number as it was, so it means nothing after a SELECT or a CREATE.
  return sqlite3_changes64(con_->brut());
}

std::vector<Ligne> Instruction::lignes(const Params& params) {
  std::vector<Ligne> resultat;
  if (!stmt_) return resultat;
  lier(params);
  if (!lecture_seule_) con_->avant_ecriture();
  const int n = sqlite3_column_count(stmt_);
  auto noms = std::make_shared<std::vector<std::string>>();
  for (int c = 0; c < n; ++c) noms->emplace_back(sqlite3_column_name(stmt_, c));
  int rc;
  while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
    std::vector<Valeur> valeurs;
    valeurs.reserve(n);
    for (int c = 0; c < n; ++c) {
      switch (sqlite3_column_type(stmt_, c)) {
        case SQLITE_INTEGER:
          valeurs.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt_, c)));
          break;
        case SQLITE_FLOAT:
          valeurs.emplace_back(sqlite3_column_double(stmt_, c));
          break;
        case SQLITE_NULL:
          valeurs.emplace_back(nullptr);
          break;
        default: {
          // Text and blobs both end up here. column_text may convert the value, so the length is
          // asked for afterwards; passing it keeps zero bytes inside the value.
          auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
          valeurs.emplace_back(std::string(p ? p : "", sqlite3_column_bytes(stmt_, c)));
        }
      }
    }
    resultat.emplace_back(noms, std::move(valeurs));
  }
  sqlite3_reset(stmt_);
  if (rc != SQLITE_DONE) echec(con_->brut(), rc);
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
  int rc = sqlite3_open_v2(chemin.string().c_str(), &con_,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite can hand back a handle even when opening fails. The message is copied before the
    // close destroys it, and the close happens here because a constructor that throws gets no
    // destructor call.
    std::string message = con_ ? sqlite3_errmsg(con_) : sqlite3_errstr(rc);
    sqlite3_close(con_);
    con_ = nullptr;
    throw ErreurBase(rc, message + " : " + chemin.string());
  }
  sqlite3_extended_result_codes(con_, 0);
  sqlite3_busy_timeout(con_, 30000);
  // En journal WAL, NORMAL ne synchronise qu'aux points de contrôle : une panne de courant
  // peut perdre les dernières validations mais jamais abîmer la base ; un arrêt brutal du
  // programme ne perd rien.
  char* erreur = nullptr;
  // foreign_keys belongs to the connection, not to the file, and is ignored inside a transaction:
  // it has to be set before the first BEGIN.
  rc = sqlite3_exec(con_, "PRAGMA foreign_keys=ON; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, &erreur);
  if (rc != SQLITE_OK) {
    std::string message = erreur ? erreur : sqlite3_errstr(rc);
    sqlite3_free(erreur);
    sqlite3_close(con_);
    con_ = nullptr;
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
  // IMMEDIATE takes the write lock at once, waiting up to the busy timeout; a deferred transaction
  // that reads and then writes can be refused without waiting. On failure the count and the mutex
  // are put back, or the other writers of the process would stay blocked.
  int rc = sqlite3_exec(con_, "BEGIN IMMEDIATE", nullptr, nullptr, &erreur);
  if (rc != SQLITE_OK) {
    std::string message = erreur ? erreur : sqlite3_errstr(rc);
    sqlite3_free(erreur);
    --ecritures_du_fil;
    if (verrou_pris_) verrou_ecriture().unlock();
    verrou_pris_ = false;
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
    // A failed COMMIT can leave the transaction open, hence the ROLLBACK. The message is copied
    // first because the next call replaces it.
    if (rc != SQLITE_OK) {
      message = sqlite3_errmsg(con_);
      sqlite3_exec(con_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  } else {
    sqlite3_exec(con_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  // State and mutex are released before the throw, so a later call, such as the destructor's,
  // finds nothing left to end.
  transaction_ = false;
  --ecritures_du_fil;
  if (verrou_pris_) verrou_ecriture().unlock();
  verrou_pris_ = false;
  if (rc != SQLITE_OK) throw ErreurBase(rc, message);
}

void Connexion::valider() { terminer(true); }

Connexion::~Connexion() noexcept(false) {
  // Compared with the count at opening, not with zero: a connection opened during unwinding starts
  // at 1, still sees 1 on a normal exit, and commits. An exception caught while the connection is
  // alive does not count, so the writes made before it are committed.
  const bool erreur_en_cours = std::uncaught_exceptions() > exceptions_a_l_ouverture_;
  // A local object closes the handle after terminer even when the COMMIT throws; noexcept(false)
  // lets that failure reach the caller.
  struct Fermeture {
    sqlite3* c;
    ~Fermeture() { sqlite3_close_v2(c); }
  } fermeture{con_};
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
  // No row gives nullopt, while a NULL gives a Valeur that holds null: SELECT max(x) on an empty
  // table is the second case.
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
  // The script must not contain its own BEGIN or COMMIT: a transaction is already open, and
  // transaction_ would not follow. After a failure, the statements already run stay in that
  // transaction until it ends.
  avant_ecriture();
  std::string s(sql);
  char* erreur = nullptr;
  int rc = sqlite3_exec(con_, s.c_str(), nullptr, nullptr, &erreur);
  if (rc != SQLITE_OK) {
    std::string message = erreur ? erreur : sqlite3_errstr(rc);
    sqlite3_free(erreur);
    throw ErreurBase(rc, message);
  }
}

std::int64_t Connexion::dernier_id() const { return sqlite3_last_insert_rowid(con_); }

namespace {

// Une connexion inactive reste ouverte tant que le processus vit : sans elle, chaque
// fermeture de la dernière connexion rejoue le journal dans la base et le supprime
// (plusieurs synchronisations disque par écriture).
void garder_base_ouverte(const std::filesystem::path& chemin) {
  static std::mutex m;
  static sqlite3* veilleuse = nullptr;  // gardé par m
  static std::filesystem::path ouverte;  // gardé par m
  std::lock_guard<std::mutex> l(m);
  if (veilleuse && ouverte == chemin) return;
  if (veilleuse) sqlite3_close_v2(veilleuse);
  veilleuse = nullptr;
  ouverte.clear();
  // Without SQLITE_OPEN_CREATE a missing file makes the opening fail instead of leaving an empty
  // database behind.
  if (sqlite3_open_v2(chemin.string().c_str(), &veilleuse, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                      nullptr) == SQLITE_OK &&
      // SQLite n'ouvre le fichier qu'à la première lecture : sans elle, la veilleuse ne tient rien.
      sqlite3_exec(veilleuse, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr) == SQLITE_OK) {
    ouverte = chemin;
  } else {
    sqlite3_close(veilleuse);
    veilleuse = nullptr;
  }
}

}  // namespace

Portee db() {
  // Avant la création du fichier, la veilleuse ne s'ouvre pas : elle réessaiera au prochain appel.
  garder_base_ouverte(DB_PATH());
  return Portee(DB_PATH());
}

}  // namespace orva
