#include "core/etat_envoi.h"

#include <chrono>

#include "core/base.h"
#include "core/compteurs.h"
#include "core/envoi.h"
#include "core/passerelles.h"
#include "core/socle/coffre.h"
#include "core/socle/stockage.h"
#include "core/texte.h"

namespace orva {

namespace {

// Comme la réservation : envois rapportés du jour UTC, toutes campagnes et tous
// canaux, dans le compte que la base tient par jour.
constexpr std::string_view SQL_ENVOYES_JOUR =
    "SELECT COALESCE((SELECT envoyes FROM envois_jour WHERE jour = ?1), 0)";
// File et envois de l'heure glissante de la campagne, lus comme la réservation les lit : les
// comptes par statut et par minute que tient la base, à partir de la minute ?2 comptée entière.
// Le plus ancien envoi encore compté est la première entrée de l'heure dans
// idx_messages_envoi : le « + » devant statut garde cet index.
constexpr std::string_view SQL_CHIFFRES_CAMPAGNE =
    "SELECT COALESCE((SELECT messages FROM compteurs_campagne WHERE campagne_id = ?1 "
    "  AND statut = 'en_attente'), 0) AS en_attente, "
    "COALESCE((SELECT messages FROM compteurs_campagne WHERE campagne_id = ?1 "
    "  AND statut = 'en_cours'), 0) AS en_cours, "
    "(SELECT COALESCE(SUM(envoyes), 0) FROM envois_minute WHERE campagne_id = ?1 "
    "  AND minute >= ?2) AS heure, "
    "(SELECT MIN(envoye_le) FROM messages WHERE campagne_id = ?1 AND envoye_le >= ?2 "
    "  AND +statut IN ('envoye', 'livre')) AS plus_ancien";

}  // namespace

EtatAttente etat_installation(Instant maintenant) {
  using namespace std::chrono;
  EtatAttente e;
  for (const auto& p : lister_passerelles()) {
    TelephoneAttente t;
    t.actif = p.actif != 0;
    t.en_ligne = derniere_vue_vivante(p.derniere_vue.value_or(""), maintenant);
    t.quota_jour = p.quota_jour;
    t.envoyes_jour = p.envoyes_jour;
    t.jour = p.jour;
    if (p.derniere_vue) t.derniere_vue = parse_iso(*p.derniere_vue);
    e.telephones.push_back(std::move(t));
  }
  e.quota_global =
      lire_quota_global(param("quota_jour_global", std::to_string(QUOTA_JOUR_GLOBAL_DEFAUT)));
  const sys_days jour = floor<days>(maintenant.utc);
  {
    auto con = db();
    e.envoyes_aujourdhui = con->entier(SQL_ENVOYES_JOUR, {date_utc(sys_seconds(jour))});
  }
  e.agregateur_configure = !sans_blancs_autour(param("api_url")).empty() && cle_api_presente();
  return e;
}

EtatAttente etat_campagne(const Campagne& c, EtatAttente e, Instant maintenant) {
  e.statut = c.statut;
  e.canal = c.canal;
  e.planifie_a = c.planifie_a ? parse_iso(*c.planifie_a) : std::nullopt;
  e.fenetre = FenetreEnvoi::de(c);
  e.quota_horaire = c.quota_horaire;
  e.delai_min = c.delai_min;
  e.delai_max = c.delai_max;
  auto con = db();
  const auto l = con->ligne(SQL_CHIFFRES_CAMPAGNE, {c.id, debut_heure_glissante(maintenant)});
  if (l) {
    e.en_attente = l->entier("en_attente");
    e.en_cours = l->entier("en_cours");
    e.envoyes_heure = l->entier("heure");
    if (auto p = l->texte_ou_nul("plus_ancien")) e.plus_ancien_envoi_heure = parse_iso(*p);
  }
  return e;
}

EtatAttente etat_projet(const NouvelleCampagne& p, std::int64_t a_envoyer, EtatAttente e) {
  e.statut = StatutCampagne::active;
  e.canal = canal_lu(p.canal);
  e.planifie_a = p.planifie_a ? parse_iso(*p.planifie_a) : std::nullopt;
  e.fenetre = FenetreEnvoi{p.jours_ouvres, p.fenetre_debut, p.fenetre_fin};
  e.quota_horaire = p.quota_horaire;
  e.delai_min = p.delai_min;
  e.delai_max = p.delai_max;
  e.en_attente = a_envoyer;
  return e;
}

}  // namespace orva
