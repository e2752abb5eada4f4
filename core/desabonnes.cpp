#include "core/desabonnes.h"

#include <algorithm>
#include <stdexcept>

#include "core/base.h"
#include "core/bornes.h"
#include "core/numeros.h"
#include "core/socle/horloge.h"
#include "core/texte.h"

namespace orva {

const std::vector<std::string_view> detail::STOP_PREMIER_MOT = {"stop", "arret", "unsubscribe",
                                                                "desabonne", "desabonnement"};
const std::vector<std::string_view> detail::STOP_RACINES = {"desabonn", "desinscri", "unsubscrib"};
const std::vector<std::string_view> detail::STOP_EXPRESSIONS = {
    "ne plus recevoir",   "ne m envoyez plus",    "n envoyez plus", "retirez moi",
    "retirez mon numero", "supprimez mon numero", "plus de sms",    "plus de messages"};

// Les mots tels que les écrit qui répond d'un téléphone : sans accents ni apostrophes
// (« m'envoyez » donne « m envoyez », parfois « menvoyez »), orthographe SMS comprise.
const std::vector<detail::ListeMots> detail::STOP_LISTES = {
    {"ARRET",
     {"arretez", "arreter", "arrete", "arretes", "arret", "arrettez", "arretter", "aretez",
      "areter", "arete", "stoppez", "stopper", "stoppe", "stop", "cessez", "cesser", "cesse",
      "suspendez", "suspendre"}},
    // Ce qu'on reçoit et qu'on ne veut plus.
    {"MESSAGES", {"sms",    "messages",     "message",       "msg",   "msgs",   "mess",
                  "mssg",   "mesage",       "mesages",       "texto", "textos", "pub",
                  "pubs",   "publicite",    "publicites",    "spam",  "spams",  "envoi",
                  "envois", "notification", "notifications", "notif", "notifs", "relances"}},
    // Verbes d'envoi et de prise de contact, à l'infinitif, après « arrêtez de ».
    {"ENVOI_INFINITIF",
     {"envoyer", "menvoyer", "ecrire", "mecrire", "texter", "contacter", "deranger", "harceler",
      "spammer", "relancer", "appeler", "solliciter"}},
    // Les mêmes, conjugués ou non, après « ne ... » et avant « plus ».
    {"ENVOI",
     {"envoyer",  "envoyez", "envoie",   "envoies",   "envoye",     "envoi",     "menvoyer",
      "menvoyez", "menvoie", "ecrire",   "ecrivez",   "ecris",      "ecrit",     "mecrivez",
      "mecris",   "texter",  "textez",   "contacter", "contactez",  "contacte",  "deranger",
      "derangez", "derange", "harceler", "harcelez",  "spammer",    "spammez",   "relancer",
      "relancez", "appeler", "appelez",  "appelle",   "solliciter", "sollicitez"}},
    {"RETRAIT",
     {"retirez", "retirer", "retire", "enlevez", "enlever", "enleve", "supprimez", "supprimer",
      "supprime", "effacez", "effacer", "efface", "rayez", "rayer", "sortez", "sortir"}},
    {"LISTE",
     {"liste", "listes", "fichier", "fichiers", "base", "repertoire", "contacts", "annuaire",
      "diffusion", "abonnes", "mailing"}},
    {"NUMERO", {"numero", "numeros", "num", "nums", "nro", "tel", "telephone", "contact"}},
    {"VOULOIR",
     {"veux", "veu", "veut", "voulons", "voudrais", "souhaite", "souhaitons", "souhaiterais",
      "desire", "desirons"}},
    {"PLUS", {"plus", "plu"}},
    {"PRONOM", {"m", "me", "nous"}},
    // Avant un verbe d'arrêt : une négation, un verbe pronominal (« s'arrête »), un passé
    // composé (« j'ai arrêté »), un sujet qui raconte (« on arrête le prix à ... »).
    {"PAS_UN_ORDRE",
     {"ne", "n", "s", "se", "t", "te", "je", "j", "il", "elle", "on", "ai", "as", "a", "avons",
      "avez", "ont", "avait", "avais"}},
    // Après un verbe d'arrêt : « arrêtez pas » (la négation sans « ne »), « arrêtez-vous ».
    {"PAS_UN_ARRET", {"pas", "jamais", "vous", "toi", "nous"}},
    // Ce qui entoure un ordre bref sans rien lui ajouter.
    {"REMPLISSAGE", {"svp", "stp",  "svpp",     "pls",    "plz",        "please",   "merci", "ca",
                     "sa",  "cela", "tout",     "la",     "maintenant", "donc",     "hein",  "deh",
                     "de",  "oh",   "ooh",      "eh",     "pitie",      "vraiment", "deja",  "un",
                     "peu", "vite", "monsieur", "madame", "mr",         "mme",      "non"}},
};

const std::vector<std::string_view> detail::STOP_TOURNURES = {
    // « Arrêtez vos SMS », « arrêter les sms », « stop à vos messages ».
    "-@PAS_UN_ORDRE @ARRET !@PAS_UN_ARRET ~2 @MESSAGES",
    // « Arrêtez de m'envoyer », « cessez de me déranger ».
    "-@PAS_UN_ORDRE @ARRET !@PAS_UN_ARRET ~1 de|d ~2 @ENVOI_INFINITIF",
    // « Je n'ai jamais demandé vos sms, arrêtez ».
    "@MESSAGES ~2 -@PAS_UN_ORDRE @ARRET !@PAS_UN_ARRET @REMPLISSAGE* $",
    // « Ne m'écrivez plus », « ne me contactez plus jamais », « n'appelez plus ».
    "ne|n ~2 @ENVOI @PLUS|jamais",
    // « Merci de ne plus m'envoyer », « ne jamais me contacter ».
    "ne|n @PLUS|jamais @PRONOM? @ENVOI",
    // « M'envoyez plus rien », « envoyez-moi plus jamais ».
    "@ENVOI moi? @PLUS rien|jamais",
    // « Je ne veux plus recevoir », « je veux plus vos sms », « on veut plus de pub ».
    "@VOULOIR @PLUS ~2 recevoir|@MESSAGES",
    "@VOULOIR @PLUS ~2 etre contacte|contactee|derange|derangee|sollicite|sollicitee",
    "@VOULOIR @PLUS que|qu ~2 envoyiez|ecriviez|contactiez|appeliez",
    // « Je ne veux pas de vos messages ».
    "@VOULOIR pas ~2 @MESSAGES",
    // « Plus de vos sms », « plus de pub », « pas de pub svp ».
    "@PLUS de|d vos|tes|ces|les|des? @MESSAGES",
    "pas de|d pub|pubs|publicite|publicites|spam",
    // « Désabonnez-moi », « supprimez-moi », même au milieu d'un long message.
    "desabonnez|desabonner|desabonne|desinscrivez|desinscrire moi|nous",
    "supprimez|supprimer|supprime moi|nous",
    "je|j me desabonne",
    // « Enlevez-moi de votre liste », « merci de me retirer de votre fichier ».
    "@RETRAIT moi|nous ~2 @LISTE",
    "m|me|nous @RETRAIT ~2 @LISTE",
    "@RETRAIT moi @REMPLISSAGE* $",
    // « Enlevez mon numéro », « stp enlève mon num ».
    "@RETRAIT mon|notre|ma ~1 @NUMERO",
    // « Laissez-moi tranquille », « foutez-moi la paix ».
    "laissez|laisse|laisser moi|nous tranquille|tranquilles",
    "foutez|fous|fichez|fiche moi|nous la paix",
};

const std::vector<std::string_view> detail::STOP_TOURNURES_DOUTEUSES = {
    // Un verbe d'arrêt seul, ou entouré de politesse : « Arrêtez ! », « arrête stp ». En
    // nouchi « Arrête ! » dit aussi l'étonnement ; suivi d'autre chose, ce n'est plus une demande.
    "^ @REMPLISSAGE* @ARRET !@PAS_UN_ARRET @REMPLISSAGE* $",
    // « Trop de messages », « assez de sms », « j'en ai marre de vos messages ».
    "trop|assez de|d @MESSAGES",
    "marre de|d ~2 @MESSAGES",
    // « Vous envoyez trop », « vous m'envoyez trop ».
    "@ENVOI trop !tard|tot|peu|cher",
    "^ ca|sa|c suffit @REMPLISSAGE* $",
    "spam|spams|spammeur|spammeurs|harcelement",
    // « Vous me saoulez avec vos sms », « vous nous fatiguez ».
    "vous me|m|nous saoulez|soulez|fatiguez|derangez|harcelez|gonflez|enervez|emmerdez|embetez",
};

const std::vector<std::string_view> detail::STOP_NEGATIONS = {"ne", "n", "pas", "jamais"};

namespace {

bool parmi(std::string_view mot, const std::vector<std::string_view>& liste) {
  return std::find(liste.begin(), liste.end(), mot) != liste.end();
}

// Une place d'une tournure, une fois lue.
struct Place {
  enum class Genre { mot, saut, pas_avant, pas_apres, debut, fin };
  Genre genre = Genre::mot;
  std::vector<std::string_view> mots;
  bool facultative = false;
  bool repetee = false;
  std::size_t saut = 0;
};
using Tournure = std::vector<Place>;

const std::vector<std::string_view>& liste_nommee(std::string_view nom) {
  for (const auto& l : detail::STOP_LISTES)
    if (l.nom == nom) return l.mots;
  throw std::logic_error("Liste de mots inconnue dans une tournure : @" + std::string(nom));
}

Tournure lire_tournure(std::string_view texte) {
  Tournure t;
  std::size_t i = 0;
  while (i < texte.size()) {
    if (texte[i] == ' ') {
      ++i;
      continue;
    }
    std::size_t fin = texte.find(' ', i);
    if (fin == std::string_view::npos) fin = texte.size();
    std::string_view jeton = texte.substr(i, fin - i);
    i = fin;
    Place p;
    if (jeton == "^" || jeton == "$") {
      p.genre = jeton == "^" ? Place::Genre::debut : Place::Genre::fin;
      t.push_back(std::move(p));
      continue;
    }
    if (jeton.front() == '~') {
      p.genre = Place::Genre::saut;
      p.saut = static_cast<std::size_t>(std::stoul(std::string(jeton.substr(1))));
      t.push_back(std::move(p));
      continue;
    }
    if (jeton.front() == '-' || jeton.front() == '!') {
      p.genre = jeton.front() == '-' ? Place::Genre::pas_avant : Place::Genre::pas_apres;
      jeton.remove_prefix(1);
    }
    if (jeton.back() == '?' || jeton.back() == '*') {
      (jeton.back() == '?' ? p.facultative : p.repetee) = true;
      jeton.remove_suffix(1);
    }
    while (!jeton.empty()) {
      std::size_t barre = jeton.find('|');
      std::string_view choix = jeton.substr(0, barre);
      if (choix.starts_with('@')) {
        const auto& l = liste_nommee(choix.substr(1));
        p.mots.insert(p.mots.end(), l.begin(), l.end());
      } else {
        p.mots.push_back(choix);
      }
      jeton = barre == std::string_view::npos ? std::string_view() : jeton.substr(barre + 1);
    }
    t.push_back(std::move(p));
  }
  return t;
}

std::vector<Tournure> lire_tournures(const std::vector<std::string_view>& textes) {
  std::vector<Tournure> v;
  for (auto t : textes) v.push_back(lire_tournure(t));
  return v;
}

// La tournure suit les mots à partir de la place k et du mot i (retour en arrière sur les
// places facultatives, répétées et les sauts : quelques mots, quelques places).
bool suit(const Tournure& t, std::size_t k, const std::vector<std::string>& w, std::size_t i) {
  if (k == t.size()) return true;
  const Place& p = t[k];
  switch (p.genre) {
    case Place::Genre::debut: return i == 0 && suit(t, k + 1, w, i);
    case Place::Genre::fin: return i == w.size() && suit(t, k + 1, w, i);
    case Place::Genre::pas_avant:
      return (i == 0 || !parmi(w[i - 1], p.mots)) && suit(t, k + 1, w, i);
    case Place::Genre::pas_apres:
      return (i == w.size() || !parmi(w[i], p.mots)) && suit(t, k + 1, w, i);
    case Place::Genre::saut:
      for (std::size_t n = 0; n <= p.saut && i + n <= w.size(); ++n)
        if (suit(t, k + 1, w, i + n)) return true;
      return false;
    case Place::Genre::mot:
      if (p.repetee) {
        for (std::size_t j = i;; ++j) {
          if (suit(t, k + 1, w, j)) return true;
          if (j == w.size() || !parmi(w[j], p.mots)) return false;
        }
      }
      if (i < w.size() && parmi(w[i], p.mots) && suit(t, k + 1, w, i + 1)) return true;
      return p.facultative && suit(t, k + 1, w, i);
  }
  return false;
}

bool une_tournure(const std::vector<Tournure>& tournures, const std::vector<std::string>& w) {
  for (const auto& t : tournures)
    for (std::size_t i = 0; i < w.size(); ++i)
      if (suit(t, 0, w, i)) return true;
  return false;
}

const std::vector<Tournure>& tournures_claires() {
  static const std::vector<Tournure> t = lire_tournures(detail::STOP_TOURNURES);
  return t;
}

const std::vector<Tournure>& tournures_douteuses() {
  static const std::vector<Tournure> t = lire_tournures(detail::STOP_TOURNURES_DOUTEUSES);
  return t;
}

bool mot_d_arret(std::string_view m) {
  if (parmi(m, detail::STOP_PREMIER_MOT)) return true;
  for (auto r : detail::STOP_RACINES)
    if (m.substr(0, r.size()) == r) return true;
  return false;
}

constexpr std::string_view SQL_INSCRIRE =
    "INSERT INTO desabonnes (msisdn, motif, origine, cree_le) VALUES (?, ?, ?, ?) "
    "ON CONFLICT (msisdn) DO NOTHING";
constexpr std::string_view SQL_OPT_OUT_CONTACT = "UPDATE contacts SET opt_in = 0 WHERE msisdn = ?";
// Seuls les messages encore en file : ceux qu'une passerelle tient déjà peuvent partir.
constexpr std::string_view SQL_BLOQUER_MESSAGES =
    "UPDATE messages SET statut = 'bloque', erreur = ? WHERE msisdn = ? AND statut = 'en_attente'";
constexpr std::string_view SQL_EST_DESABONNE = "SELECT 1 FROM desabonnes WHERE msisdn = ?";
constexpr std::string_view SQL_REGISTRE = "SELECT msisdn FROM desabonnes";

}  // namespace

DemandeStop demande_stop(std::string_view texte, std::optional<std::string_view> expediteur) {
  // Codes courts et noms alphanumériques : messages automatiques des opérateurs.
  if (expediteur && !normaliser_numero(*expediteur).valide()) return DemandeStop::aucune;
  const std::vector<std::string> mots = mots_sans_accents(texte);
  if (mots.empty()) return DemandeStop::aucune;
  if (parmi(mots.front(), detail::STOP_PREMIER_MOT)) return DemandeStop::claire;
  std::string phrase;
  for (const auto& m : mots) phrase += (phrase.empty() ? "" : " ") + m;
  for (auto e : detail::STOP_EXPRESSIONS)
    if (phrase.find(e) != std::string::npos) return DemandeStop::claire;
  if (une_tournure(tournures_claires(), mots)) return DemandeStop::claire;
  if (mots.size() <= STOP_MOTS_MAX) {
    for (const auto& m : mots)
      if (mot_d_arret(m)) return DemandeStop::claire;
  } else {
    // Un long message qui dit « stop » ou « désinscrire » ailleurs qu'en tête : trop long pour
    // être sûr, trop proche pour l'ignorer ; sauf « ne stop pas ».
    for (std::size_t i = 0; i < mots.size(); ++i) {
      if (!mot_d_arret(mots[i])) continue;
      const bool nie = (i > 0 && parmi(mots[i - 1], detail::STOP_NEGATIONS)) ||
                       (i + 1 < mots.size() && parmi(mots[i + 1], detail::STOP_NEGATIONS));
      if (!nie) return DemandeStop::douteuse;
    }
  }
  if (une_tournure(tournures_douteuses(), mots)) return DemandeStop::douteuse;
  return DemandeStop::aucune;
}

bool est_demande_stop(std::string_view texte, std::optional<std::string_view> expediteur) {
  return demande_stop(texte, expediteur) == DemandeStop::claire;
}

void desabonner(std::string_view numero, std::string_view motif, std::string_view origine) {
  const Numero n = normaliser_numero(numero);
  const std::string cle = n.valide() ? n.e164 : std::string(numero);
  {
    auto con = db();
    con->executer(SQL_INSCRIRE, {cle, motif, origine, now_iso()});
    con->executer(SQL_OPT_OUT_CONTACT, {cle});
    bloquer_file_du_numero(*con, cle, "Contact désabonné");
  }
  // Après la validation : le journal ouvre sa propre connexion.
  journal("desabonnement", cle + " — " + std::string(motif));
}

bool est_desabonne(std::string_view msisdn) {
  auto con = db();
  return con->ligne(SQL_EST_DESABONNE, {msisdn}).has_value();
}

// The set is a snapshot: numbers registered after the read are not in it.
std::unordered_set<std::string> registre_desabonnes(Connexion& con) {
  std::unordered_set<std::string> r;
  auto lire = con.preparer(SQL_REGISTRE);
  for (const auto& l : lire.lignes()) r.insert(l.texte("msisdn"));
  return r;
}

constexpr std::string_view SQL_RETIRER_DU_REGISTRE = "DELETE FROM desabonnes WHERE msisdn = ?";
constexpr std::string_view SQL_REINTEGRER_CONTACT =
    "UPDATE contacts SET opt_in = 1 WHERE msisdn = ?";

std::optional<std::string> ajouter_desabonnes(std::string_view numeros) {
  std::string texte(numeros);
  std::replace(texte.begin(), texte.end(), ',', '\n');
  std::vector<std::string_view> lignes;
  for (std::string_view ligne : decouper_lignes(texte)) {
    ligne = sans_blancs_autour(ligne);
    if (ligne.empty()) continue;
    // Le registre garde le texte tel quel quand il ne se lit pas comme un numéro.
    if (auto e = texte_trop_long(ligne, NUMERO_SAISI))
      return *e + " (« " + couper_caracteres(ligne, 20) + "… ») Rien n'a été ajouté au registre.";
    lignes.push_back(ligne);
  }
  for (std::string_view ligne : lignes) desabonner(ligne, "Ajout manuel", "console");
  return std::nullopt;
}

// The number is not normalised, because desabonner may have stored raw text it could not read as a
// number. The contact update does not depend on a row having been deleted.
void retirer_desabonne(std::string_view msisdn) {
  auto con = db();
  con->executer(SQL_RETIRER_DU_REGISTRE, {msisdn});
  con->executer(SQL_REINTEGRER_CONTACT, {msisdn});
}

void bloquer_file_du_numero(Connexion& con, const std::string& msisdn, std::string_view erreur) {
  con.executer(SQL_BLOQUER_MESSAGES, {std::string(erreur), msisdn});
}

}  // namespace orva
