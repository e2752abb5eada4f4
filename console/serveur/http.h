// Les types de requête et de réponse de la console. Seul console/serveur/ connaît la
// bibliothèque HTTP : les pages, le protocole des téléphones et l'API ne voient que ceci.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/csv.h"
#include "core/passerelles.h"

namespace orva {

// Taille d'une requête au-delà de laquelle elle reçoit 413 : celle des routes qui ne disent rien.
inline constexpr std::size_t TAILLE_MAX_REQUETE = 33554432;  // 32 Mio
// Celle d'une route qui reçoit ses fichiers sur le disque (import des contacts).
inline constexpr std::size_t TAILLE_MAX_TELEVERSEMENT = 268435456;  // 256 Mio

// Comparaison sans casse pour les en-têtes.
struct SansCasse {
  bool operator()(const std::string& a, const std::string& b) const;
};

// Session du navigateur, portée par un cookie signé.
struct Session {
  bool ouvert = false;      // code PIN donné
  bool permanente = false;  // connexion de 12 heures renouvelée à chaque requête
  std::vector<std::pair<std::string, std::string>> flashes;  // (catégorie, message)
  // Identifiant d'une saisie refusée que la console garde pour la page suivante.
  std::string saisie;
  std::string import;  // identifiant des lignes écartées du dernier import, gardées en mémoire
  bool modifiee = false;

  // Catégories : "succes", "erreur", "info".
  void flash(std::string message, std::string categorie = "info") {
    flashes.emplace_back(std::move(categorie), std::move(message));
    modifiee = true;
  }
  // Rien à garder : le cookie peut être effacé.
  bool vide() const {
    return !ouvert && !permanente && flashes.empty() && saisie.empty() && import.empty();
  }
  void vider() {
    ouvert = false;
    permanente = false;
    flashes.clear();
    saisie.clear();
    import.clear();
    modifiee = true;
  }
};

struct FichierRecu {
  std::string champ;    // nom du champ du formulaire
  std::string nom;      // nom du fichier chez l'utilisateur
  std::string type;     // type MIME annoncé
  std::string contenu;  // octets ; vide quand le fichier est sur le disque
  // Route aux fichiers sur le disque : le fichier temporaire (lisible de l'utilisateur seul) qui
  // tient les octets, effacé avec la requête.
  std::filesystem::path chemin;
  std::shared_ptr<const void> effacement;
};

struct Requete {
  std::string methode;  // "GET", "POST"...
  std::string chemin;   // sans la chaîne de requête
  std::string cible;    // chemin + "?" + requête, tel que reçu
  std::string ip;       // adresse de l'appelant (socket)
  int port_local = 0;   // port de la console sur lequel la connexion est arrivée
  std::multimap<std::string, std::string, SansCasse> entetes;
  std::multimap<std::string, std::string> args;  // chaîne de requête
  std::multimap<std::string, std::string>
      formulaire;                             // corps urlencoded ou multipart (champs texte)
  std::vector<FichierRecu> fichiers;          // multipart (champs fichier)
  std::map<std::string, std::string> params;  // segments du motif de route : {cid}...
  std::string corps;                          // corps brut
  Session* session = nullptr;                 // jamais nul dans un gestionnaire
  // Plafond du corps sur la route demandée (le texte du 413 le cite).
  std::size_t corps_max = TAILLE_MAX_REQUETE;
  // L'appelant d'une route à jeton, reconnu par le serveur avant le gestionnaire : le téléphone
  // d'une route jeton_passerelle, le client d'une route jeton_api. Le gestionnaire ne lit jamais
  // de jeton.
  std::optional<Passerelle> passerelle;
  bool client_api = false;

  std::string entete(const std::string& nom, const std::string& defaut = "") const;
  std::string arg(const std::string& nom, const std::string& defaut = "") const;
  bool a_arg(const std::string& nom) const;
  std::string champ(const std::string& nom, const std::string& defaut = "") const;
  bool a_champ(const std::string& nom) const;
  std::vector<std::string> champs(const std::string& nom) const;  // valeurs multiples (cases)
  const FichierRecu* fichier(const std::string& nom) const;       // nullptr si absent
  // Identifiant entier d'un segment {cid} (la route n'accepte que des chiffres).
  long long id(const std::string& nom) const;
  // Corps JSON si c'en est un objet, sinon nullopt.
  std::optional<nlohmann::json> json_objet() const;
  // Le corps annoncé est un formulaire (urlencoded ou multipart) : ses champs seront lus.
  bool corps_formulaire() const;
  // Schéma et hôte tels que l'appelant les a utilisés ("http://127.0.0.1:5025").
  std::string racine_url() const;
  // Le téléphone reconnu d'une route jeton_passerelle ; ailleurs, une erreur de programmation.
  const Passerelle& telephone() const;
};

// Corps écrit pendant l'envoi, par morceaux (réponse « chunked ») : la mémoire ne dépend pas de
// sa taille. Le serveur l'appelle une fois les en-têtes partis, sur le fil de la requête, après
// le retour du gestionnaire et les contrôles de la garde et de la session : il ne tient rien de
// la requête par référence et ouvre lui-même ce qu'il lit (sa portée db(), fermée à son retour).
// Il s'arrête dès qu'un morceau est refusé (client parti). Faux, ou une exception : le corps est
// incomplet et la connexion est coupée sans la marque de fin ; le client voit un téléchargement
// interrompu, jamais un fichier tronqué qui se donnerait pour entier. Jamais appelé pour HEAD.
using Producteur = std::function<bool(const EcrireMorceau&)>;

struct Reponse {
  int statut = 200;
  std::string type = "text/html; charset=utf-8";
  std::string corps;
  Producteur producteur;  // non vide : le corps vient de lui, `corps` n'est pas envoyé
  std::multimap<std::string, std::string> entetes;
  bool erreur_standard =
      false;  // petite page de Reponse::erreur, qu'un navigateur peut voir habillée

  static Reponse html(std::string corps, int statut = 200);
  static Reponse texte(std::string corps, int statut = 200);
  static Reponse json(const nlohmann::ordered_json& j, int statut = 200);
  static Reponse json(const nlohmann::json& j, int statut = 200);
  static Reponse redirection(const std::string& url, int statut = 302);
  // Téléchargement d'un CSV : UTF-8 avec marque d'ordre d'octets, text/csv, nom de fichier.
  static Reponse csv(const std::string& nom_fichier, std::string_view csv);
  // Le même téléchargement (mêmes en-têtes, même BOM) dont le texte, sans BOM, vient de
  // `lignes` au fil de l'envoi.
  static Reponse csv_en_flux(const std::string& nom_fichier, Producteur lignes);
  // Réponse standard d'un statut d'erreur (400, 403, 404, 405, 413, 414, 500) : petite page.
  static Reponse erreur(int statut);
};

using Gestionnaire = std::function<Reponse(Requete&)>;
// Contrôle d'une route sur les seuls en-têtes, avant que son corps ne soit lu : une réponse
// arrête la requête, nullopt la laisse aller jusqu'au gestionnaire.
using ControleEntetes = std::function<std::optional<Reponse>(Requete&)>;

// Qui peut appeler une route. La garde décide d'après cette règle, jamais d'après le chemin.
enum class Acces {
  publique,          // feuille de style, page de connexion : ni PIN ni session
  session,           // pages de la console et leurs routes JSON : hôte vérifié, PIN, intersite
  jeton_passerelle,  // protocole des téléphones : leur jeton décide, depuis n'importe quel hôte
  jeton_api,         // API d'envoi des autres programmes : son jeton décide
  // Appairage d'un téléphone : le code d'appairage tient lieu de jeton, le gestionnaire l'échange.
  // Comme un téléphone, depuis n'importe quel hôte.
  code_appairage,
};

// Ce que fait la route quand on la lit (GET, HEAD). Un autre site peut faire demander n'importe
// quelle adresse au navigateur (lien, image, script) sans voir la réponse : seule une lecture qui
// agit est à craindre. La garde refuse alors la requête venue d'ailleurs, même un autre port
// de la machine.
enum class Lecture {
  sans_effet,  // lit la base et répond, rien de plus
  agissante,   // dépense (modèle de langage payant), appelle au-dehors ou change un état
};

struct Route {
  std::string motif;                  // "/campagnes/{cid}/action" ; {msisdn} prend la fin du chemin
  std::vector<std::string> methodes;  // {"GET"}, {"GET", "POST"}...
  Gestionnaire gestionnaire;
  std::string nom;  // nom du point d'entrée
  Acces acces = Acces::session;
  Lecture lecture = Lecture::sans_effet;
  bool televersement = false;  // envoi de fichiers : plus de temps pour lire le corps
  // Au-delà, 413 sans que le reste du corps soit lu.
  std::size_t corps_max = TAILLE_MAX_REQUETE;
  // Les fichiers d'un corps multipart vont dans des fichiers temporaires au fil de la
  // réception, au lieu de la mémoire : un gros envoi ne coûte que son disque.
  bool fichiers_sur_disque = false;
  // Passe après la garde et le jeton, avant la lecture du corps (limite des tentatives) : un pair
  // refusé ne fait ni lire ni décoder ce qu'il envoie.
  ControleEntetes avant_corps;
  // Texte du 401 d'une route à jeton quand le jeton manque ou est faux ; vide : celui de sa règle
  // d'accès.
  std::string refus_jeton;
};

class Routes {
 public:
  // La route ajoutée, pour en fixer les autres champs (valable jusqu'à l'ajout suivant).
  Route& ajouter(std::string motif, std::vector<std::string> methodes, Gestionnaire g,
                 std::string nom = "", Acces acces = Acces::session,
                 Lecture lecture = Lecture::sans_effet);
  Route& get(std::string motif, Gestionnaire g, std::string nom = "", Acces acces = Acces::session,
             Lecture lecture = Lecture::sans_effet) {
    return ajouter(std::move(motif), {"GET"}, std::move(g), std::move(nom), acces, lecture);
  }
  Route& post(std::string motif, Gestionnaire g, std::string nom = "",
              Acces acces = Acces::session) {
    return ajouter(std::move(motif), {"POST"}, std::move(g), std::move(nom), acces);
  }
  struct Correspondance {
    const Route* route = nullptr;  // nul : aucune route pour ce chemin
    bool methode_permise = false;
    std::map<std::string, std::string> params;
  };
  Correspondance chercher(const std::string& methode, const std::string& chemin) const;
  const std::vector<Route>& toutes() const { return routes_; }

 private:
  std::vector<Route> routes_;
};

// Décodage d'une chaîne application/x-www-form-urlencoded.
std::multimap<std::string, std::string> decoder_urlencoded(std::string_view texte);
std::string encoder_url(std::string_view texte);
std::string echapper_html(std::string_view texte);

}  // namespace orva
