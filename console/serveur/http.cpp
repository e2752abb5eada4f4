/*
 * Decodes and encodes web text, gives handlers lookups on a received request, builds their
 * responses and matches paths to routes. Routes are registered through ajouter; chercher then
 * compares a path with each pattern in registration order and hands back the route with the values
 * captured from the path, which Requete::id reads from params. The Reponse builders fill in
 * status, type and body, except for streamed CSV, where a producer writes the body later. The
 * lookups leave the request unchanged.
 */
#include "console/serveur/http.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include "core/csv.h"
#include "core/saisie.h"
#include "core/socle/utf8.h"

namespace orva {

// As the key order of the header multimap, this makes "Host" and "host" the same key. The casts to
// unsigned char matter because tolower is undefined for negative values, which bytes above 127 can
// be where char is signed.
bool SansCasse::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) <
           std::tolower(static_cast<unsigned char>(y));
  });
}

namespace {

// The default is used only when the key is absent: a key present with an empty value gives the
// empty string. The result is a copy, so it outlives a temporary default.
template <class M>
std::string premier(const M& m, const std::string& nom, const std::string& defaut) {
  auto it = m.find(nom);
  return it == m.end() ? defaut : it->second;
}

// A '%' not followed by two hex digits is kept as it stands rather than refused: "100%" stays
// "100%", while "%41" becomes "A".
std::string decoder_composant(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+') {
      r += ' ';
    } else if (c == '%' && i + 2 < s.size() && valeur_hex(s[i + 1]) >= 0 &&
               valeur_hex(s[i + 2]) >= 0) {
      r += static_cast<char>(valeur_hex(s[i + 1]) * 16 + valeur_hex(s[i + 2]));
      i += 2;
    } else {
      r += c;
    }
  }
  return r;
}

}  // namespace

// The text is split on '&' and '=' before anything is decoded, so an encoded "%26" or "%3D" inside
// a value remains data. Only the first '=' separates: "x=1=2" gives x the value "1=2". Empty pairs
// are skipped and a name without '=' gets an empty value, so "a&&b=1" yields two entries.
std::multimap<std::string, std::string> decoder_urlencoded(std::string_view texte) {
  std::multimap<std::string, std::string> r;
  std::size_t debut = 0;
  while (debut <= texte.size()) {
    std::size_t fin = texte.find('&', debut);
    if (fin == std::string_view::npos) fin = texte.size();
    std::string_view paire = texte.substr(debut, fin - debut);
    if (!paire.empty()) {
      std::size_t egal = paire.find('=');
      if (egal == std::string_view::npos)
        r.emplace(decoder_composant(paire), "");
      else
        r.emplace(decoder_composant(paire.substr(0, egal)),
                  decoder_composant(paire.substr(egal + 1)));
    }
    debut = fin + 1;
  }
  return r;
}

// Works byte by byte on unsigned values, so UTF-8 "é" becomes "%C3%A9". The slash is left alone so
// that whole paths can be passed, and a space becomes "%20", not '+'.
std::string encoder_url(std::string_view texte) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string r;
  for (unsigned char c : texte) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      r += static_cast<char>(c);
    } else {
      r += '%';
      r += hex[c >> 4];
      r += hex[c & 15];
    }
  }
  return r;
}

// Both kinds of quote are replaced as well, so the result also fits inside a quoted attribute, as
// in the link that redirection writes. Text that is already escaped gets escaped again: "&lt;"
// becomes "&amp;lt;".
std::string echapper_html(std::string_view texte) {
  std::string r;
  r.reserve(texte.size() + 16);
  for (char c : texte) {
    switch (c) {
      case '&': r += "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '"': r += "&quot;"; break;
      case '\'': r += "&#39;"; break;
      default: r += c;
    }
  }
  return r;
}

// ---------------------------------------------------------------- Requete

std::string Requete::entete(const std::string& nom, const std::string& defaut) const {
  return premier(entetes, nom, defaut);
}
std::string Requete::arg(const std::string& nom, const std::string& defaut) const {
  return premier(args, nom, defaut);
}
bool Requete::a_arg(const std::string& nom) const { return args.count(nom) > 0; }
std::string Requete::champ(const std::string& nom, const std::string& defaut) const {
  return premier(formulaire, nom, defaut);
}
bool Requete::a_champ(const std::string& nom) const { return formulaire.count(nom) > 0; }
// Equal keys in a multimap keep their insertion order, so the values come out in the order they
// were added. An absent name gives an empty list.
std::vector<std::string> Requete::champs(const std::string& nom) const {
  std::vector<std::string> r;
  auto [d, f] = formulaire.equal_range(nom);
  for (auto it = d; it != f; ++it) r.push_back(it->second);
  return r;
}
// The pointer refers to an element of fichiers, so it lasts only as long as the request and while
// that vector is not modified. With several files under one name, the first is returned.
const FichierRecu* Requete::fichier(const std::string& nom) const {
  for (const auto& f : fichiers)
    if (f.champ == nom) return &f;
  return nullptr;
}
// An absent segment gives 0. Segments checked by que_des_chiffres have at most 18 digits, so they
// cannot overflow a long long here.
long long Requete::id(const std::string& nom) const {
  auto it = params.find(nom);
  if (it == params.end()) return 0;
  return std::strtoll(it->second.c_str(), nullptr, 10);
}
std::optional<nlohmann::json> Requete::json_objet() const { return objet_json_recu(corps); }
// Compares prefixes because the header can carry parameters after the type, such as a multipart
// boundary.
bool Requete::corps_formulaire() const {
  const std::string type = entete("Content-Type");
  return type.starts_with("application/x-www-form-urlencoded") ||
         type.starts_with("multipart/form-data");
}
std::string Requete::racine_url() const {
  std::string hote = entete("Host", "127.0.0.1");
  std::string schema = entete("X-Forwarded-Proto", "http");
  // Any value other than exactly "https" falls back to "http", so the header's text never reaches
  // the URL as it stands.
  if (schema != "https") schema = "http";
  return schema + "://" + hote;
}
const Passerelle& Requete::telephone() const {
  if (!passerelle)
    throw std::logic_error("Aucun téléphone reconnu pour " + chemin +
                           " : la route n'est pas déclarée jeton_passerelle.");
  return *passerelle;
}

// ---------------------------------------------------------------- Reponse

Reponse Reponse::html(std::string corps, int statut) {
  Reponse r;
  r.statut = statut;
  r.corps = std::move(corps);
  return r;
}
Reponse Reponse::texte(std::string corps, int statut) {
  Reponse r;
  r.statut = statut;
  r.type = "text/plain; charset=utf-8";
  r.corps = std::move(corps);
  return r;
}
Reponse Reponse::json(const nlohmann::ordered_json& j, int statut) {
  Reponse r;
  r.statut = statut;
  r.type = "application/json";
  // Compact output with non-ASCII characters left as UTF-8. The replace handler turns invalid
  // UTF-8 into U+FFFD; the default handler would throw on it.
  r.corps = j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return r;
}
Reponse Reponse::json(const nlohmann::json& j, int statut) {
  Reponse r;
  r.statut = statut;
  r.type = "application/json";
  r.corps = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return r;
}
Reponse Reponse::redirection(const std::string& url, int statut) {
  Reponse r;
  r.statut = statut;
  r.entetes.emplace("Location", url);
  r.corps = "<!doctype html><title>Redirection</title><a href=\"" + echapper_html(url) + "\">" +
            echapper_html(url) + "</a>";
  return r;
}
namespace {
Reponse telechargement_csv(const std::string& nom_fichier) {
  Reponse r;
  r.type = "text/csv; charset=utf-8";
  r.entetes.emplace("Content-Disposition", "attachment; filename=\"" + nom_fichier + "\"");
  return r;
}
}  // namespace

Reponse Reponse::csv(const std::string& nom_fichier, std::string_view contenu) {
  Reponse r = telechargement_csv(nom_fichier);
  r.corps = csv_telechargement(contenu);
  return r;
}
Reponse Reponse::csv_en_flux(const std::string& nom_fichier, Producteur lignes) {
  Reponse r = telechargement_csv(nom_fichier);
  // The lambda owns the producer because it runs after the handler has returned. The byte order
  // mark goes first, and if that piece is refused the && stops there: the rows are never produced
  // and false reports an incomplete body.
  r.producteur = [lignes = std::move(lignes)](const EcrireMorceau& sortie) {
    return sortie(BOM_UTF8) && lignes(sortie);
  };
  return r;
}
Reponse Reponse::erreur(int statut) {
  std::string titre;
  switch (statut) {
    case 400: titre = "400 Requête invalide"; break;
    case 401: titre = "401 Non autorisé"; break;
    case 403: titre = "403 Accès refusé"; break;
    case 404: titre = "404 Page introuvable"; break;
    case 405: titre = "405 Méthode non permise"; break;
    case 413: titre = "413 Requête trop volumineuse"; break;
    case 414: titre = "414 Adresse trop longue"; break;
    case 503: titre = "503 Service indisponible"; break;
    default: titre = std::to_string(statut) + " Erreur interne du serveur";
  }
  Reponse r = html("<!doctype html><html lang=\"fr\"><meta charset=\"utf-8\"><title>" + titre +
                       "</title><h1>" + titre + "</h1></html>",
                   statut);
  r.erreur_standard = true;
  return r;
}

// ---------------------------------------------------------------- Routes

Route& Routes::ajouter(std::string motif, std::vector<std::string> methodes, Gestionnaire g,
                       std::string nom, Acces acces, Lecture lecture) {
  // Growing the vector can move its routes, which invalidates this reference and also the pointers
  // chercher returned earlier. Registration therefore has to be finished before lookups are kept.
  Route& route = routes_.emplace_back();
  route.motif = std::move(motif);
  route.methodes = std::move(methodes);
  route.gestionnaire = std::move(g);
  route.nom = std::move(nom);
  route.acces = acces;
  route.lecture = lecture;
  return route;
}

namespace {

// One leading slash is dropped, but a trailing one adds an empty segment: "/a/b" gives two
// segments and "/a/b/" three, so the two do not match the same pattern. The views point into the
// caller's string.
std::vector<std::string_view> segments(std::string_view chemin) {
  std::vector<std::string_view> r;
  std::size_t i = 0;
  if (!chemin.empty() && chemin[0] == '/') i = 1;
  while (i <= chemin.size()) {
    std::size_t fin = chemin.find('/', i);
    if (fin == std::string_view::npos) fin = chemin.size();
    r.push_back(chemin.substr(i, fin - i));
    i = fin + 1;
  }
  return r;
}

// Any number of 18 digits fits in a signed 64-bit integer, whereas some of 19 do not.
bool que_des_chiffres(std::string_view s) {
  return !s.empty() && s.size() <= 18 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Les segments {nom} d'identifiant n'acceptent qu'un nombre entier : le reste donne 404.
bool correspond(const std::string& motif, const std::string& chemin,
                std::map<std::string, std::string>& params) {
  auto m = segments(motif);
  auto c = segments(chemin);
  for (std::size_t i = 0; i < m.size(); ++i) {
    std::string_view sm = m[i];
    if (sm.size() > 2 && sm.front() == '{' && sm.back() == '}') {
      std::string nom(sm.substr(1, sm.size() - 2));
      if (nom == "msisdn" || nom == "chemin") {
        // Prend la fin du chemin, moins les segments fixes qui suivent dans le motif
        // ("/desabonnes/{msisdn}/retirer").
        const std::size_t suite = m.size() - i - 1;
        // For "/desabonnes/{msisdn}/retirer" and "/desabonnes/12/34/retirer", i is 1 and suite is
        // 1, so at least 3 segments are needed. There are 4, so fin is 3, the last segment must
        // equal "retirer", and the parameter receives "12/34".
        if (c.size() < i + 1 + suite) return false;
        const std::size_t fin = c.size() - suite;
        for (std::size_t k = 0; k < suite; ++k)
          if (m[i + 1 + k] != c[fin + k]) return false;
        std::string reste;
        for (std::size_t k = i; k < fin; ++k) {
          if (k > i) reste += '/';
          reste += c[k];
        }
        if (reste.empty()) return false;
        params[nom] = reste;
        return true;
      }
      if (i >= c.size() || !que_des_chiffres(c[i])) return false;
      params[nom] = std::string(c[i]);
    } else if (i >= c.size() || sm != c[i]) {
      return false;
    }
  }
  // The loop covers only the pattern's segments, so this refuses a path that has more of them.
  return m.size() == c.size();
}

}  // namespace

Routes::Correspondance Routes::chercher(const std::string& methode,
                                        const std::string& chemin) const {
  Correspondance trouve;
  // HEAD is looked up as GET, so routes need not declare it.
  const std::string m = methode == "HEAD" ? "GET" : methode;
  for (const auto& r : routes_) {
    // A fresh map for each route, since a failed match may already have filled in some parameters.
    std::map<std::string, std::string> params;
    if (!correspond(r.motif, chemin, params)) continue;
    bool permise = std::find(r.methodes.begin(), r.methodes.end(), m) != r.methodes.end();
    if (permise || m == "OPTIONS") return {&r, permise, std::move(params)};
    // The path matches but not the method, so the first such route is remembered while the search
    // goes on: another route may share the path and accept the method. If none does, the caller
    // gets a route with methode_permise false, distinct from the null route of an unknown path.
    if (!trouve.route) trouve = {&r, false, std::move(params)};
  }
  return trouve;
}

}  // namespace orva
