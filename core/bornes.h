// Bornes des saisies : longueur maximale de chaque texte enregistré (formulaires, routes JSON,
// imports) et plage de chaque nombre des formulaires de campagne et de téléphone. Tout est
// ici, en un seul endroit : les pages et les imports ne font que demander.
//
// Une saisie hors bornes est refusée avec un message qui nomme le champ et la limite ; elle
// n'est jamais coupée ni ramenée en douce dans la plage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orva {

// ---------------------------------------------------------------- textes

// Un texte enregistré : le nom que l'utilisateur lui voit et sa longueur maximale, en
// caractères (points de code), pas en octets.
struct LongueurMax {
  std::string_view libelle;
  std::size_t max = 0;
};

// Un champ désigné par sa clé (formulaire, colonne, réglage) et sa borne.
struct ChampBorne {
  std::string_view cle;
  LongueurMax borne;
};

// Champs libres d'un contact, saisis ou importés.
inline constexpr ChampBorne CHAMPS_CONTACT[] = {
    {"prenom", {"Prénom", 100}},
    {"nom", {"Nom", 100}},
    {"entreprise", {"Entreprise", 200}},
    {"ville", {"Ville", 100}},
    {"email", {"E-mail", 254}},
    {"tags", {"Étiquettes", 500}},
    // Les moissons y mettent l'adresse de la page d'origine.
    {"notes", {"Notes", 2000}},
};

// Un numéro tel que tapé : le registre des désabonnés garde le texte brut de ce qui ne se
// lit pas comme un numéro.
inline constexpr LongueurMax NUMERO_SAISI{"Numéro", 40};

inline constexpr LongueurMax NOM_LISTE{"Nom de la liste", 200};
inline constexpr LongueurMax DESCRIPTION_LISTE{"Description de la liste", 500};

inline constexpr LongueurMax NOM_MODELE{"Nom du modèle", 100};
inline constexpr LongueurMax CATEGORIE_MODELE{"Catégorie du modèle", 60};
// Un SMS de dix segments, variables comprises : au-delà, ce n'est plus un SMS.
inline constexpr LongueurMax TEXTE_MODELE{"Texte du modèle", 1600};

inline constexpr LongueurMax NOM_CAMPAGNE{"Nom de la campagne", 120};
inline constexpr LongueurMax MESSAGE_CAMPAGNE{"Message", 1600};
inline constexpr LongueurMax CANAL_CAMPAGNE{"Canal d'envoi", 20};

inline constexpr LongueurMax NOM_PASSERELLE{"Nom du téléphone", 80};

// Réglages de la page Paramètres (le PIN et la clé de l'agrégateur compris, bornés avant
// d'être hachés ou chiffrés).
inline constexpr ChampBorne REGLAGES[] = {
    {"societe_nom", {"Nom de l'entreprise", 100}},
    {"societe_telephone", {"Téléphone de l'entreprise", 40}},
    {"societe_site", {"Site web de l'entreprise", 200}},
    {"societe_ville", {"Ville de l'entreprise", 100}},
    {"signature_sms", {"Signature des SMS", 40}},
    {"mention_stop", {"Mention de désabonnement", 160}},
    {"reponse_stop", {"Réponse au STOP", 320}},
    {"api_url", {"Adresse de l'agrégateur", 500}},
    // Les agrégateurs n'acceptent pas d'expéditeur plus long (le champ de la page non plus).
    {"api_expediteur", {"Nom d'expéditeur", 11}},
    {"api_cle", {"Clé de l'agrégateur", 500}},
    {"pin_console", {"Code PIN", 64}},
};

// Borne du champ `cle` dans la table, ou nullptr.
const LongueurMax* borne_de(std::span<const ChampBorne> table, std::string_view cle);

// Ce que l'utilisateur a tapé, cité sans noyer le message : rogné, 40 caractères au plus
// (« … » marque la coupure). Un message qui reprend une saisie de 100 Kio ne tiendrait plus
// dans le cookie de session et se perdrait avant la page suivante.
std::string citation(std::string_view texte);

// Rien quand le texte tient dans la borne ; sinon le message, par exemple
// « Prénom » est trop long : 124 caractères pour 100 au plus.
std::optional<std::string> texte_trop_long(std::string_view texte, const LongueurMax& borne);

// ---------------------------------------------------------------- nombres

// Plage d'un nombre entier saisi, bornes comprises.
struct Plage {
  std::string_view libelle;
  std::int64_t min = 0;
  std::int64_t max = 0;
};

inline constexpr Plage QUOTA_HORAIRE{"SMS par heure au plus", 0, 1'000'000};
// Pause entre deux SMS d'une campagne : au-delà d'une heure, la campagne ne partirait plus.
inline constexpr Plage DELAI_MIN{"Pause minimale (secondes)", 0, 3600};
inline constexpr Plage DELAI_MAX{"Pause maximale (secondes)", 0, 3600};
inline constexpr Plage QUOTA_PASSERELLE{"Quota journalier du téléphone", 0, 1'000'000};
inline constexpr Plage QUOTA_JOUR_GLOBAL{"Quota journalier", 0, 1'000'000'000};

// Nombre lu dans une plage : la valeur, ou le message qui dit pourquoi elle est refusée.
struct NombreBorne {
  std::optional<std::int64_t> valeur;
  std::string erreur;  // vide si et seulement si valeur est présente
};

// Champ de formulaire : blancs autour et espaces de groupement permis (« 1 000 ») ; vide ou
// absent donne `defaut` ; illisible (« 1e9 », « 12abc », « 4.5 ») ou hors de la plage est
// refusé, par exemple « SMS par heure au plus » doit être un nombre entier de 0 à 1 000 000
// (saisi : « 1e9 »).
NombreBorne nombre_borne(std::string_view texte, const Plage& plage, std::int64_t defaut);

// ---------------------------------------------------------------- identifiants

// Identifiant saisi (liste, contact, modèle) : vide veut dire « aucun » ; sinon un nombre
// entier strictement positif écrit en chiffres. « 1e9 », « 12abc », « -1 », « 0 » ou un
// nombre démesuré sont refusés : ils ne désignent jamais un autre enregistrement.
struct IdentifiantLu {
  std::optional<std::int64_t> id;  // présent : un identifiant lisible
  bool refuse = false;             // un texte non vide qui n'est pas un identifiant
};
IdentifiantLu lire_identifiant(std::string_view texte);
// Même règle pour un membre JSON : absent, nul, 0 ou "" veulent dire « aucun » ; un entier
// positif (ou un texte qui en est un) est lu ; tout le reste (fraction, négatif, texte
// illisible, tableau...) est refusé.
IdentifiantLu lire_identifiant_json(const nlohmann::json* valeur);

// « Liste choisie illisible : « 1e9 » n'est pas un identifiant de liste. »
std::string message_identifiant_refuse(std::string_view quoi, std::string_view texte);

}  // namespace orva
