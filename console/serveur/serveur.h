// Le serveur HTTP de la console : un fil par connexion, table de routes, garde,
// session signée. Seul ce dossier inclut la bibliothèque HTTP.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "console/serveur/http.h"
#include "console/serveur/jetons.h"

namespace orva {

inline constexpr int DELAI_LECTURE_SECONDES = 5;

// Bornes contre les clients lents ou trop nombreux. Le délai de chaque lecture ne suffit pas : un
// octet toutes les 3 s le respecte et retient un fil indéfiniment. Chaque requête a donc une
// échéance pour être lue en entier (ligne, en-têtes, corps), et les connexions sont comptées.
struct LimitesConnexions {
  // Lecture complète d'une requête ; le traitement qui suit (un import, une collecte) n'est pas
  // compté. Sur une connexion gardée ouverte, chaque requête a la sienne.
  std::chrono::milliseconds delai_requete = std::chrono::seconds(30);
  // Routes d'envoi de fichiers : 32 Mio sur une liaison lente (1 Mbit/s) prennent plus de 4
  // minutes.
  std::chrono::milliseconds delai_televersement = std::chrono::minutes(10);
  // Connexions ouvertes d'une même adresse : un navigateur en ouvre six par site, un téléphone
  // une ou deux.
  int par_adresse = 64;
  // Connexions servies en tout, donc fils de requête : en dessous des 1 024 descripteurs qu'un
  // service reçoit d'ordinaire, avec la base, les journaux et les sockets de la collecte en plus.
  int fils = 512;
  // Part des fils que seules les adresses prioritaires peuvent prendre : une foule d'adresses du
  // réseau remplit le reste, le navigateur de la console trouve encore sa place.
  int reserve_prioritaire = 64;
  // Adresses prioritaires (la boucle locale de la machine) ; vide : aucune réserve.
  std::function<bool(std::string_view ip)> prioritaire;
};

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
  // Les règles qui reconnaissent les jetons des routes jeton_passerelle et jeton_api ; sans
  // elles, ces routes refusent tout.
  void fixer_authentification(Authentification authentification);
  const std::string& cle_session() const;
  // Avant lier() ; les valeurs par défaut sont celles du programme.
  void fixer_limites(LimitesConnexions limites);
  // Connexions acceptées et pas encore fermées (chacune tient un fil).
  int connexions_ouvertes() const;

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
  // Ce qui se décide avant de lire le corps : sa taille annoncée contre le plafond de la route,
  // la garde, puis le contrôle de la route sur les en-têtes. Une réponse arrête la requête.
  // Ce que les en-têtes ont décidé avant la lecture du corps ; la session décodée sert ensuite
  // au traitement de la même requête.
  struct AvantCorps {
    std::optional<Reponse> arret;
    std::size_t corps_max = TAILLE_MAX_REQUETE;
    bool fichiers_sur_disque = false;     // celui de la route
    std::optional<std::int64_t> annonce;  // Content-Length lisible
    Session session;
    std::int64_t maintenant = 0;
    // L'appelant d'une route à jeton est déjà posé sur la requête : le corps n'y change rien.
    bool appelant_reconnu = false;
  };
  AvantCorps avant_corps(Requete& requete);
  // `avant` : la requête est passée par avant_corps(), garde et contrôle de la route compris.
  Reponse traiter(Requete& requete, AvantCorps* avant);
  // Page d'erreur habillée, cookie de session, en-têtes de sécurité : la fin de chaque réponse.
  void conclure(Requete& requete, Session& session, Reponse& reponse, std::int64_t maintenant);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Un envoi interrompu par un arrêt brutal du programme laisse dans le dossier des données le
// fichier reçu sur le disque (jusqu'à 256 Mio) : ceux de plus d'une heure sont retirés au
// démarrage. Une heure dépasse largement la réception (10 min au plus) et l'import qui suit : un
// envoi en cours d'une autre console du même dossier n'est jamais touché.
void retirer_envois_abandonnes();

}  // namespace orva
