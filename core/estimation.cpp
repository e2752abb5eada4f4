#include "core/estimation.h"
#include "core/base.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>

#include "core/campagnes.h"
#include "core/desabonnes.h"
#include "core/envoi.h"
#include "core/envoi_agregateur.h"
#include "core/reglages_message.h"
#include "core/socle/secret.h"
#include "core/socle/stockage.h"

namespace orva {

namespace {

// Les cibles se lisent comme à la préparation de la file, au fil de l'instruction : rien n'est
// gardé d'un contact une fois son message compté. Les membres se lisent dans l'index de la
// liste, déjà rangés par contact : même ordre que « ORDER BY c.id », sans table de tri
// temporaire. Les lignes fixes y sont, pour être comptées à part comme la préparation les écarte.
constexpr std::string_view SQL_CIBLES_LISTE =
    "SELECT c.id, c.fixe, c.prenom, c.nom, c.entreprise, c.ville, c.msisdn FROM liste_contacts lc "
    "CROSS JOIN contacts c ON c.id = lc.contact_id "
    "WHERE lc.liste_id = ? AND c.opt_in = 1 ORDER BY lc.contact_id";
constexpr std::string_view SQL_CIBLES_TOUS =
    "SELECT id, fixe, prenom, nom, entreprise, ville, msisdn FROM contacts "
    "WHERE opt_in = 1 ORDER BY id";

// Les cibles écartées (registre ou déjà servies) se trouvent en partant du registre et des
// numéros servis, par la clé des numéros du carnet : le registre n'est jamais relu en entier
// pour chaque cible, et le carnet n'est pas parcouru pour elles.
constexpr std::string_view SQL_ECARTES_REGISTRE =
    "SELECT c.id FROM desabonnes d CROSS JOIN contacts c ON c.msisdn = d.msisdn "
    "WHERE c.opt_in = 1 AND c.fixe IS NOT 1";
constexpr std::string_view SQL_ECARTES_SERVIS =
    "SELECT c.id FROM messages m CROSS JOIN contacts c ON c.msisdn = m.msisdn "
    "WHERE m.campagne_id = ? AND m.statut <> 'en_attente' AND c.opt_in = 1 AND c.fixe IS NOT 1";
constexpr std::string_view SQL_MEMBRE_LISTE =
    "SELECT 1 FROM liste_contacts WHERE liste_id = ? AND contact_id = ?";

// Caractères déjà jugés : les ASCII dans un tableau (ce sont presque tous ceux d'un message),
// les autres par leur écriture UTF-8.
struct CaracteresVus {
  std::array<bool, 128> ascii{};
  std::unordered_set<std::string> autres;
};

// Ajoute à `vus` (dans l'ordre) chaque caractère du texte qui, seul, demanderait l'Unicode.
void relever_unicode(const std::string& texte, CaracteresVus& connus,
                     std::vector<std::string>& vus) {
  for (std::size_t i = 0; i < texte.size();) {
    std::size_t j = i + 1;
    while (j < texte.size() && suite_utf8(texte[j])) ++j;
    const std::string_view c(texte.data() + i, j - i);
    const auto octet = static_cast<unsigned char>(c[0]);
    // Les ASCII se jugent d'un coup d'œil au segmenteur comme les autres : tabulation, accent
    // grave et caractères de contrôle passent aussi en Unicode.
    bool nouveau = false;
    if (c.size() == 1 && octet < 128) {
      nouveau = !connus.ascii[octet];
      connus.ascii[octet] = true;
    } else {
      nouveau = connus.autres.emplace(c).second;
    }
    if (nouveau && segmenter(c).unicode) vus.emplace_back(c);
    i = j;
  }
}

// Ce qu'un message composé ajoute à l'estimation, chaque fois qu'il part.
struct Compte {
  std::int64_t parts = 0;
  bool unicode = false;
  bool unicode_sans_accents = false;
};

// Compte `fois` envois d'un même message composé. Les caractères Unicode se relèvent à sa
// première apparition : les suivantes n'en ajoutent aucun.
Compte compter(Estimation& e, const std::string& texte, const Segments& s, CaracteresVus& connus,
               std::int64_t fois = 1) {
  Compte c{s.parts, s.unicode, false};
  if (s.unicode) {
    relever_unicode(texte, connus, e.caracteres_unicode);
    c.unicode_sans_accents = segmenter(sans_accents(texte)).unicode;
  }
  e.destinataires += fois;
  e.sms_total += c.parts * fois;
  e.sms_max = std::max(e.sms_max, c.parts);
  e.unicode += c.unicode * fois;
  e.unicode_sans_accents += c.unicode_sans_accents * fois;
  return c;
}

Compte compter(Estimation& e, const std::string& texte, CaracteresVus& connus,
               std::int64_t fois = 1) {
  return compter(e, texte, segmenter(texte), connus, fois);
}

void recompter(Estimation& e, const Compte& c) {
  ++e.destinataires;
  e.sms_total += c.parts;
  e.sms_max = std::max(e.sms_max, c.parts);
  e.unicode += c.unicode;
  e.unicode_sans_accents += c.unicode_sans_accents;
}

using Champ = std::string ContactTexte::*;

// Un champ n'entre dans la clé d'un message que si deux valeurs d'essai y changent le message
// composé : deux contacts qui ne diffèrent que par ce que le texte n'utilise pas reçoivent le
// même message, qui n'est composé et compté qu'une fois.
std::vector<Champ> champs_utiles(std::string_view corps, const ContexteMessage& contexte,
                                 bool ajouter_stop) {
  std::vector<Champ> champs;
  for (auto champ : {&ContactTexte::prenom, &ContactTexte::nom, &ContactTexte::entreprise,
                     &ContactTexte::ville, &ContactTexte::msisdn}) {
    ContactTexte a, b;
    a.*champ = "+2250700000001";
    b.*champ = "+2250500000002";
    if (composer_message(corps, a, contexte, ajouter_stop) !=
        composer_message(corps, b, contexte, ajouter_stop))
      champs.push_back(champ);
  }
  return champs;
}

// Messages composés gardés pour les destinataires suivants qui recevraient le même.
constexpr std::size_t MESSAGES_GARDES = 50'000;

// Ce que chaque message distinct ajoute, par sa clé, pour le recompter sans le juger de nouveau.
class MessagesVus {
 public:
  bool garde() const { return garder_; }

  // `juger` compte un message neuf dans `e` et rend ce qu'il y a ajouté.
  template <class Juger>
  void ajouter(Estimation& e, const std::string& cle, Juger juger) {
    if (!garder_) {
      juger();
      return;
    }
    if (auto it = comptes_.find(cle); it != comptes_.end()) return recompter(e, it->second);
    comptes_.emplace(cle, juger());
    // Autant de messages distincts ({numero}, prénoms tous différents) : les chercher parmi
    // ceux déjà vus coûterait plus que les juger, et la mémoire reste bornée.
    if (comptes_.size() >= MESSAGES_GARDES) {
      garder_ = false;
      comptes_.clear();
    }
  }

 private:
  std::unordered_map<std::string, Compte> comptes_;
  bool garder_ = true;
};

// Les cibles comptées dans l'ordre d'envoi, un message composé par combinaison distincte des
// champs utiles.
class Cumul {
 public:
  Cumul(std::string_view corps, const ContexteMessage& contexte, bool ajouter_stop)
      : corps_(corps),
        contexte_(contexte),
        ajouter_stop_(ajouter_stop),
        champs_(champs_utiles(corps, contexte, ajouter_stop)) {}

  const std::vector<Champ>& champs() const { return champs_; }

  void ajouter(const ContactTexte& contact) {
    if (deja_.garde()) {
      cle_.clear();
      for (auto champ : champs_) {
        cle_ += contact.*champ;
        cle_ += '\x1f';
      }
    }
    deja_.ajouter(e, cle_, [&] {
      return compter(e, composer_message(corps_, contact, contexte_, ajouter_stop_), connus_);
    });
  }

  // `fois` destinataires qui reçoivent tous le message de `contact` (aucun champ utile).
  void ajouter(const ContactTexte& contact, std::int64_t fois) {
    compter(e, composer_message(corps_, contact, contexte_, ajouter_stop_), connus_, fois);
  }

  Estimation e;

 private:
  std::string_view corps_;
  const ContexteMessage& contexte_;
  bool ajouter_stop_;
  std::vector<Champ> champs_;
  CaracteresVus connus_;
  MessagesVus deja_;
  std::string cle_;
};

std::string_view colonne(sqlite3_stmt* stmt, int c) {
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
  return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)))
           : std::string_view();
}

// Identifiants des cibles (accord donné, pas une ligne fixe) qu'un numéro du registre ou déjà
// servi par la campagne écarte.
std::unordered_set<std::int64_t> cibles_ecartees(Connexion& con, const ProjetCampagne& projet) {
  std::unordered_set<std::int64_t> ids;
  std::optional<Instruction> membre;
  if (projet.liste_id) membre.emplace(con.preparer(SQL_MEMBRE_LISTE));
  auto relever = [&](std::string_view sql, const Params& p) {
    auto lire = con.preparer(sql);
    lire.lier(p);
    sqlite3_stmt* stmt = lire.brut();
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      const std::int64_t id = sqlite3_column_int64(stmt, 0);
      if (membre && !membre->ligne({*projet.liste_id, id})) continue;
      ids.insert(id);
    }
    if (rc != SQLITE_DONE) throw ErreurBase(rc, sqlite3_errmsg(con.brut()));
  };
  relever(SQL_ECARTES_REGISTRE, {});
  if (projet.campagne_id) relever(SQL_ECARTES_SERVIS, {*projet.campagne_id});
  return ids;
}

// Ce qu'une préparation a mis en file : l'intervalle des identifiants qu'elle a reçus, le texte
// que tous ses messages portent (NULL s'ils diffèrent) et l'estimation de la file entière. Tant
// que la file ne tient que des messages de cet intervalle, ils portent ces textes-là ; si elle
// les tient tous, l'estimation notée est la sienne. Les caractères Unicode sont écrits en
// hexadécimal, séparés par des espaces : un caractère de contrôle ne peut pas s'y confondre
// avec un séparateur.
constexpr std::string_view SQL_FILES_PREPAREES = R"sql(
CREATE TABLE IF NOT EXISTS files_preparees (
  campagne_id INTEGER PRIMARY KEY REFERENCES campagnes(id) ON DELETE CASCADE,
  premier_id INTEGER NOT NULL,
  dernier_id INTEGER NOT NULL,
  texte_commun TEXT,
  messages INTEGER NOT NULL,
  sms_total INTEGER NOT NULL,
  unicode INTEGER NOT NULL,
  sms_max INTEGER NOT NULL,
  caracteres_unicode TEXT NOT NULL,
  unicode_sans_accents INTEGER NOT NULL
);
)sql";
constexpr std::string_view SQL_NOTER_FILE =
    "INSERT OR REPLACE INTO files_preparees (campagne_id, premier_id, dernier_id, texte_commun, "
    "messages, sms_total, unicode, sms_max, caracteres_unicode, unicode_sans_accents) "
    "SELECT ?1, min(id), max(id), ?2, ?3, ?4, ?5, ?6, ?7, ?8 FROM messages "
    "WHERE campagne_id = ?1 AND statut = 'en_attente' HAVING count(*) > 0";
constexpr std::string_view SQL_OUBLIER_FILE = "DELETE FROM files_preparees WHERE campagne_id = ?";
// min et max se lisent aux deux bouts de l'index (campagne, statut) : deux recherches.
constexpr std::string_view SQL_FILE_PREPAREE =
    "SELECT f.*, (SELECT min(id) FROM messages WHERE campagne_id = ?1 "
    "AND statut = 'en_attente') AS premier, (SELECT max(id) FROM messages WHERE campagne_id = ?1 "
    "AND statut = 'en_attente') AS dernier, "
    "coalesce(k.messages, 0) AS en_file, coalesce(k.parts, 0) AS parts_en_file "
    "FROM files_preparees f LEFT JOIN compteurs_campagne k ON k.campagne_id = f.campagne_id "
    "AND k.statut = 'en_attente' WHERE f.campagne_id = ?1";

std::string en_hexadecimal(const std::vector<std::string>& caracteres) {
  std::string h;
  for (const auto& c : caracteres) {
    if (!h.empty()) h += ' ';
    h += en_hex(c);
  }
  return h;
}

std::vector<std::string> depuis_hexadecimal(std::string_view h) {
  std::vector<std::string> caracteres;
  if (h.empty()) return caracteres;
  for (std::size_t debut = 0;;) {
    const std::size_t fin = std::min(h.find(' ', debut), h.size());
    depuis_hex(h.substr(debut, fin - debut), caracteres.emplace_back());
    if (fin == h.size()) return caracteres;
    debut = fin + 1;
  }
}

constexpr std::string_view SQL_FILE =
    "SELECT corps FROM messages WHERE campagne_id = ? AND statut = 'en_attente' ORDER BY id";

}  // namespace

nlohmann::ordered_json Estimation::json() const {
  nlohmann::ordered_json j;
  j["destinataires"] = destinataires;
  j["ignores"] = ignores;
  j["sms_total"] = sms_total;
  j["unicode"] = unicode;
  j["sms_max"] = sms_max;
  j["caracteres_unicode"] = caracteres_unicode;
  j["unicode_sans_accents"] = unicode_sans_accents;
  j["fixes"] = fixes;
  return j;
}

Estimation estimer_messages(std::string_view corps, const std::vector<ContactTexte>& cibles,
                            const std::unordered_set<std::string>& ecartes,
                            const ContexteMessage& contexte, bool ajouter_stop) {
  Cumul cumul(corps, contexte, ajouter_stop);
  std::int64_t ignores = 0;
  for (const auto& contact : cibles) {
    if (ecartes.count(contact.msisdn))
      ++ignores;
    else
      cumul.ajouter(contact);
  }
  cumul.e.ignores = ignores;
  return cumul.e;
}

Estimation estimer_textes(const std::vector<std::string>& textes) {
  Estimation e;
  CaracteresVus connus;
  for (const auto& t : textes) compter(e, t, connus);
  return e;
}

struct CumulTextes::Etat {
  Estimation e;
  CaracteresVus connus;
  MessagesVus deja;
};

CumulTextes::CumulTextes() : etat_(std::make_unique<Etat>()) {}
CumulTextes::~CumulTextes() = default;

void CumulTextes::ajouter(const std::string& texte, const Segments& segments) {
  Etat& x = *etat_;
  x.deja.ajouter(x.e, texte, [&] { return compter(x.e, texte, segments, x.connus); });
}

void CumulTextes::ajouter(const std::string& texte) { ajouter(texte, segmenter(texte)); }

const Estimation& CumulTextes::estimation() const { return etat_->e; }

void installer_estimation(Connexion& con) {
  // Sa première forme ne notait que l'intervalle et le texte commun. Ce n'est qu'un raccourci
  // pour relire les files : refaite vide, elle ne change aucun chiffre, seulement leur vitesse
  // jusqu'à la préparation suivante.
  if (a_table(con, "files_preparees") && !a_colonne(con, "files_preparees", "unicode_sans_accents"))
    con.executer("DROP TABLE files_preparees");
  con.script(SQL_FILES_PREPAREES);
}

void noter_file_preparee(Connexion& con, std::int64_t campagne_id,
                         const std::optional<std::string>& texte_commun, const Estimation* file) {
  // Inconnue, l'estimation notée annonce -1 message : aucune file ne lui correspond.
  Estimation inconnue;
  inconnue.destinataires = -1;
  const Estimation& f = file ? *file : inconnue;
  con.executer(SQL_OUBLIER_FILE, {campagne_id});
  con.executer(SQL_NOTER_FILE, {campagne_id, texte_commun ? Valeur(*texte_commun) : Valeur(nullptr),
                                f.destinataires, f.sms_total, f.unicode, f.sms_max,
                                en_hexadecimal(f.caracteres_unicode), f.unicode_sans_accents});
}

Estimation estimer_file(std::int64_t campagne_id) {
  auto con = db();
  if (auto f = con->ligne(SQL_FILE_PREPAREE, {campagne_id})) {
    const std::int64_t n = f->entier("en_file"), parts = f->entier("parts_en_file");
    // Rien que des messages de la préparation : la file en est une partie.
    const bool partie = n > 0 && f->entier("premier") >= f->entier("premier_id") &&
                        f->entier("dernier") <= f->entier("dernier_id");
    // Tous : c'est la file telle qu'elle a été préparée.
    if (partie && n == f->entier("messages") && parts == f->entier("sms_total")) {
      Estimation e;
      e.destinataires = n;
      e.sms_total = parts;
      e.unicode = f->entier("unicode");
      e.sms_max = f->entier("sms_max");
      e.caracteres_unicode = depuis_hexadecimal(f->texte("caracteres_unicode"));
      e.unicode_sans_accents = f->entier("unicode_sans_accents");
      return e;
    }
    // Entamée par l'envoi, d'un texte commun : ses comptes suffisent, un message composé une fois.
    if (partie && !f->nul("texte_commun")) {
      const std::string texte = f->texte("texte_commun");
      if (parts == n * segmenter(texte).parts) {
        Estimation e;
        CaracteresVus connus;
        compter(e, texte, connus, n);
        return e;
      }
    }
  }
  // Sinon chaque texte distinct est compté une fois, au fil de la lecture.
  CumulTextes cumul;
  auto lire = con->preparer(SQL_FILE);
  lire.lier({campagne_id});
  sqlite3_stmt* stmt = lire.brut();
  std::string texte;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    texte.assign(colonne(stmt, 0));
    cumul.ajouter(texte);
  }
  if (rc != SQLITE_DONE) throw ErreurBase(rc, sqlite3_errmsg(con->brut()));
  return cumul.estimation();
}

Estimation estimer_campagne(const ProjetCampagne& projet, Instant maintenant) {
  ContexteMessage contexte = contexte_message(maintenant);
  if (projet.sans_accents) contexte.auto_sans_accents = *projet.sans_accents;
  Cumul cumul(projet.corps, contexte, projet.ajouter_stop);

  auto con = db();
  const std::unordered_set<std::int64_t> ecartes = cibles_ecartees(*con, projet);
  Estimation& e = cumul.e;
  if (cumul.champs().empty()) {
    // Tous reçoivent le même message : les cibles se comptent, le message se compose une fois.
    const ComptesCibles comptes = comptes_cibles(*con, projet.liste_id);
    e.ignores = static_cast<std::int64_t>(ecartes.size());
    const std::int64_t destinataires = comptes.joignables - e.ignores;
    if (destinataires > 0) cumul.ajouter(ContactTexte{}, destinataires);
    e.fixes = comptes.fixes;
    return e;
  }

  auto instruction = con->preparer(projet.liste_id ? SQL_CIBLES_LISTE : SQL_CIBLES_TOUS);
  if (projet.liste_id) instruction.lier({*projet.liste_id});
  sqlite3_stmt* stmt = instruction.brut();
  // Seuls les champs que le texte utilise sont copiés : les autres n'y changent rien. Leur
  // colonne se cherche une fois, pas à chaque cible.
  std::vector<std::pair<Champ, int>> lus;
  for (auto champ : cumul.champs())
    lus.emplace_back(champ, champ == &ContactTexte::prenom       ? 2
                            : champ == &ContactTexte::nom        ? 3
                            : champ == &ContactTexte::entreprise ? 4
                            : champ == &ContactTexte::ville      ? 5
                                                                 : 6);
  ContactTexte contact;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    if (sqlite3_column_int64(stmt, 1) == 1) {
      ++e.fixes;
    } else if (ecartes.count(sqlite3_column_int64(stmt, 0))) {
      ++e.ignores;
    } else {
      for (const auto& [champ, c] : lus) contact.*champ = colonne(stmt, c);
      cumul.ajouter(contact);
    }
  }
  if (rc != SQLITE_DONE) throw ErreurBase(rc, sqlite3_errmsg(con->brut()));
  return e;
}

Estimation estimer_campagne_enregistree(const Campagne& c, std::int64_t en_attente,
                                        Instant maintenant) {
  if (en_attente <= 0)
    return estimer_campagne({c.liste_id, c.corps, c.ajouter_stop != 0, std::nullopt, c.id},
                            maintenant);
  Estimation e = estimer_file(c.id);
  // La file ne les contient pas : on dit encore combien de lignes fixes elle a laissées.
  e.fixes = nombre_fixes(c.liste_id);
  return e;
}

namespace {

using namespace std::chrono;

// Plage ouverte d'un jour, en secondes depuis minuit : [debut, fin[ ; la minute de fin compte
// par sa première seconde. Heure illisible : toute la journée (elle n'empêche jamais l'envoi).
std::pair<std::int64_t, std::int64_t> plage_du_jour(const FenetreEnvoi& f) {
  const int debut = lire_heure(f.debut), fin = lire_heure(f.fin);
  if (debut < 0 || fin < 0) return {0, 86400};
  return {debut, static_cast<std::int64_t>(fin) + 1};
}

// Ce que les téléphones en ligne et le quota global laissent partir le jour donné.
std::int64_t capacite_du_jour(const EtatAttente& e,
                              const std::vector<const TelephoneAttente*>& tels,
                              const std::string& date, bool aujourdhui) {
  std::int64_t telephones = 0;
  for (const auto* t : tels) {
    const std::int64_t reste =
        aujourdhui && t->jour == date ? t->quota_jour - t->envoyes_jour : t->quota_jour;
    telephones += std::max<std::int64_t>(0, reste);
  }
  const std::int64_t global =
      std::max<std::int64_t>(0, e.quota_global - (aujourdhui ? e.envoyes_aujourdhui : 0));
  return std::min(telephones, global);
}

double secondes(sys_seconds t) { return static_cast<double>(t.time_since_epoch().count()); }

}  // namespace

std::optional<Instant> estimer_fin(const EtatAttente& e, Instant maintenant) {
  std::int64_t reste = e.en_attente;
  if (reste <= 0) return maintenant;
  const bool api = e.canal == Canal::api;

  // Débit en messages par seconde, plafond par tranche d'une heure.
  double debit = 0;
  std::int64_t par_heure = std::numeric_limits<std::int64_t>::max();
  std::vector<const TelephoneAttente*> tels;
  if (api) {
    if (!e.agregateur_configure) return std::nullopt;
    // Une passe : LOT_AGREGATEUR messages, chacun suivi de sa pause, puis la période du canal.
    const auto pause = static_cast<double>(pause_agregateur(e.delai_min).count());
    const auto periode = static_cast<double>(PERIODE_AGREGATEUR.count());
    debit = LOT_AGREGATEUR / (LOT_AGREGATEUR * pause + periode);
  } else {
    for (const auto& t : e.telephones)
      if (t.actif && t.en_ligne) tels.push_back(&t);
    if (tels.empty() || e.quota_horaire <= 0) return std::nullopt;
    // Chaque téléphone envoie un SMS par pause tirée entre les deux bornes (celles de
    // delai_suggere : une borne nulle prend la valeur par défaut).
    const std::int64_t bas = e.delai_min > 0 ? e.delai_min : PAUSE_MIN_DEFAUT;
    const std::int64_t haut = std::max(bas, e.delai_max > 0 ? e.delai_max : PAUSE_MAX_DEFAUT);
    debit = static_cast<double>(tels.size()) * 2.0 / static_cast<double>(bas + haut);
    par_heure = e.quota_horaire;
  }

  // Le canal API ignore la planification : la règle du canal agrégateur ne la regarde pas.
  double t = secondes(maintenant.utc);
  if (!api && e.planifie_a && e.planifie_a->utc > maintenant.utc) t = secondes(e.planifie_a->utc);

  const auto [ouverture, fermeture] = plage_du_jour(e.fenetre);
  if (ouverture >= fermeture) return std::nullopt;  // début après la fin : jamais ouverte
  const std::string date_maintenant = date_utc(maintenant.utc);

  // Tranche horaire en cours : son début et ce qu'elle peut encore prendre ; les envois de la
  // dernière heure occupent déjà la première.
  double tranche = t;
  std::int64_t place = api ? par_heure : std::max<std::int64_t>(0, par_heure - e.envoyes_heure);

  const sys_days premier = floor<days>(sys_seconds(seconds(static_cast<std::int64_t>(t))));
  for (int k = 0; k <= HORIZON_ESTIMATION_JOURS; ++k) {
    const sys_days jour = premier + days(k);
    if (e.fenetre.jours_ouvres && weekday(jour) == Sunday) continue;
    const double minuit = secondes(sys_seconds(jour));
    double cur = std::max(t, minuit + static_cast<double>(ouverture));
    const double fin = minuit + static_cast<double>(fermeture);
    if (cur >= fin) continue;
    const std::string date = date_utc(sys_seconds(jour));
    std::int64_t du_jour = api ? reste : capacite_du_jour(e, tels, date, date == date_maintenant);
    while (reste > 0 && du_jour > 0 && cur < fin) {
      if (cur >= tranche + 3600) {
        tranche = cur;
        place = par_heure;
      }
      if (place <= 0) {
        cur = tranche + 3600;
        continue;
      }
      // Messages que le débit laisse partir avant la fin de la tranche ou de la fenêtre ; le
      // premier part tout de suite.
      const double duree = std::min(fin, tranche + 3600) - cur;
      const auto possibles = static_cast<std::int64_t>(std::ceil(duree * debit - 1e-9));
      const std::int64_t n =
          std::min({reste, du_jour, place, std::max<std::int64_t>(possibles, 1)});
      cur += static_cast<double>(n) / debit;
      reste -= n;
      du_jour -= n;
      if (!api) place -= n;
      if (reste == 0)
        return Instant{sys_seconds(seconds(static_cast<std::int64_t>(std::ceil(cur)))), 0};
    }
  }
  return std::nullopt;
}

}  // namespace orva
