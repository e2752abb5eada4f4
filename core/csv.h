// CSV du système : point-virgule, CR LF, ligne d'en-tête, cellules neutralisées pour les
// tableurs (apostrophe devant ce qui ressemble à une formule), servi en UTF-8 avec BOM.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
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

// Marque d'ordre d'octets en tête de chaque CSV téléchargé.
inline constexpr std::string_view BOM_UTF8 = "\xEF\xBB\xBF";

// Corps UTF-8 d'un téléchargement : BOM puis le texte, pour que les tableurs
// reconnaissent l'encodage.
std::string csv_telechargement(std::string_view csv);

// Reçoit un texte morceau par morceau (jamais un morceau vide) ; faux quand le destinataire ne
// prend plus rien (client parti) : celui qui écrit s'arrête là.
using EcrireMorceau = std::function<bool(std::string_view)>;
// Sortie qui ajoute tout à `texte` : pour qui veut le texte entier (tests, bancs).
EcrireMorceau dans_texte(std::string& texte);

// Le CSV d'exporter_csv écrit au fil des lignes : l'en-tête, puis chaque ligne dès qu'elle est
// donnée, confiés à la sortie par morceaux d'environ `taille_morceau` octets. La mémoire ne
// dépend que de la plus longue ligne, jamais du nombre de lignes ; le texte est le même, octet
// pour octet, que celui d'exporter_csv sur les mêmes lignes.
class FluxCsv {
 public:
  static constexpr std::size_t TAILLE_MORCEAU = 64 * 1024;

  FluxCsv(std::vector<std::string> colonnes, EcrireMorceau sortie,
          std::size_t taille_morceau = TAILLE_MORCEAU);
  FluxCsv(const FluxCsv&) = delete;
  FluxCsv& operator=(const FluxCsv&) = delete;

  // Une ligne de la base, lue par nom de colonne (colonne absente = vide). Faux si la sortie
  // ne prend plus rien : la ligne suivante n'a pas à être lue.
  bool ligne(const Ligne& ligne);
  // Une ligne de texte : la valeur de la colonne i est l'élément i (manquant = vide).
  bool ligne(const std::vector<std::string>& valeurs);
  // Confie à la sortie ce qui reste ; vrai si tout le texte est parti.
  bool finir();
  bool ouvert() const { return ouvert_; }

 private:
  bool ecrire_si_plein();

  std::vector<std::string> colonnes_;
  EcrireMorceau sortie_;
  std::size_t taille_morceau_;
  std::string tampon_;
  std::vector<std::string> champs_;
  bool ouvert_ = true;
};

}  // namespace orva
