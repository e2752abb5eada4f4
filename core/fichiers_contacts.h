// Lecture des fichiers de contacts que les utilisateurs déposent : CSV et texte,
// classeurs XLSX, cartes vCard. Chaque fichier devient une liste de lignes de cellules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orva {

using Cellules = std::vector<std::string>;
using Lignes = std::vector<Cellules>;

// Fichier illisible : le message, en français, suit « Lecture impossible : » dans la console.
class ErreurLecture : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Au-delà, un fichier n'a pas pu venir de la console (limite des requêtes) : on refuse.
inline constexpr std::size_t TAILLE_MAX_FICHIER = 32u * 1024 * 1024;
// Un fichier reçu sur le disque (import des contacts) : lu en flux, il peut être plus gros.
inline constexpr std::size_t TAILLE_MAX_FICHIER_EN_FLUX = 256u * 1024 * 1024;
// Lu en flux, un fichier n'est en mémoire qu'une ligne (une carte) à la fois : c'est elle qui est
// bornée, en cellules (les colonnes d'un tableur) et en octets, au lieu du total du fichier.
inline constexpr std::size_t CELLULES_MAX_PAR_LIGNE = 16'384;
inline constexpr std::size_t OCTETS_MAX_PAR_LIGNE = 32u * 1024 * 1024;
// Garde-fou mémoire : nombre total de cellules (lignes comprises) qu'un fichier peut donner.
inline constexpr std::size_t CELLULES_MAX = 8'000'000;

// Le format suit l'extension du nom (.xlsx, .vcf, le reste en texte délimité).
// Lève ErreurLecture pour un fichier endommagé, binaire, trop gros ou mal formé.
// pays : plan où une carte vCard cherche son mobile (pays actif si absent).
Lignes lire_fichier_contacts(std::string_view nom_fichier, std::string_view contenu,
                             std::optional<std::string_view> pays = std::nullopt);
// Les lignes lues et, pour chacune, où l'utilisateur la retrouve dans son fichier (1 = première
// ligne) : ligne du texte (les lignes vides sautées comptent), rang du classeur, ligne du
// BEGIN:VCARD d'une carte (0 pour l'en-tête que la lecture ajoute).
struct FichierNumerote {
  Lignes lignes;
  std::vector<std::int64_t> numeros;  // autant que de lignes
};
FichierNumerote lire_fichier_numerote(std::string_view nom_fichier, std::string_view contenu,
                                      std::optional<std::string_view> pays = std::nullopt);
// Même lecture, le contenu étant lu sur le disque.
Lignes lire_fichier_contacts(const std::filesystem::path& chemin);

// Un fichier de contacts sur le disque, lu en flux : le texte, le CSV et les cartes vCard ne sont
// jamais entiers en mémoire (un classeur XLSX, lui, est lu comme par lire_fichier_numerote).
// verifier() lit tout une première fois sans rien garder, et lève ErreurLecture avec les textes
// de lire_fichier_numerote : un fichier refusé l'est avant que la moindre ligne ne soit rendue.
// Seule différence : au lieu de CELLULES_MAX pour tout le fichier, une ligne est bornée à
// CELLULES_MAX_PAR_LIGNE cellules et OCTETS_MAX_PAR_LIGNE octets (une carte vCard, à autant de
// numéros et une ligne dépliée d'autant d'octets).
// lire() rend ensuite les mêmes lignes, une à une, avec les mêmes numéros.
class FichierEnFlux {
 public:
  using Recepteur = std::function<void(Cellules&& ligne, std::int64_t numero)>;
  FichierEnFlux(std::filesystem::path chemin, std::string_view nom_fichier,
                std::optional<std::string_view> pays = std::nullopt);
  ~FichierEnFlux();
  FichierEnFlux(const FichierEnFlux&) = delete;
  FichierEnFlux& operator=(const FichierEnFlux&) = delete;
  // Le nombre de lignes que lire() rendra.
  std::size_t verifier();
  void lire(const Recepteur& recevoir);

 private:
  struct Etat;
  std::unique_ptr<Etat> etat_;
};

// Texte collé dans le formulaire d'import : une ligne par rangée, coupée au « ; » s'il y en a,
// sinon à la « , », sinon à la tabulation ; chaque cellule sans blancs autour. Le texte est
// pris tel quel (l'appelant le rogne) ; une ligne vide donne une rangée d'une cellule vide.
Lignes decouper_collage(std::string_view texte);

// Briques exposées pour les tests et les autres lecteurs.
// Texte en UTF-8 (BOM retiré), sinon Windows-1252, sinon ISO-8859-1 ; UTF-16 avec BOM accepté.
std::string decoder_texte(std::string_view octets);
// Les octets eux-mêmes, sans leur BOM, quand ils sont de l'UTF-8 valide (un BOM UTF-16 n'en est
// jamais) : le décodage de decoder_texte sans copie ; rien sinon.
std::optional<std::string_view> vue_utf8(std::string_view octets);

}  // namespace orva
