// Texte des documents Word : corps, notes, en-têtes et pieds de page, dans l'ordre des noms.
// Les balises sont retirées sans rien mettre à leur place : les passages d'un paragraphe se
// recollent ; seules les fins de paragraphe et les tabulations laissent un blanc.
#include <algorithm>

#include "collecte/decodage.h"
#include "collecte/lecteurs.h"
#include <zip.h>

#include <memory>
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

// Plafonds de décompression : les octets sont comptés pendant la lecture, sans croire les
// tailles que l'archive annonce.
constexpr std::size_t MEMBRE_MAX = 64u << 20;
constexpr std::size_t TOTAL_MAX = 256u << 20;

[[noreturn]] void illisible(std::string_view pourquoi) {
  throw LectureImpossible("Document Word illisible : " + std::string(pourquoi));
}

struct Zip {
  zip_t* z = nullptr;
  explicit Zip(std::string_view octets) {
    zip_error_t erreur;
    zip_error_init(&erreur);
    zip_source_t* source = zip_source_buffer_create(octets.data(), octets.size(), 0, &erreur);
    if (source) z = zip_open_from_source(source, ZIP_RDONLY, &erreur);
    if (!z) {
      if (source) zip_source_free(source);
      const std::string message = zip_error_strerror(&erreur);
      zip_error_fini(&erreur);
      illisible("ce n'est pas une archive ZIP (" + message + ")");
    }
    zip_error_fini(&erreur);
  }
  ~Zip() { zip_discard(z); }
  Zip(const Zip&) = delete;
  Zip& operator=(const Zip&) = delete;
};

std::string lire_membre(zip_t* z, zip_uint64_t index, std::size_t& total) {
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> f(zip_fopen_index(z, index, 0), zip_fclose);
  if (!f) illisible(zip_strerror(z));
  std::string contenu;
  char tampon[65536];
  for (;;) {
    const zip_int64_t lu = zip_fread(f.get(), tampon, sizeof tampon);
    if (lu < 0) illisible(zip_file_strerror(f.get()));
    if (lu == 0) break;
    total += static_cast<std::size_t>(lu);
    if (contenu.size() + static_cast<std::size_t>(lu) > MEMBRE_MAX)
      illisible("un membre dépasse 64 Mio une fois décompressé");
    if (total > TOTAL_MAX) illisible("l'archive dépasse 256 Mio une fois décompressée");
    contenu.append(tampon, static_cast<std::size_t>(lu));
  }
  return contenu;
}

}  // namespace

std::string texte_docx(std::string_view octets) {
  Zip zip(octets);
  std::vector<std::pair<std::string, zip_uint64_t>> membres;
  const zip_int64_t n = zip_get_num_entries(zip.z, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* nom = zip_get_name(zip.z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (nom && membre_de_texte(nom)) membres.emplace_back(nom, static_cast<zip_uint64_t>(i));
  }
  std::sort(membres.begin(), membres.end());
  std::size_t total = 0;
  std::string texte;
  for (std::size_t i = 0; i < membres.size(); ++i) {
    if (i) texte.push_back('\n');
    texte += texte_du_membre(utf8_propre(lire_membre(zip.z, membres[i].second, total)));
  }
  return texte;
}

}  // namespace orva::collecte
