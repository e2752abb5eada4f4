// Lecture indulgente de ce qu'envoient les machines (téléphones, logiciels de l'utilisateur) :
// un corps mal formé ou un membre du mauvais type donne la valeur par défaut, jamais une erreur.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "console/serveur/http.h"
#include "core/socle/utf8.h"

namespace orva {

// Type de contenu JSON : application/json ou application/…+json (paramètres ignorés).
bool est_type_json(std::string_view type_contenu);

// Le corps s'il est un objet JSON envoyé avec un type JSON ; sinon un objet vide.
nlohmann::json corps_json_objet(const Requete& r);

// Nombre entier : un nombre, ou un texte qui en contient un, tronqué vers zéro (87.6 -> 87) et
// borné aux entiers 64 bits ; rien pour tout le reste (absent, null, infini, booléen...).
std::optional<std::int64_t> entier_souple(const nlohmann::json& v);
std::optional<std::int64_t> entier_souple_texte(std::string_view texte);

// Nombre lu avec indulgence dans un formulaire JSON de campagne : nombre fini ou texte qui en
// contient un (blancs Unicode autour ignorés), tronqué vers zéro (87.6 -> 87) ; defaut pour
// tout le reste, dépassement compris. Autre règle qu'entier_souple, qui borne au lieu de
// refuser : les formulaires de campagne l'ont toujours lu ainsi, et leurs réponses en dépendent.
std::int64_t entier_lu_json(const nlohmann::json& valeur, std::int64_t defaut = 0);

// Membre entier d'un objet, ou `defaut`.
std::int64_t membre_entier(const nlohmann::json& objet, const char* nom, std::int64_t defaut);

// Texte d'un membre : un texte, ou un nombre écrit en texte ; "" sinon ; coupé à `n` caractères.
std::string membre_texte(const nlohmann::json& objet, const char* nom,
                         std::size_t n = std::string::npos);

// Valeur de vérité d'une valeur JSON reçue d'une machine (respecter_stop de l'API, cases des
// formulaires JSON) : true, un nombre non nul, un texte non vide ; faux pour le reste.
bool vrai_json(const nlohmann::json& v);

// Valeur de vérité d'un membre qu'une personne a pu écrire en texte : booléen, nombre non nul,
// ou texte « 1 », « true », « on », « oui », « vrai » (sans casse ni blancs autour) ; tout le
// reste est faux. Plus stricte que vrai_json : un texte « 0 » ou « non » n'active rien.
bool membre_vrai(const nlohmann::json& objet, const char* nom);

}  // namespace orva
