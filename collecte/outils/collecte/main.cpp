// collecte : moisson de numéros et d'adresses depuis des sites, des fichiers et un texte,
// hors de la console ; résumé, liste, CSV complet et import dans les contacts.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "collecte/extraction.h"
#include "collecte/import_collecte.h"
#include "collecte/lecteurs.h"
#include "collecte/sources.h"
#include "collecte/terminal.h"
#include "collecte/web.h"
#include "core/base.h"
#include "core/contacts.h"
#include "core/numeros.h"
#include "core/socle/dossiers.h"
#include "core/socle/ligne_commande.h"
#include "core/socle/stockage.h"
#include "core/texte.h"

namespace {

using namespace orva;
using namespace orva::collecte;

std::string sans_blancs_finaux(std::string s) {
  // With only blanks, find_last_not_of returns npos and npos + 1 wraps to 0, so the whole string
  // is erased. "ab  " gives 1 + 1 = 2 and keeps "ab"; without a final blank the erase starts at
  // size() and removes nothing.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

int principal(int argc, const char* const* argv) {
  LigneCommande ligne("collecte",
                      "ORVA SMS — collecte d'emails et de numéros (sources publiques).");
  auto& app = ligne.app();
  app.footer(
      "Prospection SMS : loi 2013-450 et règles ARTCI. Gardez la source de chaque numéro, honorez "
      "les STOP.");
  std::vector<std::string> sources;
  std::string texte, csv, liste;
  int profondeur = 1, max_pages = 12;
  double delai = 1.0, budget = 45.0;
  bool ignorer_robots = false, importer_contacts = false, silencieux = false;
  app.add_option("sources", sources,
                 "URL(s) de site et/ou fichier(s) PDF, DOCX, HTML, TXT, MBOX, EML");
  auto* option_texte =
      app.add_option("--texte", texte, "extraire depuis un texte donné directement");
  app.add_option("--profondeur", profondeur, "niveaux de liens suivis sur un site (défaut : 1)");
  app.add_option("--max-pages", max_pages, "pages maximum par site (défaut : 12)");
  app.add_option("--delai", delai, "pause en secondes entre deux requêtes (défaut : 1.0)");
  app.add_option("--budget", budget, "temps maximum par site, en secondes (défaut : 45)");
  app.add_flag("--ignorer-robots", ignorer_robots,
               "passer outre robots.txt (sous votre responsabilité)");
  app.add_option("--csv", csv, "écrire le résultat complet en CSV")->type_name("FICHIER");
  app.add_flag("--importer", importer_contacts, "ajouter les numéros aux contacts ORVA SMS");
  app.add_option("--liste", liste, "nom de la liste où ranger les contacts importés");
  app.add_flag("--silencieux", silencieux, "n'afficher que l'essentiel");
  if (const auto code = ligne.analyser(argc, argv)) return *code;
  if (sources.empty() && option_texte->count() == 0)
    return ligne.erreur_usage("indiquez au moins une URL, un fichier ou --texte");

  // Les numéros se lisent selon le pays de l'instance. Sans import, l'outil ne crée rien : le
  // réglage n'est lu que dans une base qui existe déjà.
  if (!importer_contacts) charger_pays_sans_ecrire();

  Resultat total;
  total.source = sources.empty() ? "texte" : joindre(sources, ", ");
  if (option_texte->count()) total.fusionner(collecter_texte(texte, "texte"));

  // Aucune console ne tourne dans ce processus : celle de la machine est supposée sur son port par
  // défaut, jamais demandée ; le réseau local, lui, n'est permis que pour l'adresse saisie.
  OptionsWeb options;
  options.profondeur = profondeur;
  options.max_pages = max_pages;
  options.delai = delai;
  options.respecter_robots = !ignorer_robots;
  options.budget = budget;
  options.timeout = 10.0;
  options.console = console_par_defaut();
  for (const auto& source : sources) {
    Resultat r;
    try {
      std::error_code ec;
      // Ce qui existe sur le disque est lu comme un fichier ; un chemin mal tapé n'est pas pris
      // pour un site (« files/absent.pdf » demandait la machine « files » au réseau).
      switch (genre_source(source, std::filesystem::exists(source, ec))) {
        case GenreSource::fichier: r = collecter_fichier(source); break;
        case GenreSource::site: r = collecter_web(source, options); break;
        case GenreSource::fichier_introuvable:
          std::cerr << "⚠ " << source << " : fichier introuvable\n";
          continue;
      }
    } catch (const std::exception& e) {
      std::cerr << "⚠ " << source << " : " << texte_erreur(e) << "\n";
      continue;
    }
    // Un fichier lu en partie (borne franchie) le dit même en mode silencieux.
    if (silencieux)
      for (const auto& avertissement : r.erreurs) std::cerr << "⚠ " << avertissement << "\n";
    total.fusionner(r);
    if (!silencieux)
      std::cout << collecte::detail::resume_texte(r) << "\n" << std::string(60, '-') << "\n";
  }

  const auto numeros = total.avec_numero();
  if (!silencieux) {
    for (std::size_t i = 0; i < std::min<std::size_t>(50, numeros.size()); ++i) {
      const auto& t = numeros[i];
      std::cout << sans_blancs_finaux("  " + aligner(t.affichage, 18) + " " +
                                      aligner(t.email.empty() ? "—" : t.email, 32) + " " +
                                      couper_caracteres(t.entreprise, 28))
                << "\n";
    }
    if (numeros.size() > 50) std::cout << "  … et " << numeros.size() - 50 << " autre(s).\n";
  }
  std::cout << std::flush;

  if (!csv.empty()) {
    std::ofstream f(csv, std::ios::binary | std::ios::trunc);
    const std::string contenu = total.csv();
    f.write(contenu.data(), static_cast<std::streamsize>(contenu.size()));
    f.close();
    if (!f) {
      std::cerr << "Erreur : impossible d'écrire le fichier CSV " << csv << "\n";
      return 1;
    }
    std::cout << "CSV écrit : " << csv << " (" << total.trouvailles.size() << " ligne(s))\n";
  }

  if (importer_contacts) {
    try {
      fixer_dossiers();
      init_db();
      std::optional<std::int64_t> liste_id;
      if (!liste.empty()) liste_id = creer_liste(liste, "Créée par la collecte");
      const auto rapport = importer(total, liste_id);
      std::cout << "Import : " << rapport.crees << " nouveau(x), " << rapport.existants
                << " déjà connu(s), " << rapport.doublons << " doublon(s), " << rapport.desabonnes
                << " désabonné(s) ignoré(s).\n";
    } catch (const std::exception& e) {
      std::cerr << "Erreur : base de données inaccessible : " << e.what() << "\n";
      return 1;
    }
  }

  std::cout << "\nTotal : " << numeros.size() << " numéro(s), " << total.emails().size()
            << " email(s) — " << maintenant_local("%d/%m/%Y %H:%M") << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return principal(argc, argv); }
