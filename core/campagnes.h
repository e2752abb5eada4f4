// Campagnes : préparation de la file de messages et fenêtre d'envoi quotidienne.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/csv.h"
#include "core/socle/horloge.h"
#include "core/socle/stockage.h"
#include "core/statuts.h"
#include "core/texte.h"

namespace orva {

// Compte rendu d'une préparation : messages mis en file, contacts écartés (registre des
// désabonnés, ou déjà servis par un message qui n'est plus en attente), lignes fixes écartées.
struct RapportPreparation {
  std::int64_t crees = 0;
  std::int64_t ignores = 0;
  std::int64_t fixes = 0;  // ne reçoivent pas de SMS : rien n'est mis en file pour elles

  // Clés dans l'ordre : crees, ignores.
  nlohmann::ordered_json json() const;
};

// Reconstruit la file d'attente de la campagne en une transaction, puis journalise
// « campagne_preparee ». std::invalid_argument("Campagne introuvable") si elle n'existe pas.
RapportPreparation preparer_campagne(std::int64_t campagne_id);

// Réglages d'envoi d'une campagne et leurs valeurs par défaut, écrits une seule fois : ceux de
// la table (le schéma porte les mêmes, un test y veille) et ceux du formulaire de la console.
struct DefautsCampagne {
  Canal canal;
  bool accuse_reception;
  bool ajouter_stop;
  std::int64_t quota_horaire;
  std::int64_t delai_min;
  std::int64_t delai_max;
  std::string_view fenetre_debut;
  std::string_view fenetre_fin;
  bool jours_ouvres;
};
// Une campagne enregistrée sans ces colonnes, et toute lecture qui en manque une.
inline constexpr DefautsCampagne DEFAUTS_TABLE{.canal = Canal::passerelle,
                                               .accuse_reception = true,
                                               .ajouter_stop = true,
                                               .quota_horaire = 50,
                                               .delai_min = 4,
                                               .delai_max = 12,
                                               .fenetre_debut = "08:00",
                                               .fenetre_fin = "19:00",
                                               .jours_ouvres = true};
// Le formulaire de la console propose un quota plus large (la page l'affiche prérempli), et une
// case absente du formulaire envoyé est une case décochée ; le reste est celui de la table.
inline constexpr DefautsCampagne DEFAUTS_FORMULAIRE{.canal = DEFAUTS_TABLE.canal,
                                                    .accuse_reception = false,
                                                    .ajouter_stop = false,
                                                    .quota_horaire = 120,
                                                    .delai_min = DEFAUTS_TABLE.delai_min,
                                                    .delai_max = DEFAUTS_TABLE.delai_max,
                                                    .fenetre_debut = DEFAUTS_TABLE.fenetre_debut,
                                                    .fenetre_fin = DEFAUTS_TABLE.fenetre_fin,
                                                    .jours_ouvres = false};

// Le nom d'une campagne créée sans nom : "Campagne du JJ/MM/AAAA" (jour UTC).
std::string nom_campagne_defaut(Instant maintenant = now());

struct Campagne;

// Les champs d'une campagne qui décident de sa fenêtre d'envoi (valeurs par défaut du schéma).
struct FenetreEnvoi {
  bool jours_ouvres = DEFAUTS_TABLE.jours_ouvres;
  std::string debut{DEFAUTS_TABLE.fenetre_debut};
  std::string fin{DEFAUTS_TABLE.fenetre_fin};

  // Colonnes jours_ouvres, fenetre_debut, fenetre_fin ; une colonne absente garde le défaut.
  static FenetreEnvoi de(const Ligne& campagne);
  static FenetreEnvoi de(const Campagne& campagne);
};

inline constexpr std::string_view RAISON_DIMANCHE = "Dimanche : envoi suspendu";

// (ouverte, raison) à l'instant donné, en UTC ; raison vide quand la fenêtre est ouverte.
// Une heure illisible n'empêche jamais l'envoi : la fenêtre est alors ouverte.
std::pair<bool, std::string> fenetre_ouverte(const FenetreEnvoi& fenetre,
                                             Instant maintenant = now());
std::pair<bool, std::string> fenetre_ouverte(const Ligne& campagne, Instant maintenant = now());

// Une nouvelle campagne, avec les valeurs par défaut du formulaire de la console (qui ne sont
// pas celles de la table : quota de 120, case décochée = 0).
struct NouvelleCampagne {
  std::string nom;
  std::string corps;
  std::optional<std::int64_t> liste_id;
  // Tel que saisi, borné par la validation ; canal_lu (core/statuts.h) dit lequel il désigne.
  std::string canal{texte(DEFAUTS_FORMULAIRE.canal)};
  bool accuse_reception = DEFAUTS_FORMULAIRE.accuse_reception;
  bool ajouter_stop = DEFAUTS_FORMULAIRE.ajouter_stop;
  std::int64_t quota_horaire = DEFAUTS_FORMULAIRE.quota_horaire;
  std::int64_t delai_min = DEFAUTS_FORMULAIRE.delai_min;
  std::int64_t delai_max = DEFAUTS_FORMULAIRE.delai_max;
  std::string fenetre_debut{DEFAUTS_FORMULAIRE.fenetre_debut};
  std::string fenetre_fin{DEFAUTS_FORMULAIRE.fenetre_fin};
  bool jours_ouvres = DEFAUTS_FORMULAIRE.jours_ouvres;
  std::optional<std::string> planifie_a;
};

// Insère la campagne en brouillon ; renvoie son identifiant (la file n'est pas préparée ici).
// Les pages valident avant d'appeler : une campagne vide, que valider_campagne refuse ou dont la
// liste n'existe plus est une erreur de l'appelant, std::invalid_argument avec les messages du
// refus.
std::int64_t inserer_campagne(const NouvelleCampagne& c, Instant maintenant = now());

// Terminée ou annulée : plus rien ne part, son texte ne se modifie plus.
bool campagne_close(StatutCampagne statut);
inline constexpr std::string_view CAMPAGNE_CLOSE =
    "Cette campagne est close : son texte ne se modifie plus.";

// Les messages de service (notifications de l'API, réponses tapées dans le radar) passent par
// une campagne système de priorité 10 ou plus, devant les campagnes ordinaires (priorité 0).
// Elle n'a ni liste ni texte commun : chaque message a son destinataire et son texte.
inline constexpr std::int64_t PRIORITE_SERVICE = 10;
// Refus de refaire la file (ou de corriger le texte) de la campagne des messages de service.
inline constexpr std::string_view REFUS_FILE_SERVICE =
    "Messages de service : chacun part avec son propre texte vers son seul destinataire ; leur "
    "file ne se régénère pas et leur texte ne se corrige pas.";

// Une campagne telle qu'enregistrée, avec le nom de sa liste.
struct Campagne {
  std::int64_t id = 0;
  std::string nom;
  std::string corps;
  std::optional<std::int64_t> liste_id;
  StatutCampagne statut = StatutCampagne::brouillon;
  Canal canal = DEFAUTS_TABLE.canal;
  std::int64_t accuse_reception = DEFAUTS_TABLE.accuse_reception;
  std::int64_t ajouter_stop = DEFAUTS_TABLE.ajouter_stop;
  std::int64_t quota_horaire = DEFAUTS_TABLE.quota_horaire;
  std::int64_t delai_min = DEFAUTS_TABLE.delai_min;
  std::int64_t delai_max = DEFAUTS_TABLE.delai_max;
  std::string fenetre_debut;
  std::string fenetre_fin;
  std::int64_t jours_ouvres = DEFAUTS_TABLE.jours_ouvres;
  std::int64_t priorite = 0;
  std::optional<std::string> planifie_a;
  std::string cree_le;
  std::optional<std::string> demarre_le;
  std::optional<std::string> termine_le;
  std::optional<std::string> liste_nom;  // nul sans liste ou liste disparue

  static Campagne de(const Ligne& ligne);
  bool service() const { return priorite >= PRIORITE_SERVICE; }
  // Les colonnes de la table dans leur ordre, puis liste_nom ; nul pour une valeur absente.
  nlohmann::ordered_json json() const;
};

std::optional<Campagne> lire_campagne(std::int64_t campagne_id);
// Toutes les campagnes, la plus récente d'abord.
std::vector<Campagne> lister_campagnes();
// Les 8 campagnes de l'utilisateur du tableau de bord : actives, en pause, brouillons, puis les
// autres, chaque groupe la plus récente d'abord. Les campagnes de service n'en sont pas : toujours
// active, celle des notifications prenait la première place.
std::vector<Campagne> campagnes_accueil();
// Les campagnes de service (en pratique, celle des notifications), la plus ancienne d'abord.
std::vector<Campagne> campagnes_service();

// Un message de campagne avec le prénom et le nom de son contact (nuls s'il a disparu).
struct MessageCampagne {
  std::int64_t id = 0;
  std::int64_t campagne_id = 0;
  std::optional<std::int64_t> contact_id;
  std::string msisdn;
  std::string corps;
  std::int64_t parts = 1;
  StatutMessage statut = StatutMessage::en_attente;
  std::int64_t tentatives = 0;
  std::optional<std::int64_t> passerelle_id;
  std::optional<std::string> reserve_le;
  std::optional<std::string> envoye_le;
  std::optional<std::string> livre_le;
  std::string erreur;
  std::string cree_le;
  std::optional<std::string> prenom;
  std::optional<std::string> nom_contact;

  static MessageCampagne de(const Ligne& ligne);
  nlohmann::ordered_json json() const;
};

inline constexpr int MESSAGES_AFFICHES = 500;
// Au plus 500 messages de la campagne, du plus ancien au plus récent, ceux du statut `statut`
// seulement quand il est donné.
std::vector<MessageCampagne> messages_campagne(std::int64_t campagne_id,
                                               std::optional<StatutMessage> statut = std::nullopt);

// Nouveau nom et nouveau texte, puis file régénérée ; journalise « campagne_modifiee ». Un texte
// vide ou que valider_nom_et_texte refuse : std::invalid_argument avec les messages du refus.
RapportPreparation corriger_texte_campagne(std::int64_t campagne_id, const std::string& nom,
                                           const std::string& corps);

// Actions sur l'état. Un identifiant inconnu ne touche aucune ligne.
// Démarrer prépare d'abord la file si elle est vide ; seul le premier démarrage est daté.
// Journalise « campagne_demarree ».
void demarrer_campagne(std::int64_t campagne_id, Instant maintenant = now());
void mettre_en_pause(std::int64_t campagne_id);
// Close la campagne ; les messages en file ou en cours sont bloqués.
void annuler_campagne(std::int64_t campagne_id, Instant maintenant = now());
// Remet les échecs en file (sauf ceux vers une ligne fixe) et rouvre la campagne ; renvoie le
// nombre de messages remis.
std::int64_t relancer_echecs(std::int64_t campagne_id);
void supprimer_campagne(std::int64_t campagne_id);

// Rapport d'envoi : un CSV d'une ligne par message, dans l'ordre des identifiants.
std::string rapport_campagne_csv(std::int64_t campagne_id);
// Le même texte confié à `sortie` au fil de la lecture (voir exporter_contacts) ; vrai si tout
// le texte est parti.
bool rapport_campagne_csv(std::int64_t campagne_id, const EcrireMorceau& sortie);
std::string nom_rapport(std::int64_t campagne_id);

// Destinataires : contacts joignables de la liste, ou de tout le carnet sans liste (ni
// désabonnés ni lignes fixes).
std::int64_t nombre_destinataires(std::optional<std::int64_t> liste_id = std::nullopt);
// Lignes fixes que la préparation écarte de ces mêmes destinataires.
std::int64_t nombre_fixes(std::optional<std::int64_t> liste_id = std::nullopt);
// Les deux comptes à la fois, dans la transaction `con`.
struct ComptesCibles {
  std::int64_t joignables = 0;
  std::int64_t fixes = 0;
};
ComptesCibles comptes_cibles(Connexion& con, std::optional<std::int64_t> liste_id);
// Contact d'exemple pour l'aperçu : le premier membre de la liste, sinon le premier du carnet.
std::optional<ContactTexte> contact_exemple(std::optional<std::int64_t> liste_id = std::nullopt);

// "HH:MM" (un ou deux chiffres chacun, 0-23 et 0-59) en secondes depuis minuit, ou -1.
int lire_heure(std::string_view texte);

}  // namespace orva
