// Sources données à la commande collecte : un fichier du disque, un site, ou un chemin mal tapé
// qu'il ne faut surtout pas aller chercher sur le réseau.
#pragma once

#include <array>
#include <string_view>

namespace orva::collecte {

enum class GenreSource {
  fichier,              // quelque chose existe à ce chemin : lu comme un fichier
  site,                 // une adresse : moissonnée comme un site
  fichier_introuvable,  // a l'air d'un chemin mais rien n'y est : ni lu ni demandé au réseau
};

// Extensions des documents qu'on donne à lire : un nom qui finit ainsi, sans schéma d'adresse,
// est un fichier et non un site.
inline constexpr std::array<std::string_view, 24> EXTENSIONS_DOCUMENTS = {
    ".pdf",  ".docx", ".doc",  ".odt", ".rtf", ".html", ".htm", ".xhtml",
    ".txt",  ".md",   ".mbox", ".eml", ".msg", ".csv",  ".tsv", ".vcf",
    ".json", ".xml",  ".xlsx", ".xls", ".ods", ".zip",  ".gz",  ".log",
};

// `existe` : quelque chose existe à ce chemin sur le disque (l'appelant le demande au système).
// Sans schéma (« http:// », « https:// »…), une source est un chemin quand elle finit par une
// extension de document, contient « \ », commence par « / », « . » ou « ~ », ou quand ce qui
// précède sa première « / » n'a rien d'un nom de site (ni point, ni port, ni « localhost ») :
// « files/absent.pdf » et « docs/clients » sont des chemins, « www.exemple.ci/contact » un site.
GenreSource genre_source(std::string_view source, bool existe);

}  // namespace orva::collecte
