/*
 * Keeps, per address, the instants of its recent attempts and works out from them how long the
 * next one must wait. essayer and attente follow the same path under the lock: drop expired
 * instants, compute the wait, then erase an entry left empty so the map doesn't grow. Instants
 * must come from one clock and not go backwards, because pruning relies on their order.
 */
#include "console/serveur/limite_adresses.h"

#include <algorithm>
#include <cmath>

namespace orva {

namespace {

// La table entière est parcourue au plus une fois par minute : chaque tentative ne nettoie que
// son adresse.
constexpr LimiteParAdresse::Instant INTERVALLE_MENAGE{60};

}  // namespace

// maximum must be at least 1, since secondes_avant_tentative indexes with size - maximum_.
LimiteParAdresse::LimiteParAdresse(int maximum, std::chrono::seconds fenetre, Refus refus)
    : maximum_(static_cast<std::size_t>(maximum)), fenetre_(fenetre), refus_(refus) {}

void LimiteParAdresse::retirer_sorties(std::vector<Instant>& v, Instant maintenant) const {
  // Stops at the first instant still inside; one exactly fenetre_ old is already out.
  v.erase(v.begin(),
          std::find_if(v.begin(), v.end(), [&](Instant t) { return maintenant - t < fenetre_; }));
}

void LimiteParAdresse::menage(Instant maintenant) {
  for (auto it = tentatives_.begin(); it != tentatives_.end();) {
    auto& v = it->second;
    retirer_sorties(v, maintenant);
    it = v.empty() ? tentatives_.erase(it) : std::next(it);
  }
  dernier_menage_ = maintenant;
}

std::vector<LimiteParAdresse::Instant>& LimiteParAdresse::tentatives(const std::string& adresse,
                                                                     Instant maintenant) {
  // Runs before the reference is taken, because cleaning may erase this very entry.
  if (maintenant - dernier_menage_ >= INTERVALLE_MENAGE) menage(maintenant);
  auto& v = tentatives_[adresse];
  retirer_sorties(v, maintenant);
  return v;
}

long long LimiteParAdresse::secondes_avant_tentative(const std::vector<Instant>& t,
                                                     Instant maintenant) const {
  if (t.size() < maximum_) return 0;
  // Counted refusals can make the list longer than the maximum. With maximum 3, a 60 s window and
  // attempts at 0, 10, 20 and 30, a slot frees when 10 leaves, at 70; asked at 35, the wait is 35
  // s.
  const Instant libre = t[t.size() - maximum_] + fenetre_;
  // Rounded up and at least 1, as 0 means allowed.
  return std::max<long long>(1, static_cast<long long>(std::ceil((libre - maintenant).count())));
}

long long LimiteParAdresse::essayer(const std::string& adresse, Instant maintenant) {
  VerrouPris l(m_);
  auto& v = tentatives(adresse, maintenant);
  const long long attente = secondes_avant_tentative(v, maintenant);
  if (attente == 0 || refus_ == Refus::comptes) v.push_back(maintenant);
  if (v.empty()) tentatives_.erase(adresse);
  return attente;
}

long long LimiteParAdresse::attente(const std::string& adresse, Instant maintenant) {
  VerrouPris l(m_);
  auto& v = tentatives(adresse, maintenant);
  const long long attente = secondes_avant_tentative(v, maintenant);
  // tentatives creates the entry when missing, so merely asking would otherwise leave one behind.
  if (v.empty()) tentatives_.erase(adresse);
  return attente;
}

void LimiteParAdresse::oublier(const std::string& adresse) {
  VerrouPris l(m_);
  tentatives_.erase(adresse);
}

void LimiteParAdresse::oublier_inactives(Instant maintenant) {
  VerrouPris l(m_);
  menage(maintenant);
}

void LimiteParAdresse::vider() {
  VerrouPris l(m_);
  tentatives_.clear();
  dernier_menage_ = Instant{0};
}

bool LimiteParAdresse::suivie(const std::string& adresse) const {
  VerrouPris l(m_);
  // Nothing is pruned here, so expired attempts still count until a cleanup.
  return tentatives_.contains(adresse);
}

}  // namespace orva
