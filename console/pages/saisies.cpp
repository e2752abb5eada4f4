#include "console/pages/saisies.h"

#include <chrono>

#include "console/pages/memoire_session.h"

namespace orva {

namespace {

// Une saisie attend sa page quelques minutes au plus ; au-delà de 200 saisies en attente, les
// plus anciennes partent (la mémoire reste bornée quoi qu'envoient les navigateurs).
constexpr auto DUREE_SAISIE = std::chrono::minutes(30);
constexpr std::size_t SAISIES_MAX = 200;
// Plus long que le plus long texte accepté par les formulaires ; au-delà, rien n'est gardé.
constexpr std::size_t OCTETS_MAX = 1 << 20;

MemoireDeSession<SaisieGardee> saisies(DUREE_SAISIE, SAISIES_MAX);

}  // namespace

void garder_saisie(Session& session, SaisieGardee saisie) {
  const std::size_t taille =
      saisie.valeurs.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size();
  session.saisie = saisies.remplacer(session.saisie, std::move(saisie), taille <= OCTETS_MAX);
  session.modifiee = true;
}

std::optional<SaisieGardee> reprendre_saisie(Session& session, std::string_view formulaire) {
  if (session.saisie.empty()) return std::nullopt;
  std::optional<SaisieGardee> reprise;
  const bool connue = saisies.avec(session.saisie, [&](SaisieGardee& s, bool& oublier) {
    if (s.formulaire != formulaire) return;  // elle attend son propre formulaire
    reprise = std::move(s);
    oublier = true;
  });
  if (!connue || reprise) {
    session.saisie.clear();
    session.modifiee = true;
  }
  return reprise;
}

}  // namespace orva
