// Courriels et archives mbox par GMime 3 : en-têtes d'adressage décodés (RFC 2047), nom de
// l'expéditeur, parties texte et HTML du message dans l'ordre, transferts décodés.
#include <gmime/gmime.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "collecte/decodage.h"
#include "collecte/extraction.h"
#include "collecte/lecteurs.h"
#include "collecte/lecteurs_details.h"

namespace orva::collecte {

namespace {

// Au-delà, les parties d'un message imbriqué sont ignorées : la pile ne déborde jamais.
constexpr int PROFONDEUR_MAX = 64;

// Order matters: _texte_message recognises the sender by comparing with entry 0, so "From" must
// stay first. The values are joined in this order.
constexpr std::array<const char*, 5> ENTETES{"From", "To", "Cc", "Reply-To", "Organization"};

// The library is initialised once per process, even when several threads arrive together. analyser
// calls this before it creates its first stream.
void initialiser_gmime() {
  static std::once_flag fait;
  std::call_once(fait, [] { g_mime_init(); });
}

template <class T>
struct Libere {
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};
// Holds one reference and drops it on destruction. Wrap only pointers the caller owns, such as new
// streams or a parsed message. What the GMime getters return is borrowed, and wrapping it would
// release it twice.
template <class T>
using Ref = std::unique_ptr<T, Libere<T>>;

std::string valeur_decodee(GMimeObject* objet, const char* nom) {
  GMimeHeaderList* liste = g_mime_object_get_header_list(objet);
  GMimeHeader* entete = liste ? g_mime_header_list_get_header(liste, nom) : nullptr;
  if (!entete) return "";
  const char* brut = g_mime_header_get_raw_value(entete);
  if (!brut) return "";
  std::string replie;
  // Valeur dépliée (les continuations deviennent une espace) puis mots encodés décodés.
  for (const char* c = brut; *c; ++c) {
    if (*c == '\r') continue;
    if (*c == '\n') {
      // Only the line break is dropped here; the blank after it is copied on the next turn, so
      // "Awa\r\n Kone" gives "Awa Kone". A line break with no blank after it ends the value.
      if (c[1] == ' ' || c[1] == '\t') continue;
      break;
    }
    replie.push_back(*c);
  }
  while (!replie.empty() && (replie.front() == ' ' || replie.front() == '\t')) replie.erase(0, 1);
  while (!replie.empty() && (replie.back() == ' ' || replie.back() == '\t')) replie.pop_back();
  char* decode = g_mime_utils_header_decode_text(nullptr, replie.c_str());
  if (!decode) return replie;
  // The decoded text is copied before g_free releases GMime's buffer.
  std::string r = _decoder(decode);
  g_free(decode);
  return r;
}

std::string premier_nom(const std::string& from) {
  if (from.empty()) return "";
  Ref<InternetAddressList> liste(internet_address_list_parse(nullptr, from.c_str()));
  if (!liste) return "";
  const int n = internet_address_list_length(liste.get());
  for (int i = 0; i < n; ++i) {
    const char* nom = internet_address_get_name(internet_address_list_get_address(liste.get(), i));
    if (nom && *nom) return _decoder(nom);
  }
  return "";
}

// Contenu d'une partie, transfert (base64, quoted-printable) décodé, en texte.
std::string contenu(GMimePart* partie) {
  GMimeDataWrapper* donnees = g_mime_part_get_content(partie);
  if (!donnees) return "";
  Ref<GMimeStream> flux(g_mime_stream_mem_new());
  g_mime_data_wrapper_write_to_stream(donnees, flux.get());
  // The byte array belongs to the stream and is readable only while flux lives; _decoder returns a
  // separate string.
  GByteArray* octets = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(flux.get()));
  if (!octets || !octets->len) return "";
  std::string texte = _decoder(std::string_view(reinterpret_cast<const char*>(octets->data), octets->len));
  GMimeContentType* type = g_mime_object_get_content_type(GMIME_OBJECT(partie));
  if (type && g_mime_content_type_is_type(type, "text", "html")) return html_vers_texte(texte).texte;
  return texte;
}

// Other text subtypes, such as text/csv, are left out inside a multipart. Content-Disposition is
// not consulted, so an attached text/plain file counts too.
bool partie_texte(GMimeObject* objet) {
  GMimeContentType* type = g_mime_object_get_content_type(objet);
  // Sans Content-Type, GMime donne text/plain, comme le veut la norme.
  return !type || g_mime_content_type_is_type(type, "text", "plain") ||
         g_mime_content_type_is_type(type, "text", "html");
}

// Depth-first walk that appends texts in message order. Each multipart or embedded message adds
// one level: levels 0 to 64 are visited, deeper ones dropped silently. Both versions of a
// multipart/alternative are kept, and an embedded message contributes its body but not its
// headers.
void parcourir(GMimeObject* objet, std::vector<std::string>& parties, int profondeur) {
  if (!objet || profondeur > PROFONDEUR_MAX) return;
  if (GMIME_IS_MULTIPART(objet)) {
    GMimeMultipart* multi = GMIME_MULTIPART(objet);
    const int n = g_mime_multipart_get_count(multi);
    for (int i = 0; i < n; ++i) parcourir(g_mime_multipart_get_part(multi, i), parties, profondeur + 1);
  } else if (GMIME_IS_MESSAGE_PART(objet)) {
    GMimeMessage* interne = g_mime_message_part_get_message(GMIME_MESSAGE_PART(objet));
    if (interne) parcourir(g_mime_message_get_mime_part(interne), parties, profondeur + 1);
  } else if (GMIME_IS_PART(objet) && partie_texte(objet)) {
    parties.push_back(contenu(GMIME_PART(objet)));
  }
}

// The caller owns the returned message, which is null if parsing fails, and also receives the
// stream and parser so that it controls how long they live.
GMimeMessage* analyser(std::string_view octets, Ref<GMimeStream>& flux, Ref<GMimeParser>& analyseur) {
  initialiser_gmime();
  flux.reset(g_mime_stream_mem_new_with_buffer(octets.data(), octets.size()));
  analyseur.reset(g_mime_parser_new_with_stream(flux.get()));
  g_mime_parser_set_format(analyseur.get(), GMIME_FORMAT_MESSAGE);
  return g_mime_parser_construct_message(analyseur.get(), nullptr);
}

std::string nom_de_fichier(std::string_view chemin) {
  const std::size_t p = chemin.find_last_of("/\\");
  return std::string(p == std::string_view::npos ? chemin : chemin.substr(p + 1));
}

std::string lire_fichier(std::string_view chemin) {
  std::ifstream f(std::filesystem::path(std::string(chemin)), std::ios::binary);
  if (!f) throw LectureImpossible("Fichier illisible : " + std::string(chemin));
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string octets((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) throw LectureImpossible("Fichier illisible : " + std::string(chemin));
  return octets;
}

// Headers form the first line and the body follows, so extraire can pair a number in the body with
// a nearby header address. The empty city makes it search the text for one.
std::vector<Trouvaille> trouvailles_du_message(std::string_view octets, const std::string& source) {
  const TexteMessage m = _texte_message(octets);
  return extraire("Contact : " + m.entetes + "\n" + m.corps, source, "", "", m.nom);
}

}  // namespace

TexteMessage _texte_message(GMimeMessage* message) {
  TexteMessage r;
  if (!message) return r;
  GMimeObject* objet = GMIME_OBJECT(message);
  std::string from;
  for (const char* nom : ENTETES) {
    std::string v = valeur_decodee(objet, nom);
    if (nom == ENTETES[0]) from = v;
    if (v.empty()) continue;
    if (!r.entetes.empty()) r.entetes += " , ";
    r.entetes += v;
  }
  r.nom = premier_nom(from);
  std::vector<std::string> parties;
  GMimeObject* corps = g_mime_message_get_mime_part(message);
  if (corps && GMIME_IS_PART(corps)) {
    // Message d'une seule partie : son contenu compte quel que soit son type.
    parties.push_back(contenu(GMIME_PART(corps)));
  } else {
    // A null body is accepted: parcourir returns at once and the text stays empty.
    parcourir(corps, parties, 0);
  }
  for (std::size_t i = 0; i < parties.size(); ++i) {
    if (i) r.corps.push_back('\n');
    r.corps += parties[i];
  }
  return r;
}

TexteMessage _texte_message(std::string_view octets) {
  // Un texte qui ne commence pas par un en-tête est tout entier le corps du message (GMime
  // n'en ferait rien) : une ligne vide devant lui donne des en-têtes vides.
  std::size_t nom = 0;
  while (nom < octets.size() && octets[nom] >= 33 && octets[nom] <= 126 && octets[nom] != ':') ++nom;
  // Declared outside the block because octets may point into it until parsing ends.
  std::string avec_separateur;
  // "Bonjour Awa" stops at the space, not at a colon, so it gets the blank line. "To: x" and an
  // mbox envelope "From " pass unchanged.
  if (!(nom > 0 && nom < octets.size() && octets[nom] == ':') && octets.substr(0, 5) != "From ") {
    avec_separateur = "\n" + std::string(octets);
    octets = avec_separateur;
  }
  // Destruction runs in reverse order, so the message is released before the parser and the
  // stream.
  Ref<GMimeStream> flux;
  Ref<GMimeParser> analyseur;
  Ref<GMimeMessage> message(analyser(octets, flux, analyseur));
  return _texte_message(message.get());
}

Resultat collecter_eml(std::string_view chemin, std::string_view octets) {
  Resultat r;
  r.source = chemin;
  r.ajouter(trouvailles_du_message(octets, nom_de_fichier(chemin)));
  return r;
}

Resultat collecter_mbox(std::string_view chemin, std::optional<std::string_view> octets) {
  // Must outlive the loop: when no bytes are supplied, the view scanned below points into this
  // string.
  std::string lus;
  if (!octets) {
    lus = lire_fichier(chemin);
    octets = lus;
  }
  Resultat r;
  r.source = chemin;
  const std::string source = nom_de_fichier(chemin) + " (mbox)";
  // Chaque ligne qui commence par « From » et une espace ouvre un message (c'est son
  // enveloppe) ; ce qui précède la première n'appartient à aucun message.
  const std::string_view a = *octets;
  std::size_t debut_message = std::string_view::npos;
  for (std::size_t ligne = 0; ligne < a.size();) {
    std::size_t fin = a.find('\n', ligne);
    fin = fin == std::string_view::npos ? a.size() : fin + 1;
    // The trailing space tells an envelope from a "From:" header; a line shorter than five bytes
    // cannot match.
    if (a.compare(ligne, 5, "From ") == 0) {
      if (debut_message != std::string_view::npos)
        r.ajouter(trouvailles_du_message(a.substr(debut_message, ligne - debut_message), source));
      // The message starts after its envelope line. In "From a\nX\nFrom b\nY", the first starts at
      // 7; the envelope at 9 closes it as "X\n", and the second starts at 16.
      debut_message = fin;
    }
    ligne = fin;
  }
  // No envelope follows the last message, so it is handled here. If the file ends on an envelope
  // line, the slice is empty and yields nothing.
  if (debut_message != std::string_view::npos)
    r.ajouter(trouvailles_du_message(a.substr(debut_message), source));
  return r;
}

}  // namespace orva::collecte
