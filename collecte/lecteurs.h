// Lecteurs de documents et de messages : pages HTML, PDF, Word, courriels, archives mbox,
// exports de discussion WhatsApp et tout autre fichier texte, jusqu'à un Resultat.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "collecte/resultat.h"

namespace orva::collecte {

// Un lecteur à qui manque son outil (extracteur PDF absent de cette construction) : la console
// montre ce message tel quel.
class LecteurIndisponible : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// Tout autre document illisible (PDF endommagé, .docx qui n'est pas une archive, fichier
// introuvable...) : la console le préfixe de « Collecte impossible : ».
class LectureImpossible : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Le texte à montrer d'une erreur de moisson : le sien pour les erreurs de la collecte et du
// cœur, qui parlent français ; pour celles de la bibliothèque standard (mémoire épuisée, chaîne
// trop longue, erreur du système...), dont le texte anglais ne dit rien à l'utilisateur, une
// phrase française (la mémoire qui manque rappelle les bornes d'un fichier).
std::string texte_erreur(const std::exception& e);

// Bornes d'un fichier, comptées pendant sa lecture (page après page, message après message,
// membre après membre) : un document piégé qui se déplie en gigaoctets de texte ou qui occupe
// le processeur des minutes s'arrête là. Ce qui a été lu avant la borne est gardé, et un
// avertissement du résultat dit où la lecture s'est arrêtée : l'utilisateur garde les contacts
// du début d'un gros document plutôt que rien.
struct BornesLecture {
  std::size_t pages = 2000;                                    // pages d'un PDF
  std::size_t texte = 64u * 1024 * 1024;                       // octets de texte extrait
  std::chrono::milliseconds duree = std::chrono::seconds(60);  // temps de lecture
};

// Texte lu d'un document, et pourquoi la lecture s'est arrêtée avant la fin (vide : lu en
// entier).
struct TexteLu {
  std::string texte;
  std::string avertissement;
};

// Lu d'une page HTML.
struct PageHtml {
  std::string texte;               // texte lisible, contacts déclarés à la fin
  std::string site;                // identité du site (80 caractères au plus), peut être vide
  std::vector<std::string> liens;  // cibles de tous les liens, dans l'ordre de la page
};
PageHtml html_vers_texte(std::string_view html);

// Texte des pages séparé par LF, dans les bornes par défaut (coupé sans le dire : lire_pdf le
// dit). LecteurIndisponible sans extracteur PDF, LectureImpossible pour un PDF illisible.
std::string texte_pdf(std::string_view octets);
// Le même, avec ses bornes et son avertissement : `nom` est celui que cite l'avertissement.
TexteLu lire_pdf(std::string_view octets, std::string_view nom, const BornesLecture& bornes = {});
// Texte du corps, des notes, en-têtes et pieds de page. LectureImpossible si ce n'est pas une
// archive lisible (membre de plus de 64 Mio ou plus de 256 Mio décompressés compris). Dans les
// bornes par défaut, comme texte_pdf ; lire_docx les compte membre après membre et le dit.
std::string texte_docx(std::string_view octets);
TexteLu lire_docx(std::string_view octets, std::string_view nom, const BornesLecture& bornes = {});

// Chemin (ou nom) d'une archive mbox ; sans octets, le fichier est lu, jamais écrit.
Resultat collecter_mbox(std::string_view chemin,
                        std::optional<std::string_view> octets = std::nullopt,
                        const BornesLecture& bornes = {});
Resultat collecter_eml(std::string_view chemin, std::string_view octets,
                       const BornesLecture& bornes = {});
Resultat collecter_whatsapp(std::string_view texte, std::string_view source = "export WhatsApp");

// Lecteur choisi par la dernière extension du nom. Avec des octets, le chemin ne sert que pour
// le nom et l'extension : rien n'est lu ni écrit sur le disque. Une borne franchie, ou la
// mémoire qui manque pour ce fichier, devient un avertissement du résultat (en français, avec
// le nom du fichier) : les autres fichiers d'une même moisson sont lus quand même.
Resultat collecter_fichier(std::string_view chemin,
                           std::optional<std::string_view> octets = std::nullopt,
                           const BornesLecture& bornes = {});

}  // namespace orva::collecte
