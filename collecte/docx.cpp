// Texte des documents Word : corps, notes, en-têtes et pieds de page, dans l'ordre des noms.
// Les balises sont retirées sans rien mettre à leur place : les passages d'un paragraphe se
// recollent ; seules les fins de paragraphe et les tabulations laissent un blanc.
#include <algorithm>
#include <optional>

#include "collecte/decodage.h"
#include "collecte/lecteurs.h"
#include "collecte/lecteurs_details.h"
#include "core/socle/archive.h"
#include "core/texte.h"

namespace orva::collecte {

namespace {

// « word/ » puis document, header ou footer (chiffres facultatifs), footnotes ou endnotes,
// puis « .xml ».
bool membre_de_texte(std::string_view nom) {
  if (nom.substr(0, 5) != "word/" || nom.size() < 9 || nom.substr(nom.size() - 4) != ".xml")
    return false;
  std::string_view base = nom.substr(5, nom.size() - 9);
  if (base == "document" || base == "footnotes" || base == "endnotes") return true;
  for (std::string_view prefixe : {std::string_view("header"), std::string_view("footer")}) {
    if (base.substr(0, prefixe.size()) != prefixe) continue;
    base.remove_prefix(prefixe.size());
    return std::all_of(base.begin(), base.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  return false;
}

std::string texte_du_membre(std::string_view xml) {
  std::string r;
  r.reserve(xml.size() / 4);
  std::size_t copie = 0;
  for (std::size_t p = xml.find('<'); p != std::string_view::npos; p = xml.find('<', p + 1)) {
    const std::size_t fin = xml.find('>', p + 1);
    if (fin == std::string_view::npos) break;
    r.append(xml, copie, p - copie);
    const std::string_view balise = xml.substr(p, fin - p + 1);
    if (balise == "</w:p>") {
      r.push_back('\n');
    } else if (balise.substr(0, 6) == "<w:tab" && balise.size() >= 8 &&
               (balise[6] == '/' || balise[6] == ' ' || balise[6] == '\t' || balise[6] == '\n' ||
                balise[6] == '\r') &&
               balise.substr(balise.size() - 2) == "/>") {
      r.push_back('\t');
    }
    copie = fin + 1;
    p = fin;
  }
  r.append(xml, copie);
  return decoder_references(r);
}

[[noreturn]] void illisible(std::string_view pourquoi) {
  throw LectureImpossible("Document Word illisible : " + std::string(pourquoi));
}

}  // namespace

TexteLu lire_docx(std::string_view octets, std::string_view nom, const BornesLecture& bornes) {
  // Les plafonds de décompression (par membre et par archive) sont ceux de l'archive : les
  // octets y sont comptés pendant la lecture, sans croire les tailles annoncées. Le texte et le
  // temps sont bornés en plus, membre après membre.
  detail::SuiviLecture suivi(nom, bornes);
  try {
    ArchiveZip zip(octets);
    std::vector<std::string> membres;
    for (std::string& m : zip.noms())
      if (membre_de_texte(m)) membres.push_back(std::move(m));
    std::sort(membres.begin(), membres.end());
    TexteLu lu;
    for (std::size_t i = 0; i < membres.size(); ++i) {
      std::optional<std::string> contenu = zip.membre(membres[i]);
      if (!contenu) illisible("« " + membres[i] + " » introuvable");
      if (i) lu.texte.push_back('\n');
      // Le membre brut est rendu avant d'ajouter son texte : une seule grande copie à la fois.
      std::string propre = utf8_propre(*contenu);
      contenu.reset();
      lu.texte += texte_du_membre(propre);
      if (!suivi.dans_les_bornes(lu.texte.size(), " (" + detail::compte(i + 1, "partie") + " sur " +
                                                      detail::milliers(membres.size()) + ")")) {
        detail::couper_octets(lu.texte, bornes.texte);
        lu.avertissement = suivi.avertissement;
        break;
      }
    }
    return lu;
  } catch (const ErreurArchive& e) {
    illisible(e.what());
  }
}

std::string texte_docx(std::string_view octets) { return lire_docx(octets, "Document Word").texte; }

}  // namespace orva::collecte
