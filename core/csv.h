// CSV du système : point-virgule, CR LF, ligne d'en-tête, cellules neutralisées pour les
// tableurs (apostrophe devant ce qui ressemble à une formule), servi en UTF-8 avec BOM.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/socle/stockage.h"

namespace orva {

// Premiers caractères qu'un tableur lit comme le début d'une formule.
namespace detail {
inline constexpr std::array<char, 6> DECLENCHEURS_FORMULE{'=', '+', '-', '@', '\t', '\r'};
}  // namespace detail

// Texte « nombre » : signe facultatif puis au moins un caractère parmi chiffres décimaux,
// blancs, point et virgule. Un nombre ou un numéro reste tel quel même avec son signe.
struct MotifNombre {
  bool operator()(std::string_view texte) const;
};
namespace detail {
inline constexpr MotifNombre NOMBRE{};
}  // namespace detail

// Apostrophe devant un texte qui commence par un déclencheur et n'est pas un nombre.
std::string cellule_sure(std::string_view texte);
std::string cellule_sure(const std::string& texte);
std::string cellule_sure(const char* texte);  // nullptr : ""
// Les valeurs qui ne sont pas du texte ne changent jamais.
Valeur cellule_sure(const Valeur& valeur);
nlohmann::ordered_json cellule_sure(const nlohmann::ordered_json& valeur);

// Réimport : retire l'apostrophe mise par cellule_sure (apostrophe suivie d'un déclencheur).
std::string sans_neutralisation(std::string_view texte);

// Texte CSV, sans BOM. Chaque valeur passe par cellule_sure ; NULL = champ vide.
// Lignes de texte : la valeur de la colonne i est l'élément i (manquant = vide).
std::string exporter_csv(const std::vector<std::vector<std::string>>& lignes,
                         const std::vector<std::string>& colonnes);
// Lignes de la base : valeur lue par nom de colonne (colonne absente = vide).
std::string exporter_csv(const std::vector<Ligne>& lignes,
                         const std::vector<std::string>& colonnes);
// Objets JSON : valeur lue par clé ; un élément qui n'est pas un objet donne des champs vides.
std::string exporter_csv(const std::vector<nlohmann::ordered_json>& lignes,
                         const std::vector<std::string>& colonnes);
// Tableau JSON d'objets (autre chose qu'un tableau : en-tête seul).
std::string exporter_csv(const nlohmann::ordered_json& lignes,
                         const std::vector<std::string>& colonnes);

// Champ CSV : entre guillemets (guillemets doublés) s'il contient ; " CR ou LF.
std::string champ_csv(std::string_view valeur);

// Corps UTF-8 d'un téléchargement : BOM puis le texte, pour que les tableurs
// reconnaissent l'encodage.
std::string csv_telechargement(std::string_view csv);

}  // namespace orva
