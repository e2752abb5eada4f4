// Moteur d'envoi : réservation des messages (celle d'un message est la même pour les téléphones
// passerelles et pour l'agrégateur, core/envoi_agregateur.h), cadence des téléphones, machine
// d'états des messages et libération des réservations restées muettes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/socle/horloge.h"
#include "core/socle/stockage.h"
#include "core/statuts.h"

namespace orva {

inline constexpr std::int64_t TAILLE_LOT_MIN = 1;
inline constexpr std::int64_t TAILLE_LOT_MAX = 20;
inline constexpr int DELAI_LIBERATION_MINUTES = 15;
// Au-delà de ce nombre de réservations sans réponse, le message est déclaré en échec.
inline constexpr std::int64_t RESERVATIONS_MAX = 3;
inline constexpr int PAUSE_MIN_DEFAUT = 4;
inline constexpr int PAUSE_MAX_DEFAUT = 12;
// Valeur par défaut du réglage quota_jour_global, reprise quand le réglage est illisible.
inline constexpr std::int64_t QUOTA_JOUR_GLOBAL_DEFAUT = 1000;
inline constexpr std::string_view ERREUR_SANS_REPONSE = "Aucune réponse de la passerelle";

// Les cinq statuts qu'un compte rendu peut donner ; en_cours n'est posé que par une réservation.
inline constexpr StatutMessage STATUTS_RAPPORT[] = {StatutMessage::echec, StatutMessage::livre,
                                                    StatutMessage::bloque, StatutMessage::envoye,
                                                    StatutMessage::en_attente};
// Le statut d'un compte rendu reçu par son texte : l'un des cinq, rien pour tout autre texte.
std::optional<StatutMessage> lire_statut_rapport(std::string_view texte);

// Taille de lot demandée ramenée entre 1 et 20 (0 compte pour 1).
std::int64_t borner_lot(std::int64_t demande);

// Lecture du réglage quota_jour_global. Vide : 0 (plus rien ne part). Un entier, même entouré
// de blancs ou écrit avec des espaces de milliers ("1 000") : sa valeur. Un décimal ("1500.7",
// "1500,7") : sa partie entière. Négatif : 0. Tout autre texte : la valeur par défaut 1000,
// pour qu'une faute de frappe ne bloque ni ne libère les envois sans limite.
std::int64_t lire_quota_global(std::string_view valeur);

// Réserve jusqu'à `nombre` messages pour la passerelle, dans une transaction immédiate.
// Renvoie les lignes des messages réservés telles que lues juste avant la réservation,
// campagne par campagne, chacune par identifiant croissant ; vide si rien n'est permis.
std::vector<Ligne> reserver_messages(std::int64_t passerelle_id, std::int64_t nombre = 5,
                                     Instant maintenant = now());
// La même sur une portée ouverte (une requête, une connexion) : la transaction immédiate y est
// ouverte et validée à la fin de la portée de l'appelant, avant qu'il ne réponde.
std::vector<Ligne> reserver_messages(Connexion& con, std::int64_t passerelle_id,
                                     std::int64_t nombre = 5, Instant maintenant = now());

// Les premiers messages encore en file de la campagne, par identifiant croissant, au plus
// `nombre` ; lus avant leur réservation, que chacun peut encore manquer.
std::vector<Ligne> messages_en_file(Connexion& con, std::int64_t campagne_id, std::int64_t nombre);
// Réserve un message encore en file : pour le téléphone `passerelle_id`, ou pour l'agrégateur
// (nullopt, la passerelle inscrite ne change pas), à l'horodatage `reserve_le`. Renvoie false
// quand le message n'est plus en file (annulé, bloqué ou pris par l'autre canal entre-temps).
bool reserver_message(Connexion& con, std::int64_t message_id,
                      std::optional<std::int64_t> passerelle_id, const std::string& reserve_le);

// Pause conseillée aux téléphones entre deux SMS, en secondes.
int delai_suggere();
int delai_suggere(Connexion& con);

// Enregistre le compte rendu d'un message. std::invalid_argument("Statut inconnu : ...")
// hors des cinq statuts ; un message inexistant est ignoré. `horodatage` : moment du compte
// rendu (maintenant si absent, vide ou illisible), ramené à la forme UTC du système.
void enregistrer_statut(std::int64_t message_id, StatutMessage statut, std::string_view erreur = "",
                        std::optional<std::string> horodatage = std::nullopt,
                        Instant maintenant = now());
// Le même, le statut donné par son texte : un texte hors des cinq est refusé de la même façon.
void enregistrer_statut(std::int64_t message_id, std::string_view statut,
                        std::string_view erreur = "",
                        std::optional<std::string> horodatage = std::nullopt,
                        Instant maintenant = now());

// Un élément du compte rendu d'un téléphone.
struct StatutRapporte {
  std::int64_t id = 0;
  StatutMessage statut = StatutMessage::envoye;  // l'un des STATUTS_RAPPORT
  std::string erreur;
};

// Compte rendu d'un téléphone, appliqué en une seule transaction. Seuls comptent les messages
// réservés en dernier pour cette passerelle (en cours chez elle ou déjà rapportés par elle) :
// un téléphone ne peut pas remettre en file ni clore les messages d'un autre. Un statut déjà
// en place (compte rendu renvoyé) compte sans rien écrire. Renvoie le
// nombre d'éléments appliqués ; std::invalid_argument pour un statut hors des cinq. La
// passerelle est vue (derniere_vue) dans la même transaction, même pour un compte rendu vide.
std::int64_t enregistrer_rapport(std::int64_t passerelle_id,
                                 const std::vector<StatutRapporte>& resultats,
                                 Instant maintenant = now());
std::int64_t enregistrer_rapport(Connexion& con, std::int64_t passerelle_id,
                                 const std::vector<StatutRapporte>& resultats,
                                 Instant maintenant = now());

// Remet en file les messages réservés depuis plus de `delai_minutes` sans compte rendu, ou les
// déclare en échec à la troisième réservation. Renvoie le nombre de messages changés.
std::int64_t liberer_messages_bloques(int delai_minutes = DELAI_LIBERATION_MINUTES,
                                      Instant maintenant = now());

}  // namespace orva
