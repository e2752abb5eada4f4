/*
 * Reads ZIP packages and the XML inside them, in two ways. Small parts are loaded whole through
 * ArchiveZip::membre and charger_xml, as relations_ooxml does; large ones go through
 * lire_xml_en_flux, where lire_membre hands decompressed pieces to AnalyseurXmlFlux, which calls a
 * receiver as elements and text are completed. Byte limits per member and per archive are applied
 * while decompressing, and the streaming parser also bounds its pending token and its nesting
 * depth.
 */
#include "core/socle/archive.h"

#include <zip.h>

#include <charconv>
#include <memory>

#include "core/socle/utf8.h"

namespace orva {

namespace {

zip_t* z(void* p) { return static_cast<zip_t*>(p); }

bool blanc_xml(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Entités prédéfinies et références numériques décodées ; une entité inconnue reste telle
// quelle, comme pugixml la laisse. Dans les attributs, les blancs deviennent des espaces.
void decoder_xml(std::string_view s, std::string& sortie, bool attribut) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\r') {
      // \r\n et \r seul valent une fin de ligne.
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
      sortie += attribut ? ' ' : '\n';
      continue;
    }
    if (attribut && (c == '\n' || c == '\t')) {
      sortie += ' ';
      continue;
    }
    if (c != '&') {
      sortie += c;
      continue;
    }
    auto fin = s.find(';', i + 1);
    // Bounds what can count as a reference: a bare "&" followed much later by a ";" stays literal.
    // "&#x10FFFF;" has its ";" nine characters on, so it fits.
    if (fin == std::string_view::npos || fin - i > 12) {
      sortie += c;
      continue;
    }
    std::string_view nom = s.substr(i + 1, fin - i - 1);
    const char* simple = nom == "lt"     ? "<"
                         : nom == "gt"   ? ">"
                         : nom == "amp"  ? "&"
                         : nom == "quot" ? "\""
                         : nom == "apos" ? "'"
                                         : nullptr;
    if (simple) {
      sortie += simple;
      // Resumes after the ";", so decoded output is not decoded again: "&amp;lt;" gives "&lt;",
      // not "<".
      i = fin;
      continue;
    }
    if (nom.size() >= 2 && nom[0] == '#') {
      const bool hexa = nom[1] == 'x' || nom[1] == 'X';
      std::string_view chiffres = nom.substr(hexa ? 2 : 1);
      std::uint32_t cp = 0;
      auto [p, err] =
          std::from_chars(chiffres.data(), chiffres.data() + chiffres.size(), cp, hexa ? 16 : 10);
      // The digits must be consumed entirely and name a valid code point: "&#233;" gives U+00E9,
      // while zero, surrogates and values above 0x10FFFF stay as written.
      if (err == std::errc() && p == chiffres.data() + chiffres.size() && !chiffres.empty() &&
          cp > 0 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
        ajouter_utf8(sortie, cp);
        i = fin;
        continue;
      }
    }
    // Only the "&" is copied here; the loop then copies the rest of the unknown reference as
    // ordinary text.
    sortie += c;
  }
}

}  // namespace

// ---------------------------------------------------------------- archive ZIP

ArchiveZip::ArchiveZip(std::string_view octets) {
  zip_error_t erreur;
  zip_error_init(&erreur);
  // The zero means libzip neither copies nor frees the buffer: the bytes behind octets must stay
  // alive and unchanged as long as this object.
  zip_source_t* source = zip_source_buffer_create(octets.data(), octets.size(), 0, &erreur);
  if (!source) {
    zip_error_fini(&erreur);
    throw ErreurArchive(ErreurArchive::Cause::pas_une_archive, "archive illisible");
  }
  zip_ = zip_open_from_source(source, ZIP_RDONLY, &erreur);
  zip_error_fini(&erreur);
  if (!zip_) {
    // A failed open leaves the source to the caller; after a successful one the archive owns it
    // and releases it itself.
    zip_source_free(source);
    throw ErreurArchive(ErreurArchive::Cause::pas_une_archive,
                        "ce n'est pas une archive ZIP lisible");
  }
}

ArchiveZip::~ArchiveZip() {
  // Releases the archive without writing anything back.
  if (zip_) zip_discard(z(zip_));
}

std::vector<std::string> ArchiveZip::noms() const {
  std::vector<std::string> r;
  const zip_int64_t n = zip_get_num_entries(z(zip_), 0);
  for (zip_int64_t i = 0; i < n; ++i)
    if (const char* nom = zip_get_name(z(zip_), static_cast<zip_uint64_t>(i), 0))
      r.emplace_back(nom);
  return r;
}

long long ArchiveZip::index_de(const std::string& nom) const {
  // The exact name wins; case is ignored only as a second try. A negative result means the member
  // is absent.
  zip_int64_t index = zip_name_locate(z(zip_), nom.c_str(), 0);
  if (index < 0) index = zip_name_locate(z(zip_), nom.c_str(), ZIP_FL_NOCASE);
  return index;
}

bool ArchiveZip::contient(const std::string& nom) const { return index_de(nom) >= 0; }

bool ArchiveZip::lire_membre(const std::string& nom,
                             const std::function<void(std::string_view)>& recevoir,
                             std::size_t plafond) {
  const long long index = index_de(nom);
  if (index < 0) return false;
  const std::string trop = "« " + nom + " » trop volumineux une fois décompressé";
  // La taille annoncée ne sert qu'à refuser tôt : c'est le compte des octets décompressés qui
  // fait foi, une archive pouvant mentir sur ses tailles.
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(z(zip_), static_cast<zip_uint64_t>(index), 0, &st) == 0 &&
      (st.valid & ZIP_STAT_SIZE) && (st.size > plafond || st.size > ARCHIVE_MAX_OCTETS - lus_))
    throw ErreurArchive(ErreurArchive::Cause::trop_volumineuse, trop);
  // The owner closes the member on each way out, including an exception thrown by recevoir.
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> f(
      zip_fopen_index(z(zip_), static_cast<zip_uint64_t>(index), 0), zip_fclose);
  if (!f) throw ErreurArchive(ErreurArchive::Cause::membre_illisible, "« " + nom + " » illisible");
  std::size_t lu_membre = 0;
  char tampon[65536];
  for (;;) {
    zip_int64_t lu = zip_fread(f.get(), tampon, sizeof tampon);
    if (lu < 0)
      throw ErreurArchive(ErreurArchive::Cause::membre_illisible, "« " + nom + " » illisible");
    if (lu == 0) break;
    lu_membre += static_cast<std::size_t>(lu);
    // lus_ runs over the whole life of the object, so reading the same member twice counts twice
    // towards ARCHIVE_MAX_OCTETS.
    lus_ += static_cast<std::size_t>(lu);
    // Checked before delivery: the piece that crosses a limit is not passed on, but earlier pieces
    // already were, so a receiver must discard its partial result on an exception.
    if (lu_membre > plafond || lus_ > ARCHIVE_MAX_OCTETS)
      throw ErreurArchive(ErreurArchive::Cause::trop_volumineuse, trop);
    recevoir(std::string_view(tampon, static_cast<std::size_t>(lu)));
  }
  return true;
}

// An empty optional means only that the member is absent; an oversized or unreadable one throws.
std::optional<std::string> ArchiveZip::membre(const std::string& nom, std::size_t plafond) {
  std::string contenu;
  if (!lire_membre(
          nom, [&](std::string_view morceau) { contenu.append(morceau); }, plafond))
    return std::nullopt;
  return contenu;
}

// ---------------------------------------------------------------- XML en arbre

pugi::xml_document charger_xml(std::string_view contenu) {
  pugi::xml_document doc;
  // pugixml works on its own copy, so the document outlives contenu. The extra flag keeps blank
  // text when it is an element's only content: "<t> </t>" retains its space.
  auto res = doc.load_buffer(contenu.data(), contenu.size(),
                             pugi::parse_default | pugi::parse_ws_pcdata_single);
  if (!res) throw ErreurXml(std::string("XML non valide : ") + res.description());
  return doc;
}

std::string_view nom_local(std::string_view s) {
  auto p = s.find(':');
  return p == std::string_view::npos ? s : s.substr(p + 1);
}

std::string_view nom_local(const char* nom) { return nom_local(std::string_view(nom)); }

pugi::xml_node enfant(pugi::xml_node n, std::string_view nom) {
  for (pugi::xml_node e : n.children())
    if (e.type() == pugi::node_element && nom_local(e.name()) == nom) return e;
  // The null node can be iterated and yields no children, so callers may chain without testing.
  return {};
}

const char* attribut_rid(pugi::xml_node n) {
  for (pugi::xml_attribute a : n.attributes()) {
    std::string_view nom(a.name());
    // The prefix is free but required: "r:id" matches, a plain "id" does not. The returned pointer
    // belongs to the document.
    if (nom.size() > 3 && nom.ends_with(":id")) return a.value();
  }
  return "";
}

// ---------------------------------------------------------------- paquets OOXML

std::string dossier_de_partie(const std::string& partie) {
  auto p = partie.rfind('/');
  return p == std::string::npos ? "" : partie.substr(0, p + 1);
}

std::string resoudre_cible(const std::string& dossier, std::string_view cible) {
  std::string chemin;
  // A leading "/" starts from the package root and ignores dossier. Otherwise "xl/worksheets/"
  // with "../drawings/d1.xml" gives "xl/drawings/d1.xml".
  if (!cible.empty() && cible.front() == '/')
    chemin = std::string(cible.substr(1));
  else
    chemin = dossier + std::string(cible);
  std::vector<std::string> morceaux;
  std::size_t debut = 0;
  while (debut <= chemin.size()) {
    auto fin = chemin.find('/', debut);
    if (fin == std::string::npos) fin = chemin.size();
    std::string m = chemin.substr(debut, fin - debut);
    if (m == "..") {
      // A ".." at the root is dropped, so the result cannot climb out of the package.
      if (!morceaux.empty()) morceaux.pop_back();
    } else if (!m.empty() && m != ".") {
      morceaux.push_back(m);
    }
    debut = fin + 1;
  }
  std::string r;
  for (const auto& m : morceaux) r += (r.empty() ? "" : "/") + m;
  return r;
}

std::vector<RelationOoxml> relations_ooxml(ArchiveZip& zip, const std::string& partie) {
  std::vector<RelationOoxml> r;
  const std::string dossier = dossier_de_partie(partie);
  // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels".
  const std::string nom_rels = dossier + "_rels/" + partie.substr(dossier.size()) + ".rels";
  auto contenu = zip.membre(nom_rels, XML_ARBRE_MAX_OCTETS);
  // A part without a relations file simply has no relations.
  if (!contenu) return r;
  auto doc = charger_xml(*contenu);
  for (pugi::xml_node rel : enfant(doc, "Relationships").children()) {
    if (rel.type() != pugi::node_element || nom_local(rel.name()) != "Relationship") continue;
    r.push_back({rel.attribute("Id").value(), rel.attribute("Type").value(),
                 resoudre_cible(dossier, rel.attribute("Target").value())});
  }
  return r;
}

// ---------------------------------------------------------------- XML en flux

const std::string* attribut(const AttributsXml& attributs, std::string_view nom) {
  for (const auto& a : attributs)
    if (a.nom == nom) return &a.valeur;
  return nullptr;
}

void AnalyseurXmlFlux::pousser(std::string_view morceau) {
  // Pieces may be cut anywhere, even inside a tag or a character: what is incomplete waits in
  // tampon_ for the next call.
  tampon_.append(morceau);
  analyser(false);
}

void AnalyseurXmlFlux::finir() {
  // Must follow the last pousser: it releases trailing text and turns an unfinished tag, an
  // unclosed element or an absent root into an error.
  analyser(true);
  if (!pile_.empty())
    throw ErreurXml("XML non valide : élément « " + pile_.back() + " » jamais fermé");
  if (!racine_vue_) throw ErreurXml("XML non valide : aucun élément");
}

void AnalyseurXmlFlux::analyser(bool fin) {
  std::size_t p = 0;
  std::string texte;
  while (p < tampon_.size()) {
    if (tampon_[p] != '<') {
      auto chevron = tampon_.find('<', p);
      if (chevron == std::string::npos && !fin) break;  // le texte continue dans le morceau suivant
      if (chevron == std::string::npos) chevron = tampon_.size();
      std::string_view brut(tampon_.data() + p, chevron - p);
      // Text outside any element, such as the line break after the XML declaration, is not passed
      // on. Waiting for the next "<" also keeps an entity from being decoded in two halves.
      if (!pile_.empty()) {
        texte.clear();
        decoder_xml(brut, texte, false);
        receveur_.texte(texte);
      }
      p = chevron;
      continue;
    }
    std::size_t lu = balise(p);
    if (lu == 0) {
      if (fin) throw ErreurXml("XML non valide : balise inachevée");
      break;
    }
    p += lu;
  }
  // Consumed bytes go in one erase after the loop, because views handed to the receiver point into
  // tampon_: they are valid only during the call.
  tampon_.erase(0, p);
  // Only an unfinished token remains at this point, so the limit bounds a single tag or text, not
  // the size of the document.
  if (tampon_.size() > JETON_MAX) throw ErreurXml("XML non valide : balise ou texte démesuré");
}

std::size_t AnalyseurXmlFlux::balise(std::size_t debut) {
  std::string_view t(tampon_);
  std::string_view reste = t.substr(debut);
  // Length from the "<" to the end of the terminator included, or 0 when it has not arrived yet,
  // which is also what balise returns to ask for more data.
  auto jusqua = [&](std::string_view fin_balise, std::size_t depuis) -> std::size_t {
    auto f = reste.find(fin_balise, depuis);
    return f == std::string_view::npos ? 0 : f + fin_balise.size();
  };
  if (reste.size() < 2) return 0;
  if (reste[1] == '?') return jusqua("?>", 2);
  if (reste[1] == '!') {
    // Trop court pour trancher entre commentaire, CDATA et DOCTYPE : attendre la suite.
    if ((reste.size() < 4 && std::string_view("<!--").starts_with(reste)) ||
        (reste.size() < 9 && std::string_view("<![CDATA[").starts_with(reste)))
      return 0;
    if (reste.starts_with("<!--")) return jusqua("-->", 4);
    if (reste.starts_with("<![CDATA[")) {
      std::size_t n = jusqua("]]>", 9);
      if (n == 0) return 0;
      // 12 is the opening marker (9) plus the closing one (3): "<![CDATA[ab]]>" is 14 long and
      // leaves 2 characters. They are passed on without entity decoding.
      if (!pile_.empty()) receveur_.texte(reste.substr(9, n - 12));
      return n;
    }
    // DOCTYPE ends here, so a document cannot declare entities of its own.
    throw ErreurXml("XML non valide : déclaration « <! » non prise en charge");
  }
  // Fin de la balise : le premier « > » hors des guillemets.
  char guillemet = 0;
  std::size_t fin = 1;
  for (; fin < reste.size(); ++fin) {
    char c = reste[fin];
    // Inside quotes, ">" and the other kind of quote are plain characters: the tag <a t="x>y">
    // ends at its last character.
    if (guillemet) {
      if (c == guillemet) guillemet = 0;
    } else if (c == '"' || c == '\'') {
      guillemet = c;
    } else if (c == '>') {
      break;
    } else if (c == '<') {
      throw ErreurXml("XML non valide : « < » dans une balise");
    }
  }
  if (fin >= reste.size()) return 0;
  std::string_view dedans = reste.substr(1, fin - 1);

  if (!dedans.empty() && dedans[0] == '/') {
    std::string_view nom = dedans.substr(1);
    while (!nom.empty() && blanc_xml(nom.back())) nom.remove_suffix(1);
    // Nesting is checked on the full name, prefix included, whereas the receiver gets the local
    // name.
    if (pile_.empty() || pile_.back() != nom)
      throw ErreurXml("XML non valide : fermeture de « " + std::string(nom) + " » inattendue");
    pile_.pop_back();
    receveur_.fermeture(nom_local(nom));
    return fin + 1;
  }

  // A quoted value ending in "/" is not mistaken for this, since its closing quote comes after it.
  bool vide = !dedans.empty() && dedans.back() == '/';
  if (vide) dedans.remove_suffix(1);
  std::size_t i = 0;
  while (i < dedans.size() && !blanc_xml(dedans[i])) ++i;
  std::string_view nom = dedans.substr(0, i);
  if (nom.empty()) throw ErreurXml("XML non valide : élément sans nom");
  attributs_.clear();
  for (;;) {
    while (i < dedans.size() && blanc_xml(dedans[i])) ++i;
    if (i >= dedans.size()) break;
    std::size_t d = i;
    while (i < dedans.size() && dedans[i] != '=' && !blanc_xml(dedans[i])) ++i;
    std::string_view nom_attr = dedans.substr(d, i - d);
    while (i < dedans.size() && blanc_xml(dedans[i])) ++i;
    if (nom_attr.empty() || i >= dedans.size() || dedans[i] != '=')
      throw ErreurXml("XML non valide : attribut mal formé dans « " + std::string(nom) + " »");
    ++i;
    while (i < dedans.size() && blanc_xml(dedans[i])) ++i;
    if (i >= dedans.size() || (dedans[i] != '"' && dedans[i] != '\''))
      throw ErreurXml("XML non valide : valeur d'attribut sans guillemets dans « " +
                      std::string(nom) + " »");
    const char q = dedans[i++];
    auto f = dedans.find(q, i);
    if (f == std::string_view::npos) throw ErreurXml("XML non valide : guillemet jamais refermé");
    AttributXml a{nom_attr, {}};
    // Decoded after the closing quote has been found, so a "&quot;" inside the value cannot end
    // it.
    decoder_xml(dedans.substr(i, f - i), a.valeur, true);
    attributs_.push_back(std::move(a));
    i = f + 1;
  }
  // Tested before the receiver is called, and for self-closing elements too.
  if (pile_.size() >= PROFONDEUR_MAX)
    throw ErreurXml("XML non valide : éléments imbriqués trop profondément");
  racine_vue_ = true;
  // Attribute names keep their prefix, unlike the element name: a receiver looks up "r:id", not
  // "id".
  receveur_.ouverture(nom_local(nom), attributs_);
  if (vide) {
    // A self-closing element produces both calls at once and never enters pile_, so receivers need
    // no special case.
    receveur_.fermeture(nom_local(nom));
  } else {
    // Stored as a copy, because the bytes nom points to are erased from tampon_ before the closing
    // tag may arrive.
    pile_.emplace_back(nom);
  }
  return fin + 1;
}

bool lire_xml_en_flux(ArchiveZip& zip, const std::string& nom, ReceveurXml& receveur,
                      std::size_t plafond) {
  AnalyseurXmlFlux analyseur(receveur);
  // An absent member returns false with no call to the receiver. finir runs only after a complete
  // read, so an error found late comes after events already delivered.
  if (!zip.lire_membre(
          nom, [&](std::string_view morceau) { analyseur.pousser(morceau); }, plafond))
    return false;
  analyseur.finir();
  return true;
}

}  // namespace orva
