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

// Une fiche : des textes et des listes de textes (un élément par ligne du formulaire) ; une
// fiche chargée porte aussi son identifiant.
struct Fiche {
  std::optional<std::int64_t> id;
  std::string nom;
  std::string quoi;
  std::vector<std::string> cible;
  std::vector<std::string> benefices;
  std::vector<std::string> douleurs;
  std::vector<std::string> preuves;
  std::vector<std::string> verbes;
  std::vector<std::string> objets;
  std::vector<std::string> mots;
  std::vector<std::string> corvees;
  std::string cta;

  bool operator==(const Fiche&) const = default;
  // Clés dans l'ordre : id (s'il est connu), puis les champs dans l'ordre du formulaire.
  nlohmann::ordered_json json() const;
};

// Un champ d'une fiche par son nom : un texte, ou bien une liste.
struct ChampFiche {
  std::string_view nom;
  std::string Fiche::*texte = nullptr;
  std::vector<std::string> Fiche::*liste = nullptr;
};
// Les champs d'une fiche, dans l'ordre du formulaire. Des constantes de compilation : les
// tables des autres fichiers peuvent s'en servir dès leur initialisation.
inline constexpr std::array<ChampFiche, 11> MEMBRES_FICHE = {{
    {"nom", &Fiche::nom},
    {"quoi", &Fiche::quoi},
    {"cible", nullptr, &Fiche::cible},
    {"benefices", nullptr, &Fiche::benefices},
    {"douleurs", nullptr, &Fiche::douleurs},
    {"preuves", nullptr, &Fiche::preuves},
    {"verbes", nullptr, &Fiche::verbes},
    {"objets", nullptr, &Fiche::objets},
    {"mots", nullptr, &Fiche::mots},
    {"corvees", nullptr, &Fiche::corvees},
    {"cta", &Fiche::cta},
}};

// Les noms des champs, dans l'ordre du formulaire.
inline constexpr std::array<std::string_view, 11> CHAMPS_FICHE = [] {
  std::array<std::string_view, 11> noms{};
  for (std::size_t i = 0; i < noms.size(); ++i) noms[i] = MEMBRES_FICHE[i].nom;
  return noms;
}();
// Ceux qui sont des listes (un élément par ligne du formulaire).
inline constexpr std::array<std::string_view, 8> CHAMPS_LISTE = [] {
  std::array<std::string_view, 8> noms{};
  std::size_t n = 0;
  for (const auto& c : MEMBRES_FICHE)
    if (c.liste) noms[n++] = c.nom;
  return noms;
}();
bool est_champ_liste(std::string_view champ);

// Tous les champs, lus d'un formulaire soumis (champ absent = vide) : textes
// sans blancs autour, listes coupées aux fins de ligne, puces et tirets retirés, lignes
// vides ignorées.
Fiche fiche_depuis_formulaire(const std::multimap<std::string, std::string>& formulaire);

// Toutes les fiches, par nom sans égard à la casse des lettres ASCII.
std::vector<Fiche> fiches_lister();
// La fiche de cet identifiant, ou rien (identifiant absent ou qui n'est pas un entier).
std::optional<Fiche> fiche_charger(std::int64_t fid);
std::optional<Fiche> fiche_charger(std::string_view fid);
// Enregistre la fiche (mise à jour si `fid` est donné, sinon création ; son `id` ne compte
// pas) et rend son identifiant. Sans nom : std::invalid_argument « Donnez un nom au produit ou
// service. ».
std::int64_t fiche_enregistrer(const Fiche& fiche, std::optional<std::int64_t> fid = std::nullopt,
                               Instant maintenant = now());
void fiche_supprimer(std::int64_t fid);

}  // namespace orva
