// Stockage : la base SQLite unique, une connexion chaude par fil et des transactions courtes.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace orva {

// Une valeur SQLite : NULL, entier, réel ou texte (les blobs ne servent pas ici).
using Valeur = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

// Conversions commodes pour lier des paramètres : bool, int, size_t, const char*...
struct Param {
  Valeur v;
  Param(std::nullptr_t) : v(nullptr) {}
  Param(bool b) : v(static_cast<std::int64_t>(b)) {}
  Param(int i) : v(static_cast<std::int64_t>(i)) {}
  Param(long i) : v(static_cast<std::int64_t>(i)) {}
  Param(long long i) : v(static_cast<std::int64_t>(i)) {}
  Param(unsigned i) : v(static_cast<std::int64_t>(i)) {}
  Param(unsigned long i) : v(static_cast<std::int64_t>(i)) {}
  Param(unsigned long long i) : v(static_cast<std::int64_t>(i)) {}
  Param(double d) : v(d) {}
  Param(const char* s) : v(std::string(s)) {}
  Param(std::string s) : v(std::move(s)) {}
  Param(std::string_view s) : v(std::string(s)) {}
  template <class T>
  Param(const std::optional<T>& o) : v(nullptr) {
    if (o) v = Param(*o).v;
  }
  Param(Valeur val) : v(std::move(val)) {}
};
using Params = std::vector<Param>;

// Erreur de la base, transmise telle quelle aux appelants (code SQLite conservé).
class ErreurBase : public std::runtime_error {
 public:
  ErreurBase(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }
  // Une contrainte refusée (clé étrangère comprise), quel que soit le code étendu.
  bool contrainte() const { return (code_ & 0xff) == SQLITE_CONSTRAINT; }

 private:
  int code_;
};

// Au démarrage, la base ne peut pas servir : fichier d'un autre programme, base abîmée, droits
// insuffisants. Le message, en français, nomme le fichier, dit ce qui ne va pas et quoi faire ;
// init_db la lève sans avoir rien écrit dans le fichier.
class BaseInutilisable : public ErreurBase {
 public:
  using ErreurBase::ErreurBase;
};

// Une ligne lue : accès par nom de colonne ou par position.
class Ligne {
 public:
  Ligne(std::shared_ptr<const std::vector<std::string>> noms, std::vector<Valeur> valeurs)
      : noms_(std::move(noms)), valeurs_(std::move(valeurs)) {}

  const Valeur& operator[](std::string_view nom) const;
  const Valeur& operator[](std::size_t i) const { return valeurs_.at(i); }
  bool a(std::string_view nom) const;
  bool nul(std::string_view nom) const;
  // Texte de la colonne ("" pour NULL, nombre écrit en décimal).
  std::string texte(std::string_view nom) const;
  // Entier de la colonne (defaut pour NULL ou texte illisible).
  std::int64_t entier(std::string_view nom, std::int64_t defaut = 0) const;
  double reel(std::string_view nom, double defaut = 0) const;
  std::optional<std::string> texte_ou_nul(std::string_view nom) const;
  std::optional<std::int64_t> entier_ou_nul(std::string_view nom) const;
  std::size_t taille() const { return valeurs_.size(); }
  const std::vector<std::string>& noms() const { return *noms_; }
  // Objet JSON, clés dans l'ordre des colonnes.
  nlohmann::ordered_json json() const;

 private:
  std::shared_ptr<const std::vector<std::string>> noms_;
  std::vector<Valeur> valeurs_;
};

nlohmann::ordered_json valeur_json(const Valeur& v);

// Colonne qui peut être NULL : sa valeur, ou null en JSON.
template <class T>
nlohmann::ordered_json ou_nul(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json();
}

class Connexion;

namespace detail {
struct ConnexionChaude;
struct Preparee;
}  // namespace detail

// Instruction préparée, réutilisable dans une boucle (imports en masse). Elle vient du cache de
// la connexion : la même requête se prépare une fois par connexion, pas une fois par appel.
// Elle ne vit pas plus longtemps que la portée qui l'a préparée.
class Instruction {
 public:
  Instruction(Connexion& con, std::string_view sql);
  Instruction(const Instruction&) = delete;
  Instruction& operator=(const Instruction&) = delete;
  Instruction(Instruction&&) noexcept = default;

  Instruction& lier(const Params& params);
  // Exécute jusqu'au bout (instruction sans résultat) ; renvoie le nombre de lignes modifiées.
  std::int64_t executer(const Params& params = {});
  std::vector<Ligne> lignes(const Params& params = {});
  std::optional<Ligne> ligne(const Params& params = {});
  // Les lignes une à une, tant que `suite` renvoie true : les lignes suivantes ne sont pas
  // calculées (ni leurs sous-requêtes, quand l'ordre vient d'un index).
  void parcourir(const Params& params, const std::function<bool(Ligne&)>& suite);
  sqlite3_stmt* brut() { return stmt_; }

 private:
  Connexion* con_;
  detail::Preparee* preparee_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  bool lecture_seule_ = true;
};

// Une portée de travail sur la base : validée à la sortie normale de la portée, annulée si une
// exception la traverse. Les instructions de modification ouvrent la transaction à la première
// d'entre elles.
// La connexion SQLite elle-même reste ouverte d'une portée à l'autre : chaque fil garde la
// sienne (ses réglages, ses instructions préparées), remise à neuf et vérifiée à chaque
// portée ; une connexion abîmée est refermée, un autre fichier de base en ouvre une autre.
// Une connexion ne passe jamais d'un fil à l'autre. Une portée ouverte dans une autre portée
// du même fil reçoit sa propre connexion, comme avant.
class Connexion {
 public:
  explicit Connexion(const std::filesystem::path& chemin);
  ~Connexion() noexcept(false);
  Connexion(const Connexion&) = delete;
  Connexion& operator=(const Connexion&) = delete;

  std::int64_t executer(std::string_view sql, const Params& params = {});
  std::vector<Ligne> lignes(std::string_view sql, const Params& params = {});
  std::optional<Ligne> ligne(std::string_view sql, const Params& params = {});
  // Première colonne de la première ligne, ou nullopt.
  std::optional<Valeur> scalaire(std::string_view sql, const Params& params = {});
  std::int64_t entier(std::string_view sql, const Params& params = {}, std::int64_t defaut = 0);
  // Plusieurs instructions sans paramètre (schéma).
  void script(std::string_view sql);
  Instruction preparer(std::string_view sql) { return Instruction(*this, sql); }
  std::int64_t dernier_id() const;

  // Prend le verrou d'écriture tout de suite (réservation des messages).
  void commencer_immediate();
  // Valide ce qui a été fait et laisse la connexion ouverte (imports par blocs).
  void valider();
  bool en_transaction() const { return transaction_; }
  sqlite3* brut() { return con_; }
  // Cache de pages agrandi pour la durée de la portée (écritures en masse).
  void agrandir_cache(int kio);
  // Écritures en masse (import, préparation) : un cache de 32 Mio évite de déverser
  // des pages modifiées dans le journal avant la fin de la transaction.
  void cache_ecritures_en_masse() { agrandir_cache(32768); }
  // Tables et journaux temporaires en mémoire pour la durée de la portée (écritures en masse à
  // travers des déclencheurs par ligne). Avant la première écriture : SQLite refuse de changer
  // de stockage temporaire dans une transaction.
  void temporaires_en_memoire();

  // Appelé par Instruction avant une instruction de modification.
  void avant_ecriture();
  // Instruction préparée du cache de la connexion (ou propre à la portée si le cache est plein) ;
  // renvoie l'entrée du cache, ou nullptr.
  detail::Preparee* instruction(std::string_view sql, sqlite3_stmt*& stmt, bool& lecture_seule);
  // Erreur SQLite : la connexion est marquée abîmée si l'erreur touche le fichier, puis levée.
  [[noreturn]] void echec(int code);

 private:
  void terminer(bool valider);
  void rendre() noexcept;
  detail::ConnexionChaude* chaude_ = nullptr;
  sqlite3* con_ = nullptr;
  bool transaction_ = false;
  bool verrou_pris_ = false;
  int exceptions_a_l_ouverture_ = 0;
};

// La portée `db()` de tout le système : `auto con = db();` puis `con->...` ; `*con` pour
// passer la connexion ouverte à une fonction. La validation se fait à la fin de la portée
// et peut échouer (base occupée) : c'est pourquoi ce n'est pas un unique_ptr, dont le
// destructeur ne peut pas transmettre d'exception.
class Portee {
 public:
  explicit Portee(const std::filesystem::path& chemin) : con_(chemin) {}
  Portee(const Portee&) = delete;
  Portee& operator=(const Portee&) = delete;
  Connexion* operator->() { return &con_; }
  Connexion& operator*() { return con_; }

 private:
  Connexion con_;
};
Portee db();

// Les lignes d'une requête en enregistrements typés, chacune lue par `T::de(const Ligne&)`.
template <class T>
std::vector<T> lire_enregistrements(std::string_view sql, const Params& params = {}) {
  std::vector<T> t;
  auto con = db();
  for (const auto& l : con->lignes(sql, params)) t.push_back(T::de(l));
  return t;
}

}  // namespace orva
