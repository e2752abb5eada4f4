// Campagnes vues de la console : lecture des formulaires, création, correction du texte,
// actions sur l'état, rapport d'envoi et aperçu du message. Rien ici ne parle HTTP : les
// routes de console/pages/campagnes.cpp lisent la requête, appellent ces fonctions et
// répondent (page, redirection, JSON, CSV).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "console/serveur/lecture_souple.h"
#include "core/campagnes.h"
#include "core/saisie.h"
#include "core/socle/horloge.h"
#include "core/socle/stockage.h"
#include "core/statistiques.h"
#include "core/validation_campagne.h"

namespace orva {

// Champs du formulaire de nouvelle campagne : ceux d'une nouvelle campagne du cœur, avec
// les valeurs par défaut du formulaire.
using FormulaireCampagne = NouvelleCampagne;

using ChampsFormulaire = std::multimap<std::string, std::string>;

// Case d'un corps JSON : vraie sauf quand le membre est présent et faux, 0, nul ou vide.
bool drapeau(const nlohmann::json& objet, const char* cle);

// Formulaire lu : la campagne, et les refus de valider_campagne (longueur, nombre hors plage ou
// illisible, liste illisible, heure ou date illisible), chacun avec son message. Un champ
// absent ou vide prend sa valeur par défaut ; un champ refusé n'est jamais remplacé par elle.
struct SaisieCampagne {
  FormulaireCampagne campagne;
  std::vector<std::string> erreurs;  // non vide : rien ne doit être créé
};
SaisieCampagne lire_formulaire_campagne(const ChampsFormulaire& champs, Instant maintenant = now());

// Avertissements sur un texte, dans l'ordre : variables inconnues, signature absente,
// identité incomplète. `correction` choisit la phrase de la signature de la page de correction.
std::vector<std::string> avertissements_texte(std::string_view corps, bool correction = false);
// Début commun des deux phrases de la signature absente.
inline constexpr std::string_view AVERTISSEMENT_SIGNATURE = "Le message ne dit ";
// Vrai quand l'un des messages flash en attente est déjà l'avertissement de la signature : la
// fiche où mènent la création et la correction ne le répète pas dans son propre bandeau.
bool signature_deja_signalee(const std::vector<std::pair<std::string, std::string>>& flashes);

// Correction du nom et du texte puis régénération de la file ; journalise « campagne_modifiee ».
// Renvoie le message de succès.
std::string corriger_campagne(std::int64_t cid, const std::string& nom, const std::string& corps);

// Résultat d'une action : message de succès (vide : aucun) et suppression de la campagne.
struct ResultatAction {
  std::string message;
  bool supprimee = false;
  std::string refus;  // action refusée (rien n'a changé) : message d'erreur
};
// La campagne des messages de service : sa file ne se refait pas, son texte ne se corrige pas.
bool campagne_de_service(std::int64_t cid);

// Applique l'action à une campagne qui existe ; une action inconnue ne fait rien.
ResultatAction executer_action(std::int64_t cid, std::string_view action,
                               Instant maintenant = now());

// Un texte à prévisualiser : tel que tapé, sa liste (absente : tout le carnet) et la mention
// STOP (une requête qui ne dit rien la compte).
struct DemandeApercu {
  std::string corps;
  std::optional<std::int64_t> liste_id;
  bool ajouter_stop = true;
};
// Corps JSON de la route /api/apercu : corps, liste_id, ajouter_stop ; un objet (autre chose
// compte comme vide). Un `liste_id` illisible donne seulement le message d'erreur.
struct LectureApercu {
  DemandeApercu demande;
  std::string erreur;  // non vide : rien à prévisualiser
};
LectureApercu lire_demande_apercu(const nlohmann::json& requete);
// Aperçu du message tel qu'un destinataire le lira : segments du texte composé puis rendu,
// destinataires, sms_total, inconnues, sans_accents, signature, signature_absente,
// identite_manquante.
nlohmann::ordered_json apercu_message(const DemandeApercu& demande);

// Répartition des messages par statut pour les barres empilées : un élément par statut
// de message, dans l'ordre livre, envoye, en_cours, en_attente, echec, bloque.
struct PartStatut {
  StatutMessage statut = StatutMessage::en_attente;
  std::int64_t n = 0;
  double pourcentage = 0;  // part du total
};
std::vector<PartStatut> repartition(const StatsCampagne& stats);
// Pour le gabarit : `statut`, `libelle`, `n`, `largeur` (part du total en %, texte CSS) et
// `present`.
nlohmann::ordered_json json(const std::vector<PartStatut>& parts);

}  // namespace orva
