// Extraction des numéros de téléphone et des adresses électroniques d'un texte libre : trois
// passes de numéros de confiance décroissante, appariement avec l'adresse la plus proche,
// entreprise, ville, source et extrait de contexte.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "collecte/resultat.h"
#include "core/villes_ci.h"

namespace orva::collecte {

// Plus grande distance (en caractères) entre le début d'un numéro et celui de son adresse.
inline constexpr std::size_t FENETRE_APPARIEMENT = 400;

inline constexpr std::array<std::string_view, 8> EXTENSIONS_IMAGE{".png",  ".jpg", ".jpeg", ".gif",
                                                                  ".webp", ".svg", ".ico",  ".bmp"};

// Débuts de la partie locale des adresses techniques.
inline constexpr std::array<std::string_view, 8> PREFIXES_IGNORES{
    "noreply",       "no-reply",   "ne-pas-repondre", "nepasrepondre",
    "mailer-daemon", "postmaster", "abuse",           "bounce"};

// Domaines (et leurs sous-domaines) des adresses qui traînent dans le balisage des pages :
// normes du web, exemples et modèles, constructeurs de sites, réseaux de diffusion, suivi
// d'erreurs, avatars, éditeur de documents.
inline constexpr std::array<std::string_view, 19> DOMAINES_IGNORES{
    "w3.org",         "schema.org",     "example.com",    "example.org",      "domain.com",
    "yourdomain.com", "mydomain.com",   "wix.com",        "wixpress.com",     "squarespace.com",
    "godaddy.com",    "cloudflare.com", "googleapis.com", "bootstrapcdn.com", "jquery.com",
    "sentry.io",      "sentry-cdn.com", "gravatar.com",   "adobe.com"};

// Mots qui annoncent un numéro (sans accents, en minuscules, cherchés comme sous-chaînes).
inline constexpr std::array<std::string_view, 20> MOTS_TELEPHONE{
    "tel",      "telephone", "phone", "cel",     "cell",    "mobile", "portable",
    "whatsapp", "contact",   "appel", "appelez", "joindre", "fixe",   "ligne",
    "gsm",      "numero",    "num",   "sms",     "info",    "service"};

// Ce qui suit un montant plutôt qu'un numéro international.
inline constexpr std::array<std::string_view, 9> MARQUEURS_MONTANT{
    "%", "fcfa", "xof", "f cfa", "francs", "eur", "usd", "\u20ac", "$"};

// Villes reconnues, dans l'ordre qui départage deux villes trouvées au même endroit.
inline constexpr std::array<std::string_view, VILLES_COLLECTE> VILLES_CI = villes_de_la_collecte();

// Titres de pages qui ne nomment pas le site (sans accents, en minuscules).
inline constexpr std::array<std::string_view, 24> TITRES_GENERIQUES{
    "a propos",       "about us",       "nos services",   "notre equipe",     "plan du site",
    "contactez nous", "contactez-nous", "nous contacter", "mentions legales", "faq",
    "blog",           "home",           "about",          "equipe",           "accueil",
    "apropos",        "contact",        "boutique",       "contacts",         "mentions",
    "produits",       "services",       "bienvenue",      "actualites"};

// Espaces insécables -> espace, trait d'union insécable -> « - », CR LF et CR -> LF, suites
// d'espaces et de tabulations -> une espace. Les octets qui ne sont pas de l'UTF-8 deviennent
// U+FFFD : les motifs ne travaillent que sur du texte valide.
std::string normaliser_texte_extrait(std::string_view texte);

// Numéros (dans l'ordre du texte) puis adresses seules (dans l'ordre du texte). `entreprise`,
// `ville` et `nom` sont des valeurs par défaut fournies par le lecteur ; `source` est recopiée
// dans chaque trouvaille. Ne lève jamais d'exception pour un texte.
std::vector<Trouvaille> extraire(std::string_view texte, std::string_view source = "",
                                 std::string_view entreprise = "", std::string_view ville = "",
                                 std::string_view nom = "");

// Les trouvailles d'extraire(), doublons retirés, dans un résultat de cette source.
Resultat collecter_texte(std::string_view texte, std::string_view source = "collage",
                         std::string_view entreprise = "");

}  // namespace orva::collecte
