// Client HTTP sortant (libcurl) aux réglages sûrs : http et https seulement, redirections
// comprises ; certificats vérifiés ; redirections comptées ; délais de connexion et total ;
// corps lu jusqu'à un plafond ; aucun signal (utilisable depuis n'importe quel fil).
// Une panne du réseau n'est jamais une exception : c'est un résultat avec son texte en français.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orva {

using EntetesHttp = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view AGENT_PAR_DEFAUT = "ORVA-SMS";
inline constexpr std::size_t CORPS_MAX_PAR_DEFAUT = 2 * 1024 * 1024;

struct RequeteHttp {
  std::string methode = "GET";  // "GET" ou "POST"
  std::string url;
  EntetesHttp entetes;     // ajoutés à la requête, dans l'ordre (Accept, Authorization...)
  std::string corps;       // envoyé avec POST
  std::string type_corps;  // Content-Type du corps envoyé ; vide : aucun
  std::string agent{AGENT_PAR_DEFAUT};  // User-Agent
  std::chrono::milliseconds delai_connexion{10'000};
  std::chrono::milliseconds delai_total{30'000};  // toute la requête, redirections comprises
  int redirections_max = 5;  // 0 : une redirection est rendue telle quelle, sans la suivre
  std::size_t corps_max = CORPS_MAX_PAR_DEFAUT;  // au-delà, la lecture s'arrête (tronque)
  // Appelé avec le Content-Type de la réponse finale (tel que reçu, vide s'il manque) avant
  // d'en lire le corps ; faux : le corps n'est pas lu (corps_ignore). Absent : tout est lu.
  std::function<bool(std::string_view type_contenu)> type_accepte;

  static RequeteHttp get(std::string url);
  // POST d'un corps JSON (Content-Type: application/json).
  static RequeteHttp post_json(std::string url, std::string json);
};

struct ReponseHttp {
  bool ok = false;            // une réponse est arrivée (quel que soit son statut)
  std::string erreur;         // sinon : la raison, en français
  long statut = 0;            // statut HTTP de la réponse finale
  std::string url_finale;     // après les redirections suivies
  std::string type_contenu;   // Content-Type de la réponse finale, tel que reçu
  EntetesHttp entetes;        // en-têtes de la réponse finale, noms tels que reçus
  std::string corps;          // au plus corps_max octets
  bool tronque = false;       // le corps dépassait corps_max : la suite n'a pas été lue
  bool corps_ignore = false;  // type_accepte a refusé le type : corps vide
  // La requête est partie (connexion établie) : une panne ensuite est un silence ou une
  // coupure du serveur, pas un serveur injoignable.
  bool envoyee = false;

  // Valeur du dernier en-tête de ce nom (casse ignorée) ; "" s'il manque.
  std::string entete(std::string_view nom) const;
  // Réponse arrivée avec un statut 2xx.
  bool succes() const { return ok && statut >= 200 && statut < 300; }
};

// Un client garde ses connexions ouvertes d'une requête à l'autre (même hôte : pas de nouvelle
// poignée de main). Il ne se partage pas entre fils : un client par fil.
class ClientHttp {
 public:
  ClientHttp();
  ~ClientHttp();
  ClientHttp(const ClientHttp&) = delete;
  ClientHttp& operator=(const ClientHttp&) = delete;

  ReponseHttp executer(const RequeteHttp& requete);

 private:
  struct Etat;
  std::unique_ptr<Etat> etat_;
};

// Une requête isolée, sur un client de passage.
ReponseHttp requete_http(const RequeteHttp& requete);

}  // namespace orva
