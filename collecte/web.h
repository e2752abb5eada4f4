// Moisson d'un site web : la page de départ, puis les liens du même site sur un nombre borné de
// niveaux et de pages, les pages de contact d'abord. Poli par construction : robots.txt
// respecté sauf avis contraire, pause entre deux requêtes, pages plafonnées, taille plafonnée,
// budget de temps. Les adresses qu'un site cache aux robots sont signalées, jamais décodées.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "collecte/resultat.h"
#include "core/socle/client_http.h"

namespace orva::collecte {

// Jeton produit, puis l'adresse et le courriel de l'éditeur : un webmestre sait qui le visite.
inline constexpr std::string_view USER_AGENT =
    "ORVA-SMS-Collecte/1.0 (+https://www.orva-technologie.com/collecte; "
    "collecte@orva-technologie.com)";
inline constexpr std::size_t TAILLE_MAX_PAGE = 3u * 1024 * 1024;
inline constexpr std::size_t TAILLE_MAX_ROBOTS = 512u * 1024;
inline constexpr std::size_t FENETRE_CHARSET = 2048;

inline constexpr std::array<std::string_view, 3> TYPES_ACCEPTES{
    "text/html", "application/xhtml+xml", "text/plain"};

inline constexpr std::array<std::string_view, 19> MOTS_PAGE_CONTACT{
    "contact",  "nous-contacter", "nous-joindre", "coordonnees", "mentions-legales",
    "mentions", "a-propos",       "apropos",      "about",       "equipe",
    "team",     "agences",        "boutiques",    "magasins",    "annuaire",
    "membres",  "adherents",      "impressum",    "legal"};

inline constexpr std::array<std::string_view, 24> EXTENSIONS_HORS_TEXTE{
    ".jpg", ".jpeg", ".png", ".gif", ".webp", ".svg",  ".ico",  ".css",
    ".js",  ".zip",  ".rar", ".mp4", ".mp3",  ".avi",  ".woff", ".woff2",
    ".ttf", ".eot",  ".exe", ".dmg", ".apk",  ".xlsx", ".doc",  ".ppt"};

struct OptionsWeb {
  int profondeur = 1;  // niveaux de liens suivis
  int max_pages = 12;  // pages lues au plus
  double delai = 1.0;  // secondes entre deux débuts de requête
  bool respecter_robots = true;
  double budget = 45.0;   // secondes pour toute la moisson, testé avant chaque page
  double timeout = 10.0;  // secondes par requête
  // La console qui lance la moisson (son port, ses adresses) : jamais demandée, même saisie comme
  // adresse de départ. La moisson ne quitte jamais son hôte de départ pour une adresse locale
  // ou privée ; l'hôte et le port saisis, eux, le peuvent (site de la maison, tests).
  ConsoleLocale console;
  // Horloge monotone (secondes) et pause : remplaçables pour les tests.
  std::function<double()> horloge;
  std::function<void(double)> pause;
};

// Les échecs de page sont des avertissements du résultat ; seule une panne hors téléchargement
// remonte à l'appelant.
Resultat collecter_web(std::string_view url, const OptionsWeb& options = {});
Resultat collecter_web(std::string_view url, int profondeur, int max_pages = 12, double delai = 1.0,
                       bool respecter_robots = true, double budget = 45.0, double timeout = 10.0);

}  // namespace orva::collecte
