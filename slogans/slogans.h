// Générateur de slogans par gabarits : des formules françaises fixes remplies au hasard (tirage
// reproductible par graine) avec les éléments d'une fiche produit, nettoyées (élisions,
// espaces), dédoublonnées et notées sur 100. Le générateur par modèle de langage
// (slogans_ia.h) reprend la fiche complétée, les genres et la note d'ici.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/fiches.h"

namespace orva::slogans {

// Genre -> libellé, dans l'ordre de la console. Les clés sont les seuls genres valides.
struct Genre {
  std::string_view cle;
  std::string_view libelle;
};
extern const std::array<Genre, 5> GENRES;
// Le genre tel quel s'il est l'un des cinq, sinon "slogan".
std::string_view genre_valide(std::string_view genre);

// Formules de chaque genre. {nom} est un emplacement rempli par tirage ; {{prenom}} écrit
// la variable {prenom} que la campagne remplacera par le prénom du contact.
extern const std::array<std::string_view, 16> FORMULES_SLOGAN;
extern const std::array<std::string_view, 7> FORMULES_SMS;
extern const std::array<std::string_view, 3> FORMULES_SOCIAL;
extern const std::array<std::string_view, 4> FORMULES_ARGUMENT;
extern const std::array<std::string_view, 3> FORMULES_PITCH;
struct FormulesGenre {
  std::string_view genre;
  std::span<const std::string_view> formules;
};
extern const std::array<FormulesGenre, 5> FORMULES;
// Les formules du genre (celles de "slogan" pour un genre inconnu).
std::span<const std::string_view> formules(std::string_view genre);

// Fiche de repli, champ par champ, quand la fiche de l'utilisateur est vide (sans identifiant).
extern const Fiche FICHE_GENERIQUE;

// Mots qui portent (bonus) et jargon d'agence (malus), en minuscules accentuées.
extern const std::array<std::string_view, 12> MOTS_FORTS;
extern const std::array<std::string_view, 8> MOTS_FAIBLES;

// Une proposition d'un des deux générateurs.
struct Proposition {
  std::string texte{};
  int note = 0;  // 0 à 100
  std::string genre{};
  std::string produit{};  // nom de la fiche complétée
  std::string cle{};      // id de la fiche en texte ; vide pour la fiche générique
  std::int64_t caracteres = 0;
  std::int64_t mots = 0;  // suites de lettres, chiffres, soulignés et apostrophes
  std::string moteur{};   // "ia" pour le modèle de langage, vide pour les gabarits
  std::string modele{};   // modèle de langage utilisé (moteur "ia")

  // Clés dans l'ordre : texte, note, genre, produit, cle, caracteres, mots, puis moteur et
  // modele seulement pour le moteur "ia".
  nlohmann::ordered_json json() const;
};

// Ce que l'on demande à un générateur. Les gabarits lisent graine et site ; le modèle de
// langage lit modele ; les autres champs servent aux deux.
struct Demande {
  std::string genre = "slogan";          // un genre inconnu vaut "slogan"
  int nombre = 12;                       // gabarits : 0 ou moins donne une liste vide
  std::optional<std::int64_t> graine{};  // même graine, même liste ; sans graine, tirage libre
  bool sans_accents = false;             // les accroches SMS sont toujours sans accents
  std::string mot_cle{};                 // chaque proposition le contient (sans accents, casse
                                         // ni blancs autour)
  std::string tel{};                     // téléphone de l'entreprise
  std::string site{};                    // site web de l'entreprise
  std::string societe{};                 // nom de l'entreprise : remplace « Votre entreprise »
  std::string modele{};                  // vide : le modèle configuré
};

// La fiche complétée par la fiche générique, champ par champ (sans identifiant). Sans nom, la
// société donne le nom.
Fiche completer(const Fiche& fiche, std::string_view societe = "");

// Note de 0 à 100 d'un texte pour un genre (longueur, répétitions, mots forts et faibles,
// allitérations, ponctuation finale, fin sur un mot vide).
int noter(std::string_view texte, std::string_view genre);

// Propositions de la fiche (vide : fiche générique), les meilleures d'abord.
std::vector<Proposition> generer(const Fiche& fiche = Fiche(), const Demande& demande = {});

}  // namespace orva::slogans
