// Courriels et archives mbox par GMime 3 : en-têtes d'adressage décodés (RFC 2047), nom de
// l'expéditeur, parties texte et HTML du message dans l'ordre, transferts décodés.
#include <gmime/gmime.h>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <set>

#include "collecte/decodage.h"
#include "collecte/extraction.h"
#include "collecte/extraction_details.h"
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
      if (c[1] == ' ' || c[1] == '\t') continue;
      break;
    }
    replie.push_back(*c);
  }
  while (!replie.empty() && (replie.front() == ' ' || replie.front() == '\t')) replie.erase(0, 1);
  while (!replie.empty() && (replie.back() == ' ' || replie.back() == '\t')) replie.pop_back();
  char* decode = g_mime_utils_header_decode_text(nullptr, replie.c_str());
  if (!decode) return replie;
  std::string r = decoder_octets(decode);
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
    if (nom && *nom) return decoder_octets(nom);
  }
  return "";
}

// Contenu d'une partie, transfert (base64, quoted-printable) décodé, en texte.
std::string contenu(GMimePart* partie) {
  GMimeDataWrapper* donnees = g_mime_part_get_content(partie);
  if (!donnees) return "";
  Ref<GMimeStream> flux(g_mime_stream_mem_new());
  g_mime_data_wrapper_write_to_stream(donnees, flux.get());
  GByteArray* octets = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(flux.get()));
  if (!octets || !octets->len) return "";
  // Déjà en UTF-8, le contenu n'est recopié qu'une fois, hors du flux.
  std::string tampon;
  const std::string_view texte = decoder_octets_vue(
      std::string_view(reinterpret_cast<const char*>(octets->data), octets->len), tampon);
  GMimeContentType* type = g_mime_object_get_content_type(GMIME_OBJECT(partie));
  if (type && g_mime_content_type_is_type(type, "text", "html"))
    return html_vers_texte(texte).texte;
  if (texte.data() == tampon.data()) return tampon;
  return std::string(texte);
}

// Other text subtypes, such as text/csv, are left out inside a multipart. Content-Disposition is
// not consulted, so an attached text/plain file counts too.
bool partie_texte(GMimeObject* objet) {
  GMimeContentType* type = g_mime_object_get_content_type(objet);
  // Sans Content-Type, GMime donne text/plain, comme le veut la norme.
  return !type || g_mime_content_type_is_type(type, "text", "plain") ||
         g_mime_content_type_is_type(type, "text", "html");
}

void parcourir(GMimeObject* objet, std::vector<std::string>& parties, int profondeur) {
  if (!objet || profondeur > PROFONDEUR_MAX) return;
  if (GMIME_IS_MULTIPART(objet)) {
    GMimeMultipart* multi = GMIME_MULTIPART(objet);
    const int n = g_mime_multipart_get_count(multi);
    for (int i = 0; i < n; ++i)
      parcourir(g_mime_multipart_get_part(multi, i), parties, profondeur + 1);
  } else if (GMIME_IS_MESSAGE_PART(objet)) {
    GMimeMessage* interne = g_mime_message_part_get_message(GMIME_MESSAGE_PART(objet));
    if (interne) parcourir(g_mime_message_get_mime_part(interne), parties, profondeur + 1);
  } else if (GMIME_IS_PART(objet) && partie_texte(objet)) {
    parties.push_back(contenu(GMIME_PART(objet)));
  }
}

// Flux de mémoire sur les octets du message, sans les recopier : GMime lit le tableau qu'on lui
// prête (il n'en est pas propriétaire) et les parties restent des vues de ce flux.
struct Analyse {
  GByteArray* tableau = nullptr;
  Ref<GMimeStream> flux;
  Ref<GMimeParser> analyseur;
  Ref<GMimeMessage> message;
  explicit Analyse(std::string_view octets) {
    initialiser_gmime();
    if (octets.size() > G_MAXUINT) throw LectureImpossible("Message illisible : fichier trop gros");
    tableau = g_byte_array_new();
    tableau->data = reinterpret_cast<guint8*>(const_cast<char*>(octets.data()));
    tableau->len = static_cast<guint>(octets.size());
    flux.reset(g_mime_stream_mem_new_with_byte_array(tableau));
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(flux.get()), FALSE);
    analyseur.reset(g_mime_parser_new_with_stream(flux.get()));
    g_mime_parser_set_format(analyseur.get(), GMIME_FORMAT_MESSAGE);
    message.reset(g_mime_parser_construct_message(analyseur.get(), nullptr));
  }
  ~Analyse() {
    // Le message et l'analyseur tiennent le flux : ils partent avant le tableau prêté, rendu
    // sans ses octets (ce sont ceux de l'appelant).
    message.reset();
    analyseur.reset();
    flux.reset();
    g_byte_array_free(tableau, FALSE);
  }
  Analyse(const Analyse&) = delete;
  Analyse& operator=(const Analyse&) = delete;
};

// « Contact : » + en-têtes + LF + corps, le texte qu'on extrait d'un message, écrit d'un trait
// à sa taille (le corps n'est pas décalé pour faire place à l'en-tête).
std::string texte_a_extraire(TexteMessage m) {
  constexpr std::string_view CONTACT = "Contact : ";
  std::string t;
  t.reserve(CONTACT.size() + m.entetes.size() + 1 + m.corps.size());
  t.append(CONTACT).append(m.entetes).append(1, '\n').append(m.corps);
  return t;
}

// Ajoute au résultat les trouvailles nouvelles d'un message (son texte coupé à `texte_max`
// octets) ; renvoie la taille de ce texte.
std::size_t extraire_message(std::string_view octets, const std::string& source, ClesVues& vues,
                             Resultat& r, std::size_t texte_max) {
  TexteMessage m = texte_message(octets);
  const std::string nom = std::move(m.nom);
  // Un numéro du message est celui de son expéditeur ou d'un tiers, jamais d'un destinataire.
  const std::set<std::string> destinataires(std::make_move_iterator(m.destinataires.begin()),
                                            std::make_move_iterator(m.destinataires.end()));
  std::string texte = texte_a_extraire(std::move(m));
  const std::size_t taille = texte.size();
  detail::couper_octets(texte, texte_max);
  std::vector<Trouvaille> nouvelles =
      extraire_nouvelles(texte, vues, source, "", "", nom, destinataires);
  r.trouvailles.insert(r.trouvailles.end(), std::make_move_iterator(nouvelles.begin()),
                       std::make_move_iterator(nouvelles.end()));
  return taille;
}

}  // namespace

TexteMessage texte_message(GMimeMessage* message) {
  TexteMessage r;
  if (!message) return r;
  GMimeObject* objet = GMIME_OBJECT(message);
  std::string from;
  std::set<std::string> expediteur, destinataires;
  for (const char* nom : ENTETES) {
    std::string v = valeur_decodee(objet, nom);
    if (nom == ENTETES[0]) from = v;
    if (v.empty()) continue;
    // Les adresses comme l'extraction les lira dans la ligne d'en-têtes.
    const bool recu = nom == ENTETES[1] || nom == ENTETES[2];
    if (recu || nom == ENTETES[0] || nom == ENTETES[3])
      for (auto& p : positions_emails(v))
        (recu ? destinataires : expediteur).insert(std::move(p.adresse));
    if (!r.entetes.empty()) r.entetes += " , ";
    r.entetes += v;
  }
  for (const auto& a : destinataires)
    if (!expediteur.count(a)) r.destinataires.push_back(a);
  r.nom = premier_nom(from);
  std::vector<std::string> parties;
  GMimeObject* corps = g_mime_message_get_mime_part(message);
  if (corps && GMIME_IS_PART(corps)) {
    // Message d'une seule partie : son contenu compte quel que soit son type.
    parties.push_back(contenu(GMIME_PART(corps)));
  } else {
    parcourir(corps, parties, 0);
  }
  if (parties.size() == 1) {
    r.corps = std::move(parties[0]);
    return r;
  }
  std::size_t total = 0;
  for (const auto& p : parties) total += p.size() + 1;
  r.corps.reserve(total);
  for (std::size_t i = 0; i < parties.size(); ++i) {
    if (i) r.corps.push_back('\n');
    r.corps += parties[i];
    std::string().swap(parties[i]);
  }
  return r;
}

TexteMessage texte_message(std::string_view octets) {
  // Un texte qui ne commence pas par un en-tête est tout entier le corps du message (GMime
  // n'en ferait rien) : une ligne vide devant lui donne des en-têtes vides.
  std::size_t nom = 0;
  while (nom < octets.size() && octets[nom] >= 33 && octets[nom] <= 126 && octets[nom] != ':')
    ++nom;
  std::string avec_separateur;
  if (!(nom > 0 && nom < octets.size() && octets[nom] == ':') && octets.substr(0, 5) != "From ") {
    avec_separateur.reserve(octets.size() + 1);
    avec_separateur.push_back('\n');
    avec_separateur.append(octets);
    octets = avec_separateur;
  }
  const Analyse analyse(octets);
  return texte_message(analyse.message.get());
}

Resultat collecter_eml(std::string_view chemin, std::string_view octets,
                       const BornesLecture& bornes) {
  Resultat r;
  r.source = chemin;
  const std::string nom = detail::nom_de_fichier(chemin);
  ClesVues vues;
  detail::SuiviLecture suivi(nom, bornes);
  suivi.dans_les_bornes(extraire_message(octets, nom, vues, r, bornes.texte));
  if (!suivi.avertissement.empty()) r.erreurs.push_back(suivi.avertissement);
  return r;
}

Resultat collecter_mbox(std::string_view chemin, std::optional<std::string_view> octets,
                        const BornesLecture& bornes) {
  std::string lus;
  if (!octets) {
    lus = detail::lire_fichier(chemin);
    octets = lus;
  }
  Resultat r;
  r.source = chemin;
  const std::string nom = detail::nom_de_fichier(chemin);
  const std::string source = nom + " (mbox)";
  // Un message à la fois : son texte est rendu dès ses trouvailles extraites, et les clés déjà
  // vues évitent de refaire l'index du résultat à chaque message.
  ClesVues vues;
  detail::SuiviLecture suivi(nom, bornes);
  std::size_t texte = 0, messages = 0;
  auto lire_message = [&](std::string_view message) {
    if (!suivi.avertissement.empty()) return;
    texte +=
        extraire_message(message, source, vues, r, bornes.texte - std::min(texte, bornes.texte));
    ++messages;
    suivi.dans_les_bornes(
        texte, " (" + detail::compte(messages, "message") + (messages > 1 ? " lus)" : " lu)"));
  };
  // Chaque ligne qui commence par « From » et une espace ouvre un message (c'est son
  // enveloppe) ; ce qui précède la première n'appartient à aucun message.
  const std::string_view a = *octets;
  std::size_t debut_message = std::string_view::npos;
  for (std::size_t ligne = 0; ligne < a.size() && suivi.avertissement.empty();) {
    std::size_t fin = a.find('\n', ligne);
    fin = fin == std::string_view::npos ? a.size() : fin + 1;
    if (a.compare(ligne, 5, "From ") == 0) {
      if (debut_message != std::string_view::npos)
        lire_message(a.substr(debut_message, ligne - debut_message));
      debut_message = fin;
    }
    ligne = fin;
  }
  if (debut_message != std::string_view::npos) lire_message(a.substr(debut_message));
  if (!suivi.avertissement.empty()) r.erreurs.push_back(suivi.avertissement);
  return r;
}

}  // namespace orva::collecte
