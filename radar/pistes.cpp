/*
 * Turns classified inbound messages into reply cards, one per number and sorted by urgency, and
 * lists the SMS opt-outs whose text is doubtful. pistes reads the company settings through
 * signature, then passes them to cartes, which groups, ranks and copies the messages and asks
 * reponse_suggeree for the text of each card. stop_douteux is a separate path: it reads the
 * opt-out register and applies est_demande_stop to the first stored text of each number. The
 * overloads without a connection open one with db() and forward to the others.
 */
#include "radar/pistes.h"

#include <algorithm>
#include <unordered_map>

#include "core/desabonnes.h"
#include "core/numeros.h"
#include "core/texte.h"

namespace orva::radar {

namespace {

constexpr std::size_t MESSAGES_PAR_CARTE = 4;
constexpr std::size_t APERCU_STOP = 160;

// A lower rank means hotter, since cartes compares ranks with <. A level absent from the table is
// not an error: it gets the table size, which puts it after the known levels as long as their
// ranks run from 0 to size - 1.
int rang_chaleur(std::string_view niveau) {
  auto it = detail::ORDRE_CHALEUR.find(niveau);
  return it == detail::ORDRE_CHALEUR.end() ? static_cast<int>(detail::ORDRE_CHALEUR.size())
                                           : it->second;
}

}  // namespace

namespace detail {

constexpr std::string_view SQL_SIGNATURE =
    "SELECT cle, valeur FROM parametres "
    "WHERE cle IN ('societe_nom', 'societe_telephone', 'societe_site')";

Signature signature(Connexion& con) {
  // A setting that has no row leaves its field empty, and reponse_suggeree then drops or replaces
  // that part of the sentence.
  Signature s;
  for (const auto& l : con.lignes(SQL_SIGNATURE)) {
    const std::string cle = l.texte("cle");
    std::string valeur(sans_blancs_autour(l.texte("valeur")));
    // The last branch can take the row for societe_site because the query lets through just three
    // keys. A fourth key added to the query would overwrite s.site unless it gets its own test
    // here.
    if (cle == "societe_nom")
      s.societe = std::move(valeur);
    else if (cle == "societe_telephone")
      s.telephone = std::move(valeur);
    else
      s.site = std::move(valeur);
  }
  return s;
}

std::string reponse_suggeree(const Signature& s, std::string_view categorie,
                             std::string_view niveau, std::string_view raison) {
  const std::string salut = s.societe.empty() ? "Bonjour. " : "Bonjour, ici " + s.societe + ". ";
  // The phone number carries its own leading space, so it can be appended to any of the sentences,
  // and an absent number adds nothing.
  const std::string fin = s.telephone.empty() ? "" : " " + s.telephone;
  std::string r;
  // The order of the tests matters: an urgent message gets the apology even when its reason says
  // the sender did not recognise the company, and the "chaud" prospect text comes after both.
  if (niveau == "urgent") {
    r = salut +
        "Bien recu, je m'en occupe personnellement et je vous rappelle aujourd'hui. Toutes nos "
        "excuses pour l'attente." +
        fin;
  } else if (raison.starts_with("Ne vous a pas reconnu")) {
    r = "Bonjour, ici " + (s.societe.empty() ? std::string("nous") : s.societe) +
        (s.site.empty() ? "" : " (" + s.site + ")") +
        ". Nous vous avons ecrit au sujet de nos services. Puis-je vous appeler pour vous les "
        "presenter ?" +
        fin;
  } else if (categorie == "prospect" && niveau == "chaud") {
    r = salut + "Merci pour votre reponse ! Je vous appelle aujourd'hui pour en parler." + fin;
  } else {
    r = salut + "Bien recu, merci. A votre disposition :" + (fin.empty() ? " repondez ici." : fin);
  }
  // Sans accents, la réponse reste un seul SMS GSM-7 tant que sa longueur le permet.
  return sans_accents(r);
}

std::vector<Piste> cartes(const Signature& s, const std::vector<EntrantClasse>& entrants) {
  // Les messages d'un correspondant, tant que l'on trie : ils pointent dans `entrants`.
  struct Groupe {
    const EntrantClasse* dernier = nullptr;  // le message d'id le plus grand
    const EntrantClasse* plus_chaud = nullptr;
    std::vector<const EntrantClasse*> messages;  // par id croissant
  };
  std::vector<Groupe> v;
  // The keys are views on the msisdn of the entries in entrants, and the groups hold pointers to
  // the same entries, so entrants must stay unchanged until the cards are copied out.
  std::unordered_map<std::string_view, std::size_t> rang_du_numero;
  for (const auto& e : entrants) {
    if (e.traite || !est_humain(e.classement.categorie)) continue;
    // v.size() is read before the group is added, so it is the index the new group will have. For
    // a number already seen, try_emplace leaves the stored index alone.
    auto [it, nouveau] = rang_du_numero.try_emplace(e.msisdn, v.size());
    if (nouveau) v.emplace_back();
    v[it->second].messages.push_back(&e);
  }
  for (auto& p : v) {
    // The ids are sorted here, so the order of entrants has no effect on which message is the last
    // one or on which four are shown.
    std::sort(p.messages.begin(), p.messages.end(),
              [](const EntrantClasse* a, const EntrantClasse* b) { return a->id < b->id; });
    p.dernier = p.messages.back();
    // Le plus ancien des plus chauds : c'est lui qui a lancé l'alerte.
    p.plus_chaud = p.messages.front();
    for (const EntrantClasse* m : p.messages)
      if (rang_chaleur(m->classement.chaleur) < rang_chaleur(p.plus_chaud->classement.chaleur))
        p.plus_chaud = m;
  }
  // Tri stable : à égalité, l'ordre d'arrivée (le plus récent d'abord) reste.
  std::stable_sort(v.begin(), v.end(), [](const Groupe& a, const Groupe& b) {
    // Threads still waiting for a reply come first, then the hottest level, then prospects, then
    // the latest date. A cold unanswered card therefore goes before an urgent one whose last
    // message was answered.
    if (a.dernier->repondu != b.dernier->repondu) return !a.dernier->repondu;
    const int ca = rang_chaleur(a.plus_chaud->classement.chaleur);
    const int cb = rang_chaleur(b.plus_chaud->classement.chaleur);
    if (ca != cb) return ca < cb;
    const bool pa = a.plus_chaud->classement.categorie == "prospect";
    const bool pb = b.plus_chaud->classement.categorie == "prospect";
    if (pa != pb) return pa;
    return a.dernier->recu_le > b.dernier->recu_le;
  });

  std::vector<Piste> resultat;
  resultat.reserve(v.size());
  for (const auto& g : v) {
    const EntrantClasse& d = *g.dernier;
    // The card mixes two messages: identity, date and state come from the last one, classification
    // and reason from the hottest one.
    const Classement& c = g.plus_chaud->classement;
    Piste p;
    p.msisdn = d.msisdn;
    p.numero = d.numero;
    p.nom = d.nom;
    p.ville = d.ville;
    p.campagne = d.campagne;
    p.categorie = c.categorie;
    p.libelle = c.libelle;
    p.chaleur = c.chaleur;
    p.raison = c.raison;
    // With 6 messages the start is 6 - 4 = 2, so indexes 2 to 5 are shown, while nb below still
    // says 6. The size test keeps the unsigned subtraction from wrapping when there are fewer than
    // four.
    const std::size_t debut =
        g.messages.size() > MESSAGES_PAR_CARTE ? g.messages.size() - MESSAGES_PAR_CARTE : 0;
    for (std::size_t i = debut; i < g.messages.size(); ++i)
      p.messages.push_back({g.messages[i]->id, g.messages[i]->corps, g.messages[i]->recu_le});
    p.nb = g.messages.size();
    p.dernier_le = d.recu_le;
    p.repondu = d.repondu;
    p.desabonne = d.desabonne;
    p.suggestion = reponse_suggeree(s, c.categorie, c.chaleur, c.raison);
    resultat.push_back(std::move(p));
  }
  return resultat;
}

}  // namespace detail

nlohmann::ordered_json Piste::json() const {
  // ordered_json keeps the insertion order, so moving an assignment changes the order of the keys
  // in the output.
  nlohmann::ordered_json j;
  j["msisdn"] = msisdn;
  j["numero"] = numero;
  j["nom"] = nom;
  j["ville"] = ville;
  j["campagne"] = campagne;
  j["categorie"] = categorie;
  j["libelle"] = libelle;
  j["chaleur"] = chaleur;
  j["raison"] = raison;
  auto liste = nlohmann::ordered_json::array();
  for (const auto& m : messages) {
    nlohmann::ordered_json e;
    e["id"] = m.id;
    e["corps"] = m.corps;
    e["recu_le"] = m.recu_le;
    liste.push_back(std::move(e));
  }
  j["messages"] = std::move(liste);
  j["nb"] = nb;
  j["dernier_le"] = dernier_le;
  j["repondu"] = repondu;
  j["desabonne"] = desabonne;
  j["suggestion"] = suggestion;
  return j;
}

std::vector<Piste> pistes(Connexion& con, const std::vector<EntrantClasse>& entrants) {
  // The settings are read once here and shared by the whole list, instead of once per card.
  return detail::cartes(detail::signature(con), entrants);
}

std::vector<Piste> pistes(const std::vector<EntrantClasse>& entrants) {
  auto con = db();
  return pistes(*con, entrants);
}

std::string reponse_suggeree(std::string_view categorie, std::string_view niveau,
                             std::string_view raison) {
  auto con = db();
  return detail::reponse_suggeree(detail::signature(*con), categorie, niveau, raison);
}

// Une seule lecture des messages reçus : le texte du premier message traité en
// désabonnement (colonne prise sur la ligne du MIN) et leur nombre, par numéro.
constexpr std::string_view SQL_STOP_SMS =
    "SELECT d.msisdn, d.cree_le, g.corps, g.nb "
    "FROM desabonnes d "
    "JOIN (SELECT msisdn, corps, MIN(id) AS premier, COUNT(*) AS nb FROM entrants "
    "      WHERE action = 'desabonnement' GROUP BY msisdn) g ON g.msisdn = d.msisdn "
    "WHERE d.origine = 'sms' ORDER BY d.rowid";

nlohmann::ordered_json StopDouteux::json() const {
  nlohmann::ordered_json j;
  j["msisdn"] = msisdn;
  j["numero"] = numero;
  j["corps"] = corps;
  j["nb"] = nb;
  j["cree_le"] = cree_le;
  j["nature"] = nature;
  return j;
}

std::vector<StopDouteux> stop_douteux(Connexion& con) {
  std::vector<StopDouteux> v;
  for (const auto& l : con.lignes(SQL_STOP_SMS)) {
    const std::string msisdn = l.texte("msisdn");
    const std::string corps = l.texte("corps");
    // The rule is applied to the stored text, before cleaning and cutting, because a text cut to
    // 160 characters could be judged differently.
    if (est_demande_stop(corps, msisdn)) continue;
    StopDouteux d;
    d.msisdn = utf8_propre(msisdn);
    d.numero = utf8_propre(afficher_numero(msisdn));
    d.corps = couper_caracteres(utf8_propre(corps), APERCU_STOP);
    d.nb = l.entier("nb");
    d.cree_le = l.texte("cree_le");
    // A number that normaliser_numero accepts counts as a person; whatever it rejects is labelled
    // as an operator.
    d.nature = normaliser_numero(msisdn).valide() ? "personne" : "operateur";
    v.push_back(std::move(d));
  }
  return v;
}

std::vector<StopDouteux> stop_douteux() {
  auto con = db();
  return stop_douteux(*con);
}

}  // namespace orva::radar
