// Lecteurs de documents et de messages : pages HTML, PDF, Word, courriels, archives mbox,
// exports de discussion WhatsApp et tout autre fichier texte, jusqu'à un Resultat.
#pragma once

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

// Lu d'une page HTML.
struct PageHtml {
  std::string texte;               // texte lisible, contacts déclarés à la fin
  std::string site;                // identité du site (80 caractères au plus), peut être vide
  std::vector<std::string> liens;  // cibles de tous les liens, dans l'ordre de la page
};
PageHtml html_vers_texte(std::string_view html);

// Identité d'un site tirée du titre d'une page (« Contact | QUINCAILLERIE ABC » ->
// « QUINCAILLERIE ABC »).
std::string _nom_entreprise(std::string_view titre);

// Texte des pages séparé par LF. LecteurIndisponible sans extracteur PDF, LectureImpossible
// pour un PDF illisible.
std::string texte_pdf(std::string_view octets);
// Texte du corps, des notes, en-têtes et pieds de page. LectureImpossible si ce n'est pas une
// archive lisible (membre de plus de 64 Mio ou plus de 256 Mio décompressés compris).
std::string texte_docx(std::string_view octets);

// Chemin (ou nom) d'une archive mbox ; sans octets, le fichier est lu, jamais écrit.
Resultat collecter_mbox(std::string_view chemin,
                        std::optional<std::string_view> octets = std::nullopt);
Resultat collecter_eml(std::string_view chemin, std::string_view octets);
Resultat collecter_whatsapp(std::string_view texte, std::string_view source = "export WhatsApp");

// Lecteur choisi par la dernière extension du nom. Avec des octets, le chemin ne sert que pour
// le nom et l'extension : rien n'est lu ni écrit sur le disque.
Resultat collecter_fichier(std::string_view chemin,
                           std::optional<std::string_view> octets = std::nullopt);

}  // namespace orva::collecte
