#include "console/pages/campagne_logique.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "console/pages/rendu.h"
#include "core/campagnes.h"
#include "core/csv.h"
#include "core/texte.h"

namespace orva {

namespace {

using oj = nlohmann::ordered_json;

std::string entre_accolades(const std::vector<std::string>& noms) {
  std::string s;
  for (const auto& n : noms) {
    if (!s.empty()) s += ", ";
    s += "{" + n + "}";
  }
  return s;
}

// Case à cocher : présente et non vide.
bool case_cochee(const ChampsFormulaire& champs, const std::string& nom) {
  auto it = champs.find(nom);
  return it != champs.end() && !it->second.empty();
}

std::optional<std::string> champ(const ChampsFormulaire& champs, const std::string& nom) {
  auto it = champs.find(nom);
  if (it == champs.end()) return std::nullopt;
  return it->second;
}

std::int64_t entier_ou(const ChampsFormulaire& champs, const std::string& nom, std::int64_t defaut) {
  auto v = champ(champs, nom);
  if (!v) return defaut;
  return entier_saisi(*v).value_or(defaut);
}

// Texte du formulaire ; un champ absent ou vide garde la valeur par défaut.
std::string texte_ou(const ChampsFormulaire& champs, const std::string& nom, const std::string& defaut) {
  auto v = champ(champs, nom);
  if (!v) return defaut;
  std::string t = texte_rogne(*v);
  return t.empty() ? defaut : t;
}

constexpr const char* SQL_INSERER =
    "INSERT INTO campagnes (nom, corps, liste_id, statut, canal, accuse_reception, ajouter_stop, quota_horaire, "
    "delai_min, delai_max, fenetre_debut, fenetre_fin, jours_ouvres, planifie_a, cree_le) "
    "VALUES (?, ?, ?, 'brouillon', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* SQL_CAMPAGNE =
    "SELECT c.*, l.nom AS liste_nom FROM campagnes c LEFT JOIN listes l ON l.id = c.liste_id WHERE c.id = ?";
constexpr const char* SQL_CAMPAGNES =
    "SELECT c.*, l.nom AS liste_nom FROM campagnes c LEFT JOIN listes l ON l.id = c.liste_id ORDER BY c.id DESC";
// Les 500 identifiants sont choisis dans l'index seul : trier puis joindre toute une campagne de
// 100 000 messages pour n'en garder que 500 coûtait sept fois plus.
constexpr const char* SQL_MESSAGES =
    "SELECT m.*, c.prenom AS prenom, c.nom AS nom_contact FROM messages m "
    "LEFT JOIN contacts c ON c.id = m.contact_id "
    "WHERE m.id IN (SELECT id FROM messages WHERE campagne_id = ? ORDER BY id LIMIT ?) ORDER BY m.id";
constexpr const char* SQL_MESSAGES_STATUT =
    "SELECT m.*, c.prenom AS prenom, c.nom AS nom_contact FROM messages m "
    "LEFT JOIN contacts c ON c.id = m.contact_id WHERE m.campagne_id = ? AND m.statut = ? ORDER BY m.id LIMIT ?";

}  // namespace

std::string texte_rogne(std::string_view texte) { return std::string(sans_blancs_autour(texte)); }

std::optional<std::int64_t> entier_saisi(std::string_view texte) {
  std::string t = texte_rogne(texte);
  if (t.empty()) return std::nullopt;
  std::size_t i = 0;
  if (t[0] == '+' || t[0] == '-') i = 1;
  if (i == t.size()) return std::nullopt;
  for (std::size_t k = i; k < t.size(); ++k)
    if (t[k] < '0' || t[k] > '9') return std::nullopt;
  errno = 0;
  char* fin = nullptr;
  const long long v = std::strtoll(t.c_str(), &fin, 10);
  if (errno == ERANGE || fin != t.c_str() + t.size()) return std::nullopt;
  return v;
}

std::int64_t entier_lu_json(const nlohmann::json& valeur, std::int64_t defaut) {
  double d;
  if (valeur.is_number_integer()) return valeur.get<std::int64_t>();
  if (valeur.is_number_unsigned()) {
    auto u = valeur.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? defaut
                                                                                     : static_cast<std::int64_t>(u);
  }
  if (valeur.is_number_float()) {
    d = valeur.get<double>();
  } else if (valeur.is_string()) {
    std::string t = texte_rogne(valeur.get<std::string>());
    if (t.empty()) return defaut;
    char* fin = nullptr;
    d = std::strtod(t.c_str(), &fin);
    if (fin != t.c_str() + t.size()) return defaut;
  } else {
    return defaut;
  }
  // Au-delà de ±2^63 (ou NaN, infini) la troncature n'a plus de sens.
  if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return defaut;
  return static_cast<std::int64_t>(std::trunc(d));
}

std::string nom_campagne_defaut(Instant maintenant) { return "Campagne du " + formater(maintenant, "%d/%m/%Y"); }

FormulaireCampagne lire_formulaire_campagne(const ChampsFormulaire& champs, Instant maintenant) {
  FormulaireCampagne f;
  f.nom = texte_rogne(champ(champs, "nom").value_or(""));
  if (f.nom.empty()) f.nom = nom_campagne_defaut(maintenant);
  f.corps = texte_rogne(champ(champs, "corps").value_or(""));
  if (auto l = champ(champs, "liste_id")) f.liste_id = entier_saisi(*l);
  f.canal = texte_ou(champs, "canal", f.canal);
  f.accuse_reception = case_cochee(champs, "accuse_reception");
  f.ajouter_stop = case_cochee(champs, "ajouter_stop");
  f.quota_horaire = entier_ou(champs, "quota_horaire", f.quota_horaire);
  f.delai_min = entier_ou(champs, "delai_min", f.delai_min);
  f.delai_max = entier_ou(champs, "delai_max", f.delai_max);
  f.fenetre_debut = texte_ou(champs, "fenetre_debut", f.fenetre_debut);
  f.fenetre_fin = texte_ou(champs, "fenetre_fin", f.fenetre_fin);
  f.jours_ouvres = case_cochee(champs, "jours_ouvres");
  std::string planifie = texte_rogne(champ(champs, "planifie_a").value_or(""));
  if (!planifie.empty()) f.planifie_a = planifie;
  return f;
}

std::vector<std::string> avertissements_texte(std::string_view corps, bool correction) {
  std::vector<std::string> av;
  if (auto inconnues = variables_inconnues(corps); !inconnues.empty())
    av.push_back("Variables inconnues ignorées : " + entre_accolades(inconnues));
  if (signature_absente(corps)) {
    const std::string sig = nom_expediteur();
    if (correction)
      av.push_back("Le message ne dit toujours pas qui écrit : « " + sig + " » n'y figure pas.");
    else
      av.push_back("Le message ne dit pas qui écrit : « " + sig +
                   " » n'y figure pas. Un SMS anonyme se lit comme du spam — vous pouvez encore modifier le "
                   "texte avant de lancer la campagne.");
  }
  if (auto manquantes = identite_incomplete(corps); !manquantes.empty())
    av.push_back("À renseigner dans Paramètres → Mon entreprise, sinon ces variables partiront vides : " +
                 entre_accolades(manquantes));
  return av;
}

std::int64_t inserer_campagne(const FormulaireCampagne& f, Instant maintenant) {
  auto con = db();
  con->executer(SQL_INSERER, {f.nom, f.corps, f.liste_id, f.canal, f.accuse_reception, f.ajouter_stop,
                              f.quota_horaire, f.delai_min, f.delai_max, f.fenetre_debut, f.fenetre_fin,
                              f.jours_ouvres, f.planifie_a, iso(maintenant)});
  return con->dernier_id();
}

std::optional<oj> lire_campagne(std::int64_t cid) {
  auto con = db();
  auto l = con->ligne(SQL_CAMPAGNE, {cid});
  if (!l) return std::nullopt;
  return l->json();
}

oj lister_campagnes() {
  auto con = db();
  oj t = oj::array();
  for (const auto& l : con->lignes(SQL_CAMPAGNES)) t.push_back(l.json());
  return t;
}

oj messages_campagne(std::int64_t cid, const std::string& statut) {
  auto con = db();
  auto lignes = statut.empty() ? con->lignes(SQL_MESSAGES, {cid, MESSAGES_AFFICHES})
                               : con->lignes(SQL_MESSAGES_STATUT, {cid, statut, MESSAGES_AFFICHES});
  oj t = oj::array();
  for (const auto& l : lignes) t.push_back(l.json());
  return t;
}

bool campagne_close(std::string_view statut) { return statut == "terminee" || statut == "annulee"; }

namespace {
constexpr const char* SQL_CORRIGER = "UPDATE campagnes SET nom = ?, corps = ? WHERE id = ?";
}

std::string corriger_campagne(std::int64_t cid, const std::string& nom, const std::string& corps) {
  {
    auto con = db();
    con->executer(SQL_CORRIGER, {nom, corps, cid});
  }
  const RapportPreparation r = preparer_campagne(cid);
  journal("campagne_modifiee",
          nom + " — texte corrigé, " + std::to_string(r.crees) + " message(s) régénéré(s), " +
              std::to_string(r.ignores) + " déjà traité(s)",
          std::nullopt, cid);
  return "Texte corrigé : " + std::to_string(r.crees) + " message(s) en file reprennent le nouveau texte. Les " +
         std::to_string(r.ignores) + " déjà partis gardent l'ancien.";
}

namespace {

constexpr const char* SQL_NOM = "SELECT nom FROM campagnes WHERE id = ?";
constexpr const char* SQL_EN_ATTENTE =
    "SELECT COUNT(*) FROM messages WHERE campagne_id = ? AND statut = 'en_attente'";
// Le premier démarrage seul compte : une reprise après pause ne touche pas à demarre_le.
constexpr const char* SQL_DEMARRER =
    "UPDATE campagnes SET statut = 'active', "
    "demarre_le = CASE WHEN demarre_le IS NULL OR demarre_le = '' THEN ? ELSE demarre_le END WHERE id = ?";
constexpr const char* SQL_PAUSE = "UPDATE campagnes SET statut = 'pause' WHERE id = ?";
constexpr const char* SQL_ANNULER = "UPDATE campagnes SET statut = 'annulee', termine_le = ? WHERE id = ?";
constexpr const char* SQL_BLOQUER_FILE =
    "UPDATE messages SET statut = 'bloque', erreur = 'Campagne annulée' "
    "WHERE campagne_id = ? AND statut IN ('en_attente', 'en_cours')";
constexpr const char* SQL_RELANCER_ECHECS =
    "UPDATE messages SET statut = 'en_attente', tentatives = 0, erreur = '' WHERE campagne_id = ? AND statut = 'echec'";
constexpr const char* SQL_REACTIVER = "UPDATE campagnes SET statut = 'active', termine_le = NULL WHERE id = ?";
constexpr const char* SQL_SUPPRIMER = "DELETE FROM campagnes WHERE id = ?";

}  // namespace

ResultatAction executer_action(std::int64_t cid, std::string_view action, Instant maintenant) {
  ResultatAction res;
  if (action == "preparer") {
    const auto r = preparer_campagne(cid);
    res.message = "File régénérée : " + std::to_string(r.crees) + " message(s).";
  } else if (action == "demarrer") {
    std::int64_t en_attente;
    {
      auto con = db();
      en_attente = con->entier(SQL_EN_ATTENTE, {cid});
    }
    if (en_attente == 0) preparer_campagne(cid);
    std::string nom;
    {
      auto con = db();
      con->executer(SQL_DEMARRER, {iso(maintenant), cid});
      if (auto l = con->ligne(SQL_NOM, {cid})) nom = l->texte("nom");
    }
    journal("campagne_demarree", nom, std::nullopt, cid);
    res.message = "Campagne active : la passerelle va commencer l'envoi.";
  } else if (action == "pause") {
    auto con = db();
    con->executer(SQL_PAUSE, {cid});
    res.message = "Campagne mise en pause.";
  } else if (action == "annuler") {
    auto con = db();
    con->executer(SQL_ANNULER, {iso(maintenant), cid});
    con->executer(SQL_BLOQUER_FILE, {cid});
    res.message = "Campagne annulée.";
  } else if (action == "relancer_echecs") {
    auto con = db();
    const std::int64_t n = con->executer(SQL_RELANCER_ECHECS, {cid});
    con->executer(SQL_REACTIVER, {cid});
    res.message = std::to_string(n) + " message(s) remis en file.";
  } else if (action == "supprimer") {
    auto con = db();
    con->executer(SQL_SUPPRIMER, {cid});
    res.message = "Campagne supprimée.";
    res.supprimee = true;
  }
  return res;
}

namespace {
constexpr const char* SQL_RAPPORT =
    "SELECT m.msisdn, COALESCE(c.prenom, '') AS prenom, COALESCE(c.nom, '') AS nom, m.statut, m.parts, "
    "m.envoye_le, m.livre_le, m.erreur, m.corps FROM messages m LEFT JOIN contacts c ON c.id = m.contact_id "
    "WHERE m.campagne_id = ? ORDER BY m.id";
}

std::string rapport_campagne_csv(std::int64_t cid) {
  std::vector<Ligne> lignes;
  {
    auto con = db();
    lignes = con->lignes(SQL_RAPPORT, {cid});
  }
  return exporter_csv(lignes, {"msisdn", "prenom", "nom", "statut", "parts", "envoye_le", "livre_le", "erreur", "corps"});
}

std::string nom_rapport(std::int64_t cid) { return "rapport_campagne_" + std::to_string(cid) + ".csv"; }

namespace {

constexpr const char* SQL_MEMBRE = "SELECT c.* FROM contacts c JOIN liste_contacts lc ON lc.contact_id = c.id "
                                   "WHERE lc.liste_id = ? LIMIT 1";
constexpr const char* SQL_PREMIER_CONTACT = "SELECT * FROM contacts LIMIT 1";
constexpr const char* SQL_JOIGNABLES_LISTE =
    "SELECT COUNT(*) FROM contacts c JOIN liste_contacts lc ON lc.contact_id = c.id "
    "WHERE lc.liste_id = ? AND c.opt_in = 1";
constexpr const char* SQL_JOIGNABLES = "SELECT COUNT(*) FROM contacts WHERE opt_in = 1";

// Vrai sauf quand le membre est présent et faux, 0, nul ou vide.
bool drapeau(const nlohmann::json& objet, const char* cle) {
  auto it = objet.find(cle);
  if (it == objet.end()) return true;
  const auto& v = *it;
  if (v.is_null()) return false;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_string()) return !v.get<std::string>().empty();
  return !v.empty();  // tableau ou objet vide
}

}  // namespace

oj apercu_message(const nlohmann::json& requete) {
  const nlohmann::json vide = nlohmann::json::object();
  const nlohmann::json& q = requete.is_object() ? requete : vide;
  std::string corps;
  if (auto it = q.find("corps"); it != q.end() && it->is_string()) corps = it->get<std::string>();
  const std::int64_t liste_id = q.contains("liste_id") ? entier_lu_json(q["liste_id"], 0) : 0;
  const bool ajouter_stop = drapeau(q, "ajouter_stop");

  ContactTexte exemple;
  std::int64_t destinataires = 0;
  {
    auto con = db();
    std::optional<Ligne> contact;
    if (liste_id != 0) contact = con->ligne(SQL_MEMBRE, {liste_id});
    if (!contact) contact = con->ligne(SQL_PREMIER_CONTACT);
    if (contact) exemple = ContactTexte::de(*contact);
    destinataires = liste_id != 0 ? con->entier(SQL_JOIGNABLES_LISTE, {liste_id}) : con->entier(SQL_JOIGNABLES);
  }
  const std::string rendu = composer_message(corps, exemple, ajouter_stop);
  const Segments s = segmenter(rendu);
  oj r = s.json();
  r["rendu"] = rendu;
  r["destinataires"] = destinataires;
  r["sms_total"] = s.parts * destinataires;
  r["inconnues"] = variables_inconnues(corps);
  r["sans_accents"] = sans_accents(rendu);
  r["signature"] = nom_expediteur();
  r["signature_absente"] = signature_absente(corps);
  r["identite_manquante"] = identite_incomplete(corps);
  return r;
}

oj repartition(const oj& stats) {
  static constexpr const char* ORDRE[] = {"livre", "envoye", "en_cours", "en_attente", "echec", "bloque"};
  const std::int64_t total = stats.value("total", std::int64_t{0});
  oj t = oj::array();
  for (const char* statut : ORDRE) {
    const std::int64_t n = stats.value(statut, std::int64_t{0});
    const double part = total > 0 ? static_cast<double>(n) * 100.0 / static_cast<double>(total) : 0.0;
    t.push_back({{"statut", statut},
                 {"libelle", libelle_statut(statut)},
                 {"n", n},
                 {"largeur", fmt::format("{:.2f}", part)},
                 {"present", n > 0}});
  }
  return t;
}

}  // namespace orva
