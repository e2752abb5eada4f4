// Annuaire GoAfricaOnline : pages de catégorie d'une section pays découpées en fiches
// d'entreprise, mobiles seulement par défaut (un fixe ne reçoit pas de SMS), doublons retirés,
// catégories mères parcourues, cibles métier collectées d'un coup. Poli par construction :
// robots.txt avant chaque page, pause entre deux pages, pages plafonnées, budget de temps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "collecte/resultat.h"
#include "core/contacts.h"
#include "core/fichiers_contacts.h"
#include "core/socle/client_http.h"

namespace orva::goafrica {

// Adresse publique de l'annuaire ; ORVA_ANNUAIRE_BASE (schéma, hôte, port facultatif, sans
// « / » final) la remplace pour la console comme pour la ligne de commande : miroir, tests.
inline constexpr std::string_view BASE_DEFAUT = "https://www.goafricaonline.com";
std::string adresse_annuaire();

// L'annuaire sert mal les robots déclarés : on se présente comme un navigateur courant.
inline constexpr std::string_view AGENT =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";
inline constexpr std::size_t TAILLE_MAX = 4u * 1024 * 1024;
inline constexpr std::size_t TAILLE_MAX_ROBOTS = 512u * 1024;
inline constexpr double DELAI_PAGE = 15.0;
inline constexpr double DELAI_ROBOTS = 10.0;

struct Pays {
  std::string_view code;  // segment de chemin de l'annuaire
  std::string_view nom;
};
extern const std::array<Pays, 14> PAYS;
const Pays* trouver_pays(std::string_view code);

struct Cible {
  std::string_view cle;
  std::string_view libelle;
  std::vector<std::string_view> categories;  // slugs de l'annuaire, dans l'ordre
  std::string_view produit;                  // notre offre pour ce secteur
  std::string_view besoin;                   // l'argument en une ligne
};
extern const std::vector<Cible> CIBLES_ORVA;
const Cible* trouver_cible(std::string_view cle);

struct Fiche {
  std::string entreprise;
  std::string identifiant;  // identifiant numérique de l'annuaire, ou vide
  std::string numero;       // E.164
  std::string national;
  std::string operateur;
  bool mobile = false;
  std::string categorie;
  std::string commune;
  std::string ville;
  std::string adresse;
  std::string url;

  // numero, prenom, nom, entreprise, ville, tags (le métier d'abord), notes.
  Cellules ligne_csv(std::string_view etiquettes = "") const;
};

// Effectifs par libellé (ou ville), du plus grand au plus petit, à égalité dans l'ordre
// d'apparition ; un libellé vide compte sous « — ».
using Effectifs = std::vector<std::pair<std::string, std::int64_t>>;

struct Recolte {
  std::vector<Fiche> fiches;  // jamais deux fois le même numéro
  std::int64_t pages_lues = 0;
  std::int64_t fixes_ecartes = 0;
  std::int64_t sans_numero = 0;
  std::vector<std::string> erreurs;

  std::size_t total() const { return fiches.size(); }
  // Ajoute les fiches de l'autre dont le numéro est nouveau, ses compteurs et ses erreurs.
  Recolte& fusionner(const Recolte& autre);
  Effectifs par_categorie() const;
  Effectifs par_ville() const;
  Lignes lignes(std::string_view etiquettes = "") const;
  collecte::Resultat vers_resultat(std::string_view source = "GoAfricaOnline") const;
};

// Reçoit une ligne d'avancement à la fois.
using Journal = std::function<void(const std::string&)>;
// Horloge monotone en secondes et pause : remplaçables pour les tests (budget sans attendre).
using HorlogeSecondes = std::function<double()>;
using Pause = std::function<void(double)>;

struct OptionsCollecte {
  std::string pays = "ci";
  int pages = 3;
  double delai = 2.0;
  bool mobiles_seulement = true;
  double budget = 180.0;
  bool respecter_robots = true;
  Journal journal;
  int profondeur = 1;
  // La console qui lance la collecte : jamais demandée, même si l'annuaire y mène.
  ConsoleLocale console;
  HorlogeSecondes horloge;  // vide : horloge monotone du système
  Pause pause;              // vide : std::this_thread::sleep_for
};

struct OptionsCible {
  std::string pays = "ci";
  int pages = 2;
  double delai = 2.0;
  bool mobiles_seulement = true;
  double budget = 900.0;
  Journal journal;
  ConsoleLocale console;
  HorlogeSecondes horloge;
  Pause pause;
};

// Index des catégories d'un pays, trié par slug. Lève ErreurRobots si robots.txt refuse
// l'index, l'erreur du téléchargement sinon.
class ErreurRobots : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
std::vector<std::pair<std::string, std::string>> lister_categories(
    std::string_view pays = "ci", double timeout = DELAI_PAGE, const ConsoleLocale& console = {});

// N'échoue jamais : chaque problème finit la collecte avec un avertissement dans `erreurs`.
// `slug` : un slug de catégorie ou une adresse complète commençant par « http ».
Recolte collecter(std::string_view slug, const OptionsCollecte& options = {});

// std::invalid_argument « Cible inconnue : … » pour une clé absente de CIBLES_ORVA.
Recolte collecter_cible(std::string_view cible, const OptionsCible& options = {});

// Import sous l'origine « GoAfricaOnline » ; les étiquettes s'ajoutent au métier de chaque fiche.
// Un contact déjà connu n'est que complété (ModeImport::completer).
RapportImport importer(const Recolte& recolte, std::optional<std::int64_t> liste_id = std::nullopt,
                       std::string_view etiquettes = "");

}  // namespace orva::goafrica
