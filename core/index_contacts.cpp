#include "core/index_contacts.h"
#include "core/base.h"

#include <sqlite3.h>
#include <utf8proc.h>

#include "core/contacts.h"

namespace orva {

namespace detail {

std::string phrase_fts(std::string_view colonnes, std::string_view aiguille) {
  std::string e = "{";
  e += colonnes;
  e += "} : \"";
  for (char c : aiguille) {
    if (c == '"') e += '"';
    e += c;
  }
  return e + "\"";
}

std::size_t caracteres(std::string_view texte) {
  std::size_t n = 0;
  for (unsigned char c : texte)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string chiffres_index(std::string_view msisdn, std::string_view national) {
  std::string s, n;
  for (char c : msisdn)
    if (c >= '0' && c <= '9') s += c;
  for (char c : national)
    if (c >= '0' && c <= '9') n += c;
  // Le national est presque toujours dans l'international (+225 07… / 07…) : ses trigrammes y
  // sont déjà, un cinquième de l'index en moins.
  if (s.find(n) == std::string::npos) s += ' ' + n;
  return s;
}

}  // namespace detail

namespace {

std::string_view texte_de(sqlite3_value* v) {
  const unsigned char* t = sqlite3_value_text(v);
  return t ? std::string_view(reinterpret_cast<const char*>(t),
                              static_cast<std::size_t>(sqlite3_value_bytes(v)))
           : std::string_view();
}

void resultat(sqlite3_context* ctx, const std::string& s) {
  sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

// orva_plier(a [, b]) : les textes joints par une espace (NULL = vide), en forme de comparaison,
// exactement comme la recherche les compare (le prénom suivi du nom compte pour un champ).
void sql_plier(sqlite3_context* ctx, int n, sqlite3_value** args) {
  thread_local std::string joint, plie;
  joint.clear();
  for (int i = 0; i < n; ++i) {
    if (i > 0) joint += ' ';
    joint += texte_de(args[i]);
  }
  plie.clear();
  detail::plier(joint, plie);
  resultat(ctx, plie);
}

void sql_chiffres(sqlite3_context* ctx, int n, sqlite3_value** args) {
  resultat(ctx, detail::chiffres_index(n > 0 ? texte_de(args[0]) : std::string_view(),
                                       n > 1 ? texte_de(args[1]) : std::string_view()));
}

// Vrai pendant une indexation différée sur ce fil : la connexion d'un import ne sert qu'à lui.
thread_local bool differe = false;

void sql_differe(sqlite3_context* ctx, int, sqlite3_value**) {
  sqlite3_result_int(ctx, differe ? 1 : 0);
}

int enregistrer(sqlite3* con) {
  constexpr int drapeaux = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  int rc = sqlite3_create_function_v2(con, "orva_plier", -1, drapeaux, nullptr, sql_plier, nullptr,
                                      nullptr, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_create_function_v2(con, "orva_chiffres", 2, drapeaux, nullptr, sql_chiffres,
                                    nullptr, nullptr, nullptr);
  // Ni déterministe ni constante d'une instruction à l'autre : elle suit le fil.
  if (rc == SQLITE_OK)
    rc = sqlite3_create_function_v2(con, "orva_index_differe", 0, SQLITE_UTF8 | SQLITE_INNOCUOUS,
                                    nullptr, sql_differe, nullptr, nullptr, nullptr);
  return rc;
}

int extension(sqlite3* con, const char**, const sqlite3_api_routines*) { return enregistrer(con); }

// Le pli dépend de nos tables (et de ce que l'index garde des numéros) et de celles d'utf8proc : si
// l'une change, les trigrammes gardés ne sont plus ceux que l'on chercherait, et l'index est refait
// au démarrage.
std::string forme_index() {
  return std::string("plier-1 chiffres-2 utf8proc-") + utf8proc_version();
}

constexpr std::string_view SQL_INDEX = R"sql(
CREATE VIRTUAL TABLE IF NOT EXISTS contacts_recherche USING fts5(
  nom_complet, entreprise, ville, tags, chiffres,
  content = '', columnsize = 0, tokenize = 'trigram case_sensitive 1');
CREATE TABLE IF NOT EXISTS carnet_etat (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  forme TEXT NOT NULL
);
INSERT OR IGNORE INTO carnet_etat (id, forme) VALUES (1, '');
CREATE TABLE IF NOT EXISTS contacts_a_indexer (id INTEGER PRIMARY KEY);
CREATE TRIGGER IF NOT EXISTS contacts_recherche_ajout AFTER INSERT ON contacts
WHEN NOT orva_index_differe() BEGIN
  INSERT INTO contacts_recherche (rowid, nom_complet, entreprise, ville, tags, chiffres)
  VALUES (new.id, orva_plier(new.prenom, new.nom), orva_plier(new.entreprise),
          orva_plier(new.ville), orva_plier(new.tags), orva_chiffres(new.msisdn, new.national));
END;
CREATE TRIGGER IF NOT EXISTS contacts_recherche_ajout_differe AFTER INSERT ON contacts
WHEN orva_index_differe() BEGIN
  INSERT OR IGNORE INTO contacts_a_indexer (id) VALUES (new.id);
END;
-- Un seul déclencheur : l'ordre de deux déclencheurs sur le même événement n'est pas garanti, et
-- retirer de l'index un contact qui n'y est pas encore l'abîmerait.
CREATE TRIGGER IF NOT EXISTS contacts_recherche_retrait AFTER DELETE ON contacts BEGIN
  INSERT INTO contacts_recherche (contacts_recherche, rowid, nom_complet, entreprise, ville, tags,
                                  chiffres)
  SELECT 'delete', old.id, orva_plier(old.prenom, old.nom), orva_plier(old.entreprise),
         orva_plier(old.ville), orva_plier(old.tags), orva_chiffres(old.msisdn, old.national)
  WHERE NOT EXISTS (SELECT 1 FROM contacts_a_indexer WHERE id = old.id);
  DELETE FROM contacts_a_indexer WHERE id = old.id;
END;
-- Un contact encore en attente n'est pas dans l'index : il y entrera avec ses valeurs du moment.
CREATE TRIGGER IF NOT EXISTS contacts_recherche_changement
AFTER UPDATE OF id, prenom, nom, entreprise, ville, tags, msisdn, national ON contacts
WHEN (old.id IS NOT new.id OR old.prenom IS NOT new.prenom OR old.nom IS NOT new.nom
  OR old.entreprise IS NOT new.entreprise OR old.ville IS NOT new.ville OR old.tags IS NOT new.tags
  OR old.msisdn IS NOT new.msisdn OR old.national IS NOT new.national)
  AND NOT EXISTS (SELECT 1 FROM contacts_a_indexer WHERE id = old.id)
BEGIN
  INSERT INTO contacts_recherche (contacts_recherche, rowid, nom_complet, entreprise, ville, tags,
                                  chiffres)
  VALUES ('delete', old.id, orva_plier(old.prenom, old.nom), orva_plier(old.entreprise),
          orva_plier(old.ville), orva_plier(old.tags), orva_chiffres(old.msisdn, old.national));
  INSERT INTO contacts_recherche (rowid, nom_complet, entreprise, ville, tags, chiffres)
  VALUES (new.id, orva_plier(new.prenom, new.nom), orva_plier(new.entreprise),
          orva_plier(new.ville), orva_plier(new.tags), orva_chiffres(new.msisdn, new.national));
END;
)sql";

constexpr std::string_view SQL_FORME = "SELECT forme FROM carnet_etat WHERE id = 1";
constexpr std::string_view SQL_VIDER =
    "INSERT INTO contacts_recherche (contacts_recherche) VALUES ('delete-all')";
constexpr std::string_view SQL_REMPLIR =
    "INSERT INTO contacts_recherche (rowid, nom_complet, entreprise, ville, tags, chiffres) "
    "SELECT id, orva_plier(prenom, nom), orva_plier(entreprise), orva_plier(ville), "
    "orva_plier(tags), orva_chiffres(msisdn, national) FROM contacts";
// Un seul segment après le remplissage : une recherche ne lit qu'une liste par trigramme.
constexpr std::string_view SQL_OPTIMISER =
    "INSERT INTO contacts_recherche (contacts_recherche) VALUES ('optimize')";
constexpr std::string_view SQL_INDEXER_EN_ATTENTE =
    "INSERT INTO contacts_recherche (rowid, nom_complet, entreprise, ville, tags, chiffres) "
    "SELECT c.id, orva_plier(c.prenom, c.nom), orva_plier(c.entreprise), orva_plier(c.ville), "
    "orva_plier(c.tags), orva_chiffres(c.msisdn, c.national) "
    "FROM contacts_a_indexer a CROSS JOIN contacts c ON c.id = a.id";
constexpr std::string_view SQL_OUBLIER_EN_ATTENTE = "DELETE FROM contacts_a_indexer";
constexpr std::string_view SQL_NOTER_FORME = "UPDATE carnet_etat SET forme = ? WHERE id = 1";
// Le compte du carnet que la base tient avec les autres (compteurs_contacts).
constexpr std::string_view SQL_COMPTE =
    "SELECT n FROM compteurs_contacts WHERE compte = 'contacts'";

// Dès le chargement du programme : toute connexion du processus, même celle d'un programme qui
// écrit au carnet sans avoir ouvert la base par init_db, connaît les fonctions des déclencheurs.
// Hors du programme (l'outil sqlite3), écrire dans contacts demande ces fonctions : la base le
// refuse plutôt que de laisser l'index en retard.
const int EXTENSION_ENREGISTREE = sqlite3_auto_extension(reinterpret_cast<void (*)()>(&extension));

}  // namespace

void enregistrer_fonctions_index(Connexion& con) {
  (void)EXTENSION_ENREGISTREE;
  sqlite3_stmt* essai = nullptr;
  const bool presente =
      sqlite3_prepare_v2(con.brut(),
                         "SELECT orva_plier(''), orva_chiffres('', ''), orva_index_differe()", -1,
                         &essai, nullptr) == SQLITE_OK;
  sqlite3_finalize(essai);
  if (presente) return;
  if (const int rc = enregistrer(con.brut()); rc != SQLITE_OK)
    throw ErreurBase(rc, sqlite3_errmsg(con.brut()));
}

void creer_index_contacts(Connexion& con) {
  enregistrer_fonctions_index(con);
  const bool existait = a_table(con, "contacts_recherche");
  con.script(SQL_INDEX);
  const std::string forme = forme_index();
  if (con.ligne(SQL_FORME)->texte("forme") != forme) {
    con.executer(SQL_OUBLIER_EN_ATTENTE);
    if (existait) con.executer(SQL_VIDER);
    con.executer(SQL_REMPLIR);
    con.executer(SQL_OPTIMISER);
    con.executer(SQL_NOTER_FORME, {forme});
  }
  // Un import validé sans avoir vidé son attente (il ne le fait pas) ne laisserait personne
  // dehors plus longtemps qu'un redémarrage.
  indexer_en_attente(con);
}

void indexer_en_attente(Connexion& con) {
  if (!con.ligne("SELECT 1 FROM contacts_a_indexer LIMIT 1")) return;
  con.executer(SQL_INDEXER_EN_ATTENTE);
  con.executer(SQL_OUBLIER_EN_ATTENTE);
}

IndexationDifferee::IndexationDifferee(Connexion& con) : con_(con), avant_(differe) {
  enregistrer_fonctions_index(con);
  differe = true;
}

IndexationDifferee::~IndexationDifferee() { differe = avant_; }

void IndexationDifferee::vider() { indexer_en_attente(con_); }

std::int64_t compter_carnet(Connexion& con) { return con.entier(SQL_COMPTE); }

}  // namespace orva
