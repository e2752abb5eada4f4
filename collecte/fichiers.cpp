// Exports de discussion WhatsApp et choix du lecteur d'un fichier par son extension.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <optional>
#include <regex>
#include <set>
#include <system_error>
#include <typeinfo>
#include <variant>

#include "collecte/decodage.h"
#include "collecte/extraction.h"
#include "collecte/extraction_details.h"
#include "collecte/lecteurs.h"
#include "collecte/lecteurs_details.h"
#include "core/numeros.h"
#include "core/texte.h"

namespace orva::collecte {

namespace detail {
// [12/05/2024, 10:30:15] Awa : ... ou 12.05.24 10h30 - +225 07 07 07 07 07: ...
const Motif LIGNE_WHATSAPP(
    R"(^\[?\d{1,2}[/.]\d{1,2}[/.]\d{2,4},?\s+\d{1,2}[:h]\d{2}(?::\d{2})?\s*\]?\s*[-–]?\s*(.+?)\s*:\s)");

std::string nom_de_fichier(std::string_view chemin) {
  const std::size_t p = chemin.find_last_of("/\\");
  return std::string(p == std::string_view::npos ? chemin : chemin.substr(p + 1));
}

std::string lire_fichier(std::string_view chemin) {
  const std::filesystem::path p{std::string(chemin)};
  std::error_code ec;
  const auto statut = std::filesystem::status(p, ec);
  std::ifstream f(p, std::ios::binary);
  if (!f || std::filesystem::is_directory(statut))
    throw LectureImpossible("Fichier illisible : " + std::string(chemin));
  // Taille prise d'avance : une chaîne qui grandit en doublant tiendrait jusqu'à trois fois le
  // fichier au moment de s'agrandir. Un tube, ou un fichier qui grandit, donne la suite par blocs.
  std::string octets;
  if (std::filesystem::is_regular_file(statut)) {
    const auto taille = std::filesystem::file_size(p, ec);
    if (!ec) octets.reserve(static_cast<std::size_t>(taille));
  }
  char bloc[1 << 16];
  while (f.read(bloc, sizeof bloc) || f.gcount() > 0)
    octets.append(bloc, static_cast<std::size_t>(f.gcount()));
  if (f.bad()) throw LectureImpossible("Fichier illisible : " + std::string(chemin));
  return octets;
}

std::string milliers(std::size_t n) {
  std::string chiffres = std::to_string(n), r;
  for (std::size_t i = 0; i < chiffres.size(); ++i) {
    if (i && (chiffres.size() - i) % 3 == 0) r += "\u00A0";
    r.push_back(chiffres[i]);
  }
  return r;
}

std::string compte(std::size_t n, std::string_view nom) {
  // 0 et 1 restent au singulier, en français.
  return milliers(n) + "\u00A0" + std::string(nom) + (n > 1 ? "s" : "");
}

std::string taille(std::size_t octets) {
  constexpr std::size_t MO = 1024 * 1024;
  if (octets >= MO && octets % MO == 0) return milliers(octets / MO) + "\u00A0Mo";
  if (octets >= 1024 && octets % 1024 == 0) return milliers(octets / 1024) + "\u00A0Ko";
  return compte(octets, "octet");
}

namespace {

std::string duree(std::chrono::milliseconds d) {
  const auto ms = static_cast<std::size_t>(std::max<std::int64_t>(0, d.count()));
  if (ms >= 1000 && ms % 1000 == 0) return compte(ms / 1000, "seconde");
  return milliers(ms) + "\u00A0ms";
}

}  // namespace

SuiviLecture::SuiviLecture(std::string_view nom, const BornesLecture& bornes)
    : nom_(nom), bornes_(bornes), debut_(std::chrono::steady_clock::now()) {}

bool SuiviLecture::dans_les_bornes(std::size_t texte, std::string_view ou) {
  if (!avertissement.empty()) return false;
  if (texte > bornes_.texte) {
    avertissement = nom_ + " : plus de " + taille(bornes_.texte) +
                    " de texte ; seul le début a été lu" + std::string(ou) + ".";
  } else if (std::chrono::steady_clock::now() - debut_ >= bornes_.duree) {
    avertissement = nom_ + " : lecture arrêtée au bout de " + duree(bornes_.duree) +
                    " ; seul le début a été lu" + std::string(ou) + ".";
  }
  return avertissement.empty();
}

std::string avertissement_pages(std::string_view nom, std::size_t total, std::size_t lues) {
  return std::string(nom) + " : " + milliers(total) + " pages ; seules les " + milliers(lues) +
         " premières ont été lues.";
}

// « lu jusqu'à 64 Mo de texte et 2 000 pages » : les bornes rappelées quand la mémoire manque.
std::string rappel_bornes(const BornesLecture& bornes) {
  return "lu jusqu'à " + taille(bornes.texte) + " de texte et " + milliers(bornes.pages) + " pages";
}

std::string avertissement_memoire(std::string_view nom, const BornesLecture& bornes) {
  return std::string(nom) +
         " : la mémoire a manqué pour lire ce fichier, il a été laissé de côté (un fichier est " +
         rappel_bornes(bornes) + ").";
}

void couper_octets(std::string& texte, std::size_t n) {
  if (texte.size() <= n) return;
  while (n && suite_utf8(texte[n])) --n;
  texte.resize(n);
  texte.shrink_to_fit();
}

}  // namespace detail

namespace {

using detail::nom_de_fichier;

constexpr std::size_t ECHANTILLON_DISCUSSION = 4000;
constexpr std::string_view CONTEXTE_AUTEUR = "Auteur de messages dans la discussion";

std::string extension(std::string_view nom) {
  // The last dot counts: "a.tar.gz" gives ".gz". A name whose leading dots reach that last dot
  // gives an empty string: in "..txt" it is at index 1 and the first other character at 2.
  const std::size_t p = nom.rfind('.');
  // « .profil » : un nom qui commence par un point n'a pas d'extension.
  if (p == std::string_view::npos || p == 0 || nom.find_first_not_of('.') > p) return "";
  std::string e(nom.substr(p));
  // Only ASCII capitals change, which is enough for "RAPPORT.PDF" to match the lower-case literals
  // in collecter_fichier.
  for (char& c : e)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return e;
}

// Les octets d'un fichier texte dans la borne de texte, coupés après la dernière fin de ligne
// qui y tient : couper au milieu d'un caractère ferait lire tout le début en Windows-1252.
std::string_view debut_texte(std::string_view octets, std::size_t borne) {
  if (octets.size() <= borne) return octets;
  std::string_view debut = octets.substr(0, borne);
  const std::size_t saut = debut.rfind('\n');
  if (saut != std::string_view::npos && saut > 0) debut = debut.substr(0, saut + 1);
  // UTF-16 : un nombre pair d'octets.
  if (debut.size() % 2 && octets.size() >= 2 &&
      ((octets[0] == '\xFF' && octets[1] == '\xFE') ||
       (octets[0] == '\xFE' && octets[1] == '\xFF')))
    debut.remove_suffix(1);
  return debut;
}

template <class F>
void pour_chaque_ligne(std::string_view texte, F&& f) {
  // The bound is inclusive, so f runs at least once: empty text gives one empty line, and "a\n"
  // gives "a" and then an empty line. The loop ends when debut passes the size.
  for (std::size_t debut = 0; debut <= texte.size();) {
    std::size_t fin = texte.find('\n', debut);
    if (fin == std::string_view::npos) fin = texte.size();
    f(texte.substr(debut, fin - debut));
    debut = fin + 1;
  }
}

}  // namespace

bool ressemble_whatsapp(std::string_view texte) {
  const std::string_view debut =
      texte.substr(0, avancer_caracteres(texte, 0, ECHANTILLON_DISCUSSION));
  Recherche rech(detail::LIGNE_WHATSAPP);
  bool trouve = false;
  pour_chaque_ligne(debut, [&](std::string_view ligne) {
    if (!trouve) trouve = rech.chercher(sans_blancs_autour(ligne));
  });
  return trouve;
}

Resultat collecter_whatsapp(std::string_view texte, std::string_view source) {
  Resultat r;
  r.source = source;
  Recherche rech(detail::LIGNE_WHATSAPP);
  std::vector<Trouvaille> auteurs;
  std::set<std::string> vus;
  std::string corps;
  auto ajouter_ligne = [&](std::string_view l) {
    corps.append(l);
    corps.push_back('\n');
  };
  pour_chaque_ligne(texte, [&](std::string_view brute) {
    const std::string_view ligne = sans_blancs_autour(brute);
    if (!rech.chercher(ligne)) {
      ajouter_ligne(ligne);
      return;
    }
    const std::string_view auteur =
        sans_blancs_autour(ligne.substr(rech.debut(1), rech.fin(1) - rech.debut(1)));
    Numero n = normaliser_numero(auteur);
    if (n.valide()) {
      if (vus.insert(n.e164).second) {
        Trouvaille t;
        t.numero = n.e164;
        t.affichage = afficher_numero(n.e164);
        t.operateur = n.operateur;
        t.source = source;
        t.contexte = CONTEXTE_AUTEUR;
        auteurs.push_back(std::move(t));
      }
    } else {
      // L'auteur seul sur sa ligne, juste avant son message : un nom en capitales peut y être
      // pris pour l'entreprise.
      ajouter_ligne(auteur);
    }
    ajouter_ligne(ligne.substr(rech.fin()));
  });
  if (!corps.empty()) corps.pop_back();
  r.ajouter(auteurs);
  ClesVues vues;
  for (const auto& t : r.trouvailles) vues.insert(t.cle());
  r.ajouter(extraire_nouvelles(corps, vues, source));
  return r;
}

namespace {

Resultat avec_avertissement(Resultat r, std::string avertissement) {
  if (!avertissement.empty()) r.erreurs.push_back(std::move(avertissement));
  return r;
}

Resultat lire_selon_extension(std::string_view chemin, const std::string& nom,
                              std::optional<std::string_view> octets, const BornesLecture& bornes) {
  const std::string ext = extension(nom);
  if (ext == ".mbox") return collecter_mbox(chemin, octets, bornes);
  std::string lus;
  if (!octets) {
    lus = detail::lire_fichier(chemin);
    octets = lus;
  }
  if (ext == ".eml") return collecter_eml(chemin, *octets, bornes);
  if (ext == ".pdf" || ext == ".docx") {
    TexteLu lu = ext == ".pdf" ? lire_pdf(*octets, nom, bornes) : lire_docx(*octets, nom, bornes);
    // Les octets du fichier ne servent plus : rendus avant l'extraction.
    std::string().swap(lus);
    return avec_avertissement(collecter_texte(lu.texte, nom), std::move(lu.avertissement));
  }
  detail::SuiviLecture suivi(nom, bornes);
  const std::string_view debut = debut_texte(*octets, bornes.texte);
  if (debut.size() < octets->size()) suivi.dans_les_bornes(octets->size());
  // Un texte déjà en UTF-8 est lu là où il est, sans copie.
  std::string decode;
  std::string_view texte = decoder_octets_vue(debut, decode);
  if (texte.size() > bornes.texte) {
    detail::couper_octets(decode, bornes.texte);
    texte = decode;
    suivi.dans_les_bornes(bornes.texte + 1);
  }
  if (ext == ".html" || ext == ".htm" || ext == ".xhtml") {
    const PageHtml page = html_vers_texte(texte);
    return avec_avertissement(collecter_texte(page.texte, nom, page.site), suivi.avertissement);
  }
  if (ressemble_whatsapp(texte))
    return avec_avertissement(collecter_whatsapp(texte, nom), suivi.avertissement);
  return avec_avertissement(collecter_texte(texte, nom), suivi.avertissement);
}

}  // namespace

std::string texte_erreur(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e)) {
    return "la mémoire a manqué. Un fichier est " + detail::rappel_bornes(BornesLecture{}) +
           " ; déposez moins de fichiers à la fois.";
  }
  if (const auto* s = dynamic_cast<const std::system_error*>(&e))
    return "erreur du système (code " + std::to_string(s->code().value()) + ").";
  // Les erreurs de logique (substr hors du texte, stoi d'un non-nombre...) ne viennent que de la
  // bibliothèque ; la collecte ne s'en sert pas pour ses refus.
  if (dynamic_cast<const std::logic_error*>(&e) || dynamic_cast<const std::bad_cast*>(&e) ||
      dynamic_cast<const std::bad_function_call*>(&e) ||
      dynamic_cast<const std::bad_optional_access*>(&e) ||
      dynamic_cast<const std::bad_variant_access*>(&e) ||
      dynamic_cast<const std::regex_error*>(&e) ||
      dynamic_cast<const nlohmann::json::exception*>(&e) || typeid(e) == typeid(std::exception) ||
      typeid(e) == typeid(std::range_error) || typeid(e) == typeid(std::overflow_error) ||
      typeid(e) == typeid(std::underflow_error))
    return "erreur interne de lecture.";
  return e.what();
}

Resultat collecter_fichier(std::string_view chemin, std::optional<std::string_view> octets,
                           const BornesLecture& bornes) {
  const std::string nom = nom_de_fichier(chemin);
  try {
    return lire_selon_extension(chemin, nom, octets, bornes);
  } catch (const std::bad_alloc&) {
    // Ce qui a été alloué pour ce fichier est rendu en remontant jusqu'ici : la moisson des
    // autres fichiers continue.
    Resultat r;
    const std::string ext = extension(nom);
    r.source = ext == ".mbox" || ext == ".eml" ? std::string(chemin) : nom;
    r.erreurs.push_back(detail::avertissement_memoire(nom, bornes));
    return r;
  }
}

}  // namespace orva::collecte
