// Fiches produits : ce que l'utilisateur dit de chaque produit ou service (nom, ce que c'est,
// pour qui, bénéfices, preuves...), stocké dans `fiches_produits` et lu par les générateurs
// de slogans.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/socle/horloge.h"

namespace orva {

// Une fiche est un enregistrement clé -> valeur : textes pour les champs simples, tableaux
// de textes pour les champs listes ; une fiche chargée porte aussi son `id`.
using Fiche = nlohmann::ordered_json;

// Les champs d'une fiche, dans l'ordre du formulaire.
extern const std::array<std::string_view, 11> CHAMPS_FICHE;
// Ceux qui sont des listes (un élément par ligne du formulaire).
extern const std::array<std::string_view, 8> CHAMPS_LISTE;
bool est_champ_liste(std::string_view champ);

// Tous les champs de CHAMPS_FICHE, lus d'un formulaire soumis (champ absent = vide) : textes
// sans blancs autour, listes coupées aux fins de ligne, puces et tirets retirés, lignes
// vides ignorées.
Fiche fiche_depuis_formulaire(const std::multimap<std::string, std::string>& formulaire);

// Toutes les fiches, par nom sans égard à la casse des lettres ASCII.
std::vector<Fiche> fiches_lister();
// La fiche de cet identifiant, ou rien (identifiant absent ou qui n'est pas un entier).
std::optional<Fiche> fiche_charger(std::int64_t fid);
std::optional<Fiche> fiche_charger(std::string_view fid);
// Enregistre la fiche (mise à jour si `fid` est donné, sinon création) et rend son
// identifiant. Sans nom : std::invalid_argument « Donnez un nom au produit ou service. ».
std::int64_t fiche_enregistrer(const Fiche& fiche, std::optional<std::int64_t> fid = std::nullopt,
                               Instant maintenant = now());
void fiche_supprimer(std::int64_t fid);

}  // namespace orva
