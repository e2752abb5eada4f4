// Exports de discussion WhatsApp et choix du lecteur d'un fichier par son extension.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "collecte/decodage.h"
#include "collecte/extraction.h"
#include "collecte/lecteurs.h"
#include "collecte/lecteurs_details.h"
#include "collecte/utf8.h"
#include "core/numeros.h"
#include "core/texte.h"

namespace orva::collecte {

namespace detail {
// [12/05/2024, 10:30:15] Awa : ... ou 12.05.24 10h30 - +225 07 07 07 07 07: ...
const Motif LIGNE_WHATSAPP(
    R"(^\[?\d{1,2}[/.]\d{1,2}[/.]\d{2,4},?\s+\d{1,2}[:h]\d{2}(?::\d{2})?\s*\]?\s*[-–]?\s*(.+?)\s*:\s)");
}  // namespace detail

namespace {

constexpr std::size_t ECHANTILLON_DISCUSSION = 4000;
constexpr std::string_view CONTEXTE_AUTEUR = "Auteur de messages dans la discussion";

std::string nom_de_fichier(std::string_view chemin) {
  const std::size_t p = chemin.find_last_of("/\\");
  return std::string(p == std::string_view::npos ? chemin : chemin.substr(p + 1));
}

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

std::string lire_fichier(std::string_view chemin) {
  std::ifstream f(std::filesystem::path(std::string(chemin)), std::ios::binary);
  if (!f) throw LectureImpossible("Fichier illisible : " + std::string(chemin));
  std::string octets((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) throw LectureImpossible("Fichier illisible : " + std::string(chemin));
  return octets;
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

bool _ressemble_whatsapp(std::string_view texte) {
  const std::string_view debut = texte.substr(0, detail::avancer(texte, 0, ECHANTILLON_DISCUSSION));
  Recherche rech(detail::LIGNE_WHATSAPP);
  bool trouve = false;
  pour_chaque_ligne(debut, [&](std::string_view ligne) {
    // pour_chaque_ligne cannot be stopped early, so the test on trouve spares the remaining
    // searches and keeps a later line from overwriting the first match.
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
    // A line without a date header continues the previous message, so it goes to corps whole.
    if (!rech.chercher(ligne)) {
      ajouter_ligne(ligne);
      return;
    }
    const std::string_view auteur =
        sans_blancs_autour(ligne.substr(rech.debut(1), rech.fin(1) - rech.debut(1)));
    Numero n = normaliser_numero(auteur);
    if (n.valide()) {
      // The set is keyed on the normalised number, so an author with a hundred messages gives a
      // single finding, however the number is written.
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
    // The text after the whole match is the message itself. Date, time and a valid author number
    // stay out of corps, so extraire never sees their digits.
    ajouter_ligne(ligne.substr(rech.fin()));
  });
  if (!corps.empty()) corps.pop_back();
  r.ajouter(auteurs);
  r.ajouter(extraire(corps, source));
  return r;
}

Resultat collecter_fichier(std::string_view chemin, std::optional<std::string_view> octets) {
  const std::string nom = nom_de_fichier(chemin);
  const std::string ext = extension(nom);
  // This test comes before any reading: collecter_mbox receives the path and the optional bytes as
  // they came, and the mailbox is not loaded here.
  if (ext == ".mbox") return collecter_mbox(chemin, octets);
  // When the caller gives no bytes, octets becomes a view of this string, which must therefore
  // live until the end of the function.
  std::string lus;
  if (!octets) {
    lus = lire_fichier(chemin);
    octets = lus;
  }
  if (ext == ".eml") return collecter_eml(chemin, *octets);
  if (ext == ".pdf") return collecter_texte(texte_pdf(*octets), nom);
  if (ext == ".docx") return collecter_texte(texte_docx(*octets), nom);
  if (ext == ".html" || ext == ".htm" || ext == ".xhtml") {
    const PageHtml page = html_vers_texte(_decoder(*octets));
    return collecter_texte(page.texte, nom, page.site);
  }
  const std::string texte = _decoder(*octets);
  if (_ressemble_whatsapp(texte)) return collecter_whatsapp(texte, nom);
  return collecter_texte(texte, nom);
}

}  // namespace orva::collecte
