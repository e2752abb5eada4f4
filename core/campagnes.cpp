#include "core/campagnes.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

#include "core/base.h"
#include "core/campagnes_details.h"
#include "core/contacts.h"
#include "core/csv.h"
#include "core/desabonnes.h"
#include "core/envoi.h"
#include "core/estimation.h"
#include "core/listes.h"
#include "core/reglages_message.h"
#include "core/saisie.h"
#include "core/texte.h"
#include "core/validation_campagne.h"

namespace orva {

namespace {

constexpr std::string_view SQL_CAMPAGNE =
    "SELECT id, corps, liste_id, ajouter_stop, priorite FROM campagnes WHERE id = ?";
// Par lots, comme la mise en file : le journal de chaque instruction garde une copie des pages
// qu'elle change, et tient alors en mémoire.
constexpr std::string_view SQL_VIDER_FILE =
    "DELETE FROM messages WHERE id IN (SELECT id FROM messages "
    "WHERE campagne_id = ?1 AND statut = 'en_attente' LIMIT ?2)";
// Numéros déjà servis par la campagne (tout ce qui reste de sa file une fois les messages en
// attente retirés) : une table de la portée, lue par sa clé pour chaque cible. Elle ne tient que
// les numéros, et seulement pour une campagne déjà partie.
constexpr std::string_view SQL_CREER_SERVIS =
    "CREATE TEMP TABLE preparation_servis (msisdn TEXT PRIMARY KEY) WITHOUT ROWID";
constexpr std::string_view SQL_REMPLIR_SERVIS =
    "INSERT OR IGNORE INTO temp.preparation_servis SELECT msisdn FROM messages "
    "WHERE campagne_id = ?";
constexpr std::string_view SQL_RETIRER_SERVIS = "DROP TABLE temp.preparation_servis";

// Une ligne fixe reste au carnet, mais un SMS vers elle serait payé pour rien.
constexpr std::string_view SQL_CIBLE_MISE_EN_FILE =
    " AND c.opt_in = 1 AND c.fixe IS NOT 1"
    " AND NOT EXISTS (SELECT 1 FROM desabonnes d WHERE d.msisdn = c.msisdn)"
    " AND NOT EXISTS (SELECT 1 FROM temp.preparation_servis s WHERE s.msisdn = c.msisdn)";

// La file en une instruction par lot : les cibles dans l'ordre des identifiants (l'ordre
// d'envoi), le texte et les parts composés par les fonctions de la préparation. Les déclencheurs
// par ligne obligent SQLite à garder le résultat du SELECT avant d'écrire : le lot borne ce
// qu'il garde, et reprend après le dernier contact mis en file. ?1 campagne, ?2 cree_le,
// ?3 dernier contact déjà mis en file, ?4 taille du lot, ?5 liste.
constexpr std::string_view SQL_COLONNES_MISE_EN_FILE =
    "INSERT INTO messages (campagne_id, contact_id, msisdn, corps, parts, cree_le) "
    "SELECT ?1, c.id, c.msisdn, "
    "orva_texte_message(c.prenom, c.nom, c.entreprise, c.ville, c.msisdn), "
    "orva_parts_message(c.prenom, c.nom, c.entreprise, c.ville, c.msisdn), ?2 ";
const std::string SQL_METTRE_EN_FILE_TOUS =
    std::string(SQL_COLONNES_MISE_EN_FILE) + "FROM contacts c WHERE c.id > ?3" +
    std::string(SQL_CIBLE_MISE_EN_FILE) + " ORDER BY c.id LIMIT ?4";
// La clé de liste_contacts donne les membres dans l'ordre des identifiants : la liste mène.
const std::string SQL_METTRE_EN_FILE_LISTE =
    std::string(SQL_COLONNES_MISE_EN_FILE) +
    "FROM liste_contacts lc CROSS JOIN contacts c ON c.id = lc.contact_id "
    "WHERE lc.liste_id = ?5 AND lc.contact_id > ?3" +
    std::string(SQL_CIBLE_MISE_EN_FILE) + " ORDER BY lc.contact_id LIMIT ?4";
constexpr std::string_view SQL_CONTACT_DU_MESSAGE = "SELECT contact_id FROM messages WHERE id = ?";

// Le texte d'une préparation, tel que composer_message le rend, pour les fonctions SQL : le
// contexte est lu une fois ; le dernier contact composé est gardé, le texte et les parts d'une
// même ligne ne le composent qu'une fois.
struct Composition {
  std::string corps;
  ContexteMessage contexte;
  bool ajouter_stop = true;
  ContactTexte contact;
  bool compose = false;
  std::string texte;
  Segments segments;
  int parts = 0;
  // Le texte de tous les messages composés, tant qu'il n'a pas varié, et l'estimation de la
  // file, message par message.
  std::optional<std::string> commun;
  bool divers = false;
  CumulTextes file;

  void composer(sqlite3_value** args) {
    std::string_view v[5];
    for (int i = 0; i < 5; ++i) {
      const unsigned char* t = sqlite3_value_text(args[i]);
      v[i] = t ? std::string_view(reinterpret_cast<const char*>(t), sqlite3_value_bytes(args[i]))
               : std::string_view();
    }
    if (compose && v[0] == contact.prenom && v[1] == contact.nom && v[2] == contact.entreprise &&
        v[3] == contact.ville && v[4] == contact.msisdn)
      return;
    compose = false;
    contact.prenom.assign(v[0]);
    contact.nom.assign(v[1]);
    contact.entreprise.assign(v[2]);
    contact.ville.assign(v[3]);
    contact.msisdn.assign(v[4]);
    texte = composer_message(corps, contact, contexte, ajouter_stop);
    segments = segmenter(texte);
    parts = segments.parts;
    compose = true;
    if (!commun && !divers)
      commun = texte;
    else if (commun && texte != *commun) {
      commun.reset();
      divers = true;
    }
  }
};

// Une fonction n'a pas le droit de laisser passer une exception à travers SQLite : l'erreur
// devient celle de l'instruction, qui la lève à son tour.
template <class Rendre>
void appliquer(sqlite3_context* ctx, sqlite3_value** args, Rendre rendre) {
  try {
    auto& c = **static_cast<std::shared_ptr<Composition>*>(sqlite3_user_data(ctx));
    c.composer(args);
    rendre(ctx, c);
  } catch (const std::exception& e) {
    sqlite3_result_error(ctx, e.what(), -1);
  }
}

void sql_texte_message(sqlite3_context* ctx, int, sqlite3_value** args) {
  appliquer(ctx, args, [](sqlite3_context* x, Composition& c) {
    sqlite3_result_text(x, c.texte.data(), static_cast<int>(c.texte.size()), SQLITE_TRANSIENT);
  });
}

// Appelée une fois par message mis en file : c'est là qu'il est compté dans l'estimation.
void sql_parts_message(sqlite3_context* ctx, int, sqlite3_value** args) {
  appliquer(ctx, args, [](sqlite3_context* x, Composition& c) {
    c.file.ajouter(c.texte, c.segments);
    sqlite3_result_int(x, c.parts);
  });
}

constexpr const char* FONCTIONS_COMPOSITION[] = {"orva_texte_message", "orva_parts_message"};

// Les fonctions vivent le temps de la préparation. Chacune tient sa part de la composition :
// si SQLite refusait de les retirer, elles resteraient sûres jusqu'à la préparation suivante,
// qui les remplace.
class FonctionsComposition {
 public:
  FonctionsComposition(Connexion& con, const std::shared_ptr<Composition>& c) : con_(con) {
    void (*fonctions[])(sqlite3_context*, int, sqlite3_value**) = {sql_texte_message,
                                                                   sql_parts_message};
    for (int i = 0; i < 2; ++i) {
      const int rc = sqlite3_create_function_v2(
          con.brut(), FONCTIONS_COMPOSITION[i], 5,
          SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, new std::shared_ptr(c),
          fonctions[i], nullptr, nullptr,
          [](void* p) { delete static_cast<std::shared_ptr<Composition>*>(p); });
      if (rc != SQLITE_OK) throw ErreurBase(rc, sqlite3_errmsg(con.brut()));
    }
  }
  ~FonctionsComposition() {
    for (const char* nom : FONCTIONS_COMPOSITION)
      sqlite3_create_function_v2(con_.brut(), nom, 5, SQLITE_UTF8, nullptr, nullptr, nullptr,
                                 nullptr, nullptr);
  }
  FonctionsComposition(const FonctionsComposition&) = delete;
  FonctionsComposition& operator=(const FonctionsComposition&) = delete;

 private:
  Connexion& con_;
};

}  // namespace

bool campagne_close(StatutCampagne statut) {
  return statut == StatutCampagne::terminee || statut == StatutCampagne::annulee;
}

nlohmann::ordered_json RapportPreparation::json() const {
  nlohmann::ordered_json j;
  j["crees"] = crees;
  j["ignores"] = ignores;
  return j;
}

// delai_suggere garde ses propres bornes par défaut : les mêmes que celles d'une campagne.
static_assert(PAUSE_MIN_DEFAUT == DEFAUTS_TABLE.delai_min);
static_assert(PAUSE_MAX_DEFAUT == DEFAUTS_TABLE.delai_max);

RapportPreparation preparer_campagne(std::int64_t campagne_id) {
  return detail::preparer_campagne_par_lots(campagne_id, detail::LOT_PREPARATION);
}

RapportPreparation detail::preparer_campagne_par_lots(std::int64_t campagne_id, std::int64_t lot) {
  lot = std::max<std::int64_t>(lot, 1);
  // Réglages et date lus une fois pour toute la file, avant de prendre le verrou d'écriture.
  const Instant maintenant = now();
  auto composition = std::make_shared<Composition>();
  composition->contexte = contexte_message(maintenant);
  const std::string cree_le = iso(maintenant);

  RapportPreparation rapport;
  {
    auto con = db();
    con->cache_ecritures_en_masse();
    // Sinon chaque lot passe par un fichier temporaire sur le disque : le résultat gardé avant
    // l'écriture et le journal de l'instruction, que les déclencheurs par ligne imposent.
    con->temporaires_en_memoire();
    const FonctionsComposition fonctions(*con, composition);
    // Le verrou d'abord : la campagne lue est celle dont on reconstruit la file.
    con->commencer_immediate();
    auto campagne = con->ligne(SQL_CAMPAGNE, {campagne_id});
    if (!campagne) throw std::invalid_argument("Campagne introuvable");
    // Refaite, la file des messages de service perdrait les notifications en attente et
    // enverrait la description de cette campagne à tout le carnet.
    if (campagne->entier("priorite") >= PRIORITE_SERVICE)
      throw std::invalid_argument(std::string(REFUS_FILE_SERVICE));
    while (con->executer(SQL_VIDER_FILE, {campagne_id, lot}) == lot) {
    }
    con->executer(SQL_CREER_SERVIS);
    con->executer(SQL_REMPLIR_SERVIS, {campagne_id});

    composition->corps = campagne->texte("corps");
    composition->ajouter_stop = campagne->entier("ajouter_stop", DEFAUTS_TABLE.ajouter_stop) != 0;
    const std::optional<std::int64_t> liste_id = campagne->entier_ou_nul("liste_id");
    auto inserer = con->preparer(liste_id ? SQL_METTRE_EN_FILE_LISTE : SQL_METTRE_EN_FILE_TOUS);
    for (std::int64_t apres = 0;;) {
      Params p{campagne_id, cree_le, apres, lot};
      if (liste_id) p.emplace_back(*liste_id);
      const std::int64_t n = inserer.executer(p);
      rapport.crees += n;
      if (n < lot) break;
      apres = con->entier(SQL_CONTACT_DU_MESSAGE, {con->dernier_id()});
    }
    // Chaque cible joignable est un numéro écarté ou un message mis en file : les écartés se
    // déduisent des comptes que la base tient, sans relire le carnet ni la liste.
    const ComptesCibles compte = comptes_cibles(*con, liste_id);
    rapport.fixes = compte.fixes;
    rapport.ignores = compte.joignables - rapport.crees;
    con->executer(SQL_RETIRER_SERVIS);
    // Compté à chaque message mis en file : un compte qui différerait de la file (une
    // instruction qui aurait calculé des lignes sans les écrire) n'est pas noté.
    const Estimation& file = composition->file.estimation();
    noter_file_preparee(*con, campagne_id, composition->commun,
                        file.destinataires == rapport.crees ? &file : nullptr);
  }
  journal("campagne_preparee",
          std::to_string(rapport.crees) + " message(s) en file, " +
              std::to_string(rapport.ignores) + " ignoré(s)" +
              (rapport.fixes ? ", " + std::to_string(rapport.fixes) + " numéro(s) fixe(s) écarté(s)"
                             : ""),
          std::nullopt, campagne_id);
  return rapport;
}

std::string nom_campagne_defaut(Instant maintenant) {
  return "Campagne du " + formater(maintenant, "%d/%m/%Y");
}

FenetreEnvoi FenetreEnvoi::de(const Ligne& campagne) {
  FenetreEnvoi f;
  if (campagne.a("jours_ouvres"))
    f.jours_ouvres = campagne.entier("jours_ouvres", DEFAUTS_TABLE.jours_ouvres) != 0;
  if (campagne.a("fenetre_debut")) f.debut = campagne.texte("fenetre_debut");
  if (campagne.a("fenetre_fin")) f.fin = campagne.texte("fenetre_fin");
  return f;
}

FenetreEnvoi FenetreEnvoi::de(const Campagne& campagne) {
  return {campagne.jours_ouvres != 0, campagne.fenetre_debut, campagne.fenetre_fin};
}

int lire_heure(std::string_view t) {
  auto nombre = [&](std::string_view s, int max) {
    if (s.empty() || s.size() > 2 || s.find_first_not_of("0123456789") != std::string_view::npos)
      return -1;
    const auto v = *entier_saisi(s);
    return v <= max ? static_cast<int>(v) : -1;
  };
  auto p = t.find(':');
  if (p == std::string_view::npos) return -1;
  int h = nombre(t.substr(0, p), 23);
  int m = nombre(t.substr(p + 1), 59);
  if (h < 0 || m < 0) return -1;
  return h * 3600 + m * 60;
}

std::pair<bool, std::string> fenetre_ouverte(const FenetreEnvoi& fenetre, Instant maintenant) {
  using namespace std::chrono;
  // Tout est en UTC, jours comme heures.
  const sys_days jour = floor<days>(maintenant.utc);
  if (fenetre.jours_ouvres && weekday{jour} == Sunday) return {false, std::string(RAISON_DIMANCHE)};
  const int debut = lire_heure(fenetre.debut);
  const int fin = lire_heure(fenetre.fin);
  if (debut < 0 || fin < 0) return {true, ""};
  const auto seconde = static_cast<int>((maintenant.utc - jour).count());
  // L'heure de fin compte pour sa première seconde : « 19:00 » est ouvert à 19:00:00.
  if (debut <= seconde && seconde <= fin) return {true, ""};
  return {false, "Hors fenêtre " + fenetre.debut + "–" + fenetre.fin};
}

std::pair<bool, std::string> fenetre_ouverte(const Ligne& campagne, Instant maintenant) {
  return fenetre_ouverte(FenetreEnvoi::de(campagne), maintenant);
}

}  // namespace orva

namespace orva {

namespace {

// Écrire ce que la validation refuse serait une erreur de l'appelant : les pages valident avant.
void refuser_si_invalide(const std::vector<std::string>& refus) {
  if (!refus.empty()) throw std::invalid_argument(joindre(refus, " "));
}

constexpr std::string_view SQL_INSERER =
    "INSERT INTO campagnes (nom, corps, liste_id, statut, canal, accuse_reception, ajouter_stop, "
    "quota_horaire, "
    "delai_min, delai_max, fenetre_debut, fenetre_fin, jours_ouvres, planifie_a, cree_le) "
    "VALUES (?, ?, ?, 'brouillon', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr std::string_view SQL_LIRE_CAMPAGNE =
    "SELECT c.*, l.nom AS liste_nom FROM campagnes c LEFT JOIN listes l ON l.id = c.liste_id WHERE "
    "c.id = ?";
constexpr std::string_view SQL_LISTER_CAMPAGNES =
    "SELECT c.*, l.nom AS liste_nom FROM campagnes c LEFT JOIN listes l ON l.id = c.liste_id ORDER "
    "BY c.id DESC";
constexpr std::string_view SQL_CAMPAGNES_ACCUEIL =
    "SELECT c.*, l.nom AS liste_nom FROM campagnes c LEFT JOIN listes l ON l.id = c.liste_id "
    "WHERE c.priorite < ? ORDER BY CASE c.statut WHEN 'active' THEN 0 WHEN 'pause' THEN 1 WHEN "
    "'brouillon' THEN 2 ELSE 3 END, "
    "c.id DESC LIMIT 8";
constexpr std::string_view SQL_CAMPAGNES_SERVICE =
    "SELECT c.*, l.nom AS liste_nom FROM campagnes c LEFT JOIN listes l ON l.id = c.liste_id "
    "WHERE c.priorite >= ? ORDER BY c.id";
// Les 500 identifiants sont choisis dans l'index seul : trier puis joindre toute une campagne de
// 100 000 messages pour n'en garder que 500 coûtait sept fois plus. L'index (campagne, statut)
// range les identifiants par statut : les 500 premiers de chaque statut s'y lisent dans l'ordre,
// et seuls ceux-là sont triés, au lieu de tous les identifiants de la campagne (48 ms pour une
// file d'un million de messages).
std::string premiers_de_chaque_statut() {
  std::string sql;
  for (const auto& s : STATUTS_MESSAGE) {
    if (!sql.empty()) sql += " UNION ALL ";
    sql += "SELECT id FROM (SELECT id FROM messages WHERE campagne_id = ?1 AND statut = '";
    sql += s.texte;
    sql += "' ORDER BY id LIMIT ?2)";
  }
  return sql;
}
const std::string SQL_MESSAGES =
    "SELECT m.*, c.prenom AS prenom, c.nom AS nom_contact FROM messages m "
    "LEFT JOIN contacts c ON c.id = m.contact_id WHERE m.id IN (SELECT id FROM (" +
    premiers_de_chaque_statut() + ") ORDER BY id LIMIT ?2) ORDER BY m.id";
constexpr std::string_view SQL_MESSAGES_STATUT =
    "SELECT m.*, c.prenom AS prenom, c.nom AS nom_contact FROM messages m "
    "LEFT JOIN contacts c ON c.id = m.contact_id WHERE m.campagne_id = ? AND m.statut = ? ORDER BY "
    "m.id LIMIT ?";
constexpr std::string_view SQL_CORRIGER = "UPDATE campagnes SET nom = ?, corps = ? WHERE id = ?";
constexpr std::string_view SQL_NOM = "SELECT nom FROM campagnes WHERE id = ?";
constexpr std::string_view SQL_EN_ATTENTE =
    "SELECT COALESCE((SELECT messages FROM compteurs_campagne WHERE campagne_id = ? "
    "AND statut = 'en_attente'), 0)";
// Le premier démarrage seul compte : une reprise après pause ne touche pas à demarre_le.
constexpr std::string_view SQL_DEMARRER =
    "UPDATE campagnes SET statut = 'active', "
    "demarre_le = CASE WHEN demarre_le IS NULL OR demarre_le = '' THEN ? ELSE demarre_le END WHERE "
    "id = ?";
constexpr std::string_view SQL_PAUSE = "UPDATE campagnes SET statut = 'pause' WHERE id = ?";
constexpr std::string_view SQL_ANNULER =
    "UPDATE campagnes SET statut = 'annulee', termine_le = ? WHERE id = ?";
constexpr std::string_view SQL_BLOQUER_FILE =
    "UPDATE messages SET statut = 'bloque', erreur = 'Campagne annulée' "
    "WHERE campagne_id = ? AND statut IN ('en_attente', 'en_cours')";
// Un échec vers une ligne fixe (mis en file avant que le carnet ne les connaisse) y reste : le
// remettre en file ne ferait que payer un second SMS que personne ne lira.
constexpr std::string_view SQL_RELANCER_ECHECS =
    "UPDATE messages SET statut = 'en_attente', tentatives = 0, erreur = '' WHERE campagne_id = ? "
    "AND statut = 'echec' "
    "AND msisdn NOT IN (SELECT msisdn FROM contacts WHERE fixe = 1)";
constexpr std::string_view SQL_REACTIVER =
    "UPDATE campagnes SET statut = 'active', termine_le = NULL WHERE id = ?";
constexpr std::string_view SQL_SUPPRIMER = "DELETE FROM campagnes WHERE id = ?";
constexpr std::string_view SQL_RAPPORT =
    "SELECT m.msisdn, COALESCE(c.prenom, '') AS prenom, COALESCE(c.nom, '') AS nom, m.statut, "
    "m.parts, "
    "m.envoye_le, m.livre_le, m.erreur, m.corps FROM messages m LEFT JOIN contacts c ON c.id = "
    "m.contact_id "
    "WHERE m.campagne_id = ? ORDER BY m.id";
constexpr std::string_view SQL_MEMBRE =
    "SELECT c.* FROM contacts c JOIN liste_contacts lc ON lc.contact_id = c.id WHERE lc.liste_id = "
    "? LIMIT 1";
constexpr std::string_view SQL_PREMIER_CONTACT = "SELECT * FROM contacts LIMIT 1";
// Les comptes que la base tient, pour une liste (effectifs_listes, sans ligne : zéro) comme pour
// tout le carnet (compteurs_contacts) : ni l'une ni l'autre n'est relue.
constexpr std::string_view SQL_COMPTES_TOUS =
    "SELECT coalesce(sum(n * (compte = 'joignables')), 0) AS joignables, "
    "coalesce(sum(n * (compte = 'fixes')), 0) AS fixes FROM compteurs_contacts";
constexpr std::string_view SQL_COMPTES_LISTE =
    "SELECT coalesce(max(joignables), 0) AS joignables, coalesce(max(fixes), 0) AS fixes "
    "FROM effectifs_listes WHERE liste_id = ?";

}  // namespace

std::int64_t inserer_campagne(const NouvelleCampagne& c, Instant maintenant) {
  refuser_si_invalide(c.corps.empty() ? std::vector<std::string>{std::string(MESSAGE_VIDE)}
                                      : valider_campagne(c));
  if (c.liste_id && !liste_existe(*c.liste_id))
    throw std::invalid_argument(std::string(LISTE_DISPARUE));
  auto con = db();
  con->executer(SQL_INSERER,
                {c.nom, c.corps, c.liste_id, c.canal, c.accuse_reception, c.ajouter_stop,
                 c.quota_horaire, c.delai_min, c.delai_max, c.fenetre_debut, c.fenetre_fin,
                 c.jours_ouvres, c.planifie_a, iso(maintenant)});
  return con->dernier_id();
}

Campagne Campagne::de(const Ligne& l) {
  Campagne c;
  c.id = l.entier("id");
  c.nom = l.texte("nom");
  c.corps = l.texte("corps");
  c.liste_id = l.entier_ou_nul("liste_id");
  c.statut = statut_campagne_en_base(l.texte("statut"));
  c.canal = canal_lu(l.texte("canal"));
  c.accuse_reception = l.entier("accuse_reception", DEFAUTS_TABLE.accuse_reception);
  c.ajouter_stop = l.entier("ajouter_stop", DEFAUTS_TABLE.ajouter_stop);
  c.quota_horaire = l.entier("quota_horaire", DEFAUTS_TABLE.quota_horaire);
  c.delai_min = l.entier("delai_min", DEFAUTS_TABLE.delai_min);
  c.delai_max = l.entier("delai_max", DEFAUTS_TABLE.delai_max);
  c.fenetre_debut = l.texte("fenetre_debut");
  c.fenetre_fin = l.texte("fenetre_fin");
  c.jours_ouvres = l.entier("jours_ouvres", DEFAUTS_TABLE.jours_ouvres);
  c.priorite = l.entier("priorite");
  c.planifie_a = l.texte_ou_nul("planifie_a");
  c.cree_le = l.texte("cree_le");
  c.demarre_le = l.texte_ou_nul("demarre_le");
  c.termine_le = l.texte_ou_nul("termine_le");
  if (l.a("liste_nom")) c.liste_nom = l.texte_ou_nul("liste_nom");
  return c;
}

nlohmann::ordered_json Campagne::json() const {
  nlohmann::ordered_json j;
  j["id"] = id;
  j["nom"] = nom;
  j["corps"] = corps;
  j["liste_id"] = ou_nul(liste_id);
  j["statut"] = texte(statut);
  j["canal"] = texte(canal);
  j["accuse_reception"] = accuse_reception;
  j["ajouter_stop"] = ajouter_stop;
  j["quota_horaire"] = quota_horaire;
  j["delai_min"] = delai_min;
  j["delai_max"] = delai_max;
  j["fenetre_debut"] = fenetre_debut;
  j["fenetre_fin"] = fenetre_fin;
  j["jours_ouvres"] = jours_ouvres;
  j["priorite"] = priorite;
  j["planifie_a"] = ou_nul(planifie_a);
  j["cree_le"] = cree_le;
  j["demarre_le"] = ou_nul(demarre_le);
  j["termine_le"] = ou_nul(termine_le);
  j["liste_nom"] = ou_nul(liste_nom);
  return j;
}

std::optional<Campagne> lire_campagne(std::int64_t campagne_id) {
  auto con = db();
  auto l = con->ligne(SQL_LIRE_CAMPAGNE, {campagne_id});
  if (!l) return std::nullopt;
  return Campagne::de(*l);
}

std::vector<Campagne> lister_campagnes() {
  return lire_enregistrements<Campagne>(SQL_LISTER_CAMPAGNES);
}
std::vector<Campagne> campagnes_accueil() {
  return lire_enregistrements<Campagne>(SQL_CAMPAGNES_ACCUEIL, {PRIORITE_SERVICE});
}
std::vector<Campagne> campagnes_service() {
  return lire_enregistrements<Campagne>(SQL_CAMPAGNES_SERVICE, {PRIORITE_SERVICE});
}

MessageCampagne MessageCampagne::de(const Ligne& l) {
  MessageCampagne m;
  m.id = l.entier("id");
  m.campagne_id = l.entier("campagne_id");
  m.contact_id = l.entier_ou_nul("contact_id");
  m.msisdn = l.texte("msisdn");
  m.corps = l.texte("corps");
  m.parts = l.entier("parts", 1);
  m.statut = statut_message_en_base(l.texte("statut"));
  m.tentatives = l.entier("tentatives");
  m.passerelle_id = l.entier_ou_nul("passerelle_id");
  m.reserve_le = l.texte_ou_nul("reserve_le");
  m.envoye_le = l.texte_ou_nul("envoye_le");
  m.livre_le = l.texte_ou_nul("livre_le");
  m.erreur = l.texte("erreur");
  m.cree_le = l.texte("cree_le");
  if (l.a("prenom")) m.prenom = l.texte_ou_nul("prenom");
  if (l.a("nom_contact")) m.nom_contact = l.texte_ou_nul("nom_contact");
  return m;
}

nlohmann::ordered_json MessageCampagne::json() const {
  nlohmann::ordered_json j;
  j["id"] = id;
  j["campagne_id"] = campagne_id;
  j["contact_id"] = ou_nul(contact_id);
  j["msisdn"] = msisdn;
  j["corps"] = corps;
  j["parts"] = parts;
  j["statut"] = texte(statut);
  j["tentatives"] = tentatives;
  j["passerelle_id"] = ou_nul(passerelle_id);
  j["reserve_le"] = ou_nul(reserve_le);
  j["envoye_le"] = ou_nul(envoye_le);
  j["livre_le"] = ou_nul(livre_le);
  j["erreur"] = erreur;
  j["cree_le"] = cree_le;
  j["prenom"] = ou_nul(prenom);
  j["nom_contact"] = ou_nul(nom_contact);
  return j;
}

std::vector<MessageCampagne> messages_campagne(std::int64_t campagne_id,
                                               std::optional<StatutMessage> statut) {
  auto con = db();
  auto lignes =
      statut ? con->lignes(SQL_MESSAGES_STATUT, {campagne_id, texte(*statut), MESSAGES_AFFICHES})
             : con->lignes(SQL_MESSAGES, {campagne_id, MESSAGES_AFFICHES});
  std::vector<MessageCampagne> t;
  t.reserve(lignes.size());
  for (const auto& l : lignes) t.push_back(MessageCampagne::de(l));
  return t;
}

RapportPreparation corriger_texte_campagne(std::int64_t campagne_id, const std::string& nom,
                                           const std::string& corps) {
  refuser_si_invalide(corps.empty() ? std::vector<std::string>{std::string(MESSAGE_VIDE)}
                                    : valider_nom_et_texte(nom, corps));
  {
    auto con = db();
    con->executer(SQL_CORRIGER, {nom, corps, campagne_id});
  }
  const RapportPreparation r = preparer_campagne(campagne_id);
  journal("campagne_modifiee",
          nom + " — texte corrigé, " + std::to_string(r.crees) + " message(s) régénéré(s), " +
              std::to_string(r.ignores) + " déjà traité(s)",
          std::nullopt, campagne_id);
  return r;
}

void demarrer_campagne(std::int64_t campagne_id, Instant maintenant) {
  std::int64_t en_attente;
  bool service = false;
  {
    auto con = db();
    en_attente = con->entier(SQL_EN_ATTENTE, {campagne_id});
    if (auto l = con->ligne(SQL_CAMPAGNE, {campagne_id}))
      service = l->entier("priorite") >= PRIORITE_SERVICE;
  }
  if (en_attente == 0 && !service) preparer_campagne(campagne_id);
  std::string nom;
  {
    auto con = db();
    con->executer(SQL_DEMARRER, {iso(maintenant), campagne_id});
    if (auto l = con->ligne(SQL_NOM, {campagne_id})) nom = l->texte("nom");
  }
  journal("campagne_demarree", nom, std::nullopt, campagne_id);
}

void mettre_en_pause(std::int64_t campagne_id) {
  auto con = db();
  con->executer(SQL_PAUSE, {campagne_id});
}

void annuler_campagne(std::int64_t campagne_id, Instant maintenant) {
  auto con = db();
  con->executer(SQL_ANNULER, {iso(maintenant), campagne_id});
  con->executer(SQL_BLOQUER_FILE, {campagne_id});
}

// With 200 messages of which 12 failed, those 12 return to the queue and the result is 12. The
// campaign becomes active again and loses its end date even when the result is 0.
std::int64_t relancer_echecs(std::int64_t campagne_id) {
  auto con = db();
  const std::int64_t n = con->executer(SQL_RELANCER_ECHECS, {campagne_id});
  con->executer(SQL_REACTIVER, {campagne_id});
  return n;
}

// The query names the campagnes row alone; what becomes of its messages depends on the schema.
void supprimer_campagne(std::int64_t campagne_id) {
  auto con = db();
  con->executer(SQL_SUPPRIMER, {campagne_id});
}

bool rapport_campagne_csv(std::int64_t campagne_id, const EcrireMorceau& sortie) {
  FluxCsv csv(
      {"msisdn", "prenom", "nom", "statut", "parts", "envoye_le", "livre_le", "erreur", "corps"},
      sortie);
  {
    auto con = db();
    con->preparer(SQL_RAPPORT).parcourir({campagne_id}, [&csv](Ligne& l) { return csv.ligne(l); });
  }
  return csv.finir();
}

std::string rapport_campagne_csv(std::int64_t campagne_id) {
  std::string texte;
  rapport_campagne_csv(campagne_id, dans_texte(texte));
  return texte;
}

std::string nom_rapport(std::int64_t campagne_id) {
  return "rapport_campagne_" + std::to_string(campagne_id) + ".csv";
}

ComptesCibles comptes_cibles(Connexion& con, std::optional<std::int64_t> liste_id) {
  const auto l = liste_id ? con.ligne(SQL_COMPTES_LISTE, {*liste_id}) : con.ligne(SQL_COMPTES_TOUS);
  return {l->entier("joignables"), l->entier("fixes")};
}

std::int64_t nombre_destinataires(std::optional<std::int64_t> liste_id) {
  auto con = db();
  return comptes_cibles(*con, liste_id).joignables;
}

std::int64_t nombre_fixes(std::optional<std::int64_t> liste_id) {
  auto con = db();
  return comptes_cibles(*con, liste_id).fixes;
}

std::optional<ContactTexte> contact_exemple(std::optional<std::int64_t> liste_id) {
  auto con = db();
  std::optional<Ligne> contact;
  if (liste_id) contact = con->ligne(SQL_MEMBRE, {*liste_id});
  // Also reached when the list has no member, so an empty list still gets a preview. The result is
  // empty only when the address book is.
  if (!contact) contact = con->ligne(SQL_PREMIER_CONTACT);
  if (!contact) return std::nullopt;
  return ContactTexte::de(*contact);
}

}  // namespace orva
