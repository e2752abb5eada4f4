#include "core/attente.h"

#include "core/compteurs.h"

#include <algorithm>
#include <chrono>

namespace orva {

using namespace std::chrono;

namespace {

// Une semaine et un jour suffisent : au-delà, une fenêtre qui ne s'est pas ouverte ne
// s'ouvrira jamais (les jours ouvrés ne retirent que le dimanche).
constexpr int JOURS_EXAMINES = 8;

Instant a(sys_seconds t) { return Instant{t, 0}; }

// Les secondes ne s'affichent que si elles comptent (créneau horaire libéré à la seconde).
std::string quand(const Instant& t) {
  return formater(
      t, t.utc.time_since_epoch().count() % 60 ? "%d/%m/%Y à %H:%M:%S" : "%d/%m/%Y à %H:%M");
}

// Minuit UTC du lendemain : les compteurs du jour repartent de zéro.
Instant demain(Instant maintenant) { return a(floor<days>(maintenant.utc) + days(1)); }

// Ce qu'un téléphone peut encore prendre aujourd'hui ; un compteur d'un autre jour sera remis
// à zéro par sa prochaine réservation.
std::int64_t reste_telephone(const TelephoneAttente& t, const std::string& aujourdhui) {
  if (t.jour != aujourdhui) return t.quota_jour;
  return t.quota_jour - t.envoyes_jour;
}

Attente attente(RaisonAttente raison, std::optional<Instant> prochaine, std::string texte) {
  return Attente{raison, prochaine, std::move(texte)};
}

// Texte de reprise : le moment où la fenêtre laisse repartir la campagne, s'il existe.
std::string reprise(const std::optional<Instant>& prochaine) {
  return prochaine ? "reprise le " + quand(*prochaine) : "la fenêtre d'envoi ne s'ouvre jamais";
}

}  // namespace

std::optional<Instant> prochaine_ouverture(const FenetreEnvoi& fenetre, Instant maintenant) {
  if (fenetre_ouverte(fenetre, maintenant).first) return a(maintenant.utc);
  // Heure illisible : seul le dimanche ferme, la fenêtre rouvre à minuit.
  const int debut = std::max(0, lire_heure(fenetre.debut));
  const sys_days jour = floor<days>(maintenant.utc);
  for (int k = 0; k <= JOURS_EXAMINES; ++k) {
    const sys_seconds candidat = jour + days(k) + seconds(debut);
    if (candidat < maintenant.utc) continue;
    // La règle de la fenêtre elle-même tranche : dimanche, début après la fin...
    if (fenetre_ouverte(fenetre, a(candidat)).first) return a(candidat);
  }
  return std::nullopt;
}

Attente raison_attente(const EtatAttente& e, Instant maintenant) {
  switch (e.statut) {
    case StatutCampagne::brouillon:
      return attente(RaisonAttente::brouillon, std::nullopt,
                     "Brouillon : la campagne n'est pas démarrée");
    case StatutCampagne::pause:
      return attente(RaisonAttente::pause, std::nullopt,
                     "En pause : reprenez la campagne pour continuer");
    case StatutCampagne::terminee:
      return attente(RaisonAttente::close, std::nullopt, "Campagne terminée");
    case StatutCampagne::annulee:
      return attente(RaisonAttente::close, std::nullopt, "Campagne annulée");
    case StatutCampagne::active: break;
  }

  if (e.en_attente <= 0) {
    if (e.en_cours > 0)
      return attente(RaisonAttente::rien_a_envoyer, std::nullopt,
                     "Plus rien en file : " + std::to_string(e.en_cours) +
                         " message(s) en cours d'envoi, en attente des comptes rendus");
    return attente(RaisonAttente::rien_a_envoyer, std::nullopt, "Plus rien à envoyer");
  }

  // Le canal API ne suit que la fenêtre : la règle du canal agrégateur (pousser_canal_api) ne
  // regarde ni la planification ni les quotas.
  const bool api = e.canal == Canal::api;

  if (!api && e.planifie_a && e.planifie_a->utc > maintenant.utc) {
    const auto ouverture = prochaine_ouverture(e.fenetre, *e.planifie_a);
    std::string texte = "Planifiée pour le " + quand(*e.planifie_a);
    if (!ouverture || ouverture->utc != e.planifie_a->utc)
      texte += " (fenêtre d'envoi : " + reprise(ouverture) + ")";
    return attente(RaisonAttente::planifiee, ouverture, texte);
  }

  if (auto [ouverte, raison] = fenetre_ouverte(e.fenetre, maintenant); !ouverte) {
    const auto ouverture = prochaine_ouverture(e.fenetre, maintenant);
    return attente(RaisonAttente::fenetre_fermee, ouverture,
                   raison + (ouverture ? " : ouverture le " + quand(*ouverture)
                                       : " : la fenêtre ne s'ouvre jamais"));
  }

  if (api) {
    if (!e.agregateur_configure)
      return attente(
          RaisonAttente::agregateur_absent, std::nullopt,
          "Agrégateur non configuré : renseignez son adresse et sa clé dans les paramètres");
    return attente(RaisonAttente::prete, a(maintenant.utc), "Envoi possible maintenant");
  }

  if (e.envoyes_heure >= e.quota_horaire) {
    if (e.quota_horaire <= 0)
      return attente(RaisonAttente::quota_horaire, std::nullopt,
                     "Quota horaire à 0 : aucun envoi possible");
    const std::string compte =
        " (" + std::to_string(e.envoyes_heure) + "/" + std::to_string(e.quota_horaire) + ")";
    if (!e.plus_ancien_envoi_heure)
      return attente(RaisonAttente::quota_horaire, std::nullopt, "Quota horaire atteint" + compte);
    // Un envoi compte avec toute sa minute : il libère sa place une heure après la fin de
    // celle-ci, comme la réservation le compte. S'il y a plus d'envois que de places, c'est un
    // minimum.
    const Instant creneau = a(fin_du_compte_horaire(e.plus_ancien_envoi_heure->utc));
    const auto ouverture =
        prochaine_ouverture(e.fenetre, creneau.utc > maintenant.utc ? creneau : a(maintenant.utc));
    return attente(RaisonAttente::quota_horaire, ouverture,
                   "Quota horaire atteint" + compte + " : prochain créneau " +
                       (ouverture ? "le " + quand(*ouverture) : std::string("jamais")));
  }

  const std::string aujourdhui = date_utc(maintenant.utc);
  std::vector<const TelephoneAttente*> disponibles;
  std::optional<Instant> derniere_vue;
  for (const auto& t : e.telephones) {
    if (!t.actif) continue;
    if (t.derniere_vue && (!derniere_vue || t.derniere_vue->utc > derniere_vue->utc))
      derniere_vue = t.derniere_vue;
    if (t.en_ligne) disponibles.push_back(&t);
  }
  if (disponibles.empty())
    return attente(RaisonAttente::aucun_telephone, std::nullopt,
                   derniere_vue
                       ? "Aucun téléphone en ligne (dernier vu le " + quand(*derniere_vue) + ")"
                       : std::string("Aucun téléphone en ligne (aucun n'a encore été vu)"));

  const auto reprise_demain = prochaine_ouverture(e.fenetre, demain(maintenant));
  if (std::none_of(disponibles.begin(), disponibles.end(),
                   [&](const TelephoneAttente* t) { return reste_telephone(*t, aujourdhui) > 0; }))
    return attente(RaisonAttente::quota_telephones, reprise_demain,
                   "Quota journalier des téléphones épuisé : " + reprise(reprise_demain));

  if (e.envoyes_aujourdhui >= e.quota_global)
    return attente(RaisonAttente::quota_global, reprise_demain,
                   "Quota journalier global atteint (" + std::to_string(e.envoyes_aujourdhui) +
                       "/" + std::to_string(e.quota_global) + ") : " + reprise(reprise_demain));

  return attente(RaisonAttente::prete, a(maintenant.utc), "Envoi possible maintenant");
}

std::string code_attente(RaisonAttente r) {
  switch (r) {
    case RaisonAttente::prete: return "prete";
    case RaisonAttente::brouillon: return "brouillon";
    case RaisonAttente::pause: return "pause";
    case RaisonAttente::close: return "close";
    case RaisonAttente::rien_a_envoyer: return "rien_a_envoyer";
    case RaisonAttente::planifiee: return "planifiee";
    case RaisonAttente::fenetre_fermee: return "fenetre_fermee";
    case RaisonAttente::quota_horaire: return "quota_horaire";
    case RaisonAttente::quota_telephones: return "quota_telephones";
    case RaisonAttente::quota_global: return "quota_global";
    case RaisonAttente::aucun_telephone: return "aucun_telephone";
    case RaisonAttente::agregateur_absent: return "agregateur_absent";
  }
  return "prete";
}

}  // namespace orva
