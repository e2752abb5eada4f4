// Pages Campagnes : liste, création avec aperçu en direct, détail, correction du texte,
// actions sur l'état, rapport d'envoi et aperçu JSON.
#include <cctype>
#include <string>

#include <fmt/format.h>

#include "console/pages/campagne_logique.h"
#include "console/pages/pages.h"
#include "console/pages/rendu.h"
#include "console/pages/suivi_envoi.h"
#include "console/serveur/lecture_souple.h"
#include "core/base.h"
#include "core/bornes.h"
#include "core/campagnes.h"
#include "core/etat_envoi.h"
#include "core/listes.h"
#include "core/modeles.h"
#include "core/reglages_message.h"
#include "core/socle/stockage.h"
#include "core/statistiques.h"
#include "core/texte.h"

namespace orva {

namespace {

using oj = nlohmann::ordered_json;

// Ce que le gabarit ne sait pas calculer : avancement lisible, barres, états.
void enrichir(oj& camp, const Campagne& c, const StatsCampagne& stats) {
  camp["a_liste"] = c.liste_id.has_value();
  camp["service"] = c.service();
  camp["liste_connue"] = c.liste_nom.has_value();
  camp["est_api"] = c.canal == Canal::api;
  camp["stats"] = stats.json();
  camp["progression_texte"] = pourcent_fr(stats.progression, SignePourcent::sans);
  camp["taux_texte"] = pourcent_fr(stats.taux_livraison, SignePourcent::sans);
  camp["repartition"] = json(repartition(stats));
  camp["a_messages"] = stats.total > 0;
  camp["est_" + std::string(texte(c.statut))] = true;
  camp["close"] = campagne_close(c.statut);
  camp["stop_actif"] = c.ajouter_stop != 0;
  camp["dimanche_off"] = c.jours_ouvres != 0;
  camp["peut_demarrer"] =
      c.statut == StatutCampagne::brouillon || c.statut == StatutCampagne::pause;
  camp["a_echecs"] = stats.echec > 0;
  camp["a_planification"] = c.planifie_a && !c.planifie_a->empty();
}

Reponse page_liste(Requete& r) {
  const auto lues = lister_campagnes();
  // La campagne des messages de service se montre à part : ni liste ni texte de l'utilisateur.
  oj campagnes = oj::array();
  oj service = oj::array();
  oj resumes = oj::object();
  const Instant maintenant = now();
  const EtatAttente installation = etat_installation(maintenant);
  bool en_mouvement = false;
  for (const auto& lue : lues) {
    oj c = lue.json();
    const StatsCampagne stats = stats_campagne(lue.id);
    resumes[std::to_string(lue.id)] = stats.json();
    enrichir(c, lue, stats);
    c["attente"] =
        attente_json(raison_attente(etat_campagne(lue, installation, maintenant), maintenant));
    en_mouvement = en_mouvement || !campagne_close(lue.statut);
    (lue.service() ? service : campagnes).push_back(std::move(c));
  }
  const bool vide = campagnes.empty();
  const bool a_service = !service.empty();
  return rendre(r, "campagnes.html",
                {{"page", "campagnes"},
                 {"titre", "Campagnes"},
                 {"campagnes", std::move(campagnes)},
                 {"service", std::move(service)},
                 {"a_service", a_service},
                 {"resumes", std::move(resumes)},
                 {"aucune_campagne", vide},
                 {"suivre", en_mouvement}});
}

Reponse page_nouvelle(Requete& r) {
  std::string corps_initial;
  std::int64_t modele_choisi = 0;
  bool trouve = false;
  const IdentifiantLu modele = lire_identifiant(r.arg("modele"));
  if (modele.refuse)
    r.session->flash(message_identifiant_refuse("modèle", r.arg("modele")), "erreur");
  if (auto mid = modele.id) {
    if (auto corps = corps_modele(*mid)) {
      corps_initial = *corps;
      modele_choisi = *mid;
      trouve = true;
    }
  }
  if (!trouve) corps_initial = r.arg("corps");

  oj modeles = oj::array();
  for (const Modele& m : modeles_par_nom()) {
    oj vue = m.json();
    vue["selectionne"] = m.id == modele_choisi;
    modeles.push_back(std::move(vue));
  }
  const bool a_modeles = !modeles.empty();
  const std::int64_t joignables = nombre_destinataires();
  oj apercu = apercu_message({.corps = corps_initial});
  // Mêmes réglages que le formulaire affiché (dimanche coché) ; le script la tient à jour.
  DemandeEstimation demande;
  demande.projet.corps = corps_initial;
  demande.projet.ajouter_stop = true;  // comme une requête qui ne dit rien de la mention STOP
  demande.reglages.jours_ouvres = true;
  oj estimation = estimation_projet(demande);
  return rendre(r, "campagne_nouvelle.html",
                {{"page", "campagnes"},
                 {"titre", "Nouvelle campagne"},
                 {"listes", en_tableau(listes_avec_effectifs())},
                 {"modeles", std::move(modeles)},
                 {"a_modeles", a_modeles},
                 {"corps_initial", corps_initial},
                 {"joignables", joignables},
                 {"apercu", std::move(apercu)},
                 {"estimation", std::move(estimation)},
                 {"nom_defaut", nom_campagne_defaut()},
                 // Les champs préremplis : les valeurs que prend un champ laissé vide.
                 {"defauts",
                  {{"quota_horaire", DEFAUTS_FORMULAIRE.quota_horaire},
                   {"delai_min", DEFAUTS_FORMULAIRE.delai_min},
                   {"delai_max", DEFAUTS_FORMULAIRE.delai_max},
                   {"fenetre_debut", DEFAUTS_FORMULAIRE.fenetre_debut},
                   {"fenetre_fin", DEFAUTS_FORMULAIRE.fenetre_fin}}}});
}

// Retour au formulaire avec le texte déjà tapé, tant que l'adresse reste d'une taille que le
// serveur accepte ; au-delà, le texte ne peut pas revenir par l'adresse.
Reponse retour_formulaire(const std::string& corps) {
  // The limit applies to the whole address after encoding. The path and "?corps=" take 26
  // characters, which leaves 5974 for the encoded text, and one accented letter in UTF-8 can take
  // six of them, as in "%C3%A9".
  constexpr std::size_t ADRESSE_MAX = 6000;
  std::string adresse = "/campagnes/nouvelle";
  if (!corps.empty()) {
    std::string avec = adresse + "?corps=" + encoder_url(corps);
    if (avec.size() <= ADRESSE_MAX) adresse = std::move(avec);
  }
  return Reponse::redirection(adresse);
}

Reponse creer(Requete& r) {
  SaisieCampagne saisie = lire_formulaire_campagne(r.formulaire);
  const FormulaireCampagne& f = saisie.campagne;
  if (f.corps.empty()) {
    r.session->flash(std::string(MESSAGE_VIDE), "erreur");
    return Reponse::redirection("/campagnes/nouvelle");
  }
  if (saisie.erreurs.empty() && f.liste_id && !liste_existe(*f.liste_id))
    saisie.erreurs.push_back(std::string(LISTE_DISPARUE));
  if (!saisie.erreurs.empty()) {
    for (auto& e : saisie.erreurs) r.session->flash(std::move(e), "erreur");
    r.session->flash("Campagne non créée : corrigez les champs signalés.", "erreur");
    return retour_formulaire(f.corps);
  }
  for (auto& a : avertissements_texte(f.corps)) r.session->flash(std::move(a), "erreur");
  const std::int64_t cid = inserer_campagne(f);
  const RapportPreparation p = preparer_campagne(cid);
  r.session->flash("Campagne créée : " + std::to_string(p.crees) + " message(s) prêt(s).",
                   "succes");
  return Reponse::redirection("/campagnes/" + std::to_string(cid));
}

Reponse page_detail(Requete& r) {
  const std::int64_t cid = r.id("cid");
  auto lue = lire_campagne(cid);
  if (!lue) return Reponse::erreur(404);
  oj camp = lue->json();
  const std::string filtre = r.arg("statut");
  const StatsCampagne stats = stats_campagne(cid);
  enrichir(camp, *lue, stats);

  const auto [ouverte, raison] = fenetre_ouverte(FenetreEnvoi::de(*lue));
  const std::string& corps = lue->corps;

  // Un filtre qui n'est aucun statut ne montre aucun message.
  const std::optional<StatutMessage> statut_filtre = lire_statut_message(filtre);
  oj messages = filtre.empty() || statut_filtre ? en_tableau(messages_campagne(cid, statut_filtre))
                                                : oj::array();
  const std::int64_t affiches = static_cast<std::int64_t>(messages.size());
  std::int64_t correspondants = affiches;
  if (filtre.empty()) correspondants = stats.total;
  if (statut_filtre) correspondants = stats.par_statut(*statut_filtre);
  oj filtres = oj::array();
  filtres.push_back(
      {{"statut", ""}, {"libelle", "Tous"}, {"n", stats.total}, {"actif", filtre.empty()}});
  for (const PartStatut& p : repartition(stats))
    filtres.push_back({{"statut", texte(p.statut)},
                       {"libelle", libelle(p.statut)},
                       {"n", p.n},
                       {"actif", texte(p.statut) == filtre}});

  const Instant maintenant = now();
  camp["attente"] = attente_json(
      raison_attente(etat_campagne(*lue, etat_installation(maintenant), maintenant), maintenant));
  // L'estimation et le récapitulatif ne servent qu'à une campagne qui peut encore envoyer.
  if (!campagne_close(lue->statut)) camp["estimation"] = estimation_campagne(*lue, maintenant);
  const std::string titre = lue->nom;
  return rendre(r, "campagne_detail.html",
                {{"page", "campagnes"},
                 {"titre", titre},
                 {"camp", camp},
                 {"messages", std::move(messages)},
                 {"a_messages_affiches", affiches > 0},
                 {"messages_tronques", correspondants > affiches},
                 {"nb_affiches", affiches},
                 {"nb_correspondants", correspondants},
                 {"stats", stats.json()},
                 {"filtre", filtre},
                 {"a_filtre", !filtre.empty()},
                 {"expediteur", nom_expediteur()},
                 {"filtres", std::move(filtres)},
                 {"fenetre_ouverte", ouverte},
                 {"raison_fenetre", raison},
                 {"apercu", segmenter(corps).json()},
                 {"signature", param("signature_sms")},
                 {"manque_signature",
                  signature_absente(corps) && !signature_deja_signalee(r.session->flashes)}});
}

Reponse modifier(Requete& r) {
  const std::int64_t cid = r.id("cid");
  auto lue = lire_campagne(cid);
  if (!lue) return Reponse::erreur(404);
  const std::string fiche = "/campagnes/" + std::to_string(cid);
  if (lue->service()) {
    r.session->flash(std::string(REFUS_FILE_SERVICE), "erreur");
    return Reponse::redirection(fiche);
  }
  if (campagne_close(lue->statut)) {
    r.session->flash(std::string(CAMPAGNE_CLOSE), "erreur");
    return Reponse::redirection(fiche);
  }
  if (r.methode == "POST") {
    const std::string corps = std::string(sans_blancs_autour(r.champ("corps")));
    std::string nom = std::string(sans_blancs_autour(r.champ("nom")));
    if (nom.empty()) nom = lue->nom;
    if (corps.empty()) {
      r.session->flash(std::string(MESSAGE_VIDE), "erreur");
      return Reponse::redirection(fiche + "/modifier");
    }
    if (auto erreurs = valider_nom_et_texte(nom, corps); !erreurs.empty()) {
      for (auto& e : erreurs) r.session->flash(std::move(e), "erreur");
      r.session->flash("Texte non corrigé : rien n'a changé.", "erreur");
      return Reponse::redirection(fiche + "/modifier");
    }
    for (auto& a : avertissements_texte(corps, true)) r.session->flash(std::move(a), "erreur");
    r.session->flash(corriger_campagne(cid, nom, corps), "succes");
    return Reponse::redirection(fiche);
  }
  const StatsCampagne stats = stats_campagne(cid);
  oj camp = lue->json();
  enrichir(camp, *lue, stats);
  const std::string& corps = lue->corps;
  const std::string rendu = composer_message(corps, ContactTexte{}, lue->ajouter_stop != 0);
  const std::int64_t deja = stats.total - stats.en_attente;
  return rendre(r, "campagne_modifier.html",
                {{"page", "campagnes"},
                 {"titre", "Corriger « " + lue->nom + " »"},
                 {"camp", camp},
                 {"stats", stats.json()},
                 {"apercu", segmenter(rendu).json()},
                 {"rendu", rendu},
                 {"deja_traites", deja},
                 {"a_deja_traites", deja > 0},
                 {"expediteur", nom_expediteur()},
                 {"signature", param("signature_sms")},
                 {"manque_signature", signature_absente(corps)}});
}

Reponse action(Requete& r) {
  const std::int64_t cid = r.id("cid");
  if (!lire_campagne(cid)) return Reponse::erreur(404);
  const std::string quoi = r.champ("action");
  const ResultatAction res = executer_action(cid, quoi);
  if (!res.refus.empty()) r.session->flash(res.refus, "erreur");
  if (!res.message.empty()) r.session->flash(res.message, "succes");
  if (quoi == "demarrer") r.session->flash(annonce_demarrage(cid), "info");
  return Reponse::redirection(res.supprimee ? "/campagnes" : "/campagnes/" + std::to_string(cid));
}

Reponse rapport(Requete& r) {
  const std::int64_t cid = r.id("cid");
  if (!lire_campagne(cid)) return Reponse::erreur(404);
  return Reponse::csv_en_flux(nom_rapport(cid), [cid](const EcrireMorceau& sortie) {
    return rapport_campagne_csv(cid, sortie);
  });
}

// Retrait des accents en un clic depuis la fiche : le réglage, puis la file refaite pour que
// les messages en attente le suivent.
Reponse retirer_accents(Requete& r) {
  const std::int64_t cid = r.id("cid");
  auto c = lire_campagne(cid);
  if (!c) return Reponse::erreur(404);
  activer_sans_accents();
  std::string message = "Accents retirés de tous les messages.";
  if (!campagne_close(c->statut) && !c->service()) {
    const auto p = preparer_campagne(cid);
    message += " File régénérée : " + std::to_string(p.crees) + " message(s).";
  }
  r.session->flash(message, "succes");
  return Reponse::redirection("/campagnes/" + std::to_string(cid));
}

Reponse direct_une(Requete& r) {
  auto c = lire_campagne(r.id("cid"));
  if (!c)
    return Reponse::json(nlohmann::ordered_json{{"ok", false}, {"erreur", "Campagne introuvable"}},
                         404);
  const Instant maintenant = now();
  return Reponse::json(direct_campagne(*c, etat_installation(maintenant), maintenant));
}

Reponse direct_toutes(Requete&) {
  const Instant maintenant = now();
  const EtatAttente installation = etat_installation(maintenant);
  oj t = oj::array();
  for (const auto& c : lister_campagnes())
    t.push_back(direct_campagne(c, installation, maintenant));
  return Reponse::json(oj{{"campagnes", std::move(t)}});
}

}  // namespace

void routes_campagnes(Routes& routes) {
  routes.get("/campagnes", page_liste, "campagnes");
  routes.ajouter(
      "/campagnes/nouvelle", {"GET", "POST"},
      [](Requete& r) { return r.methode == "POST" ? creer(r) : page_nouvelle(r); },
      "campagne_nouvelle");
  routes.get("/campagnes/{cid}", page_detail, "campagne_detail");
  routes.ajouter("/campagnes/{cid}/modifier", {"GET", "POST"}, modifier, "campagne_modifier");
  routes.post("/campagnes/{cid}/action", action, "campagne_action");
  routes.get("/campagnes/{cid}/rapport.csv", rapport, "campagne_rapport");
  routes.post(
      "/api/apercu",
      [](Requete& r) {
        const LectureApercu lue = lire_demande_apercu(corps_json_objet(r));
        if (!lue.erreur.empty()) return Reponse::json(oj{{"erreur", lue.erreur}}, 400);
        return Reponse::json(apercu_message(lue.demande), 200);
      },
      "api_apercu");
  routes.post(
      "/api/estimation",
      [](Requete& r) {
        const LectureEstimation lue = lire_demande_estimation(corps_json_objet(r));
        if (!lue.erreur.empty()) return Reponse::json(oj{{"erreur", lue.erreur}}, 400);
        return Reponse::json(estimation_projet(lue.demande), 200);
      },
      "api_estimation");
  routes.post("/campagnes/{cid}/sans-accents", retirer_accents, "campagne_sans_accents");
  routes.post(
      "/api/sans-accents",
      [](Requete&) {
        activer_sans_accents();
        return Reponse::json(nlohmann::ordered_json{{"ok", true}});
      },
      "api_sans_accents");
  routes.get("/api/campagnes/direct", direct_toutes, "api_campagnes_direct");
  routes.get("/api/campagnes/{cid}/direct", direct_une, "api_campagne_direct");
}

}  // namespace orva
