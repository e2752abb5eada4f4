// Numéros : les dix plans de numérotation, la normalisation en E.164 et l'affichage national.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/socle/stockage.h"
#include "core/statuts.h"

namespace orva {

// Préfixe (cle chiffres) -> libellé d'opérateur.
using TableOperateurs = std::map<std::string, std::string, std::less<>>;
// Deux premiers chiffres d'un ancien numéro -> chiffres à mettre devant.
using TableMigration = std::map<std::string, std::string, std::less<>>;

// Un plan de numérotation national.
struct Plan {
  std::string code;                            // code ISO 3166 : "CI", "GN"...
  std::string nom;                             // nom du pays tel que montré à l'utilisateur
  std::string indicatif;                       // indicatif sans le plus : "225"
  int longueur = 0;                            // chiffres du numéro national significatif
  int cle = 0;                                 // chiffres de tête qui désignent l'opérateur
  std::set<std::string, std::less<>> mobiles;  // préfixes mobiles (cle chiffres)
  TableOperateurs operateurs;                  // peut être vide
  std::vector<int> groupes;                    // tailles des groupes d'affichage
  TableMigration migration;                    // numéros deux chiffres plus courts
  bool trunk = false;                          // un 0 national peut précéder le numéro

  // Clés : nom, indicatif, longueur, cle, mobiles, operateurs, groupes, migration, trunk.
  nlohmann::ordered_json json() const;
};

extern const TableOperateurs OPERATEURS;  // Côte d'Ivoire
extern const TableOperateurs OPERATEURS_GN;
extern const TableOperateurs OPERATEURS_CM;
extern const TableOperateurs OPERATEURS_SN;
extern const TableOperateurs OPERATEURS_ML;
extern const TableOperateurs OPERATEURS_TG;
extern const TableOperateurs OPERATEURS_CD;
extern const TableMigration MIGRATION_2021;  // Côte d'Ivoire, renumérotation de 2021
extern const TableMigration MIGRATION_BJ;    // Bénin, passage à dix chiffres

// Les dix plans, dans l'ordre où on les essaie (CI, GN, CM, SN, ML, BF, TG, NE, BJ, CD).
extern const std::vector<Plan> PLANS;
inline constexpr std::string_view PAYS_DEFAUT = "CI";

// Le plan de ce code (sans changer la casse), ou nullptr.
const Plan* trouver_plan(std::string_view code);

// Un numéro normalisé. Les refus sont des numéros de statut invalide, jamais des erreurs.
struct Numero {
  std::string brut;       // l'entrée, sans les blancs autour ; vide pour une entrée absente
  std::string e164;       // "+", indicatif et numéro national ; vide si invalide
  std::string national;   // numéro national significatif (invalide : chiffres analysés)
  std::string operateur;  // libellé, "International" ou vide
  bool mobile = false;
  std::string pays;  // indicatif ("225"), trois premiers chiffres pour l'international
  StatutNumero statut = StatutNumero::invalide;

  bool valide() const { return statut != StatutNumero::invalide; }
  // Ligne fixe que son plan connaît comme telle (« Orange (fixe) ») : elle ne reçoit pas de SMS.
  // Un numéro international n'en est pas une : aucun plan ne dit ce qu'il est.
  bool fixe() const { return valide() && statut != StatutNumero::international && !mobile; }
  // Clés dans l'ordre : brut, e164, national, operateur, mobile, pays, statut.
  nlohmann::ordered_json json() const;
};

// Refus d'envoyer un SMS à une ligne fixe (sur l'API d'envoi, à la réponse depuis le radar, sur
// un message resté en file).
inline constexpr std::string_view FIXE_SANS_SMS = "Numéro fixe : il ne reçoit pas de SMS.";

// Pays de l'installation : lu une fois dans le réglage `pays`, puis gardé en mémoire.
std::string pays_actif();
// Enregistre le pays (en majuscules ; vide = "CI") et le renvoie.
// std::invalid_argument("Pays non pris en charge : XX") pour un code hors des dix plans.
std::string definir_pays(std::string_view code);
// Pays de l'installation pour un outil qui ne touche pas la base : le réglage d'une base qui
// existe déjà (rien n'est créé), la Côte d'Ivoire sinon ; gardé en mémoire, jamais enregistré.
std::string charger_pays_sans_ecrire();
// Oublie le pays gardé en mémoire : le prochain pays_actif relit le réglage (tests).
void oublier_pays_actif();

// Plan du code (mis en majuscules), du pays actif sans code, de la Côte d'Ivoire sinon.
const Plan& plan(std::optional<std::string_view> code = std::nullopt);

// Résultat de la reconnaissance par indicatif : `national` pointe dans les chiffres reçus.
struct Reconnaissance {
  const Plan* plan = nullptr;
  std::string_view national;
};

// Ne lève jamais d'exception : tout texte donne un Numero, à tester avec valide().
// pays_defaut : plan des numéros sans indicatif (pays actif si absent).
Numero normaliser_numero(std::string_view brut,
                         std::optional<std::string_view> pays_defaut = std::nullopt);
Numero normaliser_numero(const std::string& brut,
                         std::optional<std::string_view> pays_defaut = std::nullopt);
Numero normaliser_numero(const char* brut,  // nullptr = absent
                         std::optional<std::string_view> pays_defaut = std::nullopt);
Numero normaliser_numero(const std::optional<std::string>& brut,
                         std::optional<std::string_view> pays_defaut = std::nullopt);
Numero normaliser_numero(std::nullopt_t,
                         std::optional<std::string_view> pays_defaut = std::nullopt);
// Valeur d'une colonne SQLite ou d'une cellule de fichier (NULL = absent).
Numero normaliser_numero(const Valeur& brut,
                         std::optional<std::string_view> pays_defaut = std::nullopt);
Numero normaliser_numero(const nlohmann::json& brut,
                         std::optional<std::string_view> pays_defaut = std::nullopt);
Numero normaliser_numero(const nlohmann::ordered_json& brut,
                         std::optional<std::string_view> pays_defaut = std::nullopt);
namespace detail {
// Ce que les deux gabarits qui suivent appellent : le numéro écrit par un entier ou un réel.
Numero normaliser_entier(long long brut, std::optional<std::string_view> pays_defaut);
// Un réel entier s'écrit sans décimales (cellule de tableur 707070707.0 -> "707070707").
Numero normaliser_reel(double brut, std::optional<std::string_view> pays_defaut);
}  // namespace detail

template <class T>
requires(std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>) Numero
    normaliser_numero(T brut, std::optional<std::string_view> pays_defaut = std::nullopt) {
  return detail::normaliser_entier(static_cast<long long>(brut), pays_defaut);
}
template <std::floating_point T>
Numero normaliser_numero(T brut, std::optional<std::string_view> pays_defaut = std::nullopt) {
  return detail::normaliser_reel(static_cast<double>(brut), pays_defaut);
}

// Numéro d'une cellule de fichier ou de collage : normaliser_numero, plus deux réparations des
// tableurs. Un entier en écriture scientifique (« 2.2507889e+12 », « 7,8899E+08 ») est lu comme
// l'entier qu'il écrit ; une cellule de chiffres à qui il manque un chiffre pour le plan et qui,
// précédée du 0 perdu, devient un mobile (788990022 pour 0788990022) est lue ainsi, statut
// "corrige". `brut` reste la cellule telle qu'écrite.
Numero normaliser_cellule(std::string_view cellule,
                          std::optional<std::string_view> pays_defaut = std::nullopt);

// "+2250707070707" -> "07 07 07 07 07" ; inchangé si aucun plan ne convient ; "" pour "".
std::string afficher_numero(std::string_view e164);

}  // namespace orva
