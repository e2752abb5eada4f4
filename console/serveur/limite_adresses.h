// Tentatives comptées par adresse de client dans une fenêtre glissante : les essais de code PIN
// et les appairages de téléphones. Au-delà du maximum dans la fenêtre, l'adresse attend que la
// plus ancienne de ses tentatives en sorte. Tenue en mémoire, perdue au redémarrage.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "core/socle/fils.h"

namespace orva {

class LimiteParAdresse {
 public:
  // Secondes d'une horloge au choix de l'appelant (murale ou monotone), avec fractions.
  using Instant = std::chrono::duration<double>;
  // Une tentative refusée compte-t-elle ? Comptée, elle garde pleine la fenêtre de qui insiste.
  enum class Refus { oublies, comptes };

  LimiteParAdresse(int maximum, std::chrono::seconds fenetre, Refus refus);

  // Sous le même verrou : 0 et la tentative est comptée, ou les secondes d'attente avant la
  // prochaine tentative permise (la tentative refusée comptée selon la règle).
  long long essayer(const std::string& adresse, Instant maintenant);
  // Secondes d'attente avant la prochaine tentative permise ; 0 si elle est permise.
  long long attente(const std::string& adresse, Instant maintenant);
  // Efface les tentatives de l'adresse (le bon code PIN).
  void oublier(const std::string& adresse);
  // Oublie les adresses dont aucune tentative n'est plus dans la fenêtre.
  void oublier_inactives(Instant maintenant);
  // Tout oublier, comme au redémarrage.
  void vider();
  // Des tentatives de l'adresse sont-elles encore suivies ?
  bool suivie(const std::string& adresse) const;

 private:
  // Retire les tentatives sorties de la fenêtre (les plus anciennes, en tête).
  void retirer_sorties(std::vector<Instant>& v, Instant maintenant) const;
  void menage(Instant maintenant) REQUIRES(m_);
  std::vector<Instant>& tentatives(const std::string& adresse, Instant maintenant) REQUIRES(m_);
  long long secondes_avant_tentative(const std::vector<Instant>& t, Instant maintenant) const;

  const std::size_t maximum_;
  const Instant fenetre_;
  const Refus refus_;
  mutable Verrou m_;
  std::map<std::string, std::vector<Instant>> tentatives_ GUARDED_BY(m_);  // par ordre d'arrivée
  Instant dernier_menage_ GUARDED_BY(m_){0};
};

}  // namespace orva
