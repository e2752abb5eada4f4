/*
 * Recognises opt-out requests in message text and keeps the register of opted-out numbers in the
 * database. Recognition reduces the text to plain lowercase words and compares them with three
 * lists, from strict to loose. Registering a number also updates the matching contact and its
 * queued messages, all under the same key. Removal undoes the first two effects but leaves blocked
 * messages alone. Bulk work can load the whole register once instead of querying per number.
 */
#include "core/desabonnes.h"

#include <algorithm>

#include "core/horloge.h"
#include "core/numeros.h"
#include "core/texte.h"

namespace orva {

// Entries must have the form mots_de produces, lowercase a-z without accents; any other spelling
// would never match.
const std::vector<std::string_view> detail::STOP_PREMIER_MOT = {"stop", "arret", "unsubscribe", "desabonne",
                                                         "desabonnement"};
const std::vector<std::string_view> detail::STOP_RACINES = {"desabonn", "desinscri", "unsubscrib"};
// Apostrophes become separators in mots_de, so "ne m'envoyez plus" is listed as "ne m envoyez
// plus".
const std::vector<std::string_view> detail::STOP_EXPRESSIONS = {
    "ne plus recevoir", "ne m envoyez plus", "n envoyez plus",   "retirez moi",
    "retirez mon numero", "supprimez mon numero", "plus de sms", "plus de messages"};

namespace {

bool parmi(std::string_view mot, const std::vector<std::string_view>& liste) {
  return std::find(liste.begin(), liste.end(), mot) != liste.end();
}

// Sans accents, en minuscules, tout ce qui n'est pas une lettre a-z devient un séparateur.
std::vector<std::string> mots_de(std::string_view texte) {
  std::vector<std::string> mots;
  std::string mot;
  for (char c : sans_accents(texte)) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c >= 'a' && c <= 'z') {
      mot += c;
    } else if (!mot.empty()) {
      mots.push_back(std::move(mot));
      // A moved-from string has unspecified content; clearing it guarantees that the next word
      // starts empty.
      mot.clear();
    }
  }
  // Text ending on a letter has no separator to close its last word.
  if (!mot.empty()) mots.push_back(std::move(mot));
  return mots;
}

// A repeated request raises no error and keeps the first row, and the two updates that follow
// still run. The conflict clause relies on msisdn being unique in the table.
constexpr std::string_view SQL_INSCRIRE =
    "INSERT INTO desabonnes (msisdn, motif, origine, cree_le) VALUES (?, ?, ?, ?) "
    "ON CONFLICT (msisdn) DO NOTHING";
constexpr std::string_view SQL_OPT_OUT_CONTACT = "UPDATE contacts SET opt_in = 0 WHERE msisdn = ?";
// Seuls les messages encore en file : ceux qu'une passerelle tient déjà peuvent partir.
constexpr std::string_view SQL_BLOQUER_MESSAGES =
    "UPDATE messages SET statut = 'bloque', erreur = 'Contact désabonné' "
    "WHERE msisdn = ? AND statut = 'en_attente'";
constexpr std::string_view SQL_EST_DESABONNE = "SELECT 1 FROM desabonnes WHERE msisdn = ?";
constexpr std::string_view SQL_REGISTRE = "SELECT msisdn FROM desabonnes";

}  // namespace

// Tests go from the most certain to the loosest. "Bonjour, désabonnez-moi" gives bonjour,
// desabonnez, moi: the first word is not listed and no expression matches, but three words is
// short enough for the root "desabonn" to decide.
bool est_demande_stop(std::string_view texte, std::optional<std::string_view> expediteur) {
  // Codes courts et noms alphanumériques : messages automatiques des opérateurs.
  if (expediteur && !normaliser_numero(*expediteur).valide()) return false;
  const std::vector<std::string> mots = mots_de(texte);
  if (mots.empty()) return false;
  if (parmi(mots.front(), detail::STOP_PREMIER_MOT)) return true;
  std::string phrase;
  for (const auto& m : mots) phrase += (phrase.empty() ? "" : " ") + m;
  for (auto e : detail::STOP_EXPRESSIONS)
    if (phrase.find(e) != std::string::npos) return true;
  // Exactly 8 words still reach the loose tests; from 9 on, a "stop" in mid-sentence no longer
  // counts.
  if (mots.size() > STOP_MOTS_MAX) return false;
  for (const auto& m : mots) {
    if (parmi(m, detail::STOP_PREMIER_MOT)) return true;
    for (auto r : detail::STOP_RACINES)
      if (std::string_view(m).substr(0, r.size()) == r) return true;
  }
  return false;
}

void desabonner(std::string_view numero, std::string_view motif, std::string_view origine) {
  const Numero n = normaliser_numero(numero);
  // The three statements share this key, so contacts and messages match only if they store the
  // number in the same form.
  const std::string cle = n.valide() ? n.e164 : std::string(numero);
  {
    auto con = db();
    con->executer(SQL_INSCRIRE, {cle, motif, origine, now_iso()});
    con->executer(SQL_OPT_OUT_CONTACT, {cle});
    con->executer(SQL_BLOQUER_MESSAGES, {cle});
  }
  // Après la validation : le journal ouvre sa propre connexion.
  journal("desabonnement", cle + " — " + std::string(motif));
}

bool est_desabonne(std::string_view msisdn) {
  auto con = db();
  return con->ligne(SQL_EST_DESABONNE, {msisdn}).has_value();
}

void _cache_ecritures_en_masse(Connexion& con) {
  // 32 Mio au lieu des 2 Mio par défaut, le temps de la portée.
  con.agrandir_cache(32768);
}

// The set is a snapshot: numbers registered after the read are not in it.
std::unordered_set<std::string> registre_desabonnes(Connexion& con) {
  std::unordered_set<std::string> r;
  auto lire = con.preparer(SQL_REGISTRE);
  for (const auto& l : lire.lignes()) r.insert(l.texte("msisdn"));
  return r;
}

constexpr std::string_view SQL_RETIRER_DU_REGISTRE = "DELETE FROM desabonnes WHERE msisdn = ?";
constexpr std::string_view SQL_REINTEGRER_CONTACT = "UPDATE contacts SET opt_in = 1 WHERE msisdn = ?";

// The number is not normalised, because desabonner may have stored raw text it could not read as a
// number. The contact update does not depend on a row having been deleted.
void retirer_desabonne(std::string_view msisdn) {
  auto con = db();
  con->executer(SQL_RETIRER_DU_REGISTRE, {msisdn});
  con->executer(SQL_REINTEGRER_CONTACT, {msisdn});
}

}  // namespace orva
