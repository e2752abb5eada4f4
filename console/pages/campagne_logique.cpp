#include "console/pages/campagne_logique.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "console/pages/rendu.h"
#include "core/bornes.h"
#include "core/campagnes.h"
#include "core/csv.h"
#include "core/reglages_message.h"
#include "core/texte.h"
#include "core/validation_campagne.h"

namespace orva {

namespace {

using oj = nlohmann::ordered_json;

// The names "nom" and "ville" give "{nom}, {ville}"; an empty list gives an empty string.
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
  // Only emptiness is tested, so a submitted value of "0" still counts as checked.
  auto it = champs.find(nom);
  return it != champs.end() && !it->second.empty();
}

// Keeps absent (nullopt) distinct from present but empty; callers that don't care merge the two
// with value_or("").
std::optional<std::string> champ(const ChampsFormulaire& champs, const std::string& nom) {
  auto it = champs.find(nom);
  if (it == champs.end()) return std::nullopt;
  return it->second;
}

// Nombre du formulaire dans sa plage ; absent ou vide : la valeur par défaut. Un nombre refusé
// l'est tel que tapé (« 1 000 001 »), d'où le message écrit dès la lecture.
std::int64_t nombre_ou(const ChampsFormulaire& champs, std::string_view cle, const Plage& plage,
                       std::int64_t defaut, std::vector<RefusChamp>& lecture) {
  const NombreBorne n = nombre_borne(champ(champs, std::string(cle)).value_or(""), plage, defaut);
  if (!n.valeur) lecture.push_back({cle, n.erreur});
  return n.valeur.value_or(defaut);
}

// Texte du formulaire ; un champ absent ou vide garde la valeur par défaut.
std::string texte_ou(const ChampsFormulaire& champs, const std::string& nom,
                     const std::string& defaut) {
  auto v = champ(champs, nom);
  if (!v) return defaut;
  std::string t = std::string(sans_blancs_autour(*v));
  return t.empty() ? defaut : t;
}

}  // namespace

SaisieCampagne lire_formulaire_campagne(const ChampsFormulaire& champs, Instant maintenant) {
  SaisieCampagne s;
  FormulaireCampagne& f = s.campagne;
  // Ce que la lecture seule refuse (texte illisible, nombre hors plage tel que tapé) ; le
  // reste est jugé par la validation de la campagne.
  std::vector<RefusChamp> lecture;
  f.nom = std::string(sans_blancs_autour(champ(champs, "nom").value_or("")));
  f.corps = std::string(sans_blancs_autour(champ(champs, "corps").value_or("")));
  const std::string liste = champ(champs, "liste_id").value_or("");
  const IdentifiantLu lu = lire_identifiant(liste);
  if (lu.refuse) lecture.push_back({"liste_id", message_identifiant_refuse("liste", liste)});
  f.liste_id = lu.id;
  f.canal = texte_ou(champs, "canal", f.canal);
  f.accuse_reception = case_cochee(champs, "accuse_reception");
  f.ajouter_stop = case_cochee(champs, "ajouter_stop");
  f.quota_horaire = nombre_ou(champs, "quota_horaire", QUOTA_HORAIRE, f.quota_horaire, lecture);
  f.delai_min = nombre_ou(champs, "delai_min", DELAI_MIN, f.delai_min, lecture);
  f.delai_max = nombre_ou(champs, "delai_max", DELAI_MAX, f.delai_max, lecture);
  f.fenetre_debut = texte_ou(champs, "fenetre_debut", f.fenetre_debut);
  f.fenetre_fin = texte_ou(champs, "fenetre_fin", f.fenetre_fin);
  f.jours_ouvres = case_cochee(champs, "jours_ouvres");
  std::string planifie = std::string(sans_blancs_autour(champ(champs, "planifie_a").value_or("")));
  if (!planifie.empty()) f.planifie_a = planifie;
  s.erreurs = valider_campagne(f, lecture);
  // Le nom par défaut vient après la validation : c'est le nom tapé qui est borné.
  if (f.nom.empty()) f.nom = nom_campagne_defaut(maintenant);
  return s;
}

std::vector<std::string> avertissements_texte(std::string_view corps, bool correction) {
  std::vector<std::string> av;
  if (auto inconnues = variables_inconnues(corps); !inconnues.empty())
    av.push_back("Variables inconnues ignorées : " + entre_accolades(inconnues));
  if (signature_absente(corps)) {
    const std::string sig = nom_expediteur();
    if (correction)
      av.push_back(std::string(AVERTISSEMENT_SIGNATURE) + "toujours pas qui écrit : « " + sig +
                   " » n'y figure pas.");
    else
      av.push_back(
          std::string(AVERTISSEMENT_SIGNATURE) + "pas qui écrit : « " + sig +
          " » n'y figure pas. Un SMS anonyme se lit comme du spam — vous pouvez encore modifier le "
          "texte avant de lancer la campagne.");
  }
  if (auto manquantes = identite_incomplete(corps); !manquantes.empty())
    av.push_back(
        "À renseigner dans Paramètres → Mon entreprise, sinon ces variables partiront vides : " +
        entre_accolades(manquantes));
  return av;
}

bool signature_deja_signalee(const std::vector<std::pair<std::string, std::string>>& flashes) {
  for (const auto& [categorie, message] : flashes)
    if (message.starts_with(AVERTISSEMENT_SIGNATURE)) return true;
  return false;
}

std::string corriger_campagne(std::int64_t cid, const std::string& nom, const std::string& corps) {
  const RapportPreparation r = corriger_texte_campagne(cid, nom, corps);
  return "Texte corrigé : " + std::to_string(r.crees) +
         " message(s) en file reprennent le nouveau texte. Les " + std::to_string(r.ignores) +
         " déjà partis gardent l'ancien.";
}

bool campagne_de_service(std::int64_t cid) {
  const auto c = lire_campagne(cid);
  return c && c->service();
}

ResultatAction executer_action(std::int64_t cid, std::string_view action, Instant maintenant) {
  ResultatAction res;
  if (action == "preparer" && campagne_de_service(cid)) {
    res.refus = std::string(REFUS_FILE_SERVICE);
  } else if (action == "preparer") {
    const auto r = preparer_campagne(cid);
    res.message = "File régénérée : " + std::to_string(r.crees) + " message(s).";
  } else if (action == "demarrer") {
    demarrer_campagne(cid, maintenant);
    res.message = "Campagne active : la passerelle va commencer l'envoi.";
  } else if (action == "pause") {
    mettre_en_pause(cid);
    res.message = "Campagne mise en pause.";
  } else if (action == "annuler") {
    annuler_campagne(cid, maintenant);
    res.message = "Campagne annulée.";
  } else if (action == "relancer_echecs") {
    res.message = std::to_string(relancer_echecs(cid)) + " message(s) remis en file.";
  } else if (action == "supprimer") {
    supprimer_campagne(cid);
    res.message = "Campagne supprimée.";
    res.supprimee = true;
  }
  return res;
}

bool drapeau(const nlohmann::json& objet, const char* cle) {
  auto it = objet.find(cle);
  if (it == objet.end()) return true;
  if (it->is_structured()) return !it->empty();  // tableau ou objet vide
  return vrai_json(*it);
}

LectureApercu lire_demande_apercu(const nlohmann::json& requete) {
  const nlohmann::json vide = nlohmann::json::object();
  const nlohmann::json& q = requete.is_object() ? requete : vide;
  LectureApercu l;
  if (auto it = q.find("corps"); it != q.end() && it->is_string())
    l.demande.corps = it->get<std::string>();
  const auto membre_liste = q.find("liste_id");
  const IdentifiantLu lu =
      lire_identifiant_json(membre_liste != q.end() ? &*membre_liste : nullptr);
  // Une liste illisible ne se compte jamais comme « tous les contacts ».
  if (lu.refuse) {
    l.erreur = message_identifiant_refuse("liste", membre_liste->dump());
    return l;
  }
  l.demande.liste_id = lu.id;
  l.demande.ajouter_stop = drapeau(q, "ajouter_stop");
  return l;
}

oj apercu_message(const DemandeApercu& demande) {
  const std::string& corps = demande.corps;
  const std::optional<std::int64_t> liste = demande.liste_id;
  const ContactTexte exemple = contact_exemple(liste).value_or(ContactTexte{});
  const std::int64_t destinataires = nombre_destinataires(liste);
  const std::string rendu = composer_message(corps, exemple, demande.ajouter_stop);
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

std::vector<PartStatut> repartition(const StatsCampagne& stats) {
  static constexpr StatutMessage ORDRE[] = {StatutMessage::livre,    StatutMessage::envoye,
                                            StatutMessage::en_cours, StatutMessage::en_attente,
                                            StatutMessage::echec,    StatutMessage::bloque};
  const std::int64_t total = stats.total;
  std::vector<PartStatut> t;
  for (const StatutMessage statut : ORDRE) {
    const std::int64_t n = stats.par_statut(statut);
    const double part =
        total > 0 ? static_cast<double>(n) * 100.0 / static_cast<double>(total) : 0.0;
    t.push_back({statut, n, part});
  }
  return t;
}

oj json(const std::vector<PartStatut>& parts) {
  oj t = oj::array();
  for (const PartStatut& p : parts)
    t.push_back({{"statut", texte(p.statut)},
                 {"libelle", libelle(p.statut)},
                 {"n", p.n},
                 {"largeur", fmt::format("{:.2f}", p.pourcentage)},
                 {"present", p.n > 0}});
  return t;
}

}  // namespace orva
