#include "core/etat_envoi.h"

#include <chrono>

#include "core/base.h"
#include "core/envoi.h"
#include "core/passerelles.h"
#include "core/socle/coffre.h"
#include "core/socle/stockage.h"
#include "core/texte.h"

namespace orva {

namespace {

// Comme la réservation : envois rapportés du jour UTC, toutes campagnes et tous
// canaux.
constexpr std::string_view SQL_ENVOYES_JOUR =
    "SELECT COUNT(*) FROM messages WHERE envoye_le >= ?1 AND envoye_le < ?2 "
    "AND +statut IN ('envoye', 'livre')";
// File et envois de l'heure glissante de la campagne (idx_messages_campagne,
// idx_messages_envoi).
constexpr std::string_view SQL_CHIFFRES_CAMPAGNE =
    "SELECT (SELECT COUNT(*) FROM messages WHERE campagne_id = ?1 AND statut = "
    "'en_attente') AS en_attente, "
    "(SELECT COUNT(*) FROM messages WHERE campagne_id = ?1 AND statut = "
    "'en_cours') AS en_cours, "
    "(SELECT COUNT(*) FROM messages WHERE campagne_id = ?1 AND envoye_le >= ?2 "
    "  AND +statut IN ('envoye', 'livre')) AS heure, "
    "(SELECT MIN(envoye_le) FROM messages WHERE campagne_id = ?1 AND envoye_le "
    ">= ?2 "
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
    e.envoyes_aujourdhui =
        con->entier(SQL_ENVOYES_JOUR, {iso(sys_seconds(jour)), iso(sys_seconds(jour + days(1)))});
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
  const std::string il_y_a_une_heure = iso(maintenant.utc - std::chrono::hours(1));
  auto con = db();
  const auto l = con->ligne(SQL_CHIFFRES_CAMPAGNE, {c.id, il_y_a_une_heure});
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
