// Validation d'une campagne nouvelle ou corrigée, avec les bornes de core/bornes.h : la même
// règle pour les pages, l'estimation et l'enregistrement. Un refus est une liste de messages,
// chacun nommant le champ et sa limite, dans l'ordre des champs du formulaire.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/campagnes.h"

namespace orva {

inline constexpr std::string_view MESSAGE_VIDE = "Le message est vide.";
// Une liste supprimée entre l'affichage du formulaire et son envoi.
inline constexpr std::string_view LISTE_DISPARUE =
    "La liste choisie n'existe plus : choisissez-en une autre.";

// Un champ qu'une saisie n'a pas pu lire (texte illisible, nombre hors plage tel que tapé) : son
// message est déjà écrit, la validation ne le juge pas une seconde fois ni ne le compare.
struct RefusChamp {
  std::string_view champ;  // nom de la colonne : liste_id, quota_horaire, delai_min, delai_max
  std::string message;
};

// Nom et texte d'une campagne nouvelle ou corrigée : messages des champs trop longs.
std::vector<std::string> valider_nom_et_texte(std::string_view nom, std::string_view corps);

// Tous les refus d'une nouvelle campagne, ceux de la lecture insérés à la place de leur champ :
// longueurs, liste, canal, quota et pauses dans leur plage, pause minimale au plus la maximale,
// heures lisibles, début avant la fin, date de planification lisible. Vide : valide. Un texte
// vide n'en est pas : l'appelant le refuse d'abord (MESSAGE_VIDE), seul.
std::vector<std::string> valider_campagne(const NouvelleCampagne& campagne,
                                          std::span<const RefusChamp> lecture = {});

}  // namespace orva
