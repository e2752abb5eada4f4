// Carnet d'adresses : création et complément d'un contact, import de lignes de cellules
// (fichier, collage, collecte) avec son compte rendu, appartenance aux listes.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/csv.h"
#include "core/fichiers_contacts.h"
#include "core/numeros.h"
#include "core/socle/stockage.h"

// Un contact joignable, sur les colonnes de contacts : l'accord donné, et pas une ligne fixe, qui
// ne reçoit pas de SMS. Un littéral, pour se coller aux requêtes constantes qui comptent ou
// parcourent les joignables (accueil, campagnes, radar).
#define ORVA_SQL_JOIGNABLE "(opt_in = 1 AND fixe IS NOT 1)"

namespace orva {

// Un champ de contact que l'import peut remplir, avec les en-têtes qui le désignent.
struct Entete {
  std::string_view champ;
  std::vector<std::string_view> synonymes;
};
// Dans l'ordre des champs : msisdn, prenom, nom, entreprise, ville, email, tags, notes.
extern const std::array<Entete, 8> ENTETES;

// Champs d'un contact par nom (prenom, nom, entreprise, ville, email, tags, notes).
using ChampsContact = std::map<std::string, std::string, std::less<>>;

// Ce que devient un contact déjà connu quand un import le retrouve.
enum class ModeImport {
  mettre_a_jour,  // fichiers et saisies de l'utilisateur : une valeur non vide remplace le champ
  completer,      // moissons (sites, documents, texte collé, annuaire) : seuls les champs vides
                  // du contact sont remplis, rien de ce qu'il porte déjà ne change
};

// Crée le contact du numéro (valide : à l'appelant de le vérifier) ou complète celui qui
// existe selon le mode. Renvoie (identifiant, créé).
std::pair<std::int64_t, bool> upsert_contact(const Numero& numero, const ChampsContact& champs = {},
                                             std::string_view source = "",
                                             ModeImport mode = ModeImport::mettre_a_jour);
// Même chose dans la transaction de l'appelant.
std::pair<std::int64_t, bool> upsert_contact(Connexion& con, const Numero& numero,
                                             const ChampsContact& champs, std::string_view source,
                                             ModeImport mode = ModeImport::mettre_a_jour);

// Pourquoi une ligne d'import est écartée ; « fixe » signale un numéro importé qui ne recevra
// pas de SMS (la ligne n'est pas refusée : elle est montrée avec les refus pour information).
enum class MotifRefus { illisible, doublon, desabonne, trop_long, fixe };
// Texte montré à l'utilisateur : « illisible », « en double », « désabonné »…
std::string_view texte_motif(MotifRefus motif);

struct LigneRefusee {
  std::int64_t ligne = 0;  // où l'utilisateur la retrouve (en-tête compté, 1 = première)
  std::string cellule;     // le numéro tel qu'écrit, cité (40 caractères au plus)
  MotifRefus motif = MotifRefus::illisible;
};

// Compte rendu d'un import : crees + existants + invalides + doublons + desabonnes == total.
struct RapportImport {
  std::int64_t total = 0;
  std::int64_t crees = 0;
  std::int64_t existants = 0;
  std::int64_t invalides = 0;
  std::int64_t doublons = 0;
  std::int64_t desabonnes = 0;
  std::int64_t corriges = 0;  // réparés (renumérotation, 0 de tête rendu), quel que soit leur sort
  std::int64_t trop_longs = 0;  // parmi les invalides : un champ dépasse sa longueur maximale
  std::vector<std::string>
      details;  // 40 au plus : « Numéro illisible : « … » », « Ligne 12 ignorée : … »
  std::vector<std::int64_t> ids;  // contact de chaque ligne créée ou existante, dans l'ordre
  std::vector<LigneRefusee>
      refusees;  // dans l'ordre des lignes, fixes importés compris ; REFUSEES_MAX au plus
  std::int64_t refusees_en_plus = 0;  // au-delà de REFUSEES_MAX : comptées, non gardées

  // Clés dans l'ordre : total, crees, existants, invalides, doublons, desabonnes, corriges,
  // details, ids.
  nlohmann::ordered_json json() const;
};
inline constexpr std::size_t DETAILS_MAX = 40;
// Autant que le plus gros import courant (100 000 contacts) : quelques Mo au plus par import.
inline constexpr std::size_t REFUSEES_MAX = 100'000;

// Importe des lignes de cellules ; la première peut être un en-tête. Les lignes traitées
// restent importées si une erreur interrompt l'import. Un numéro déjà connu compte dans
// `existants` et rejoint la liste quel que soit le mode. numeros_lignes : la ligne où
// l'utilisateur voit chaque rangée (vide ou trop court : rang de la rangée, à partir de 1).
RapportImport importer_lignes(const Lignes& lignes, std::string_view source = "import",
                              std::optional<std::int64_t> liste_id = std::nullopt,
                              ModeImport mode = ModeImport::mettre_a_jour,
                              const std::vector<std::int64_t>& numeros_lignes = {});

// Le même import, ligne après ligne, pour un fichier lu en flux : la première ligne reçue joue le
// rôle de la première de importer_lignes (en-tête ou non), et rien d'autre du fichier n'est gardé
// en mémoire que le compte rendu. Les écritures sont validées par blocs ; une erreur de la base
// valide ce qui a été traité avant de passer telle quelle.
class ImportEnFlux {
 public:
  // garder_ids : le compte rendu porte l'identifiant de chaque contact (8 octets la ligne).
  ImportEnFlux(std::string_view source, std::optional<std::int64_t> liste_id, ModeImport mode,
               bool garder_ids = true);
  ~ImportEnFlux();
  ImportEnFlux(const ImportEnFlux&) = delete;
  ImportEnFlux& operator=(const ImportEnFlux&) = delete;
  // numero : la ligne où l'utilisateur voit cette rangée dans son fichier.
  void ajouter(const Cellules& ligne, std::int64_t numero);
  // Valide ce qui a été traité, sans lever (un import interrompu garde ce qu'il a fait).
  void interrompre() noexcept;
  // Valide le dernier bloc et rend le compte rendu.
  RapportImport finir();
  // Lignes (créées ou existantes) dont l'écriture est validée dans la base.
  std::int64_t enregistrees() const;
  const RapportImport& rapport() const;

 private:
  struct Etat;
  std::unique_ptr<Etat> etat_;
};

// Import du formulaire des contacts : liste nouvelle ou choisie, fichier déposé, texte collé.
struct DemandeImport {
  std::string_view nouvelle_liste;       // rognée ici ; non vide : créée (ou reprise) d'abord
  std::optional<std::int64_t> liste_id;  // remplacée par la nouvelle liste
  std::optional<std::string_view> nom_fichier;  // présent : un fichier a été choisi
  std::string_view contenu_fichier;
  // Le fichier reçu sur le disque plutôt qu'en mémoire : lu en flux (texte, CSV, vCard).
  std::optional<std::filesystem::path> chemin_fichier;
  std::string_view colle;  // rogné ici
};
struct IssueImport {
  std::optional<std::int64_t> liste_id;      // la liste de l'import (pour la redirection)
  std::optional<std::string> erreur;         // texte du message d'erreur : rien n'a été importé
  std::optional<RapportImport> rapport;      // sans ids : la console ne les lit pas
  std::optional<std::string> liste_retiree;  // nouvelle liste restée vide, donc retirée : son nom
  // Import arrêté en route (erreur de la base ou du disque) : `erreur` dit où et combien de
  // lignes sont enregistrées ; `rapport` compte ce qui a été traité jusque-là.
  bool interrompu = false;
};
// Le fichier, puis le collage, en mode mettre_a_jour. La nouvelle liste n'est créée qu'une fois
// les lignes lues, et retirée si aucune ligne n'y est entrée : un import refusé ne laisse pas de
// liste vide derrière lui. Journalise « import » (compte rendu sans details ni ids) quand
// l'import a eu lieu.
IssueImport importer_fichier_ou_collage(const DemandeImport& demande);
// Ligne « import » du journal : le compte rendu sans details ni ids (imports du formulaire et de
// la collecte) ; un import interrompu y ajoute « interrompu », le message montré.
void journaliser_import(const RapportImport& rapport, std::string_view interruption = "");

// Listes : une liste de ce nom (créée avec la description si elle n'existe pas).
std::int64_t creer_liste(std::string_view nom, std::string_view description = "");
// Même chose, en disant si la liste vient d'être créée.
struct ListeCreee {
  std::int64_t id = 0;
  bool nouvelle = false;
};
ListeCreee creer_ou_reprendre_liste(std::string_view nom, std::string_view description = "");
// Ajoute le contact à la liste ; false s'il y était déjà. Une liste ou un contact
// inexistant est refusé par la base (ErreurBase).
bool ajouter_a_liste(Connexion& con, std::int64_t liste_id, std::int64_t contact_id);
// Tous les contacts en une transaction ; renvoie le nombre de nouveaux membres.
std::int64_t ajouter_a_liste(std::int64_t liste_id, const std::vector<std::int64_t>& contact_ids);
bool retirer_de_liste(std::int64_t liste_id, std::int64_t contact_id);
// Identifiants des membres, par identifiant croissant.
std::vector<std::int64_t> membres_liste(std::int64_t liste_id);

// Un contact tel qu'enregistré.
struct Contact {
  std::int64_t id = 0;
  std::string msisdn;
  std::string national;
  std::string prenom;
  std::string nom;
  std::string entreprise;
  std::string ville;
  std::string email;
  std::string operateur;
  std::string tags;
  std::string source;
  std::string notes;
  std::int64_t opt_in = 1;
  std::string cree_le;
  bool fixe = false;  // ligne fixe : gardée au carnet, elle ne reçoit pas de SMS

  static Contact de(const Ligne& ligne);
  // Les colonnes de la table dans leur ordre.
  nlohmann::ordered_json json() const;
};

// Examine les contacts dont on ne sait pas encore s'ils sont une ligne fixe (base d'avant la
// colonne, ligne écrite sans passer par le carnet) ; les messages encore en file vers une ligne
// fixe sont bloqués. Renvoie le nombre de lignes fixes trouvées. Au démarrage.
std::int64_t marquer_lignes_fixes(Connexion& con);

// Le contact de cet identifiant, s'il existe.
std::optional<Contact> lire_contact(std::int64_t contact_id);

// Refus d'un numéro illisible dans le formulaire d'un contact (ajout comme modification).
inline constexpr std::string_view NUMERO_INVALIDE =
    "Numéro invalide. Format attendu : 07 07 07 07 07";

// Saisie d'un contact au formulaire : numéro tel que tapé, champs libres, liste facultative.
struct IssueSaisie {
  std::optional<std::string> refus;  // un champ trop long : rien n'est enregistré
  std::string champ_refuse;          // ... et lequel, pour montrer l'erreur sous lui
  bool valide = false;               // numéro lisible
  bool cree = false;                 // nouveau contact (sinon mis à jour)
  std::int64_t contact_id = 0;
  std::string e164;
  std::string operateur;       // vide : opérateur inconnu
  bool fixe = false;           // ligne fixe : gardée au carnet, elle ne recevra pas de SMS
  bool liste_refusee = false;  // la liste demandée n'existe pas : contact gardé, sans appartenance
};
IssueSaisie saisir_contact(std::string_view msisdn,
                           const std::vector<std::pair<std::string, std::string>>& champs,
                           std::optional<std::int64_t> liste_id);

// Modification d'un contact depuis sa fiche, avec les règles de la saisie : numéro tapé lu par
// normaliser_numero (pays actif), champs libres bornés comme à la création. Les sept champs
// remplacent ceux enregistrés (vide efface) ; source, date de création et consentement ne
// changent pas, sauf qu'un numéro inscrit au registre des désabonnés laisse le contact
// désabonné. Les refus sont des résultats et ne changent rien en base.
enum class IssueModificationContact {
  modifie,
  introuvable,
  trop_long,
  numero_invalide,
  numero_pris
};
struct ModificationContact {
  IssueModificationContact issue = IssueModificationContact::introuvable;
  std::string champ;          // champ refusé (« msisdn », « prenom »…) ; vide sinon
  std::string message;        // refus en français ; vide quand le contact est modifié
  Numero numero;              // le numéro lu (valide quand le contact est modifié)
  std::int64_t autre_id = 0;  // numero_pris : le contact qui porte déjà ce numéro
};
ModificationContact modifier_contact(std::int64_t contact_id, std::string_view msisdn,
                                     const ChampsContact& champs);

inline constexpr std::int64_t CONTACTS_PAR_PAGE = 100;

struct RechercheContacts {
  std::string q;                         // déjà rogné ; vide = pas de recherche
  std::optional<std::int64_t> liste_id;  // filtre de liste
  std::int64_t page = 1;                 // ramené à 1 au moins
};

struct PageContacts {
  std::vector<Contact> contacts;  // lignes de la page
  std::int64_t total = 0;         // toutes les correspondances
  std::int64_t page = 1;
  std::int64_t pages = 1;  // au moins 1
};

// Recherche par prénom, nom, entreprise, tags, ville (contient) ou numéro (égalité E.164 quand
// le texte est un numéro valide, sinon contient) ; 100 par page, les plus récents d'abord.
// S'y ajoutent : les mêmes champs sans égard à la casse ni aux accents (« kone » trouve Koné,
// « aicha kone » le nom complet) et le numéro par ses chiffres quel que soit leur groupement
// (« 07 07 07 »). Un numéro complet tapé seul, sous toute écriture (« 07 07 07 07 07 »,
// « +225 0707070707 », « 002250707070707 »), cherche ce numéro par égalité, et les champs qui
// contiennent le texte tel que tapé.
// Le chemin ne change rien à ce qui est trouvé : dès trois caractères sans joker, l'index de
// recherche (index_contacts.h) et la clé de msisdn, en temps proportionnel aux trouvés ; en deçà,
// ou avec « % » ou « _ », le parcours du carnet. Sans texte, le compte tenu du carnet ou les
// membres de la liste.
PageContacts chercher_contacts(const RechercheContacts& recherche);

namespace detail {
// Vrai pour un texte fait de chiffres (deux au moins) et de séparateurs de numéro (espace + . - ( )
// /).
bool texte_de_chiffres(std::string_view q);
// Motif LIKE « contient » des seuls chiffres du texte : « 07 07 » -> « %0707% ».
std::string motif_chiffres(std::string_view q);
// Vrai si le texte a une lettre (ASCII ou non).
bool a_des_lettres(std::string_view q);
// Ajoute à `sortie` le texte en forme de comparaison (minuscules sans accents).
void plier(std::string_view texte, std::string& sortie);
// Vrai si `aiguille` (déjà en forme de comparaison) est dans un des champs mis en cette forme.
bool champs_contiennent(std::string_view aiguille, std::initializer_list<std::string_view> champs);
// Chemin d'une recherche : compte du carnet, membres d'une liste, index seul, index trié par la
// règle, ou parcours du carnet par la règle seule (jokers, moins de trois caractères).
enum class Voie { carnet, liste, index, index_verifie, parcours };
Voie voie_recherche(const RechercheContacts& recherche);
// La recherche par ce chemin-là : tous ceux d'un même texte trouvent la même page (le parcours
// sert de référence aux autres).
PageContacts chercher_contacts_par(const RechercheContacts& recherche, Voie voie);
}  // namespace detail

// Supprime le contact (ses appartenances partent avec lui, ses messages restent).
void supprimer_contact(std::int64_t contact_id);
// Numéro du contact, s'il existe.
std::optional<std::string> numero_contact(std::int64_t contact_id);

// Colonnes de l'export des contacts, dans l'ordre.
extern const std::vector<std::string> COLONNES_EXPORT_CONTACTS;
// Texte CSV (sans BOM) des contacts, ou des membres d'une liste, par identifiant.
std::string exporter_contacts(std::optional<std::int64_t> liste_id = std::nullopt);
// Le même texte confié à `sortie` au fil de la lecture, par morceaux : la mémoire ne dépend pas
// de la taille du carnet. La connexion n'est tenue que le temps de l'appel ; la lecture s'arrête
// dès que la sortie refuse un morceau. Vrai si tout le texte est parti.
bool exporter_contacts(std::optional<std::int64_t> liste_id, const EcrireMorceau& sortie);

}  // namespace orva
