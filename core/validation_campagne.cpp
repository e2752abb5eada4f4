#include "core/validation_campagne.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "core/bornes.h"
#include "core/socle/horloge.h"
#include "core/texte.h"

namespace orva {

namespace {

void borner(std::string_view texte, const LongueurMax& borne, std::vector<std::string>& refus) {
  if (auto e = texte_trop_long(texte, borne)) refus.push_back(std::move(*e));
}

const RefusChamp* refus_de_lecture(std::span<const RefusChamp> lecture, std::string_view champ) {
  auto it = std::find_if(lecture.begin(), lecture.end(),
                         [&](const RefusChamp& r) { return r.champ == champ; });
  return it == lecture.end() ? nullptr : &*it;
}

// Le message de la lecture s'il y en a un, sinon celui de la plage ; vrai quand le champ est
// refusé.
bool juger_nombre(std::span<const RefusChamp> lecture, std::string_view champ, std::int64_t valeur,
                  const Plage& plage, std::vector<std::string>& refus) {
  if (const RefusChamp* r = refus_de_lecture(lecture, champ)) {
    refus.push_back(r->message);
    return true;
  }
  if (valeur >= plage.min && valeur <= plage.max) return false;
  // Même message qu'une saisie hors plage : le nombre cité tel quel.
  refus.push_back(nombre_borne(std::to_string(valeur), plage, valeur).erreur);
  return true;
}

// Heure de la fenêtre d'envoi, telle que la réservation la lit (HH:MM).
void heure_lisible(std::string_view heure, std::string_view libelle,
                   std::vector<std::string>& refus) {
  if (lire_heure(heure) < 0)
    refus.push_back("« " + std::string(libelle) +
                    " » doit être une heure de 00:00 à 23:59 (saisi : « " +
                    couper_caracteres(heure, 20) + " »).");
}

}  // namespace

std::vector<std::string> valider_nom_et_texte(std::string_view nom, std::string_view corps) {
  std::vector<std::string> refus;
  borner(nom, NOM_CAMPAGNE, refus);
  borner(corps, MESSAGE_CAMPAGNE, refus);
  return refus;
}

std::vector<std::string> valider_campagne(const NouvelleCampagne& c,
                                          std::span<const RefusChamp> lecture) {
  std::vector<std::string> refus = valider_nom_et_texte(c.nom, c.corps);
  // Une liste illisible ne vise jamais « tous les contacts » à la place.
  if (const RefusChamp* r = refus_de_lecture(lecture, "liste_id"))
    refus.push_back(r->message);
  else if (c.liste_id && *c.liste_id <= 0)
    refus.push_back(message_identifiant_refuse("liste", std::to_string(*c.liste_id)));
  borner(c.canal, CANAL_CAMPAGNE, refus);
  juger_nombre(lecture, "quota_horaire", c.quota_horaire, QUOTA_HORAIRE, refus);
  const bool pause_min_refusee = juger_nombre(lecture, "delai_min", c.delai_min, DELAI_MIN, refus);
  const bool pause_max_refusee = juger_nombre(lecture, "delai_max", c.delai_max, DELAI_MAX, refus);
  if (!pause_min_refusee && !pause_max_refusee && c.delai_min > c.delai_max)
    refus.push_back(fmt::format("« {} » ({} s) dépasse « {} » ({} s).", DELAI_MIN.libelle,
                                c.delai_min, DELAI_MAX.libelle, c.delai_max));
  const std::size_t avant_heures = refus.size();
  heure_lisible(c.fenetre_debut, "Envoyer à partir de", refus);
  heure_lisible(c.fenetre_fin, "Jusqu'à", refus);
  // La fenêtre ne passe pas minuit : un début après la fin n'ouvrirait jamais.
  if (refus.size() == avant_heures && lire_heure(c.fenetre_debut) > lire_heure(c.fenetre_fin))
    refus.push_back("La fenêtre d'envoi commence à " + c.fenetre_debut + " et finit à " +
                    c.fenetre_fin +
                    " : aucun SMS ne partirait. L'heure de début doit précéder celle de fin.");
  if (c.planifie_a && !parse_iso(*c.planifie_a))
    refus.push_back("« Ne pas commencer avant » doit être une date et une heure (saisi : « " +
                    couper_caracteres(*c.planifie_a, 40) + " »).");
  return refus;
}

}  // namespace orva
