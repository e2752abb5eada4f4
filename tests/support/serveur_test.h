// La console servie dans le processus de test (port 0, un fil), le vrai programme orva_sms pour
// les tests de démarrage et de bout en bout, et un petit client HTTP pour leur parler.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/dossier_temporaire.h"
#include "tests/support/execution.h"
#include "tests/support/sockets.h"

namespace orva::test {

struct ReponseHttp {
  int statut = 0;
  std::multimap<std::string, std::string> entetes;  // noms en minuscules
  std::string corps;
  std::string entete(const std::string& nom) const;  // nom en minuscules
};

// Un client qui garde ses cookies d'une requête à l'autre, comme un navigateur.
class Client {
 public:
  explicit Client(int port) : port_(port) {}
  ReponseHttp get(const std::string& cible, const std::map<std::string, std::string>& entetes = {});
  ReponseHttp post_formulaire(const std::string& cible,
                              const std::vector<std::pair<std::string, std::string>>& champs,
                              const std::map<std::string, std::string>& entetes = {});
  ReponseHttp post(const std::string& cible, const std::string& corps, const std::string& type,
                   std::map<std::string, std::string> entetes = {});
  ReponseHttp requete(const std::string& methode, const std::string& cible,
                      const std::string& corps, std::map<std::string, std::string> entetes);
  std::map<std::string, std::string>& cookies() { return cookies_; }
  int port() const { return port_; }
  // Appeler depuis cette adresse locale de la machine plutôt que depuis la boucle locale.
  void depuis(std::string adresse) { source_ = std::move(adresse); }

 private:
  int port_;
  std::map<std::string, std::string> cookies_;
  std::string source_;
};

}  // namespace orva::test

namespace orva {
class Serveur;
}

namespace orva::test {

// La console de l'application, servie par un fil du processus de test : les routes, la garde et
// la clé de session du vrai programme, sur un port choisi par le système à la liaison (aucune
// course entre le choix du port et son usage). Les dossiers de données du processus sont fixés
// sur `dossier` : le test lit et écrit la même base que la console. Sans boucle d'entretien.
class ConsoleEnProcessus {
 public:
  explicit ConsoleEnProcessus(const std::filesystem::path& dossier);
  ~ConsoleEnProcessus();
  ConsoleEnProcessus(const ConsoleEnProcessus&) = delete;
  ConsoleEnProcessus& operator=(const ConsoleEnProcessus&) = delete;
  int port() const { return port_; }
  Client client() const { return Client(port_); }
  const std::filesystem::path& dossier() const { return dossier_; }

 private:
  std::filesystem::path dossier_;
  std::unique_ptr<Serveur> serveur_;
  std::thread fil_;
  int port_ = 0;
};

// Le vrai programme : réservé aux tests de démarrage et de bout en bout.
class ServeurLance {
 public:
  // Lance build/orva_sms --sans-navigateur --host 127.0.0.1 --port <libre> avec ORVA_SMS_HOME =
  // dossier.
  explicit ServeurLance(const std::filesystem::path& dossier,
                        std::vector<std::string> arguments = {},
                        std::map<std::string, std::string> environnement = {});
  ~ServeurLance();
  int port() const { return port_; }
  Client client() const { return Client(port_); }
  // Sortie standard lue jusqu'ici (la bannière).
  std::string sortie();
  const std::filesystem::path& dossier() const { return dossier_; }

 private:
  std::filesystem::path dossier_;
  int port_ = 0;
  pid_t pid_ = -1;
  int fd_sortie_ = -1;
  std::string sortie_;
};

}  // namespace orva::test
