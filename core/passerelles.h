// Téléphones passerelles vus par les pages : enregistrement, liste, réglages de chacun.
// Le protocole des téléphones (appairage, réservation, comptes rendus) vit dans
// console/passerelle/.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/socle/horloge.h"
#include "core/socle/stockage.h"

namespace orva {

// Un téléphone est en ligne quand son dernier contact a moins de 120 secondes.
inline constexpr int DELAI_PASSERELLE_VIVANTE = 120;
// Vrai quand `derniere_vue` se lit comme un horodatage de moins de 120 secondes.
bool derniere_vue_vivante(std::string_view derniere_vue, Instant maintenant = now());

// Quota journalier d'un téléphone qu'on n'a pas réglé (le schéma porte le même, un test y veille).
inline constexpr std::int64_t QUOTA_PASSERELLE_DEFAUT = 500;

struct Passerelle {
  std::int64_t id = 0;
  std::string nom;
  std::string jeton;
  std::string code_appairage;
  std::string appareil;
  std::string sim;
  std::int64_t batterie = -1;  // -1 : inconnue
  std::int64_t envoyes_jour = 0;
  std::string jour;  // jour du compteur envoyes_jour (AAAA-MM-JJ)
  std::int64_t quota_jour = QUOTA_PASSERELLE_DEFAUT;
  std::int64_t actif = 1;
  std::optional<std::string> derniere_vue;
  std::string cree_le;
  std::optional<std::string> code_emis_le;  // nul : le code est celui de la création

  // Début de validité du code d'appairage : son émission, sinon la création du téléphone.
  const std::string& code_depuis() const { return code_emis_le ? *code_emis_le : cree_le; }

  static Passerelle de(const Ligne& ligne);
  // Les colonnes de la table dans leur ordre ; derniere_vue nul quand jamais vue.
  nlohmann::ordered_json json() const;
};

// Le téléphone actif qui a exactement ce jeton : chaque jeton de la table est comparé en temps
// constant. Rien pour un jeton vide, inconnu ou d'un téléphone éteint.
std::optional<Passerelle> passerelle_par_jeton(const std::string& jeton);

// Par identifiant (page Téléphones).
std::vector<Passerelle> lister_passerelles();
// La plus récemment vue d'abord, les jamais vues à la fin (tableau de bord).
std::vector<Passerelle> passerelles_accueil();

// Enregistre un téléphone en attente d'appairage ; renvoie son identifiant.
std::int64_t creer_passerelle(const std::string& nom, const std::string& jeton,
                              const std::string& code_appairage, std::int64_t quota_jour,
                              Instant maintenant = now());
// Un identifiant inconnu ne touche aucune ligne.
void supprimer_passerelle(std::int64_t passerelle_id);
void basculer_passerelle(std::int64_t passerelle_id);
void fixer_quota_passerelle(std::int64_t passerelle_id, std::int64_t quota_jour);
void remettre_compteur_passerelle(std::int64_t passerelle_id);
// Remplace le code d'appairage du téléphone, valable à partir de `maintenant` ; renvoie le nom
// du téléphone, ou rien pour un identifiant inconnu (rien n'est changé).
std::optional<std::string> renouveler_code_passerelle(std::int64_t passerelle_id,
                                                      const std::string& code,
                                                      Instant maintenant = now());

// Appairage d'un téléphone : durée du code, tentatives permises par fenêtre et par adresse.
inline constexpr int CODE_APPAIRAGE_VALIDITE_S = 1800;
inline constexpr int LIMITE_APPAIRAGE_TENTATIVES = 8;
inline constexpr int LIMITE_APPAIRAGE_FENETRE_S = 600;

// Un téléphone (ligne de la base ou sa forme JSON) dont le dernier contact a moins de 120 s.
bool _passerelle_est_vivante(const Ligne& passerelle, Instant maintenant = now());
bool _passerelle_est_vivante(const nlohmann::ordered_json& passerelle, Instant maintenant = now());

// Identifiant de passerelle -> en ligne, pour les pages d'accueil et des passerelles.
std::map<std::int64_t, bool> _passerelles_en_ligne(const std::vector<Ligne>& passerelles,
                                                   Instant maintenant = now());

// Au moins une passerelle active est en ligne.
bool _une_passerelle_repond(Instant maintenant = now());

// Nouveau code d'appairage : 6 caractères d'un alphabet sans B, I, O, S, Z ni les chiffres qui
// s'y confondent.
std::string generer_code_appairage();
// Nouveau jeton de passerelle : "GW-" et 32 caractères.
std::string generer_jeton_passerelle();

}  // namespace orva
