// Lecture des archives ZIP (classeurs XLSX, documents DOCX) et de leurs membres XML.
// Les octets décompressés sont comptés pendant la décompression, sans croire les tailles
// annoncées par l'archive : une « bombe » de quelques Kio est refusée dès qu'elle dépasse
// une limite, avant d'avoir rempli la mémoire.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace orva {

// Un membre décompressé ne dépasse jamais ceci...
inline constexpr std::size_t MEMBRE_MAX_OCTETS = 64u * 1024 * 1024;
// ... ni l'ensemble des membres lus dans une même archive.
inline constexpr std::size_t ARCHIVE_MAX_OCTETS = 256u * 1024 * 1024;
// Un membre chargé en arbre (pugixml) coûte plusieurs fois sa taille en mémoire : au-delà,
// il faut le lire en flux (AnalyseurXmlFlux).
inline constexpr std::size_t XML_ARBRE_MAX_OCTETS = 8u * 1024 * 1024;

// Archive refusée ; chaque lecteur de format en fait son propre message pour l'utilisateur.
class ErreurArchive : public std::runtime_error {
 public:
  enum class Cause { pas_une_archive, membre_illisible, trop_volumineuse };
  ErreurArchive(Cause cause, const std::string& message)
      : std::runtime_error(message), cause_(cause) {}
  Cause cause() const { return cause_; }

 private:
  Cause cause_;
};

// XML mal formé (balises croisées, fin prématurée, élément démesuré...).
class ErreurXml : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Archive ZIP en lecture seule sur des octets en mémoire (qui doivent lui survivre).
// Ne se partage pas entre fils.
class ArchiveZip {
 public:
  // Lève ErreurArchive (pas_une_archive) si les octets ne forment pas une archive lisible.
  explicit ArchiveZip(std::string_view octets);
  // Les octets doivent survivre à l'archive : pas de chaîne temporaire.
  explicit ArchiveZip(std::string&&) = delete;
  ~ArchiveZip();
  ArchiveZip(const ArchiveZip&) = delete;
  ArchiveZip& operator=(const ArchiveZip&) = delete;

  // Noms des membres, dans l'ordre de l'archive.
  std::vector<std::string> noms() const;
  // Le membre existe (nom exact, sinon sans tenir compte de la casse).
  bool contient(const std::string& nom) const;
  // Contenu décompressé d'un membre ; rien s'il n'existe pas. Lève ErreurArchive
  // (trop_volumineuse) au-delà de `plafond` octets ou du total de l'archive, et
  // (membre_illisible) sur des données abîmées.
  std::optional<std::string> membre(const std::string& nom,
                                    std::size_t plafond = MEMBRE_MAX_OCTETS);
  // Même lecture, par morceaux passés à `recevoir` au fil de la décompression ; faux si le
  // membre n'existe pas.
  bool lire_membre(const std::string& nom, const std::function<void(std::string_view)>& recevoir,
                   std::size_t plafond = MEMBRE_MAX_OCTETS);
  // Octets décompressés lus jusqu'ici, tous membres confondus.
  std::size_t octets_lus() const { return lus_; }

 private:
  long long index_de(const std::string& nom) const;
  void* zip_ = nullptr;  // zip_t*, gardé opaque pour ne pas exposer zip.h
  std::size_t lus_ = 0;
};

// ---------------------------------------------------------------- XML en arbre (petits membres)

// Charge un membre XML (espaces seuls gardés quand ils sont tout le texte d'un élément) ;
// lève ErreurXml s'il n'est pas bien formé.
pugi::xml_document charger_xml(std::string_view contenu);
// Nom sans préfixe d'espace de noms : « x:row » -> « row ».
std::string_view nom_local(const char* nom);
std::string_view nom_local(std::string_view nom);
// Premier enfant élément de ce nom local.
pugi::xml_node enfant(pugi::xml_node n, std::string_view nom);
// Attribut r:id, quel que soit le préfixe que l'outil a choisi pour l'espace de noms.
const char* attribut_rid(pugi::xml_node n);

// ---------------------------------------------------------------- paquets OOXML

struct RelationOoxml {
  std::string id;
  std::string type;   // URI complet du type
  std::string cible;  // chemin du membre dans l'archive, résolu
};
// Relations déclarées par une partie (« » : la racine du paquet), lues dans son _rels.
std::vector<RelationOoxml> relations_ooxml(ArchiveZip& zip, const std::string& partie);
// Dossier d'une partie, barre finale comprise (« xl/workbook.xml » -> « xl/ »).
std::string dossier_de_partie(const std::string& partie);
// Chemin d'une cible de relation, relative au dossier de la partie qui la déclare.
std::string resoudre_cible(const std::string& dossier, std::string_view cible);

// ---------------------------------------------------------------- XML en flux (gros membres)

struct AttributXml {
  std::string_view nom;  // tel qu'écrit, préfixe compris
  std::string valeur;    // entités décodées
};
using AttributsXml = std::vector<AttributXml>;
// Valeur de l'attribut de ce nom exact ; nullptr s'il manque.
const std::string* attribut(const AttributsXml& attributs, std::string_view nom);

// Ce que l'analyseur en flux rapporte ; les noms d'éléments sont sans préfixe.
class ReceveurXml {
 public:
  virtual ~ReceveurXml() = default;
  virtual void ouverture(std::string_view nom, const AttributsXml& attributs) = 0;
  virtual void fermeture(std::string_view nom) = 0;
  // Texte décodé (entités, CDATA, fins de ligne en \n), éventuellement en plusieurs fois.
  virtual void texte(std::string_view texte) = 0;
};

// Analyseur XML en flux, sans arbre : la mémoire ne dépend que de la plus longue balise ou du
// plus long texte d'un seul tenant (au plus JETON_MAX octets), pas de la taille du document.
// Pas de DOCTYPE (refusé : un paquet OOXML n'en a jamais, et ses entités sont un piège).
class AnalyseurXmlFlux {
 public:
  static constexpr std::size_t JETON_MAX = 4u * 1024 * 1024;
  static constexpr std::size_t PROFONDEUR_MAX = 256;

  explicit AnalyseurXmlFlux(ReceveurXml& receveur) : receveur_(receveur) {}
  // Lève ErreurXml dès que le document est mal formé.
  void pousser(std::string_view morceau);
  // Fin du document : lève ErreurXml s'il reste un élément ouvert ou qu'il n'y en a eu aucun.
  void finir();

 private:
  void analyser(bool fin);
  std::size_t balise(std::size_t debut);  // 0 : balise incomplète
  ReceveurXml& receveur_;
  std::string tampon_;
  std::vector<std::string> pile_;
  AttributsXml attributs_;
  bool racine_vue_ = false;
};

// Lit un membre en flux ; faux s'il n'existe pas. Lève ErreurArchive ou ErreurXml.
bool lire_xml_en_flux(ArchiveZip& zip, const std::string& nom, ReceveurXml& receveur,
                      std::size_t plafond = MEMBRE_MAX_OCTETS);

}  // namespace orva
