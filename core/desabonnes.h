// Désabonnements : reconnaître une demande STOP, tenir le registre, en tirer les conséquences.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/stockage.h"

namespace orva {

// Mots qui font une demande en tête de message, ou n'importe où dans un message court.
namespace detail {
extern const std::vector<std::string_view> STOP_PREMIER_MOT;
// Débuts de mots qui font une demande n'importe où dans un message court.
extern const std::vector<std::string_view> STOP_RACINES;
// Tournures qui font une demande où qu'elles soient (texte sans accents, minuscules, mots
// séparés d'une espace).
extern const std::vector<std::string_view> STOP_EXPRESSIONS;
}  // namespace detail
// Au-delà de 8 mots, seuls le premier mot et les tournures comptent.
inline constexpr std::size_t STOP_MOTS_MAX = 8;

inline constexpr std::string_view MOTIF_STOP_SMS = "STOP reçu par SMS";

// Vrai quand le texte demande l'arrêt des messages. Un expéditeur donné qui n'est pas un
// numéro de téléphone valide (code court, nom d'opérateur, texte vide) ne désabonne jamais.
bool est_demande_stop(std::string_view texte,
                      std::optional<std::string_view> expediteur = std::nullopt);

// Inscrit le numéro au registre (forme E.164, ou le texte reçu s'il n'est pas valide) :
// premier motif et première date conservés, opt_in du contact à 0, messages en attente
// bloqués ; puis journalise « desabonnement ».
void desabonner(std::string_view numero, std::string_view motif = MOTIF_STOP_SMS,
                std::string_view origine = "sms");

// Comparaison exacte : passer la forme E.164.
bool est_desabonne(std::string_view msisdn);

// Connexion d'écritures en masse (import, préparation) : un cache de pages plus grand évite
// de déverser des pages modifiées dans le journal avant la fin de la transaction.
void _cache_ecritures_en_masse(Connexion& con);

// Tout le registre, lu une fois (imports, préparation des campagnes).
std::unordered_set<std::string> registre_desabonnes(Connexion& con);

// Retire du registre le numéro tel qu'il y est écrit et rend le contact joignable, en une
// transaction ; les messages bloqués restent bloqués.
void retirer_desabonne(std::string_view msisdn);

}  // namespace orva
