#include "console/pages/carnet.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "console/passerelle/passerelles.h"
#include "core/contacts.h"
#include "core/csv.h"
#include "core/desabonnes.h"
#include "core/numeros.h"
#include "core/statistiques.h"
#include "core/stockage.h"
#include "core/texte.h"

namespace orva {

namespace {

// Code SQLite d'une contrainte refusée (clé étrangère comprise), quel que soit le code étendu.
bool contrainte_refusee(const ErreurBase& e) { return (e.code() & 0xff) == SQLITE_CONSTRAINT; }

nlohmann::ordered_json en_json(const std::vector<Ligne>& lignes) {
  nlohmann::ordered_json j = nlohmann::ordered_json::array();
  for (const auto& l : lignes) j.push_back(l.json());
  return j;
}

// Découpe en lignes comme le ferait un lecteur de texte : \r\n, \n ou \r.
std::vector<std::string_view> lignes_de(std::string_view texte) {
  std::vector<std::string_view> r;
  std::size_t debut = 0;
  for (std::size_t i = 0; i < texte.size(); ++i) {
    if (texte[i] != '\n' && texte[i] != '\r') continue;
    r.push_back(texte.substr(debut, i - debut));
    if (texte[i] == '\r' && i + 1 < texte.size() && texte[i + 1] == '\n') ++i;
    debut = i + 1;
  }
  if (debut < texte.size()) r.push_back(texte.substr(debut));
  return r;
}

}  // namespace

std::optional<std::int64_t> entier_formulaire(std::string_view texte) {
  texte = sans_blancs_autour(texte);
  if (!texte.empty() && texte.front() == '+') texte.remove_prefix(1);
  if (texte.empty()) return std::nullopt;
  std::int64_t v = 0;
  auto [fin, ec] = std::from_chars(texte.data(), texte.data() + texte.size(), v);
  if (ec != std::errc() || fin != texte.data() + texte.size()) return std::nullopt;
  return v;
}

std::string nombre_fr(std::int64_t n) {
  const bool negatif = n < 0;
  std::string chiffres = std::to_string(n);
  if (negatif) chiffres.erase(0, 1);
  std::string r;
  for (std::size_t i = 0; i < chiffres.size(); ++i) {
    if (i > 0 && (chiffres.size() - i) % 3 == 0) r += "\u00a0";
    r += chiffres[i];
  }
  return negatif ? "-" + r : r;
}

std::string pourcent_fr(double valeur) {
  const std::int64_t dixiemes = std::llround(valeur * 10);
  std::string r = nombre_fr(dixiemes / 10);
  if (dixiemes % 10 != 0) r += "," + std::to_string(std::abs(dixiemes % 10));
  return r + "\u00a0%";
}

Lignes decouper_collage(std::string_view texte) {
  Lignes rangees;
  for (std::string_view ligne : lignes_de(texte)) {
    char separateur = '\0';
    for (char c : {';', ',', '\t'})
      if (ligne.find(c) != std::string_view::npos) {
        separateur = c;
        break;
      }
    Cellules cellules;
    if (separateur == '\0') {
      cellules.emplace_back(sans_blancs_autour(ligne));
    } else {
      std::size_t debut = 0;
      while (true) {
        std::size_t fin = ligne.find(separateur, debut);
        cellules.emplace_back(sans_blancs_autour(ligne.substr(debut, fin == std::string_view::npos ? fin : fin - debut)));
        if (fin == std::string_view::npos) break;
        debut = fin + 1;
      }
    }
    rangees.push_back(std::move(cellules));
  }
  return rangees;
}

// ---------------------------------------------------------------- contacts

// ?1 : texte cherché entre deux %, ?2 : forme E.164 quand le texte est un numéro valide,
// ?3 : liste (NULL : toutes). Le LIKE de SQLite ignore la casse des lettres ASCII.
constexpr std::string_view SQL_FILTRE_CONTACTS =
    " FROM contacts c WHERE (?1 IS NULL OR c.prenom LIKE ?1 OR c.nom LIKE ?1 OR c.entreprise LIKE ?1"
    " OR c.tags LIKE ?1 OR c.ville LIKE ?1"
    " OR (CASE WHEN ?2 IS NOT NULL THEN c.msisdn = ?2 ELSE c.msisdn LIKE ?1 END))"
    " AND (?3 IS NULL OR c.id IN (SELECT contact_id FROM liste_contacts WHERE liste_id = ?3))";
const std::string SQL_COMPTER_CONTACTS = std::string("SELECT COUNT(*)") + std::string(SQL_FILTRE_CONTACTS);
const std::string SQL_PAGE_CONTACTS =
    std::string("SELECT c.*") + std::string(SQL_FILTRE_CONTACTS) + " ORDER BY c.id DESC LIMIT ?4 OFFSET ?5";

PageContacts chercher_contacts(const RechercheContacts& recherche) {
  std::optional<std::string> motif;
  std::optional<std::string> e164;
  if (!recherche.q.empty()) {
    motif = "%" + recherche.q + "%";
    const Numero n = normaliser_numero(recherche.q);
    if (n.valide()) e164 = n.e164;
  }
  PageContacts r;
  // Une page démesurée montre un tableau vide, sans déborder le calcul du décalage.
  constexpr std::int64_t page_max = std::numeric_limits<std::int64_t>::max() / CONTACTS_PAR_PAGE;
  r.page = std::clamp<std::int64_t>(recherche.page, 1, page_max);
  auto con = db();
  r.total = con->entier(SQL_COMPTER_CONTACTS, {motif, e164, recherche.liste_id});
  r.pages = std::max<std::int64_t>(1, (r.total + CONTACTS_PAR_PAGE - 1) / CONTACTS_PAR_PAGE);
  r.contacts = en_json(con->lignes(SQL_PAGE_CONTACTS, {motif, e164, recherche.liste_id, CONTACTS_PAR_PAGE,
                                                       (r.page - 1) * CONTACTS_PAR_PAGE}));
  return r;
}

constexpr std::string_view SQL_SUPPRIMER_CONTACT = "DELETE FROM contacts WHERE id = ?";
void supprimer_contact(std::int64_t contact_id) {
  auto con = db();
  con->executer(SQL_SUPPRIMER_CONTACT, {contact_id});
}

constexpr std::string_view SQL_NUMERO_CONTACT = "SELECT msisdn FROM contacts WHERE id = ?";
std::optional<std::string> numero_contact(std::int64_t contact_id) {
  auto con = db();
  auto l = con->ligne(SQL_NUMERO_CONTACT, {contact_id});
  if (!l) return std::nullopt;
  return l->texte("msisdn");
}

IssueSaisie saisir_contact(std::string_view msisdn, const std::vector<std::pair<std::string, std::string>>& champs,
                           std::optional<std::int64_t> liste_id) {
  IssueSaisie issue;
  const Numero numero = normaliser_numero(msisdn);
  if (!numero.valide()) return issue;
  issue.valide = true;
  issue.e164 = numero.e164;
  issue.operateur = numero.operateur;
  ChampsContact valeurs;
  for (const auto& [cle, valeur] : champs) valeurs[cle] = valeur;
  std::tie(issue.contact_id, issue.cree) = upsert_contact(numero, valeurs, "saisie");
  if (liste_id) {
    // Le contact reste enregistré même si la liste a disparu entre-temps.
    try {
      auto con = db();
      ajouter_a_liste(*con, *liste_id, issue.contact_id);
    } catch (const ErreurBase& e) {
      if (!contrainte_refusee(e)) throw;
      issue.liste_refusee = true;
    }
  }
  return issue;
}

const std::vector<std::string> COLONNES_EXPORT_CONTACTS = {
    "msisdn", "prenom", "nom", "entreprise", "ville", "email", "operateur", "tags", "opt_in", "cree_le"};

constexpr std::string_view SQL_EXPORT_TOUS = "SELECT * FROM contacts ORDER BY id";
constexpr std::string_view SQL_EXPORT_LISTE =
    "SELECT c.* FROM contacts c JOIN liste_contacts lc ON lc.contact_id = c.id WHERE lc.liste_id = ? "
    "ORDER BY c.id";

std::string exporter_contacts(std::optional<std::int64_t> liste_id) {
  auto con = db();
  auto lignes = liste_id ? con->lignes(SQL_EXPORT_LISTE, {*liste_id}) : con->lignes(SQL_EXPORT_TOUS);
  return exporter_csv(lignes, COLONNES_EXPORT_CONTACTS);
}

// ---------------------------------------------------------------- import

IssueImport importer_depuis_page(const DemandeImport& demande) {
  IssueImport issue;
  issue.liste_id = demande.liste_id;
  // La nouvelle liste existe avant la lecture : elle reste même si l'import s'arrête.
  const std::string_view nouvelle = sans_blancs_autour(demande.nouvelle_liste);
  if (!nouvelle.empty()) issue.liste_id = creer_liste(nouvelle, "Créée à l'import");
  if (issue.liste_id && !liste_existe(*issue.liste_id)) {
    issue.erreur = "La liste choisie n'existe plus : rien n'a été importé. Choisissez une autre liste.";
    issue.liste_id.reset();
    return issue;
  }

  Lignes rangees;
  if (demande.nom_fichier && !demande.nom_fichier->empty()) {
    try {
      rangees = lire_fichier_contacts(*demande.nom_fichier, demande.contenu_fichier);
    } catch (const std::exception& e) {
      issue.erreur = std::string("Lecture impossible : ") + e.what();
      return issue;
    }
  }
  const std::string_view colle = sans_blancs_autour(demande.colle);
  if (!colle.empty()) {
    Lignes collees = decouper_collage(colle);
    rangees.insert(rangees.end(), std::make_move_iterator(collees.begin()), std::make_move_iterator(collees.end()));
  }
  if (rangees.empty()) {
    issue.erreur = "Rien à importer : choisissez un fichier ou collez des numéros.";
    return issue;
  }

  const std::string source = demande.nom_fichier && !demande.nom_fichier->empty()
                                 ? std::string(*demande.nom_fichier)
                                 : std::string("collage");
  RapportImport rapport = importer_lignes(rangees, source, issue.liste_id);
  nlohmann::ordered_json detail = rapport.json();
  detail.erase("details");
  detail.erase("ids");
  journal("import", detail.dump());
  issue.rapport = std::move(rapport);
  return issue;
}

std::string message_import(const RapportImport& r) {
  return "Import terminé : " + std::to_string(r.crees) + " nouveau(x), " + std::to_string(r.existants) +
         " déjà connu(s), " + std::to_string(r.doublons) + " doublon(s), " + std::to_string(r.corriges) +
         " numéro(s) corrigé(s), " + std::to_string(r.invalides) + " illisible(s), " +
         std::to_string(r.desabonnes) + " désabonné(s) ignoré(s).";
}

// ---------------------------------------------------------------- registre

std::size_t ajouter_desabonnes(std::string_view numeros) {
  std::string texte(numeros);
  std::replace(texte.begin(), texte.end(), ',', '\n');
  std::size_t n = 0;
  for (std::string_view ligne : lignes_de(texte)) {
    ligne = sans_blancs_autour(ligne);
    if (ligne.empty()) continue;
    desabonner(ligne, "Ajout manuel", "console");
    ++n;
  }
  return n;
}

constexpr std::string_view SQL_RETIRER_DU_REGISTRE = "DELETE FROM desabonnes WHERE msisdn = ?";
constexpr std::string_view SQL_REINTEGRER_CONTACT = "UPDATE contacts SET opt_in = 1 WHERE msisdn = ?";

void retirer_desabonne(std::string_view msisdn) {
  auto con = db();
  con->executer(SQL_RETIRER_DU_REGISTRE, {msisdn});
  con->executer(SQL_REINTEGRER_CONTACT, {msisdn});
}

// ---------------------------------------------------------------- accueil

// Les campagnes en cours d'abord : actives, en pause, brouillons, puis le reste.
constexpr std::string_view SQL_CAMPAGNES_ACCUEIL =
    "SELECT c.*, l.nom AS liste_nom FROM campagnes c LEFT JOIN listes l ON l.id = c.liste_id "
    "ORDER BY CASE c.statut WHEN 'active' THEN 0 WHEN 'pause' THEN 1 WHEN 'brouillon' THEN 2 ELSE 3 END, "
    "c.id DESC LIMIT 8";
constexpr std::string_view SQL_PASSERELLES_ACCUEIL =
    "SELECT * FROM passerelles ORDER BY derniere_vue IS NULL, derniere_vue DESC, id";
constexpr std::string_view SQL_EVENEMENTS_RECENTS =
    "SELECT e.*, m.msisdn AS msisdn FROM evenements e LEFT JOIN messages m ON m.id = e.message_id "
    "ORDER BY e.id DESC LIMIT 12";
constexpr std::string_view SQL_ENTRANTS_RECENTS = "SELECT * FROM entrants ORDER BY id DESC LIMIT 6";

nlohmann::ordered_json donnees_accueil(Instant maintenant) {
  nlohmann::ordered_json j;
  j["stats"] = tableau_de_bord(maintenant);
  nlohmann::ordered_json campagnes, passerelles, recents, entrants;
  std::vector<Ligne> lignes_passerelles;
  {
    auto con = db();
    campagnes = en_json(con->lignes(SQL_CAMPAGNES_ACCUEIL));
    lignes_passerelles = con->lignes(SQL_PASSERELLES_ACCUEIL);
    passerelles = en_json(lignes_passerelles);
    recents = en_json(con->lignes(SQL_EVENEMENTS_RECENTS));
    entrants = en_json(con->lignes(SQL_ENTRANTS_RECENTS));
  }
  nlohmann::ordered_json resumes = nlohmann::ordered_json::object();
  for (const auto& c : campagnes) {
    const std::int64_t id = c["id"].get<std::int64_t>();
    resumes[std::to_string(id)] = stats_campagne(id);
  }
  nlohmann::ordered_json en_ligne = nlohmann::ordered_json::object();
  for (const auto& [id, vivante] : _passerelles_en_ligne(lignes_passerelles, maintenant))
    en_ligne[std::to_string(id)] = vivante;
  j["campagnes"] = std::move(campagnes);
  j["resumes"] = std::move(resumes);
  j["passerelles"] = std::move(passerelles);
  j["recents"] = std::move(recents);
  j["entrants"] = std::move(entrants);
  j["en_ligne"] = std::move(en_ligne);
  return j;
}

}  // namespace orva
