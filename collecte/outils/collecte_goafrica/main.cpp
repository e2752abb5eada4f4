// collecte_goafrica : coordonnées professionnelles de l'annuaire GoAfricaOnline, par catégorie
// ou par cible métier, avec avancement, chiffres, CSV et import dans les contacts.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "collecte/goafrica_details.h"
#include "collecte/terminal.h"
#include "core/base.h"
#include "core/csv.h"
#include "core/numeros.h"
#include "core/socle/dossiers.h"
#include "core/socle/ligne_commande.h"
#include "core/socle/stockage.h"
#include "core/texte.h"

namespace {

using namespace orva;
using namespace orva::goafrica;
using collecte::aligner;

// Prints the first `combien` pairs in the order received, without sorting them. The smaller of
// `combien` and the size bounds the loop, so a shorter or empty list simply prints fewer lines or
// none.
void afficher_effectifs(const Effectifs& effectifs, std::size_t combien) {
  for (std::size_t i = 0; i < std::min(combien, effectifs.size()); ++i)
    std::cout << "  " << aligner(std::to_string(effectifs[i].second), 4, true) << "  "
              << effectifs[i].first << "\n";
}

// Handles the two listing modes first, since they need neither base nor harvest, then prepares the
// base or the country setting, collects, displays, writes the CSV and imports. The exit code is 0
// after a listing or a complete run, 1 when a step fails or the harvest is empty, and whatever
// `analyser` or `erreur_usage` gives for the command line.
int principal(int argc, const char* const* argv) {
  LigneCommande ligne("collecte_goafrica",
                      "Collecte de coordonnées professionnelles sur GoAfricaOnline.");
  auto& app = ligne.app();
  std::vector<std::string> codes_pays, cles;
  for (const auto& p : PAYS) codes_pays.emplace_back(p.code);
  for (const auto& c : CIBLES_ORVA) cles.emplace_back(c.cle);
  // These are copies, so sorting them leaves `PAYS` and `CIBLES_ORVA` in their own order.
  // `IsMember` refuses a typed value that is not in the copy.
  std::sort(codes_pays.begin(), codes_pays.end());
  std::sort(cles.begin(), cles.end());

  std::string categorie, pays = "ci", cible, csv, liste, etiquettes;
  bool lister = false, lister_cibles = false, tous_numeros = false, importer_contacts = false;
  int pages = 3;
  double delai = 2.0;
  app.add_option("categorie", categorie, "slug de catégorie, ex. quincailleries");
  app.add_option("--pays", pays, "par défaut : ci")
      ->type_name("PAYS")
      ->check(CLI::IsMember(codes_pays));
  app.add_flag("--categories", lister, "lister les catégories disponibles et sortir");
  auto* option_cible =
      app.add_option("--cible", cible, "collecter toute une cible métier ORVA (ex. industrie)")
          ->type_name("CIBLE")
          ->check(CLI::IsMember(cles));
  app.add_flag("--cibles", lister_cibles, "lister les cibles métier ORVA et sortir");
  app.add_option("--pages", pages, "pages à lire (45 fiches/page)");
  app.add_option("--delai", delai, "pause entre deux pages (s)");
  app.add_flag("--tous-numeros", tous_numeros,
               "garder aussi les fixes (ils ne reçoivent pas de SMS)");
  app.add_option("--csv", csv, "écrire le résultat en CSV")->type_name("FICHIER");
  app.add_flag("--importer", importer_contacts, "importer dans ORVA SMS");
  app.add_option("--liste", liste, "liste de destination à l'import")->type_name("NOM");
  app.add_option("--etiquettes", etiquettes, "étiquettes à poser sur les contacts");
  if (const auto code = ligne.analyser(argc, argv)) return *code;
  // The result is dereferenced without a test. A typed code has passed the `IsMember` check built
  // from `PAYS`; the default has not, so any new default must also be a code of `PAYS`.
  const std::string nom_pays(trouver_pays(pays)->nom);

  if (lister_cibles) {
    std::cout << "Cibles métier ORVA :\n\n";
    // 17 spaces: 2 of indent, 14 for the key column and 1 separator, so the following lines start
    // under the label. Changing the width given to `aligner` below means changing this one too.
    const std::string marge = "  " + std::string(14, ' ') + " ";
    for (const auto& c : CIBLES_ORVA) {
      // The bound keeps the end iterator inside the list: a target with 2 categories copies both,
      // one with 9 copies the first 4.
      std::vector<std::string> quatre(
          c.categories.begin(),
          c.categories.begin() + std::min<std::size_t>(4, c.categories.size()));
      std::cout << "  " << aligner(c.cle, 14) << " " << c.libelle << "\n"
                << marge << c.besoin << "\n"
                << marge << c.categories.size() << " catégorie(s) : " << joindre(quatre, ", ")
                << "…\n\n";
    }
    return 0;
  }

  // Aucune console ne tourne dans ce processus : celle de la machine est supposée sur son port par
  // défaut, jamais demandée ; le réseau local n'est permis que pour l'annuaire choisi.
  const ConsoleLocale console = console_par_defaut();

  if (lister) {
    std::vector<std::pair<std::string, std::string>> categories;
    try {
      categories = lister_categories(pays, DELAI_PAGE, console);
    } catch (const std::exception& e) {
      std::cerr << "Erreur : " << e.what() << "\n";
      return 1;
    }
    std::cout << categories.size() << " catégorie(s) — " << nom_pays << "\n\n";
    for (const auto& [slug, libelle] : categories)
      std::cout << "  " << aligner(slug, 45) << " " << libelle << "\n";
    return 0;
  }

  // `count()` tells whether `--cible` was typed. When both a category and a target are given, this
  // test passes and the target wins further down.
  if (categorie.empty() && option_cible->count() == 0)
    return ligne.erreur_usage(
        "indiquez une catégorie ou --cible, ou --categories / --cibles pour lister");

  // Les numéros se lisent selon le pays de l'instance. Sans import, l'outil ne crée rien : le
  // réglage n'est lu que dans une base qui existe déjà.
  if (importer_contacts) {
    // Opening the base before the harvest means an inaccessible one ends the run before any page
    // is read, not after all the pauses between pages. The import at the end relies on this
    // initialisation.
    try {
      fixer_dossiers();
      init_db();
    } catch (const std::exception& e) {
      std::cerr << "Erreur : base de données inaccessible : " << e.what() << "\n";
      return 1;
    }
  } else {
    charger_pays_sans_ecrire();
  }

  // Flushing after each line shows progress at once, even when the output goes to a pipe or a
  // file.
  const auto avancement = [](const std::string& l) { std::cout << l << "\n" << std::flush; };
  Recolte recolte;
  // A null `c` selects the single-category harvest. The same pointer decides later whether the
  // breakdowns are printed.
  const Cible* c = option_cible->count() ? trouver_cible(cible) : nullptr;
  if (c) {
    std::cout << "GoAfricaOnline — " << nom_pays << " — cible « " << c->libelle << " »\n"
              << "Besoin visé : " << c->besoin << "\n\n"
              << std::flush;
    OptionsCible o;
    o.pays = pays;
    o.pages = pages;
    o.delai = delai;
    // The option is the inverse of the flag: without `--tous-numeros`, only mobiles are requested.
    o.mobiles_seulement = !tous_numeros;
    o.journal = avancement;
    o.console = console;
    recolte = collecter_cible(c->cle, o);
  } else {
    std::cout << "GoAfricaOnline — " << nom_pays << " — catégorie « " << categorie << " »\n"
              << std::flush;
    OptionsCollecte o;
    o.pays = pays;
    o.pages = pages;
    o.delai = delai;
    o.mobiles_seulement = !tous_numeros;
    o.journal = avancement;
    o.console = console;
    recolte = collecter(categorie, o);
  }
  // Collection errors go to the error output and do not stop the run; whatever was harvested is
  // still shown, written and imported.
  for (const auto& e : recolte.erreurs) std::cerr << "  ! " << e << "\n";
  std::cerr << std::flush;

  std::cout << "\n"
            << recolte.total() << " fiche(s) exploitable(s) sur " << recolte.pages_lues
            << " page(s) — " << recolte.fixes_ecartes << " fixe(s) écarté(s), "
            << recolte.sans_numero << " sans numéro.\n";
  // Leaving here on an empty harvest keeps an existing CSV from being truncated and skips the
  // import.
  if (recolte.total() == 0) return 1;

  // Only a preview: with 30 records, 12 are printed and the next message announces 18 more. The
  // CSV and the import receive the whole harvest.
  for (std::size_t i = 0; i < std::min<std::size_t>(12, recolte.fiches.size()); ++i) {
    const auto& f = recolte.fiches[i];
    std::cout << "  " << aligner(afficher_numero(f.numero), 16) << " " << aligner(f.operateur, 8)
              << " " << aligner(couper_caracteres(f.entreprise, 36), 36) << " " << f.ville << "\n";
  }
  if (recolte.fiches.size() > 12)
    std::cout << "  … et " << recolte.fiches.size() - 12 << " autre(s)\n";

  if (c) {
    std::cout << "\nRépartition par métier :\n";
    afficher_effectifs(recolte.par_categorie(), 12);
    std::cout << "\nRépartition par ville :\n";
    afficher_effectifs(recolte.par_ville(), 8);
  }

  if (!csv.empty()) {
    // The first row is taken as the header and the rest as data, because `exporter_csv` receives
    // them separately. There must be at least one row, otherwise `front()` and `begin() + 1` are
    // invalid.
    const Lignes lignes = recolte.lignes(etiquettes);
    const std::vector<std::string> colonnes = lignes.front();
    const std::string contenu = csv_telechargement(exporter_csv(
        std::vector<std::vector<std::string>>(lignes.begin() + 1, lignes.end()), colonnes));
    // Binary mode keeps the line endings exactly as the CSV text has them, and `trunc` replaces
    // any earlier file.
    std::ofstream f(csv, std::ios::binary | std::ios::trunc);
    f.write(contenu.data(), static_cast<std::streamsize>(contenu.size()));
    // Closing flushes the buffer, so a full disk may only show up here; the stream is therefore
    // tested afterwards. That single test also covers a failed opening.
    f.close();
    if (!f) {
      std::cerr << "Erreur : impossible d'écrire le fichier CSV " << csv << "\n";
      return 1;
    }
    std::cout << "\nCSV écrit : " << csv << "\n";
  }

  // A CSV failure has already returned, so nothing is imported in that case; conversely, a failed
  // import leaves the CSV in place.
  if (importer_contacts) {
    try {
      std::optional<std::int64_t> liste_id;
      // With no list name, `liste_id` stays empty and the import receives no destination list.
      if (!liste.empty()) liste_id = goafrica::detail::liste_id(liste);
      const auto rapport = importer(recolte, liste_id, etiquettes);
      std::cout << "\nImport ORVA SMS : " << rapport.crees << " nouveau(x), " << rapport.existants
                << " déjà connu(s), " << rapport.doublons << " doublon(s), " << rapport.desabonnes
                << " désabonné(s) ignoré(s).\n";
    } catch (const std::exception& e) {
      std::cerr << "Erreur : base de données inaccessible : " << e.what() << "\n";
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return principal(argc, argv); }
