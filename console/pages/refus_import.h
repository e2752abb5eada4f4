// Lignes écartées par un import (fichier, collage, moisson) : montrées sur la page qui suit
// l'import, puis téléchargeables en CSV pendant quelques minutes.
//
// Comme les saisies refusées, la liste reste en mémoire dans la console (elle peut compter des
// milliers de lignes : le cookie de session ne la porterait pas) et la session n'en garde que
// l'identifiant, tiré au hasard. Seul le navigateur qui a importé la retrouve ; la base n'en
// garde rien, et un redémarrage l'oublie comme la page elle-même.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "console/serveur/http.h"
#include "core/contacts.h"

namespace orva {

// Lignes montrées sur la page ; le reste n'est que dans le CSV.
inline constexpr std::size_t REFUS_AFFICHES = 50;

// Garde les lignes écartées du dernier import de la session (celles du précédent sont
// oubliées) ; un import sans ligne écartée ne garde rien.
void garder_refus(Session& session, RapportImport& rapport);
// Vue des lignes à montrer, une seule fois après l'import ; rien s'il n'y en a pas (ou plus).
// Clés : lignes (ligne, cellule, motif ; 50 au plus), total, total_affiche, autres (texte
// « … et N autre(s) », absent quand tout est montré), lien_csv ; vide vrai pour une cellule vide.
std::optional<nlohmann::ordered_json> refus_a_montrer(Session& session);
// Texte CSV (sans BOM) de toutes les lignes écartées du dernier import de la session, tant
// qu'elles sont gardées.
std::optional<std::string> csv_refus(const Session& session);

// Vue des lignes écartées (les REFUS_AFFICHES premières, puis la mention des autres, celles que
// le compte rendu n'a pas gardées comprises).
nlohmann::ordered_json vue_refus(const std::vector<LigneRefusee>& refusees,
                                 std::int64_t en_plus = 0);

}  // namespace orva
