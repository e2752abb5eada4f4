#include "core/estimation.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

#include "core/campagnes.h"
#include "core/desabonnes.h"
#include "core/envoi.h"
#include "core/envoi_agregateur.h"
#include "core/reglages_message.h"
#include "core/socle/stockage.h"

namespace orva {

namespace {

// Les cibles et les numéros déjà servis se lisent comme à la préparation de la file.
// Les membres se lisent dans l'index de la liste, déjà rangés par contact : même ordre que
// « ORDER BY c.id », sans table de tri temporaire.
// Les lignes fixes y sont, pour être comptées à part comme la préparation les écarte.
constexpr std::string_view SQL_CIBLES_LISTE =
    "SELECT c.msisdn, c.prenom, c.nom, c.entreprise, c.ville, c.fixe FROM liste_contacts lc "
    "CROSS JOIN contacts c ON c.id = lc.contact_id "
    "WHERE lc.liste_id = ? AND c.opt_in = 1 ORDER BY lc.contact_id";
constexpr std::string_view SQL_CIBLES_TOUS =
    "SELECT msisdn, prenom, nom, entreprise, ville, fixe FROM contacts "
    "WHERE opt_in = 1 ORDER BY id";
constexpr std::string_view SQL_DEJA_SERVIS =
    "SELECT DISTINCT msisdn FROM messages WHERE campagne_id = ? AND statut <> 'en_attente'";

// Ajoute à `vus` (dans l'ordre) chaque caractère du texte qui, seul, demanderait l'Unicode.
void relever_unicode(const std::string& texte, std::unordered_set<std::string>& connus,
                     std::vector<std::string>& vus) {
  for (std::size_t i = 0; i < texte.size();) {
    std::size_t j = i + 1;
    while (j < texte.size() && suite_utf8(texte[j])) ++j;
    // Les ASCII se jugent d'un coup d'œil au segmenteur comme les autres : tabulation, accent
    // grave et caractères de contrôle passent aussi en Unicode.
    std::string c = texte.substr(i, j - i);
    if (!connus.count(c)) {
      connus.insert(c);
      if (segmenter(c).unicode) vus.push_back(c);
    }
    i = j;
  }
}

// Compte un message composé dans l'estimation.
void compter(Estimation& e, const std::string& texte, std::unordered_set<std::string>& connus) {
  const Segments s = segmenter(texte);
  ++e.destinataires;
  e.sms_total += s.parts;
  e.sms_max = std::max(e.sms_max, s.parts);
  if (!s.unicode) return;
  ++e.unicode;
  relever_unicode(texte, connus, e.caracteres_unicode);
  if (segmenter(sans_accents(texte)).unicode) ++e.unicode_sans_accents;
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
  Estimation e;
  std::unordered_set<std::string> connus;
  // Deux contacts qui ne diffèrent que par ce que le texte n'utilise pas reçoivent le même
  // message : il n'est composé et compté qu'une fois. Un champ n'entre dans la clé que si deux
  // valeurs d'essai y changent le message composé.
  std::vector<std::string ContactTexte::*> champs_utiles;
  for (auto champ : {&ContactTexte::prenom, &ContactTexte::nom, &ContactTexte::entreprise,
                     &ContactTexte::ville, &ContactTexte::msisdn}) {
    ContactTexte a, b;
    a.*champ = "+2250700000001";
    b.*champ = "+2250500000002";
    if (composer_message(corps, a, contexte, ajouter_stop) !=
        composer_message(corps, b, contexte, ajouter_stop))
      champs_utiles.push_back(champ);
  }
  struct Compte {
    std::int64_t parts;
    bool unicode;
    bool unicode_sans_accents;
  };
  std::unordered_map<std::string, Compte> deja;
  std::string cle;
  for (const auto& contact : cibles) {
    if (ecartes.count(contact.msisdn)) {
      ++e.ignores;
      continue;
    }
    cle.clear();
    for (auto champ : champs_utiles) {
      cle += contact.*champ;
      cle += '\x1f';
    }
    if (auto it = deja.find(cle); it != deja.end()) {
      ++e.destinataires;
      e.sms_total += it->second.parts;
      e.sms_max = std::max(e.sms_max, it->second.parts);
      e.unicode += it->second.unicode;
      e.unicode_sans_accents += it->second.unicode_sans_accents;
      continue;
    }
    const std::int64_t avant = e.unicode, avant_sans = e.unicode_sans_accents, parts = e.sms_total;
    compter(e, composer_message(corps, contact, contexte, ajouter_stop), connus);
    deja.emplace(
        cle, Compte{e.sms_total - parts, e.unicode > avant, e.unicode_sans_accents > avant_sans});
  }
  return e;
}

Estimation estimer_textes(const std::vector<std::string>& textes) {
  Estimation e;
  std::unordered_set<std::string> connus;
  for (const auto& t : textes) compter(e, t, connus);
  return e;
}

Estimation estimer_file(std::int64_t campagne_id) {
  std::vector<std::string> textes;
  {
    auto con = db();
    const auto lignes = con->lignes(SQL_FILE, {campagne_id});
    textes.reserve(lignes.size());
    for (const auto& l : lignes) textes.push_back(l.texte("corps"));
  }
  return estimer_textes(textes);
}

Estimation estimer_campagne(const ProjetCampagne& projet, Instant maintenant) {
  ContexteMessage contexte = contexte_message(maintenant);
  if (projet.sans_accents) contexte.auto_sans_accents = *projet.sans_accents;

  std::vector<ContactTexte> cibles;
  std::unordered_set<std::string> ecartes;
  std::int64_t fixes = 0;
  {
    auto con = db();
    // Lues colonne par colonne, sans passer par une Ligne : 100 000 cibles à chaque frappe.
    auto instruction = con->preparer(projet.liste_id ? SQL_CIBLES_LISTE : SQL_CIBLES_TOUS);
    if (projet.liste_id) instruction.lier({*projet.liste_id});
    sqlite3_stmt* stmt = instruction.brut();
    auto colonne = [stmt](int c) {
      auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
      return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)))
               : std::string();
    };
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      if (sqlite3_column_int64(stmt, 5) == 1) {
        ++fixes;
        continue;
      }
      ContactTexte c;
      c.msisdn = colonne(0);
      c.prenom = colonne(1);
      c.nom = colonne(2);
      c.entreprise = colonne(3);
      c.ville = colonne(4);
      cibles.push_back(std::move(c));
    }
    if (rc != SQLITE_DONE) throw ErreurBase(rc, sqlite3_errmsg(con->brut()));
    ecartes = registre_desabonnes(*con);
    if (projet.campagne_id)
      for (const auto& l : con->lignes(SQL_DEJA_SERVIS, {*projet.campagne_id}))
        ecartes.insert(l.texte("msisdn"));
  }
  Estimation e = estimer_messages(projet.corps, cibles, ecartes, contexte, projet.ajouter_stop);
  e.fixes = fixes;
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
