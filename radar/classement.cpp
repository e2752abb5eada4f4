/*
 * Sorts each incoming SMS into a category and a warmth level, with a reason, and builds the
 * classified list of recent messages. What is known about the senders is read from the database
 * into one Contexte per number. contexte_au_moment then narrows that record to what was true when
 * the message arrived. classer works on the result: sender, automatic texts, stop requests, own
 * line and sensitive content are settled in that order, and only what remains gets its warmth from
 * the words. The word lists are compared with normalised text, so the normalisation and the lists
 * must change together.
 */
#include "radar/classement.h"
#include "radar/classement_details.h"

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "core/base.h"
#include "core/desabonnes.h"
#include "core/numeros.h"
#include "core/socle/motif.h"
#include "core/texte.h"

namespace orva::radar {

// Every category that classer can return has its entry here; libelle_categorie finds the label by
// key, so a new category without an entry would be shown with an empty label.
const std::array<Categorie, 7> CATEGORIES{{
    {"prospect", "Prospect — a répondu à une campagne"},
    {"client", "Client — avait reçu un message de service"},
    {"contact", "Contact du fichier"},
    {"perso", "Conversation directe"},
    {"interne", "Votre propre numéro"},
    {"stop", "Demande de désabonnement"},
    {"service", "Opérateur, banque ou code"},
}};

// The categories classer gives when none of its early exits applied. Only these go through the
// reading of warmth; stop, interne and service are "froid" from the start.
const std::array<std::string_view, 4> detail::HUMAINS{"prospect", "client", "contact", "perso"};
const std::array<std::string_view, 4> CHALEURS{"urgent", "chaud", "tiede", "froid"};
// The smaller the rank, the warmer the message; the ranks follow the positions in CHALEURS and
// must stay in step with them.
const std::map<std::string_view, int, std::less<>> detail::ORDRE_CHALEUR{
    {"urgent", 0}, {"chaud", 1}, {"tiede", 2}, {"froid", 3}};

// Searched as fragments anywhere in the normalised text, so a stem covers its longer forms:
// "rembourse" also finds "remboursement". Write new entries in lower case, without accents, and
// with a space in place of the apostrophe.
const std::vector<std::string_view> detail::URGENT{
    "urgent",        "rembourse",    "mon argent",      "decu",
    "prejudice",     "plainte",      "arnaque",         "voleur",
    "ramenez",       "ramene moi",   "rendez moi",      "redonne moi",
    "me faites mal", "je veux mon",  "laisser tomber",  "pas serieux",
    "inadmissible",  "toujours pas", "depuis des mois", "fatigue",
    "vous me faites"};
const std::vector<std::string_view> detail::INCONNU{
    "qui etes vous",  "qui etes-vous",      "c est qui",   "c'est qui",       "qui est ce",
    "mauvais numero", "je ne vous connais", "connais pas", "qui vous a donne"};
const std::vector<std::string_view> detail::CHAUD{
    "combien",        "prix",        "tarif",    "cout",          "devis",
    "interesse",      "rappel",      "appelez",  "appeler",       "rdv",
    "rendez vous",    "rendez-vous", "venir",    "passer",        "essai",
    "envoyer quelqu", "disponible",  "adresse",  "ou etes",       "ou se trouve",
    "commande",       "besoin",      "panne",    "reparer",       "reparation",
    "intervention",   "contacterai", "je viens", "je serai",      "a quelle heure",
    "quand",          "demain",      "aujourd",  "vous me serai", "utile",
    "contactez"};
// Unlike the lists above, these are compared whole, either with the first word or with the entire
// normalised text. An entry of several words therefore matches only when it is the whole message:
// "d accord" does, "d accord merci" does not.
const std::vector<std::string_view> detail::OUI{
    "oui",        "ok", "d accord",  "dacord",      "interesse", "ca m interesse",
    "volontiers", "go", "c est bon", "pourquoi pas"};
const std::vector<std::string_view> detail::SALUT{"bonjour", "bonsoir", "salut", "slt",
                                                  "bjr",     "bsr",     "hello", "allo"};
// Forms of address that may accompany a greeting without making it more than one: "Bonjour madame"
// stays a simple opening.
const std::vector<std::string_view> detail::FORMULES_APPEL{"monsieur", "madame", "patron", "boss",
                                                           "chef"};
// Automatic texts that arrive from an ordinary mobile number, which the check on the number alone
// would let through as a person's reply.
const std::vector<std::string_view> detail::SERVICE_DEPUIS_MOBILE{
    "abonne que vous avez essaye de joindre", "merci de m envoyer un sms",
    "vous venez de recevoir la signature", "info dernier appel", "votre credit de communication"};

// Une distance se compte sans les sauts de ligne ; \b suit les lettres Unicode (UCP).
const std::array<std::string_view, 10> detail::SENSIBLE{
    R"(\bcode\b[^\r\n]{0,40}\d{4})",
    R"(\d{4}[^\r\n]{0,30}\bcode\b)",
    R"(\d{3}-\d{3})",
    R"(mot de passe)",
    R"(\bsolde\b)",
    R"(transfert de)",
    R"(vous avez recu \d)",
    R"(recu \d[\d .]*f)",
    R"(\bOTP\b)",
    R"(code de (?:validation|confirmation))",
};

namespace {

constexpr std::string_view RAISON_URGENT = "Mécontent ou pressé : à rappeler en priorité";
constexpr std::string_view RAISON_INCONNU = "Ne vous a pas reconnu : présentez-vous";
constexpr std::string_view RAISON_STOP_DOUTEUX =
    "Demande peut-être l'arrêt de vos messages : voir les désabonnements douteux";
constexpr std::string_view RAISON_QUESTION = "Pose une question ou propose un rendez-vous";
constexpr std::string_view RAISON_COORDONNEES = "Laisse ses coordonnées";
constexpr std::string_view RAISON_OUI = "Répond oui à votre offre";
constexpr std::string_view RAISON_SALUT = "Ouvre la conversation";
constexpr std::string_view RAISON_ACCUSE = "Accusé de réception ou remerciement";
constexpr std::string_view RAISON_NON_JOIGNABLE = "Expéditeur non joignable (code court ou nom)";
constexpr std::string_view RAISON_OPERATEUR = "Message automatique de l'opérateur";
constexpr std::string_view RAISON_STOP = "Ne veut plus recevoir vos messages";
constexpr std::string_view RAISON_INTERNE = "Test ou message de votre propre ligne";
constexpr std::string_view RAISON_SENSIBLE = "Contient un code ou un montant : masqué";

// Compilés une fois pour tout le programme ; les recherches peuvent se faire en parallèle.
const std::vector<std::unique_ptr<Motif>>& motifs_sensibles() {
  static const std::vector<std::unique_ptr<Motif>> motifs = [] {
    std::vector<std::unique_ptr<Motif>> v;
    for (auto m : detail::SENSIBLE) v.push_back(std::make_unique<Motif>(m, /*sans_casse=*/true));
    return v;
  }();
  return motifs;
}

// Un numéro national à dix chiffres commençant par 0, d'un seul tenant ou par paires.
const Motif& motif_coordonnees() {
  // After the 0 and the second digit, the eight or more characters may be digits or spaces:
  // "0708091011" has exactly eight left, "07 08 09 10 11" has twelve. Dots and dashes break the
  // run. The final \b makes the match end on a digit.
  static const Motif m(R"(\b0\d[\d ]{8,}\b)");
  return m;
}

// Plain substring search with no word boundary: a very short entry would match inside unrelated
// words.
bool contient(std::string_view texte, const std::vector<std::string_view>& liste) {
  return std::any_of(liste.begin(), liste.end(),
                     [&](std::string_view e) { return texte.find(e) != std::string_view::npos; });
}

// Exact equality, for lists whose entries are too short to be searched as fragments: "ok" or "go"
// would turn up inside other words.
bool parmi(std::string_view mot, const std::vector<std::string_view>& liste) {
  return std::find(liste.begin(), liste.end(), mot) != liste.end();
}

// Les mots du texte normalisé : suites de lettres a à z, tout le reste sépare.
std::vector<std::string_view> mots(std::string_view t) {
  // The results are views into the text received, which must outlive them. Digits and punctuation
  // separate words and are dropped: "ok, 2 chefs" gives "ok" and "chefs".
  std::vector<std::string_view> v;
  std::size_t i = 0;
  while (i < t.size()) {
    while (i < t.size() && !(t[i] >= 'a' && t[i] <= 'z')) ++i;
    std::size_t debut = i;
    while (i < t.size() && t[i] >= 'a' && t[i] <= 'z') ++i;
    if (i > debut) v.push_back(t.substr(debut, i - debut));
  }
  return v;
}

bool est_blanc(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The label is derived from the category here, so the two cannot disagree. The announcement flag
// is not set: annoncer_entrant raises it once the phrase is queued.
Classement resultat(std::string_view categorie, std::string_view chaleur_, std::string_view raison,
                    bool sensible) {
  return Classement{std::string(categorie), std::string(libelle_categorie(categorie)),
                    std::string(chaleur_), std::string(raison), sensible};
}

// Un tableau JSON des numéros, lié en un seul paramètre : la requête reste la même quel que
// soit leur nombre. Un octet qui n'est pas de l'UTF-8 est remplacé (un tel expéditeur n'est
// de toute façon pas un numéro valide).
std::string tableau_json(const std::vector<std::string>& msisdns) {
  // Without the replace handler, dump throws on invalid UTF-8, and a single odd sender would make
  // the reading fail for the whole batch.
  return nlohmann::json(msisdns).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Keeps the first occurrence of each number, in order of arrival; insert reports false in second
// for a number already seen.
std::vector<std::string> distincts(const std::vector<std::string>& msisdns) {
  std::vector<std::string> v;
  std::unordered_set<std::string> vus;
  for (const auto& m : msisdns)
    if (vus.insert(m).second) v.push_back(m);
  return v;
}

}  // namespace

std::string_view libelle_categorie(std::string_view cle) {
  for (const auto& c : CATEGORIES)
    if (c.cle == cle) return c.libelle;
  return "";
}

bool est_humain(std::string_view categorie) {
  return std::find(detail::HUMAINS.begin(), detail::HUMAINS.end(), categorie) !=
         detail::HUMAINS.end();
}

nlohmann::ordered_json Classement::json() const {
  nlohmann::ordered_json j;
  j["categorie"] = categorie;
  j["libelle"] = libelle;
  j["chaleur"] = chaleur;
  j["raison"] = raison;
  j["sensible"] = sensible;
  if (annonce) j["annonce"] = true;
  return j;
}

// The flags prospect and client are left out because they depend on a moment and are derived from
// the two dates tested here. A number known only as unsubscribed or internal is not empty.
bool Contexte::vide() const {
  return !contact && !prospect_depuis && !campagne && !client_depuis && !desabonne && !interne;
}

// Unknown facts are left out rather than written as false or null. Starting from object() makes an
// empty context come out as {} and not as null.
nlohmann::ordered_json Contexte::json() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  if (contact) {
    j["contact"] = true;
    j["prenom"] = utf8_propre(prenom);
    j["nom"] = utf8_propre(nom);
    j["entreprise"] = utf8_propre(entreprise);
    j["ville"] = utf8_propre(ville);
  }
  if (prospect_depuis) j["prospect_depuis"] = *prospect_depuis;
  if (campagne) j["campagne"] = utf8_propre(*campagne);
  if (client_depuis) j["client_depuis"] = *client_depuis;
  if (desabonne) j["desabonne"] = true;
  if (interne) j["interne"] = true;
  if (prospect) j["prospect"] = true;
  if (client) j["client"] = true;
  return j;
}

// Turns runs of blanks and apostrophes into one space and trims both ends: "  d'accord   merci "
// becomes "d accord merci". Hyphens are kept, which is why some lists hold both "rendez vous" and
// "rendez-vous".
std::string detail::normaliser_texte(std::string_view corps) {
  std::string t = forme_comparaison(corps);
  std::string sortie;
  sortie.reserve(t.size());
  bool blanc = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    bool espace = est_blanc(c) || c == '\'';
    // L'apostrophe typographique, au cas où la forme de comparaison l'aurait laissée.
    if (!espace && t.compare(i, 3, "\xE2\x80\x99") == 0) {
      espace = true;
      // The character takes three bytes: two are skipped here, the third by the loop's own
      // increment.
      i += 2;
    }
    if (espace) {
      blanc = true;
      continue;
    }
    // A space is written only when a character follows it, so trailing blanks vanish; the test on
    // sortie does the same for leading ones.
    if (blanc && !sortie.empty()) sortie += ' ';
    blanc = false;
    sortie += static_cast<char>(c);
  }
  return sortie;
}

// The patterns are written without accents, so the text must lose its own first: "reçu 5000 F" is
// found by the pattern beginning with "recu".
bool est_sensible(std::string_view corps) {
  const std::string t = sans_accents(corps);
  for (const auto& m : motifs_sensibles())
    if (m->trouve(t)) return true;
  return false;
}

namespace {

// `stop` : ce que le texte demande, déjà lu par classer.
std::pair<std::string, std::string> chaleur_lue(std::string_view corps, std::string_view categorie,
                                                DemandeStop stop) {
  // The first test that matches decides, so their order is part of the rule. A complaint
  // containing a question, such as "Quand serai-je remboursé ?", must come out urgent and not
  // merely warm.
  auto niveau = [](std::string_view n, std::string_view r) {
    return std::pair<std::string, std::string>(n, r);
  };
  const std::string t = detail::normaliser_texte(corps);
  if (contient(t, detail::URGENT)) return niveau("urgent", RAISON_URGENT);
  // Must precede the question test: "Qui êtes-vous ?" contains a question mark and would otherwise
  // count as a warm lead.
  if (contient(t, detail::INCONNU)) return niveau("tiede", RAISON_INCONNU);
  // Avant la question : « Vous envoyez trop, c'est normal ? » n'est pas une piste chaude, et
  // le numéro est déjà au registre en attendant que l'on tranche.
  if (stop == DemandeStop::douteuse) return niveau("tiede", RAISON_STOP_DOUTEUX);
  // The question mark is looked for in the raw text, the words in the normalised one; either is
  // enough.
  if (corps.find('?') != std::string_view::npos || contient(t, detail::CHAUD))
    return niveau("chaud", RAISON_QUESTION);
  if (corps.find('@') != std::string_view::npos || motif_coordonnees().trouve(corps))
    return niveau("chaud", RAISON_COORDONNEES);
  const auto w = mots(t);
  // A yes means something only as an answer to an offer, hence prospects only, and only in six
  // words at most. "Oui merci" from a prospect is warm; from a client it falls through to the
  // acknowledgement. The emptiness test must come before w[0] is read.
  if (categorie == "prospect" && !w.empty() && w.size() <= 6 &&
      (parmi(w[0], detail::OUI) || parmi(t, detail::OUI)))
    return niveau("chaud", RAISON_OUI);
  // all_of is true on an empty list: without the first test, a message made only of digits or
  // emojis would pass for a greeting.
  if (!w.empty() && std::all_of(w.begin(), w.end(), [](std::string_view m) {
        return parmi(m, detail::SALUT) || parmi(m, detail::FORMULES_APPEL);
      }))
    return niveau("tiede", RAISON_SALUT);
  // Everything not recognised ends here, including a message without a single word.
  return niveau("tiede", RAISON_ACCUSE);
}

}  // namespace

// For callers that have not read the stop request themselves. Only a doubtful request has its own
// level here; a clear one is handled by classer, before warmth is considered.
std::pair<std::string, std::string> chaleur(std::string_view corps, std::string_view categorie) {
  return chaleur_lue(corps, categorie, demande_stop(corps));
}

// Each exit takes priority over those after it, so moving one changes the results. The sensitive
// flag is computed first because every result carries it, even when another rule decides: a code
// sent from the company's own line is "interne" and still marked sensitive.
Classement classer(std::string_view msisdn, std::string_view corps, const Contexte& contexte) {
  const bool sensible = est_sensible(corps);
  // Comes before the stop reading: a "STOP" sent by a short code or a named sender is service, not
  // an unsubscription.
  if (!normaliser_numero(msisdn).valide())
    return resultat("service", "froid", RAISON_NON_JOIGNABLE, sensible);
  if (contient(detail::normaliser_texte(corps), detail::SERVICE_DEPUIS_MOBILE))
    return resultat("service", "froid", RAISON_OPERATEUR, sensible);
  // L'expéditeur est un numéro valide (plus haut) : le texte seul décide, lu une fois.
  const DemandeStop stop = demande_stop(corps);
  if (stop == DemandeStop::claire) return resultat("stop", "froid", RAISON_STOP, sensible);
  if (contexte.interne) return resultat("interne", "froid", RAISON_INTERNE, sensible);
  if (sensible) return resultat("service", "froid", RAISON_SENSIBLE, sensible);

  // Relies on the flags set by contexte_au_moment, so a record fresh from contextes_des_numeros
  // must pass through it first. A sender who is both prospect and client counts as a prospect.
  std::string_view categorie = contexte.prospect  ? "prospect"
                               : contexte.client  ? "client"
                               : contexte.contact ? "contact"
                                                  : "perso";
  auto [niveau, raison] = chaleur_lue(corps, categorie, stop);
  return resultat(categorie, niveau, raison, sensible);
}

// ---------------------------------------------------------------------------------------

std::string numero_societe() {
  auto n = normaliser_numero(param("societe_telephone", ""));
  return n.valide() ? n.e164 : "";
}

constexpr std::string_view SQL_SOCIETE_TELEPHONE =
    "SELECT valeur FROM parametres WHERE cle = 'societe_telephone'";

// Reads the setting through the caller's connection instead of param. As in the other form, a
// missing or invalid number gives an empty string, which callers take as no company number.
std::string numero_societe(Connexion& con) {
  auto ligne = con.ligne(SQL_SOCIETE_TELEPHONE);
  auto n = normaliser_numero(ligne ? ligne->texte("valeur") : std::string());
  return n.valide() ? n.e164 : "";
}

constexpr std::string_view SQL_CONTEXTE_CONTACTS =
    "SELECT msisdn, prenom, nom, entreprise, ville FROM contacts "
    "WHERE msisdn IN (SELECT value FROM json_each(?))";

// Regroupés par numéro et campagne ; l'ordre fixe décide entre deux envois de même heure :
// le premier groupe rencontré (la campagne la plus ancienne) reste. La même lecture donne
// aussi la dernière réponse directe : les messages de ces numéros (index par numéro) ne
// sont lus qu'une fois, même pour les 2 000 numéros du rejeu.
constexpr std::string_view SQL_CONTEXTE_ENVOIS =
    "SELECT m.msisdn, c.priorite, c.nom, "
    "       MIN(CASE WHEN m.envoye_le <> '' THEN m.envoye_le END) AS premier, "
    "       MAX(CASE WHEN m.envoye_le <> '' THEN m.envoye_le END) AS dernier, "
    "       MAX(CASE WHEN c.priorite >= 10 AND m.statut <> 'bloque' THEN m.cree_le END) "
    "         AS derniere_reponse "
    "FROM messages m JOIN campagnes c ON c.id = m.campagne_id "
    "WHERE m.msisdn IN (SELECT value FROM json_each(?)) "
    "GROUP BY m.msisdn, m.campagne_id ORDER BY m.msisdn, m.campagne_id";

constexpr std::string_view SQL_CONTEXTE_DESABONNES =
    "SELECT msisdn FROM desabonnes WHERE msisdn IN (SELECT value FROM json_each(?))";

namespace {

// Contextes des numéros et, si `derniers` est donné, leurs dernières réponses directes.
std::unordered_map<std::string, Contexte> contextes_et_reponses(
    Connexion& con, const std::vector<std::string>& msisdns,
    std::unordered_map<std::string, std::string>* derniers) {
  std::unordered_map<std::string, Contexte> fiches;
  if (msisdns.empty()) return fiches;
  // Every requested number gets an entry, even if nothing is known about it; duplicates share one.
  for (const auto& m : msisdns) fiches.try_emplace(m);
  const std::string liste = tableau_json(distincts(msisdns));

  for (const auto& l : con.lignes(SQL_CONTEXTE_CONTACTS, {liste})) {
    auto it = fiches.find(l.texte("msisdn"));
    // A number with an invalid byte was altered in the JSON list, so a returned row may not match
    // any key.
    if (it == fiches.end()) continue;
    Contexte& f = it->second;
    f.contact = true;
    f.prenom = l.texte("prenom");
    f.nom = l.texte("nom");
    f.entreprise = l.texte("entreprise");
    f.ville = l.texte("ville");
  }

  for (const auto& l : con.lignes(SQL_CONTEXTE_ENVOIS, {liste})) {
    auto it = fiches.find(l.texte("msisdn"));
    if (it == fiches.end()) continue;
    // Must stay ahead of the skip below: this date is that of creation, so a reply still waiting
    // to be sent has no first sending and yet counts as an answer.
    if (derniers && !l.nul("derniere_reponse")) {
      auto [d, nouveau] = derniers->try_emplace(it->first, l.texte("derniere_reponse"));
      // There is one row per number and campaign, so a number can come back several times; the
      // latest date wins. With 09:00 then 11:00, 11:00 is kept.
      if (!nouveau && d->second < l.texte("derniere_reponse"))
        d->second = l.texte("derniere_reponse");
    }
    if (l.nul("premier")) continue;  // rien d'envoyé dans ce groupe
    Contexte& f = it->second;
    const std::string premier = l.texte("premier");
    // Priority 10 and above marks service messages and direct replies, which make a client;
    // anything lower is prospecting. The SQL queries use the same threshold.
    const bool service = l.entier("priorite") >= 10;
    auto& champ = service ? f.client_depuis : f.prospect_depuis;
    // The strict comparison keeps the first group on a tie: if campaigns 3 and 5 both first wrote
    // at 09:00, the name of campaign 3 stays.
    if (!champ || premier < *champ) {
      champ = premier;
      if (!service) f.campagne = l.texte("nom");
    }
  }

  for (const auto& l : con.lignes(SQL_CONTEXTE_DESABONNES, {liste})) {
    auto it = fiches.find(l.texte("msisdn"));
    if (it != fiches.end()) it->second.desabonne = true;
  }

  const std::string societe = numero_societe(con);
  // Marks the company's own line only if it is among the requested numbers; no entry is added for
  // it.
  if (!societe.empty()) {
    auto it = fiches.find(societe);
    if (it != fiches.end()) it->second.interne = true;
  }
  return fiches;
}

}  // namespace

std::unordered_map<std::string, Contexte> contextes_des_numeros(
    Connexion& con, const std::vector<std::string>& msisdns) {
  return contextes_et_reponses(con, msisdns, nullptr);
}

// Prevents a later campaign from recolouring an older message. With a first sending at 10:00, a
// message received at 09:59 is not yet from a prospect, while one received at 10:00 is.
Contexte contexte_au_moment(const Contexte& fiche, std::string_view recu_le) {
  Contexte c = fiche;
  // Les horodatages se comparent comme du texte : même format partout.
  c.prospect = fiche.prospect_depuis && *fiche.prospect_depuis <= recu_le;
  c.client = fiche.client_depuis && *fiche.client_depuis <= recu_le;
  return c;
}

// The company comes first, then first name and surname, whichever exist, and lastly the formatted
// number, so a contact without any name still shows something.
std::string nom_affiche(std::string_view msisdn, const Contexte& fiche) {
  if (!fiche.entreprise.empty()) return fiche.entreprise;
  std::string nom = fiche.prenom;
  if (!fiche.nom.empty()) {
    if (!nom.empty()) nom += ' ';
    nom += fiche.nom;
  }
  if (!nom.empty()) return nom;
  return afficher_numero(msisdn);
}

// Date de création, pas d'envoi : une réponse compte dès qu'elle est dans la file.
constexpr std::string_view SQL_DERNIERS_ENVOIS =
    "SELECT m.msisdn, MAX(m.cree_le) AS dernier "
    "FROM messages m JOIN campagnes c ON c.id = m.campagne_id "
    "WHERE c.priorite >= 10 AND m.statut <> 'bloque' "
    "  AND m.msisdn IN (SELECT value FROM json_each(?)) "
    "GROUP BY m.msisdn";

// Numbers without a reply are absent from the map, not present with an empty date. The filter on
// priority and status must stay identical to the one in the contexts query, which computes the
// same value for entrants_classes.
std::unordered_map<std::string, std::string> detail::derniers_envois(
    Connexion& con, const std::vector<std::string>& msisdns) {
  std::unordered_map<std::string, std::string> derniers;
  if (msisdns.empty()) return derniers;
  for (const auto& l : con.lignes(SQL_DERNIERS_ENVOIS, {tableau_json(distincts(msisdns))}))
    if (!l.nul("dernier")) derniers[l.texte("msisdn")] = l.texte("dernier");
  return derniers;
}

nlohmann::ordered_json EntrantClasse::json() const {
  nlohmann::ordered_json j;
  j["id"] = id;
  j["msisdn"] = msisdn;
  j["numero"] = numero;
  j["nom"] = nom;
  j["ville"] = ville;
  j["campagne"] = campagne;
  j["corps"] = corps;
  j["recu_le"] = recu_le;
  j["traite"] = traite;
  j["action"] = action;
  j["repondu"] = repondu;
  j["desabonne"] = desabonne;
  const auto c = classement.json();
  // The classification is laid flat beside the message's own fields, so a key added to either side
  // must not exist on the other: the later value would replace the earlier one.
  for (auto it = c.begin(); it != c.end(); ++it) j[it.key()] = it.value();
  return j;
}

// Newest first, so the limit drops the oldest: with messages 11 to 15, a starting id of 10 and a
// limit of 3, the result is 15, 14, 13.
constexpr std::string_view SQL_ENTRANTS_RECENTS =
    "SELECT id, msisdn, corps, traite, action, recu_le FROM entrants "
    "WHERE id > ? ORDER BY id DESC LIMIT ?";

std::vector<EntrantClasse> entrants_classes(Connexion& con, std::int64_t limite,
                                            std::int64_t depuis_id) {
  std::vector<EntrantClasse> liste;
  // SQLite reads a negative LIMIT as no limit at all; stopping here keeps such a value from
  // returning the whole table.
  if (limite <= 0) return liste;
  const auto lignes = con.lignes(SQL_ENTRANTS_RECENTS, {depuis_id, limite});
  std::vector<std::string> numeros;
  numeros.reserve(lignes.size());
  for (const auto& l : lignes) numeros.push_back(l.texte("msisdn"));
  // Contextes et dernières réponses en une seule lecture des messages (voir plus haut) ;
  // le résultat est celui de contextes_des_numeros et de detail::derniers_envois.
  std::unordered_map<std::string, std::string> derniers;
  const auto fiches = contextes_et_reponses(con, numeros, &derniers);

  // Static so that the reference taken in the loop can point to it without copying a record.
  static const Contexte inconnu;
  liste.reserve(lignes.size());
  for (const auto& l : lignes) {
    EntrantClasse e;
    e.id = l.entier("id");
    const std::string msisdn = l.texte("msisdn");
    const std::string corps = l.texte("corps");
    e.recu_le = l.texte("recu_le");
    auto f = fiches.find(msisdn);
    const Contexte& fiche = f == fiches.end() ? inconnu : f->second;
    // The raw number and text are used for lookups and classification; cleaning comes afterwards,
    // so that it cannot change a key or a result.
    e.classement = classer(msisdn, corps, contexte_au_moment(fiche, e.recu_le));
    auto d = derniers.find(msisdn);
    // Knowing the latest reply is enough: if it is not after the message, no earlier one is. A
    // reply created at the very same timestamp does not count.
    e.repondu = d != derniers.end() && d->second > e.recu_le;

    // Ce qui part vers les pages et le JSON doit être de l'UTF-8 valide, même si un
    // téléphone a transmis des octets douteux.
    e.msisdn = utf8_propre(msisdn);
    e.numero = utf8_propre(afficher_numero(msisdn));
    e.nom = utf8_propre(nom_affiche(msisdn, fiche));
    e.ville = utf8_propre(fiche.ville);
    e.campagne = utf8_propre(fiche.campagne.value_or(""));
    // A sensitive text is withheld here, before the entry reaches any page or JSON; the flag and
    // the reason remain to explain the blank.
    e.corps = e.classement.sensible ? "" : utf8_propre(corps);
    e.traite = l.entier("traite") != 0;
    e.action = utf8_propre(l.texte("action"));
    e.desabonne = fiche.desabonne;
    liste.push_back(std::move(e));
  }
  return liste;
}

// Same reading for callers without a connection; the one obtained here is held until the list is
// complete.
std::vector<EntrantClasse> entrants_classes(std::int64_t limite, std::int64_t depuis_id) {
  auto con = db();
  return entrants_classes(*con, limite, depuis_id);
}

}  // namespace orva::radar
