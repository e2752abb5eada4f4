#include "core/envoi_agregateur.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/campagnes.h"
#include "core/envoi.h"
#include "core/socle/stockage.h"
#include "core/statuts.h"
#include "core/texte.h"

namespace orva {

namespace {

constexpr std::string_view SQL_CAMPAGNES_API =
    "SELECT * FROM campagnes WHERE statut = 'active' AND canal = 'api' ORDER BY id";

}  // namespace

std::chrono::seconds pause_agregateur(std::int64_t delai_min) {
  return std::chrono::seconds(std::max<std::int64_t>(1, delai_min));
}

void pousser_canal_api(const EnvoyeurAgregateur& envoyer, Horloge horloge, const Pause& pause) {
  std::vector<Ligne> campagnes;
  {
    auto con = db();
    campagnes = con->lignes(SQL_CAMPAGNES_API);
  }
  for (const auto& campagne : campagnes) {
    if (!fenetre_ouverte(campagne, horloge()).first) continue;
    const std::int64_t cid = campagne.entier("id");
    const auto attente = pause_agregateur(campagne.entier("delai_min", 1));
    std::vector<Ligne> lot;
    {
      auto con = db();
      lot = messages_en_file(*con, cid, LOT_AGREGATEUR);
    }
    for (const auto& m : lot) {
      // Chaque réservation a sa propre portée : la base n'est pas tenue pendant l'appel à
      // l'agrégateur ni pendant la pause.
      bool pris = false;
      {
        auto con = db();
        pris = reserver_message(*con, m.entier("id"), std::nullopt, iso(horloge()));
      }
      if (!pris) continue;
      auto res = envoyer(m.texte("msisdn"), m.texte("corps"));
      if (res.ok)
        enregistrer_statut(m.entier("id"), StatutMessage::envoye, "", std::nullopt, horloge());
      else
        enregistrer_statut(m.entier("id"), StatutMessage::echec,
                           couper_caracteres(res.detail, ERREUR_AGREGATEUR_MAX), std::nullopt,
                           horloge());
      pause(attente);
    }
  }
}

}  // namespace orva
