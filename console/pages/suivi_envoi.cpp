/*
 * Turns the sending state of a campaign into JSON and sentences for the pages. Before the start, a
 * request is read into a project and settings, estimated, then completed with an end date, a
 * waiting reason and warnings; a stored campaign goes through the same completion. After the
 * start, other functions announce what will happen and give live figures. The caller's instant is
 * handed to the state, end and waiting calculations, so the parts of one answer agree with each
 * other.
 */
#include "console/pages/suivi_envoi.h"

#include "console/pages/campagne_logique.h"
#include "console/pages/rendu.h"
#include "core/base.h"
#include "core/bornes.h"
#include "core/campagnes.h"
#include "core/estimation.h"
#include "core/etat_envoi.h"
#include "core/sante.h"
#include "core/socle/stockage.h"
#include "core/statistiques.h"
#include "core/texte.h"

namespace orva {

namespace {

using oj = nlohmann::ordered_json;

// Heure affichée partout dans la console : UTC, dite GMT comme sur le formulaire.
std::string quand(const Instant& t) { return "le " + formater(t, "%d/%m/%Y à %H:%M") + " (GMT)"; }

// A phone counts only if it is both active and online; an empty list gives false.
bool un_telephone_en_ligne(const EtatAttente& e) {
  for (const auto& t : e.telephones)
    if (t.actif && t.en_ligne) return true;
  return false;
}

// Ce que toute estimation ajoute aux chiffres : fin, attente au démarrage, avertissements du
// récapitulatif, correction des accents. `etat` : la campagne supposée démarrée.
oj completer(const Estimation& est, EtatAttente etat, Instant maintenant) {
  // etat is a private copy, so forcing it to active with all recipients queued does not touch the
  // caller's state. Both changes must precede estimer_fin and raison_attente, which would
  // otherwise describe the campaign as it stands now.
  oj j = est.json();
  etat.statut = StatutCampagne::active;
  etat.en_attente = est.destinataires;
  const auto fin = estimer_fin(etat, maintenant);
  const Attente attente = raison_attente(etat, maintenant);
  j["fin_estimee"] = fin ? oj(iso(*fin)) : oj(nullptr);
  // The zero case comes first, so an empty campaign never shows a date or an unpredictable end.
  if (est.destinataires == 0)
    j["fin_texte"] = "Rien à envoyer";
  else if (fin)
    j["fin_texte"] = quand(*fin);
  else
    j["fin_texte"] = "Impossible à prévoir : " + attente.texte;
  j["attente"] = attente_json(attente);
  // Dit pourquoi des contacts de la liste manquent au compte des destinataires.
  j["fixes_texte"] = est.fixes == 0   ? ""
                     : est.fixes == 1 ? "1 numéro fixe écarté (il ne reçoit pas de SMS)"
                                      : std::to_string(est.fixes) +
                                            " numéros fixes écartés (ils ne reçoivent pas de SMS)";

  // Warnings add up: an empty list and an absence of online phones give two. The channel decides
  // the second check, so phones are ignored for the aggregator and its configuration is ignored
  // for phones.
  std::vector<std::string> avertissements;
  if (est.destinataires == 0)
    avertissements.push_back(
        "Aucun message à envoyer : la liste est vide, ou tous ses contacts sont désabonnés, déjà "
        "servis ou des lignes fixes. Démarrer ne fera rien partir.");
  if (etat.canal == Canal::api) {
    if (!etat.agregateur_configure)
      avertissements.push_back(
          "L'agrégateur SMS n'est pas configuré (adresse et clé dans Paramètres) : rien ne partira "
          "tant qu'il ne l'est pas.");
  } else if (!un_telephone_en_ligne(etat)) {
    avertissements.push_back(
        "Aucun téléphone n'est en ligne : les messages attendront qu'un téléphone se connecte "
        "(page Téléphones).");
  }
  // A Mustache section over a list repeats for each item; this flag lets a template write the
  // surrounding block once.
  j["a_avertissements"] = !avertissements.empty();
  j["avertissements"] = avertissements;
  j["a_unicode"] = est.unicode > 0;
  j["caracteres_texte"] = joindre(est.caracteres_unicode, ", ");
  // Le retrait des accents fait repasser des messages en GSM-7 : un clic le propose.
  j["accents_retirables"] = est.unicode > est.unicode_sans_accents;
  j["sans_accents_actif"] = param("auto_sans_accents") == "1";
  return j;
}

// Un corps JSON relu comme le formulaire de campagne : textes tels quels, nombres en texte,
// cases cochées quand vraies.
ChampsFormulaire champs_de(const nlohmann::json& q) {
  // Only the listed keys are copied. Absent or null ones are left out, as are arrays and objects;
  // true becomes "1" and false an empty string.
  ChampsFormulaire champs;
  for (const char* cle : {"corps", "canal", "quota_horaire", "delai_min", "delai_max",
                          "fenetre_debut", "fenetre_fin", "jours_ouvres", "planifie_a"}) {
    auto it = q.find(cle);
    if (it == q.end() || it->is_null()) continue;
    if (it->is_string())
      champs.emplace(cle, it->get<std::string>());
    else if (it->is_boolean())
      champs.emplace(cle, it->get<bool>() ? "1" : "");
    else if (it->is_number())
      champs.emplace(cle, std::to_string(entier_lu_json(*it)));
  }
  return champs;
}

}  // namespace

oj attente_json(const Attente& a) {
  oj j;
  j["raison"] = code_attente(a.raison);
  j["texte"] = a.texte;
  j["prochaine"] = a.prochaine ? oj(iso(*a.prochaine)) : oj(nullptr);
  return j;
}

LectureEstimation lire_demande_estimation(const nlohmann::json& requete, Instant maintenant) {
  const nlohmann::json vide = nlohmann::json::object();
  // A body that is not an object is read as an empty one. vide is a named variable because q is a
  // reference and needs it alive until the end.
  const nlohmann::json& q = requete.is_object() ? requete : vide;
  LectureEstimation l;
  // Comme l'aperçu : une liste illisible ne se compte jamais comme « tous les contacts ».
  const auto membre_liste = q.find("liste_id");
  // A null pointer stands for a missing liste_id, which keeps it distinct from a member that is
  // present but unreadable.
  const IdentifiantLu lu =
      lire_identifiant_json(membre_liste != q.end() ? &*membre_liste : nullptr);
  if (lu.refuse) {
    l.erreur = message_identifiant_refuse("liste", membre_liste->dump());
    return l;
  }
  // Les réglages refusés par le formulaire gardent ici leur valeur par défaut : l'estimation
  // suit la frappe, la création dira ce qui ne va pas.
  l.demande.reglages = lire_formulaire_campagne(champs_de(q), maintenant).campagne;
  ProjetCampagne& projet = l.demande.projet;
  // Le corps non rogné, comme l'aperçu : c'est le texte tel que tapé.
  if (auto it = q.find("corps"); it != q.end() && it->is_string())
    projet.corps = it->get<std::string>();
  projet.liste_id = lu.id;
  projet.ajouter_stop = drapeau(q, "ajouter_stop");
  // A value that is not a boolean leaves the default of ProjetCampagne in place.
  if (auto it = q.find("sans_accents"); it != q.end() && it->is_boolean())
    projet.sans_accents = it->get<bool>();
  return l;
}

// The estimate comes first because etat_projet needs its number of recipients.
oj estimation_projet(const DemandeEstimation& demande, Instant maintenant) {
  const Estimation est = estimer_campagne(demande.projet, maintenant);
  return completer(est,
                   etat_projet(demande.reglages, est.destinataires, etat_installation(maintenant)),
                   maintenant);
}

// The real queue size goes into the estimate; completer then replaces it, in its own copy, with
// the estimated recipients.
oj estimation_campagne(const Campagne& c, Instant maintenant) {
  const EtatAttente etat = etat_campagne(c, etat_installation(maintenant), maintenant);
  return completer(estimer_campagne_enregistree(c, etat.en_attente, maintenant), etat, maintenant);
}

// Call it once the start is stored: it rereads the campaign and describes its actual state,
// without assuming it active as completer does. An unknown campaign gives an empty string.
std::string annonce_demarrage(std::int64_t cid, Instant maintenant) {
  const auto c = lire_campagne(cid);
  if (!c) return "";
  const EtatAttente etat = etat_campagne(*c, etat_installation(maintenant), maintenant);
  if (etat.en_attente == 0)
    return "Rien à envoyer : aucun message en file. La campagne reste active sans rien faire "
           "partir.";
  const Attente attente = raison_attente(etat, maintenant);
  const auto fin = estimer_fin(etat, maintenant);
  std::string texte = std::to_string(etat.en_attente) + " message(s) en file";
  if (attente.raison == RaisonAttente::prete)
    texte += etat.canal == Canal::api
                 ? " : l'agrégateur les enverra à ses prochaines passes (toutes les 30 s)"
                 : " : l'envoi commence dès qu'un téléphone en ligne demande du travail";
  else
    texte += ", mais l'envoi attend. " + attente.texte;
  texte +=
      fin ? ". Fin estimée " + quand(*fin) + "." : ". Fin impossible à prévoir pour l'instant.";
  return texte;
}

// The installation state comes from the caller, so one reading can serve several campaigns.
// Percentages are sent already formatted, beside the figures in stats.
oj direct_campagne(const Campagne& c, const EtatAttente& installation, Instant maintenant) {
  const StatsCampagne stats = stats_campagne(c.id);
  oj j;
  j["id"] = c.id;
  j["statut"] = texte(c.statut);
  j["statut_libelle"] = libelle(c.statut);
  j["close"] = campagne_close(c.statut);
  j["stats"] = stats.json();
  j["progression_affichee"] = pourcent_fr(stats.progression);
  j["taux_affiche"] = pourcent_fr(stats.taux_livraison);
  j["repartition"] = json(repartition(stats));
  j["attente"] =
      attente_json(raison_attente(etat_campagne(c, installation, maintenant), maintenant));
  return j;
}

// Without alerts the result is an empty array, not null.
oj alertes_pages(Instant maintenant) {
  oj t = oj::array();
  for (const auto& a : alertes_telephones(lire_sante_telephones(maintenant), maintenant))
    t.push_back({{"id", a.id}, {"type", code_alerte(a.type)}, {"texte", a.texte}});
  return t;
}

// Writes the setting that completer reads back as sans_accents_actif.
void activer_sans_accents() { set_param("auto_sans_accents", "1"); }

}  // namespace orva
