// Le serveur HTTP de la console : un fil par connexion, table de routes, garde,
// session signée. Seul ce dossier inclut la bibliothèque HTTP.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "console/serveur/http.h"

namespace orva {

inline constexpr std::size_t TAILLE_MAX_REQUETE = 33554432;  // 32 Mio
inline constexpr int DELAI_LECTURE_SECONDES = 5;

class Serveur {
 public:
  // La garde passe avant chaque gestionnaire : une réponse l'arrête, nullopt le laisse faire.
  using Garde = std::function<std::optional<Reponse>(Requete&, const Routes::Correspondance&)>;
  // Page d'erreur pour un navigateur (404, 413) : dans le cadre de la console, avec un retour.
  // nullopt garde la petite page standard.
  using PageErreur = std::function<std::optional<Reponse>(Requete&, int statut)>;

  Serveur(Routes routes, Garde garde);
  ~Serveur();
  Serveur(const Serveur&) = delete;
  Serveur& operator=(const Serveur&) = delete;

  void fixer_cle_session(std::string cle);
  void fixer_page_erreur(PageErreur page);
  const std::string& cle_session() const;

  // Réserve l'adresse et le port ; un port pris ou une adresse qui n'est pas locale
  // lève std::runtime_error avec un message en français. Port 0 : un port libre.
  int lier(const std::string& hote, int port);
  // Sert jusqu'à arreter() ; renvoie quand le serveur s'arrête.
  void ecouter();
  void arreter();
  bool en_marche() const;

  // Traite une requête déjà décodée (garde, routes, erreurs) : utile aux tests.
  Reponse traiter(Requete& requete);
  // Réponse d'erreur à une requête qui n'atteint pas sa route (corps trop gros) : la garde
  // décide d'abord, comme pour toute requête ; un navigateur admis reçoit la page habillée.
  Reponse refuser(Requete& requete, int statut);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orva
