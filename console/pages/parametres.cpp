// Page Paramètres : identité de l'entreprise, textes de désabonnement, quota du jour,
// accents, code PIN, pays, agrégateur SMS et jeton de l'API d'envoi.
//
// Tous les réglages ordinaires partent d'un seul formulaire (un enregistrement ne perd plus
// ce qui a été changé dans une autre rubrique) ; le PIN et le jeton de l'API ont chacun le
// leur. Une clé absente du formulaire reste telle quelle. Le PIN et la clé de l'agrégateur ne
// sont jamais renvoyés au navigateur : seule leur présence est montrée.
#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

#include "console/pages/pages.h"
#include "console/pages/reglages_outils.h"
#include "console/pages/rendu.h"
#include "core/base.h"
#include "core/bornes.h"
#include "core/numeros.h"
#include "core/pin.h"
#include "core/saisie.h"
#include "core/socle/coffre.h"
#include "core/socle/dossiers.h"
#include "core/socle/stockage.h"
#include "core/texte.h"

namespace orva {

namespace {

// Les réglages en clair, enregistrés tels que saisis (rognés).
constexpr std::array<std::string_view, 9> CLES_TEXTE = {
    "societe_nom",  "societe_telephone", "societe_site", "societe_ville", "signature_sms",
    "mention_stop", "reponse_stop",      "api_url",      "api_expediteur"};

// Un réglage trop long est refusé seul, avec son message : les autres champs du même
// formulaire sont enregistrés, et la valeur déjà en place reste.
bool refuse_trop_long(Requete& r, std::string_view cle, std::string_view valeur) {
  const LongueurMax* borne = borne_de(REGLAGES, cle);
  if (!borne) return false;
  auto e = texte_trop_long(valeur, *borne);
  if (!e) return false;
  r.session->flash(*e + " Ce réglage n'a pas été modifié.", "erreur");
  return true;
}

void enregistrer(Requete& r) {
  for (auto cle : CLES_TEXTE) {
    const std::string k(cle);
    if (!r.a_champ(k)) continue;
    const std::string valeur(sans_blancs_ascii(r.champ(k)));
    if (!refuse_trop_long(r, k, valeur)) set_param(k, valeur);
  }

  if (r.a_champ("quota_jour_global")) {
    const std::string saisi = std::string(sans_blancs_ascii(r.champ("quota_jour_global")));
    auto quota = entier_saisi(saisi, {.separateurs = true});
    // Lu comme un nombre entier par la réservation : un texte illisible arrêterait les téléphones.
    if (quota && *quota >= QUOTA_JOUR_GLOBAL.min && *quota <= QUOTA_JOUR_GLOBAL.max) {
      set_param("quota_jour_global", std::to_string(*quota));
    } else {
      r.session->flash("Quota journalier non enregistré : « " + citation(saisi) +
                           " » n'est pas un nombre entier de SMS (exemple : 1000).",
                       "erreur");
    }
    // La case à cocher vit dans le même formulaire que le quota : absente, elle vaut "0".
    set_param("auto_sans_accents", r.champ("auto_sans_accents").empty() ? "0" : "1");
  }

  // Un formulaire à lui seul : un champ vide retire le PIN. Celui qui vient de le choisir
  // l'a donné : sa session reste ouverte au lieu de lui demander aussitôt de se connecter.
  if (r.a_champ("pin_console") &&
      !refuse_trop_long(r, "pin_console", sans_blancs_ascii(r.champ("pin_console")))) {
    enregistrer_pin(r.champ("pin_console"));
    if (!std::string(sans_blancs_ascii(r.champ("pin_console"))).empty() && !r.session->ouvert) {
      r.session->ouvert = true;
      r.session->permanente = true;
      r.session->modifiee = true;
    }
  }

  // La page ne montre jamais la clé : un champ vide la garde, la case la retire.
  if (!r.champ("supprimer_cle_api").empty()) {
    enregistrer_cle_api("");
  } else if (r.a_champ("api_cle")) {
    const std::string cle = std::string(sans_blancs_ascii(r.champ("api_cle")));
    if (!cle.empty() && !refuse_trop_long(r, "api_cle", cle)) enregistrer_cle_api(cle);
  }

  const std::string pays = std::string(sans_blancs_ascii(r.champ("pays")));
  if (!pays.empty()) {
    try {
      definir_pays(pays);
    } catch (const std::invalid_argument& e) {
      r.session->flash(e.what(), "erreur");
    }
  }
  r.session->flash("Paramètres enregistrés.", "succes");
}

nlohmann::ordered_json contexte(Requete& r) {
  nlohmann::ordered_json valeurs = nlohmann::ordered_json::object();
  for (auto cle : {"societe_nom", "societe_telephone", "societe_site", "societe_ville",
                   "signature_sms", "mention_stop", "quota_jour_global", "reponse_stop",
                   "auto_sans_accents", "api_url", "api_expediteur", "api_jeton"})
    valeurs[cle] = param(cle, "");
  valeurs["pin_console"] = param("pin_console", "").empty() ? "" : "1";
  valeurs["api_cle"] = cle_api_presente() ? "1" : "";
  const std::string pays = pays_actif();
  valeurs["pays"] = pays;

  nlohmann::ordered_json plans = nlohmann::ordered_json::array();
  for (const auto& p : PLANS)
    plans.push_back(
        {{"code", p.code}, {"nom", p.nom}, {"indicatif", p.indicatif}, {"choisi", p.code == pays}});

  nlohmann::ordered_json ctx = {{"page", "parametres"},
                                {"titre", "Paramètres"},
                                {"valeurs", valeurs},
                                {"PLANS", plans},
                                {"base_donnees", chemin_base().string()},
                                {"sans_accents_coche", valeurs["auto_sans_accents"] == "1"},
                                {"pin_defini", valeurs["pin_console"] == "1"},
                                {"cle_api_definie", valeurs["api_cle"] == "1"},
                                {"jeton_defini", !valeurs["api_jeton"].get<std::string>().empty()},
                                {"url_api_envoi", r.racine_url() + "/api/envoi"}};
  fusionner(ctx, contexte_adresses());
  return ctx;
}

}  // namespace

void routes_parametres(Routes& routes) {
  routes.ajouter(
      "/parametres", {"GET", "POST"},
      [](Requete& r) {
        if (r.methode == "POST") {
          enregistrer(r);
          return Reponse::redirection("/parametres");
        }
        return rendre(r, "parametres.html", contexte(r));
      },
      "parametres");
}

}  // namespace orva
