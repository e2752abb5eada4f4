// File des notifications applicatives : messages de service uniques, mis en file tels quels
// dans une campagne système toujours active, servie avant les campagnes ordinaires.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/socle/horloge.h"
#include "core/socle/stockage.h"
#include "core/statuts.h"

namespace orva {

// Nom qui désigne la campagne des notifications (la première campagne de ce nom).
inline constexpr std::string_view CAMPAGNE_NOTIFICATIONS = "Notifications applicatives";
inline constexpr std::size_t NOTIFICATION_CARACTERES_MAX = 1000;

// Valeurs de création de la campagne des notifications, colonne par colonne dans l'ordre de la
// table campagnes. `cree_le` reçoit le moment de la création ; `id` vient de la base.
struct ColonneNotifications {
  std::string_view colonne;
  Valeur valeur;
};
extern const std::vector<ColonneNotifications> COLONNES_CAMPAGNE_NOTIFICATIONS;

// Identifiant de la campagne des notifications : créée si absente, remise `active` sinon.
std::int64_t campagne_notifications(Instant maintenant = now());

// Réponse de mise en file : (acceptée, identifiant du message, refus).
struct MiseEnFile {
  bool accepte = false;
  std::int64_t id = 0;
  std::string refus;
  friend bool operator==(const MiseEnFile&, const MiseEnFile&) = default;
};

// Met un message de service en file. Refus, dans cet ordre : numéro invalide, ligne fixe
// (FIXE_SANS_SMS), texte vide, texte de plus de 1000 caractères, numéro désabonné (seulement
// si respecter_stop).
// Le texte part tel que reçu (blancs autour retirés) : ni variables, ni mention, ni accents ôtés.
MiseEnFile enfiler_notification(std::string_view numero, std::string_view texte,
                                std::string_view source = "", bool respecter_stop = false,
                                Instant maintenant = now());

// État d'un message (notification ou non), colonnes de la table messages ; une colonne NULL
// reste absente.
struct EtatNotification {
  std::int64_t id = 0;
  std::string msisdn;
  StatutMessage statut = StatutMessage::en_attente;
  std::int64_t tentatives = 0;
  std::optional<std::string> erreur;
  std::string cree_le;
  std::optional<std::string> envoye_le;
  std::optional<std::string> livre_le;

  static EtatNotification de(const Ligne& l);
  // Clés dans l'ordre : id, msisdn, statut, tentatives, erreur, cree_le, envoye_le, livre_le ;
  // null pour une colonne NULL.
  nlohmann::ordered_json json() const;
};
// Rien si aucun message n'a cet identifiant.
std::optional<EtatNotification> etat_notification(std::int64_t message_id);

}  // namespace orva
