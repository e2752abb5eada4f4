// Désabonnements : reconnaître une demande STOP, tenir le registre, en tirer les conséquences.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/socle/stockage.h"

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

namespace detail {
// Listes de mots nommées, appelées « @NOM » dans les tournures ci-dessous.
struct ListeMots {
  std::string_view nom;
  std::vector<std::string_view> mots;
};
extern const std::vector<ListeMots> STOP_LISTES;
// Suites de mots qui font une demande à toute longueur. Chaque place est un mot parmi
// « a|b|@NOM » ; « ? » la rend facultative, « * » répétable ; « ~N » saute jusqu'à N mots ;
// « -a|b » : le mot d'avant n'en est pas, « !a|b » : le mot suivant n'en est pas ; « ^ » et
// « $ » : début et fin du message.
extern const std::vector<std::string_view> STOP_TOURNURES;
// Suites proches d'une demande sans être nettes (« Arrêtez ! », « trop de messages ») : le
// numéro est inscrit comme pour un STOP, et le radar les montre parmi les désabonnements
// douteux, où un clic le rétablit.
extern const std::vector<std::string_view> STOP_TOURNURES_DOUTEUSES;
// Mots qui, juste avant ou juste après un mot d'arrêt, en font autre chose qu'une demande
// (« ne stop pas »), pour les longs messages qui en contiennent un.
extern const std::vector<std::string_view> STOP_NEGATIONS;
}  // namespace detail

// Ce qu'un SMS reçu demande : rien, peut-être l'arrêt, ou nettement l'arrêt.
enum class DemandeStop { aucune, douteuse, claire };

// Lecture d'un SMS reçu, mêmes règles d'expéditeur que est_demande_stop. Une demande douteuse
// n'est jamais claire : est_demande_stop la refuse.
DemandeStop demande_stop(std::string_view texte,
                         std::optional<std::string_view> expediteur = std::nullopt);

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
// Ajout manuel au registre : chaque virgule vaut un retour à la ligne, chaque ligne non vide
// (rognée) est désabonnée. Une ligne trop longue refuse tout l'ajout (le message, rien n'est
// désabonné) ; sinon rien.
std::optional<std::string> ajouter_desabonnes(std::string_view numeros);

// Comparaison exacte : passer la forme E.164.
bool est_desabonne(std::string_view msisdn);

// Tout le registre, lu une fois (imports, préparation des campagnes).
std::unordered_set<std::string> registre_desabonnes(Connexion& con);
// Les messages encore en file vers ce numéro ne partiront pas : bloqués, avec cette raison
// (désabonnement, ligne fixe).
void bloquer_file_du_numero(Connexion& con, const std::string& msisdn, std::string_view erreur);

// Retire du registre le numéro tel qu'il y est écrit et rend le contact joignable, en une
// transaction ; les messages bloqués restent bloqués.
void retirer_desabonne(std::string_view msisdn);

}  // namespace orva
