#include "console/pages/saisies.h"

#include <chrono>
#include <map>
#include <mutex>

#include "core/secret.h"

namespace orva {

namespace {

// Une saisie attend sa page quelques minutes au plus ; au-delà de 200 saisies en attente, les
// plus anciennes partent (la mémoire reste bornée quoi qu'envoient les navigateurs).
constexpr auto DUREE_SAISIE = std::chrono::minutes(30);
constexpr std::size_t SAISIES_MAX = 200;
// Plus long que le plus long texte accepté par les formulaires ; au-delà, rien n'est gardé.
constexpr std::size_t OCTETS_MAX = 1 << 20;

struct Entree {
  SaisieGardee saisie;
  std::chrono::steady_clock::time_point le;
};

std::mutex verrou;
std::map<std::string, Entree> saisies;  // GUARDED_BY(verrou)

void oublier_vieilles(std::chrono::steady_clock::time_point maintenant) {
  for (auto it = saisies.begin(); it != saisies.end();)
    it = maintenant - it->second.le > DUREE_SAISIE ? saisies.erase(it) : std::next(it);
  while (saisies.size() >= SAISIES_MAX) {
    auto plus_vieille = saisies.begin();
    for (auto it = saisies.begin(); it != saisies.end(); ++it)
      if (it->second.le < plus_vieille->second.le) plus_vieille = it;
    saisies.erase(plus_vieille);
  }
}

}  // namespace

void garder_saisie(Session& session, SaisieGardee saisie) {
  const std::size_t taille = saisie.valeurs.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size();
  const auto maintenant = std::chrono::steady_clock::now();
  std::lock_guard l(verrou);
  if (!session.saisie.empty()) saisies.erase(session.saisie);
  session.saisie.clear();
  session.modifiee = true;
  if (taille > OCTETS_MAX) return;
  oublier_vieilles(maintenant);
  const std::string id = hex_aleatoire(16);
  saisies[id] = Entree{std::move(saisie), maintenant};
  session.saisie = id;
}

std::optional<SaisieGardee> reprendre_saisie(Session& session, std::string_view formulaire) {
  if (session.saisie.empty()) return std::nullopt;
  std::lock_guard l(verrou);
  auto it = saisies.find(session.saisie);
  if (it == saisies.end() || std::chrono::steady_clock::now() - it->second.le > DUREE_SAISIE) {
    if (it != saisies.end()) saisies.erase(it);
    session.saisie.clear();
    session.modifiee = true;
    return std::nullopt;
  }
  if (it->second.saisie.formulaire != formulaire) return std::nullopt;
  SaisieGardee s = std::move(it->second.saisie);
  saisies.erase(it);
  session.saisie.clear();
  session.modifiee = true;
  return s;
}

}  // namespace orva
