// Un petit site web de test sur 127.0.0.1 et un port libre : chaque requête est confiée à un
// gestionnaire qui choisit le statut, les en-têtes exacts (aucun n'est ajouté d'office, sauf
// Content-Length et Connection), le corps, et au besoin une réponse lente ou sans fin.
// Chaque requête reçue est notée avec l'heure de son arrivée (horloge du serveur).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orva::test {

struct RequeteRecue {
  std::string methode;
  std::string cible;                           // chemin et requête, tels qu'envoyés
  std::map<std::string, std::string> entetes;  // noms en minuscules
  std::chrono::steady_clock::time_point arrivee;
  std::string entete(const std::string& nom) const;
};

struct ReponseSite {
  int statut = 200;
  std::vector<std::pair<std::string, std::string>> entetes;  // envoyés tels quels
  std::string corps;
  // Réponse lente : le corps part par morceaux de cette taille, avec cette pause entre deux.
  std::size_t morceau = 0;  // 0 : d'un seul envoi
  std::chrono::milliseconds pause{0};
  // Corps sans fin : répété jusqu'à ce que le client raccroche (sans Content-Length).
  bool sans_fin = false;

  static ReponseSite html(std::string corps, int statut = 200);
  static ReponseSite texte(std::string corps, std::string type = "text/plain", int statut = 200);
  static ReponseSite redirection(std::string cible, int statut = 302);
};

using Gestionnaire = std::function<ReponseSite(const RequeteRecue&)>;

class SiteLocal {
 public:
  explicit SiteLocal(Gestionnaire gestionnaire);
  ~SiteLocal();
  SiteLocal(const SiteLocal&) = delete;
  SiteLocal& operator=(const SiteLocal&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string adresse() const;
  std::vector<RequeteRecue> requetes() const;
  // Cibles demandées, dans l'ordre d'arrivée.
  std::vector<std::string> cibles() const;
  // Connexions acceptées, même sans requête lisible (une poignée de main TLS, par exemple).
  int connexions_acceptees() const;

 private:
  void accepter();
  void servir(int fd);

  Gestionnaire gestionnaire_;
  int ecoute_ = -1;
  int port_ = 0;
  std::atomic<bool> arret_{false};
  std::thread fil_;
  mutable std::mutex mutex_;
  std::condition_variable fin_connexion_;
  int connexions_ = 0;                  // GUARDED_BY(mutex_)
  int acceptees_ = 0;                   // GUARDED_BY(mutex_)
  std::vector<int> descripteurs_;       // GUARDED_BY(mutex_)
  std::vector<RequeteRecue> requetes_;  // GUARDED_BY(mutex_)
};

}  // namespace orva::test
