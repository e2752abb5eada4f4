// Page Téléphones : enregistrer les téléphones passerelles, lire leur code d'appairage,
// voir s'ils sont en ligne, les activer, les limiter ou les supprimer.
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

#include "console/pages/pages.h"
#include "console/pages/reglages_outils.h"
#include "console/pages/rendu.h"
#include "console/pages/suivi_envoi.h"
#include "core/bornes.h"
#include "core/passerelles.h"
#include "core/saisie.h"
#include "core/socle/horloge.h"
#include "core/texte.h"

namespace orva {

namespace {

constexpr std::string_view NOM_PASSERELLE_DEFAUT = "Téléphone ORVA";
constexpr std::chrono::seconds VALIDITE_CODE{CODE_APPAIRAGE_VALIDITE_S};

// Vide ou absent : 500 ; illisible ou hors de la plage : refusé, jamais ramené dans la plage.
NombreBorne quota_saisi(const Requete& r) {
  return nombre_borne(r.champ("quota_jour"), QUOTA_PASSERELLE, QUOTA_PASSERELLE_DEFAUT);
}

// Les enregistrements tels quels, plus ce que le gabarit ne sait pas calculer.
nlohmann::ordered_json contexte_liste(const Instant& maintenant) {
  const std::vector<Passerelle> liste = lister_passerelles();
  const std::string aujourdhui = formater(maintenant, "%Y-%m-%d");
  nlohmann::ordered_json passerelles = nlohmann::ordered_json::array();
  nlohmann::ordered_json carte_en_ligne = nlohmann::ordered_json::object();
  int nb_en_ligne = 0;
  for (const Passerelle& l : liste) {
    nlohmann::ordered_json p = l.json();
    const bool vivante = derniere_vue_vivante(l.derniere_vue.value_or(""), maintenant);
    const bool actif = l.actif == 1;
    const std::string& code = l.code_appairage;
    auto cree = parse_iso(l.code_depuis());
    const bool code_valide = !code.empty() && cree && maintenant.utc - cree->utc <= VALIDITE_CODE;
    carte_en_ligne[std::to_string(l.id)] = vivante;
    if (vivante && actif) ++nb_en_ligne;

    std::string etat, libelle;
    if (!actif) {
      etat = "desactive", libelle = "Désactivé";
    } else if (vivante) {
      etat = "en_ligne", libelle = "En ligne";
    } else if (code_valide) {
      etat = "attente", libelle = "En attente d'appairage";
    } else if (!code.empty()) {
      etat = "expire", libelle = "Code expiré";
    } else {
      etat = "hors_ligne", libelle = "Hors ligne";
    }
    // Le compteur appartient au jour de `jour` : un autre jour, rien n'a encore été pris.
    const std::int64_t quota = l.quota_jour;
    const std::int64_t envoyes = l.jour == aujourdhui ? l.envoyes_jour : 0;
    const std::int64_t batterie = l.batterie;
    p["en_ligne"] = vivante;
    p["est_actif"] = actif;
    p["etat"] = etat;
    p["etat_libelle"] = libelle;
    p["code_en_attente"] = code_valide;
    p["code_expire"] = !code.empty() && !code_valide;
    p["code_expire_le"] = cree ? iso(cree->utc + VALIDITE_CODE) : "";
    p["batterie_connue"] = batterie >= 0;
    p["batterie_faible"] = batterie >= 0 && batterie < 20;
    p["envoyes_aujourdhui"] = envoyes;
    p["quota_atteint"] = envoyes >= quota;
    p["pourcentage"] = quota > 0 ? std::min<std::int64_t>(100, envoyes * 100 / quota) : 100;
    p["jamais_vue"] = !l.derniere_vue || l.derniere_vue->empty();
    p["a_appareil"] = !l.appareil.empty();
    p["a_sim"] = !l.sim.empty();
    passerelles.push_back(std::move(p));
  }
  nlohmann::ordered_json alertes = alertes_pages(maintenant);
  const bool a_alertes = !alertes.empty();
  return {{"passerelles", passerelles},
          {"alertes", std::move(alertes)},
          {"a_alertes", a_alertes},
          {"en_ligne", carte_en_ligne},
          {"nb_passerelles", passerelles.size()},
          {"nb_en_ligne", nb_en_ligne},
          {"aucune_passerelle", passerelles.empty()}};
}

nlohmann::ordered_json contexte_page(const Instant& maintenant) {
  nlohmann::ordered_json ctx = {
      {"page", "passerelle"}, {"titre", "Téléphones"}, {"quota_defaut", QUOTA_PASSERELLE_DEFAUT}};
  fusionner(ctx, contexte_liste(maintenant));
  fusionner(ctx, contexte_adresses());
  return ctx;
}

Reponse creer(Requete& r) {
  std::string nom = std::string(sans_blancs_ascii(r.champ("nom")));
  const NombreBorne quota = quota_saisi(r);
  auto refus = texte_trop_long(nom, NOM_PASSERELLE);
  if (!refus && !quota.valeur) refus = quota.erreur;
  if (refus) {
    r.session->flash(*refus + " Téléphone non créé.", "erreur");
    return Reponse::redirection("/passerelle");
  }
  if (nom.empty()) nom = NOM_PASSERELLE_DEFAUT;
  const std::string code = generer_code_appairage();
  creer_passerelle(nom, generer_jeton_passerelle(), code, *quota.valeur);
  r.session->flash(
      "Passerelle « " + nom + " » créée. Code d'appairage : " + code + " (valable 30 minutes)",
      "succes");
  return Reponse::redirection("/passerelle");
}

Reponse action(Requete& r) {
  const long long pid = r.id("pid");
  const std::string quoi = r.champ("action");
  // Un identifiant inconnu ne touche aucune ligne ; une action inconnue ne fait rien.
  if (quoi == "supprimer")
    supprimer_passerelle(pid);
  else if (quoi == "basculer")
    basculer_passerelle(pid);
  else if (quoi == "quota") {
    const NombreBorne quota = quota_saisi(r);
    if (quota.valeur)
      fixer_quota_passerelle(pid, *quota.valeur);
    else
      r.session->flash(quota.erreur + " Quota inchangé.", "erreur");
  } else if (quoi == "reinitialiser")
    remettre_compteur_passerelle(pid);
  else if (quoi == "nouveau_code") {
    // Le code perdu ou expiré se remplace sans supprimer le téléphone (son jeton ne change pas).
    const std::string code = generer_code_appairage();
    if (auto nom = renouveler_code_passerelle(pid, code))
      r.session->flash(
          "Nouveau code d'appairage pour « " + *nom + " » : " + code + " (valable 30 minutes)",
          "succes");
  }
  return Reponse::redirection("/passerelle");
}

}  // namespace

void routes_page_passerelle(Routes& routes) {
  routes.ajouter(
      "/passerelle", {"GET", "POST"},
      [](Requete& r) {
        if (r.methode == "POST") return creer(r);
        return rendre(r, "passerelle.html", contexte_page(now()));
      },
      "passerelle");
  routes.post("/passerelle/{pid}/action", action, "passerelle_action");
  // Le tableau seul : la page le redemande toutes les quelques secondes pour montrer
  // le téléphone qui se connecte, sans recharger ni consommer les messages.
  routes.get(
      "/passerelle/liste",
      [](Requete&) {
        auto ctx = contexte_liste(now());
        Reponse rep = Reponse::html(rendre_gabarit("passerelle_liste.html", ctx));
        rep.entetes.emplace("Cache-Control", "no-store");
        return rep;
      },
      "passerelle_liste");
}

}  // namespace orva
