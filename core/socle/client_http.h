// Client HTTP sortant (libcurl) aux réglages sûrs : http et https seulement, redirections
// comprises ; certificats vérifiés ; redirections comptées ; délais de connexion et total ;
// corps lu jusqu'à un plafond ; aucun signal (utilisable depuis n'importe quel fil).
// Une panne du réseau n'est jamais une exception : c'est un résultat avec son texte en français.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orva {

using EntetesHttp = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view AGENT_PAR_DEFAUT = "ORVA-SMS";
inline constexpr std::size_t CORPS_MAX_PAR_DEFAUT = 2 * 1024 * 1024;
// Port d'écoute de la console quand rien d'autre n'est dit ; les outils en ligne de commande,
// sans console dans leur processus, le tiennent pour le sien.
inline constexpr int PORT_CONSOLE_DEFAUT = 5025;

// Un hôte tel qu'écrit dans une adresse (casse ignorée, « [::1] » entre crochets) et un port.
struct PointAcces {
  std::string hote;
  int port = 0;
};

// La console de cette machine, qu'une requête soumise à une politique ne vise jamais.
struct ConsoleLocale {
  int port = 0;  // 0 : aucune console connue
  // Adresses IP où elle se sait joignable, en plus de la boucle locale et de 0.0.0.0 / :: :
  // celles des interfaces de la machine, l'hôte d'écoute.
  std::vector<std::string> adresses;
};

// La console telle qu'un outil en ligne de commande la suppose : le port par défaut, sur les
// adresses de la machine.
ConsoleLocale console_par_defaut();

// Politique d'adresses d'une requête, vérifiée sur l'adresse résolue de chaque connexion,
// redirections et connexions réutilisées comprises : une adresse publique passe ; une adresse
// locale ou privée (boucle locale, RFC 1918, fc00::/7, lien local, adresses de la machine…)
// seulement pour un point d'accès permis ; la console elle-même (son port sur une adresse de la
// machine) jamais. Aucun mandataire (proxy) n'est alors employé : il résoudrait les noms à notre
// place et rendrait la vérification vaine.
struct PolitiqueAdresses {
  std::vector<PointAcces> permis;  // choisis par l'utilisateur : adresse saisie, annuaire
  ConsoleLocale console;
};

enum class VerdictAdresse { permise, locale, console };

// Adresse résolue (texte IPv4 ou IPv6) hors d'Internet public : boucle locale, non spécifiée,
// privée, partagée (100.64/10), lien local, multidiffusion, réservée, et les formes IPv6 qui en
// portent une (::ffff:a.b.c.d, 64:ff9b::/96, 2002::/16). Un texte illisible compte pour locale.
bool adresse_locale(std::string_view ip);
// Verdict pour une connexion à `ip`:`port` demandée sous le nom `hote` (celui de l'adresse).
// `de_la_machine` : l'adresse est à cette machine (vérifié par ailleurs, une socket s'y lie).
VerdictAdresse juger_adresse(const PolitiqueAdresses& politique, std::string_view hote,
                             std::string_view ip, int port, bool de_la_machine = false);
// Point d'accès d'une adresse http(s) (hôte normalisé, port par défaut du schéma) ; rien si
// illisible.
std::optional<PointAcces> point_acces(std::string_view url);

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
  // Absente : toute adresse est permise (passerelle du modèle de langage, agrégateur…).
  std::optional<PolitiqueAdresses> adresses;

  static RequeteHttp get(std::string url);
  // POST d'un corps JSON (Content-Type: application/json).
  static RequeteHttp post_json(std::string url, std::string json);
};

// Connexion refusée par la politique d'adresses.
struct AdresseRefusee {
  std::string url;  // adresse demandée à ce moment, redirection comprise
  std::string ip;   // adresse résolue
  int port = 0;
  bool console = false;      // la console elle-même ; sinon une adresse locale ou privée
  bool redirection = false;  // refus tombé sur une redirection, pas sur l'adresse demandée
};
// « Adresse refusée : {page} mène à une adresse locale ou privée ({ip}) », ou « … redirige vers
// {url}, une adresse locale ou privée (…) » quand le refus tombe sur une redirection.
std::string texte_refus(const AdresseRefusee& refus, std::string_view page);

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
  std::optional<AdresseRefusee> refus;  // la politique d'adresses a refusé une connexion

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
