// orva_sms : la console de campagnes, son serveur HTTP et son fil d'entretien.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "console/application.h"
#include "console/garde/garde.h"
#include "console/serveur/adresses.h"
#include "core/base.h"
#include "core/saisie.h"
#include "core/socle/dossiers.h"
#include "core/socle/ligne_commande.h"
#include "core/socle/plateforme.h"
#include "core/socle/stockage.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Port lu dans la variable PORT : nullopt si absente ou vide ; -1 si ce n'est pas un entier.
std::optional<int> port_environnement() {
  const char* v = std::getenv("PORT");
  if (!v || !*v) return std::nullopt;
  std::string s = v;
  if (s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos) return -1;
  return static_cast<int>(*orva::entier_saisi(s));
}

// La raison d'un échec du système de fichiers, en français pour les cas courants.
std::string raison(const std::error_code& code) {
  switch (static_cast<std::errc>(code.value())) {
    case std::errc::permission_denied:
    case std::errc::operation_not_permitted:
      return "accès refusé : vérifiez les droits de votre compte sur ce dossier";
    case std::errc::read_only_file_system: return "disque en lecture seule";
    case std::errc::no_space_on_device: return "disque plein";
    case std::errc::not_a_directory: return "un fichier ordinaire occupe le chemin d'un dossier";
    case std::errc::is_a_directory: return "un dossier occupe le chemin d'un fichier";
    case std::errc::no_such_file_or_directory: return "chemin introuvable";
    default: return "erreur " + std::to_string(code.value()) + " du système";
  }
}

}  // namespace

// Les fils de fond (entretien, agrégateur) tournent déjà : un retour de main détruirait les
// objets statiques sous leurs pieds et le processus pourrait mourir d'un signal au lieu de
// rendre 1.
[[noreturn]] static void quitter_sur_echec() {
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(1);
}

int main(int argc, char** argv) {
#ifdef __GLIBC__
  // Chaque fil de requête rend puis reprend à la glibc les pages du cache de sa connexion
  // SQLite (le cache repart de zéro dès qu'un autre fil a écrit) : avec le seuil de rognage
  // par défaut, le tas était rendu au système puis redemandé à chaque requête (madvise,
  // défauts de page). Jusqu'à 64 Mio libres restent au processus.
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
  orva::LigneCommande ligne("orva_sms", "ORVA SMS — console de campagnes");
  auto& app = ligne.app();
  std::string hote = "0.0.0.0";
  int port = 0;
  bool sans_navigateur = false;
  app.add_option("--host", hote, "0.0.0.0 pour que le téléphone puisse se connecter")
      ->capture_default_str();
  auto* option_port = app.add_option("--port", port, "port d'écoute (par défaut : PORT ou 5025)");
  app.add_flag("--sans-navigateur", sans_navigateur, "ne pas ouvrir le navigateur");
  if (const auto code = ligne.analyser(argc, argv)) return *code;

  if (option_port->count() == 0) {
    auto p = port_environnement();
    if (p && *p < 0) {
      std::cerr << "orva_sms : la variable d'environnement PORT doit être un nombre entier (reçu « "
                << std::getenv("PORT") << " »).\n";
      return 2;
    }
    port = p.value_or(orva::PORT_DEFAUT);
  }
  if (port < 1 || port > 65535) {
    std::cerr << "orva_sms : le port doit être compris entre 1 et 65535 (reçu " << port << ").\n";
    return 2;
  }

  std::unique_ptr<orva::Serveur> serveur;
  try {
    orva::fixer_dossiers();
  } catch (const std::filesystem::filesystem_error& e) {
    std::cerr << "orva_sms : impossible de préparer le dossier de données " << e.path1().string()
              << " (" << raison(e.code()) << ").\n";
    return 1;
  } catch (const std::system_error& e) {
    // Le dossier existe, mais la base vide n'a pas pu y être créée.
    std::cerr << "orva_sms : impossible de créer la base de données "
              << (orva::dossier_base_par_defaut() / "data" / "orva_sms.db").string() << " ("
              << raison(e.code()) << ").\n";
    return 1;
  }
  try {
    serveur = orva::creer_application(port);
    orva::fixer_hote_ecoute(hote);
    serveur->lier(hote, port);
  } catch (const std::filesystem::filesystem_error& e) {
    std::cerr << "orva_sms : impossible de préparer le dossier de données " << e.path1().string()
              << " (" << raison(e.code()) << ").\n";
    quitter_sur_echec();
  } catch (const std::exception& e) {
    // Une base inutilisable arrive ici avec son explication en français (init_db).
    std::cerr << "orva_sms : démarrage impossible : " << e.what() << "\n";
    quitter_sur_echec();
  }

  const std::string console = "http://127.0.0.1:" + std::to_string(port);
  std::cout << "\n  ORVA SMS — console de campagnes\n"
            << "  ORVA ID : " << orva::orva_id() << "\n"
            << "  Données : " << orva::chemin_base().string() << "\n"
            << "\n  Console  : " << console << "\n";
  for (const auto& a : orva::_adresses_locales())
    std::cout << "  Téléphone: http://" << a << ":" << port << "   (à saisir dans l'APK)\n";
  std::cout << "\n  Ctrl+C pour arrêter.\n\n" << std::flush;

  if (!sans_navigateur) {
    std::thread([console] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1200));
      orva::ouvrir_navigateur(console);
    }).detach();
  }
  serveur->ecouter();
  return 0;
}
