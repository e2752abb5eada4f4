// Radar : classement des SMS reçus (prospect, client, contact, conversation, propre ligne,
// désabonnement, bruit d'opérateur), niveau de chaleur des réponses humaines, textes
// sensibles masqués, et liste classée des derniers messages reçus.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/socle/stockage.h"
#include "radar/json.h"

namespace orva::radar {

// Catégorie -> libellé montré dans la console, dans l'ordre de la console.
struct Categorie {
  std::string_view cle;
  std::string_view libelle;
};
extern const std::array<Categorie, 7> CATEGORIES;
// Libellé d'une catégorie ("" pour une clé inconnue).
std::string_view libelle_categorie(std::string_view cle);

// Les catégories humaines, les seules traitées comme des conversations.
namespace detail {
extern const std::array<std::string_view, 4> HUMAINS;
}  // namespace detail
bool est_humain(std::string_view categorie);

// Niveaux de chaleur, du plus chaud au plus froid, et leur rang (0 = urgent).
extern const std::array<std::string_view, 4> CHALEURS;
namespace detail {
extern const std::map<std::string_view, int, std::less<>> ORDRE_CHALEUR;

// Listes de mots-clés : minuscules sans accents, cherchées dans le texte normalisé.
extern const std::vector<std::string_view> URGENT;
extern const std::vector<std::string_view> INCONNU;
extern const std::vector<std::string_view> CHAUD;
extern const std::vector<std::string_view> OUI;
extern const std::vector<std::string_view> SALUT;
extern const std::vector<std::string_view> FORMULES_APPEL;  // monsieur, madame...
extern const std::vector<std::string_view> SERVICE_DEPUIS_MOBILE;
// Les dix formes sensibles (codes, montants, mots de passe), en syntaxe PCRE2.
extern const std::array<std::string_view, 10> SENSIBLE;
}  // namespace detail

// Ce que `classer` rend.
struct Classement {
  std::string categorie;
  std::string libelle;
  std::string chaleur;
  std::string raison;
  bool sensible = false;
  bool annonce = false;  // posé par annoncer_entrant quand une annonce vocale est partie

  // Clés dans l'ordre : categorie, libelle, chaleur, raison, sensible (+ annonce si posée).
  nlohmann::ordered_json json() const;
};

// Ce que l'on sait d'un numéro ; `contexte_au_moment` y ajoute prospect et client.
struct Contexte {
  bool contact = false;  // prenom, nom, entreprise, ville n'ont de sens que si contact
  std::string prenom, nom, entreprise, ville;
  std::optional<std::string> prospect_depuis;  // premier envoi marketing (priorité < 10)
  std::optional<std::string> campagne;         // campagne de ce premier envoi
  std::optional<std::string> client_depuis;    // premier envoi de service (priorité >= 10)
  bool desabonne = false;
  bool interne = false;
  // Au moment d'un message (voir contexte_au_moment).
  bool prospect = false;
  bool client = false;

  // Rien n'est connu de ce numéro.
  bool vide() const;
  // Seuls les champs connus ; clés dans l'ordre de la structure.
  nlohmann::ordered_json json() const;
};

// Le texte contient un code, un montant, un mot de passe...
bool est_sensible(std::string_view corps);
// (niveau, raison) d'un message humain de cette catégorie.
std::pair<std::string, std::string> chaleur(std::string_view corps, std::string_view categorie);
// Classement d'un message ; contexte vide = rien n'est connu de l'expéditeur.
Classement classer(std::string_view msisdn, std::string_view corps,
                   const Contexte& contexte = Contexte{});

// Numéro de l'entreprise (réglage societe_telephone) en E.164, ou "".
std::string numero_societe();
std::string numero_societe(Connexion& con);
// Contexte de chaque numéro distinct (vide si rien n'est connu) : trois requêtes en tout.
std::unordered_map<std::string, Contexte> contextes_des_numeros(
    Connexion& con, const std::vector<std::string>& msisdns);
// Copie du contexte avec prospect / client vrais si le premier envoi précède `recu_le`.
Contexte contexte_au_moment(const Contexte& fiche, std::string_view recu_le);
// Entreprise, sinon prénom et nom, sinon le numéro affiché.
std::string nom_affiche(std::string_view msisdn, const Contexte& fiche);

// Un message reçu, classé.
struct EntrantClasse {
  std::int64_t id = 0;
  std::string msisdn;
  std::string numero;
  std::string nom;
  std::string ville;
  std::string campagne;
  std::string corps;  // vide si sensible
  std::string recu_le;
  bool traite = false;
  std::string action;
  bool repondu = false;
  bool desabonne = false;
  Classement classement;

  // Clés dans l'ordre : id, msisdn, numero, nom, ville, campagne, corps, recu_le, traite,
  // action, repondu, desabonne, categorie, libelle, chaleur, raison, sensible.
  nlohmann::ordered_json json() const;
};

// Les `limite` derniers messages reçus d'id > depuis_id, du plus récent au plus ancien.
std::vector<EntrantClasse> entrants_classes(std::int64_t limite = 400, std::int64_t depuis_id = 0);
std::vector<EntrantClasse> entrants_classes(Connexion& con, std::int64_t limite = 400,
                                            std::int64_t depuis_id = 0);

}  // namespace orva::radar
