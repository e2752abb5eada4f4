/*
 * Extracts the token a request carries and turns it into an identity on that request, or into a
 * 401. The work is split in two passes: authentifier_avant_corps looks before the body is read,
 * and authentifier decides once the body is there. The server skips the second when the first set
 * reconnu. Both passes first clear r.passerelle and r.client_api, so an identity left by an
 * earlier pass can't survive, and both return nullopt to mean "carry on".
 */
#include "console/serveur/jetons.h"

#include "console/serveur/lecture_souple.h"
#include "core/texte.h"

namespace orva {

namespace {

std::optional<Passerelle> telephone_du_jeton(const std::string& jeton, const Authentification& a) {
  // An unset callback refuses the token; calling an empty std::function would throw instead.
  if (jeton.empty() || !a.passerelle) return std::nullopt;
  return a.passerelle(jeton);
}

bool jeton_api_accepte(const std::string& jeton, const Authentification& a) {
  return !jeton.empty() && a.jeton_api && a.jeton_api(jeton);
}

}  // namespace

std::string jeton_passerelle_presente(const Requete& r) {
  std::string j = r.entete("X-ORVA-Jeton");
  if (j.empty()) {
    j = r.entete("Authorization");
    // "Bearer abc" becomes "abc"; a value without this exact prefix, case included, is kept whole.
    if (j.starts_with("Bearer ")) j.erase(0, 7);
  }
  if (j.empty()) j = r.arg("jeton");
  if (j.empty()) j = r.champ("jeton");
  return std::string(sans_blancs_ascii(j));
}

std::string jeton_api_hors_corps(const Requete& r) {
  std::string presente = r.entete("X-ORVA-Token");
  if (presente.empty()) presente = r.arg("jeton");
  return presente;
}

Reponse refus_jeton(const Route& route) {
  std::string texte = route.refus_jeton;
  if (texte.empty())
    texte = route.acces == Acces::jeton_api ? "Jeton d'API absent ou invalide."
                                            : "Jeton de passerelle invalide";
  return Reponse::json(nlohmann::ordered_json{{"ok", false}, {"erreur", std::move(texte)}}, 401);
}

std::optional<Reponse> authentifier_avant_corps(Requete& r, const Route& route,
                                                const Authentification& a, bool& reconnu) {
  reconnu = false;
  r.passerelle.reset();
  r.client_api = false;
  switch (route.acces) {
    case Acces::jeton_passerelle: {
      // Un jeton présenté en en-tête ou dans l'adresse décide seul ; sans lui, seul un formulaire
      // peut encore en porter un, et il sera lu (sous le plafond de la route).
      const std::string jeton = jeton_passerelle_presente(r);
      if (jeton.empty()) {
        // reconnu is still false here, which is what makes traiter call authentifier after the
        // form is read.
        if (r.corps_formulaire()) return std::nullopt;
        return refus_jeton(route);
      }
      r.passerelle = telephone_du_jeton(jeton, a);
      if (!r.passerelle) return refus_jeton(route);
      reconnu = true;
      return std::nullopt;
    }
    case Acces::jeton_api: {
      // Un jeton en en-tête ou dans l'adresse décide seul (une API fermée n'en accepte aucun) ;
      // sans lui, une API fermée refuse sans rien lire, une ouverte laisse le corps en porter un.
      const std::string presente = jeton_api_hors_corps(r);
      if (presente.empty()) {
        // A missing api_ouverte callback counts as a closed API.
        if (!a.api_ouverte || !a.api_ouverte()) return refus_jeton(route);
        return std::nullopt;
      }
      if (!jeton_api_accepte(presente, a)) return refus_jeton(route);
      r.client_api = true;
      reconnu = true;
      return std::nullopt;
    }
    case Acces::publique:
    case Acces::session:
    case Acces::code_appairage: break;
  }
  // Routes without a token have nothing left to look up, so the second pass is skipped for them.
  reconnu = true;
  return std::nullopt;
}

std::optional<Reponse> authentifier(Requete& r, const Route& route, const Authentification& a) {
  r.passerelle.reset();
  r.client_api = false;
  switch (route.acces) {
    case Acces::jeton_passerelle:
      r.passerelle = telephone_du_jeton(jeton_passerelle_presente(r), a);
      if (!r.passerelle) return refus_jeton(route);
      return std::nullopt;
    case Acces::jeton_api: {
      std::string presente = jeton_api_hors_corps(r);
      // A body that isn't a JSON object gives "" here, and the search moves on to the form field.
      // A numeric member works too: {"jeton": 1234} is tried as "1234".
      if (presente.empty()) presente = membre_texte(corps_json_objet(r), "jeton");
      if (presente.empty()) presente = r.champ("jeton");
      if (!jeton_api_accepte(presente, a)) return refus_jeton(route);
      r.client_api = true;
      return std::nullopt;
    }
    case Acces::publique:
    case Acces::session:
    case Acces::code_appairage: break;
  }
  return std::nullopt;
}

}  // namespace orva
