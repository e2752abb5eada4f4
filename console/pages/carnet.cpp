#include "console/pages/carnet.h"

#include <cmath>
#include <cstdlib>

#include "console/pages/rendu.h"
#include "core/base.h"
#include "core/campagnes.h"
#include "core/journal.h"
#include "core/passerelles.h"
#include "core/socle/stockage.h"
#include "core/statistiques.h"

namespace orva {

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

// ---------------------------------------------------------------- import

std::string message_import(const RapportImport& r) {
  return "Import terminé : " + std::to_string(r.crees) + " nouveau(x), " +
         std::to_string(r.existants) + " déjà connu(s), " + std::to_string(r.doublons) +
         " doublon(s), " + std::to_string(r.corriges) + " numéro(s) corrigé(s), " +
         std::to_string(r.invalides) + " illisible(s), " + std::to_string(r.desabonnes) +
         " désabonné(s) ignoré(s).";
}

std::optional<std::string> message_trop_longs(const RapportImport& r) {
  if (r.trop_longs == 0) return std::nullopt;
  std::string m = std::to_string(r.trop_longs) + " ligne(s) refusée(s) pour un champ trop long";
  for (const auto& d : r.details)
    if (d.starts_with("Ligne ")) return m + ", par exemple : " + d;
  return m + ".";
}

// ---------------------------------------------------------------- accueil

// Ce que montre le tableau de bord : 12 événements, 6 SMS reçus.
constexpr int EVENEMENTS_ACCUEIL = 12;
constexpr int ENTRANTS_ACCUEIL = 6;

nlohmann::ordered_json donnees_accueil(Instant maintenant) {
  nlohmann::ordered_json j;
  j["stats"] = tableau_de_bord(maintenant);
  const std::vector<Campagne> campagnes = campagnes_accueil();
  const std::vector<Campagne> service = campagnes_service();
  const std::vector<Passerelle> passerelles = passerelles_accueil();
  nlohmann::ordered_json resumes = nlohmann::ordered_json::object();
  for (const auto& c : campagnes) resumes[std::to_string(c.id)] = stats_campagne(c.id);
  for (const auto& c : service) resumes[std::to_string(c.id)] = stats_campagne(c.id);
  nlohmann::ordered_json en_ligne = nlohmann::ordered_json::object();
  for (const auto& p : passerelles)
    en_ligne[std::to_string(p.id)] = derniere_vue_vivante(p.derniere_vue.value_or(""), maintenant);
  j["campagnes"] = en_tableau(campagnes);
  j["service"] = en_tableau(service);
  j["resumes"] = std::move(resumes);
  j["passerelles"] = en_tableau(passerelles);
  j["recents"] = en_tableau(derniers_evenements(EVENEMENTS_ACCUEIL));
  j["entrants"] = en_tableau(derniers_entrants(ENTRANTS_ACCUEIL));
  j["en_ligne"] = std::move(en_ligne);
  return j;
}

}  // namespace orva
