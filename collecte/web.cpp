/*
 * Crawls one site from a starting address and gathers what extraire finds in its pages.
 * collecter_web cleans the address, builds the address policy shared by all its requests, reads
 * robots.txt if asked, then works through a queue: pick an entry, check the rules, wait, download,
 * decode, extract, queue the new links of the same site. The page limit, the depth and the time
 * budget bound the loop. A failed download becomes a message in the result and the crawl goes on
 * with the next entry.
 */
#include "collecte/web_details.h"

#include <curl/curl.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "collecte/ascii.h"
#include "collecte/decodage.h"
#include "collecte/extraction.h"
#include "collecte/lecteurs.h"
#include "core/socle/client_http.h"
#include "core/texte.h"

namespace orva::collecte {

namespace {

// Chemin d'une adresse, sans requête ni fragment.
std::string_view chemin(std::string_view url) {
  const auto schema = url.find("://");
  const auto debut = schema == std::string_view::npos ? 0 : url.find_first_of("/?#", schema + 3);
  if (debut == std::string_view::npos || url[debut] != '/') return {};
  const auto fin = url.find_first_of("?#", debut);
  return url.substr(debut, fin == std::string_view::npos ? std::string_view::npos : fin - debut);
}

// Type de contenu ramené à « type/sous-type » ; absent ou sans sous-type : text/plain.
std::string type_normalise(std::string_view brut) {
  // Parameters after ";" are dropped, so "Text/HTML; charset=utf-8" becomes "text/html" and can be
  // compared exactly with the accepted types.
  std::string type = minuscules_ascii(sans_blancs_autour(brut.substr(0, brut.find(';'))));
  if (type.find('/') == std::string::npos) return "text/plain";
  return type;
}

bool type_accepte(std::string_view type) {
  return std::find(TYPES_ACCEPTES.begin(), TYPES_ACCEPTES.end(), type) != TYPES_ACCEPTES.end();
}

// Nom de jeu de caractères après « charset= » dans la fenêtre, ou vide.
std::string charset_declare(std::string_view corps) {
  const std::string fenetre = minuscules_ascii(corps.substr(0, FENETRE_CHARSET));
  for (auto pos = fenetre.find("charset="); pos != std::string::npos;
       pos = fenetre.find("charset=", pos + 1)) {
    // Skips the 8 characters of "charset=" and an optional quote. If no valid name character
    // follows, the loop moves on to the next occurrence in the window.
    auto i = pos + 8;
    if (i < fenetre.size() && (fenetre[i] == '"' || fenetre[i] == '\'')) ++i;
    const auto debut = i;
    while (i < fenetre.size() && (std::isalnum(static_cast<unsigned char>(fenetre[i])) ||
                                  fenetre[i] == '_' || fenetre[i] == '-'))
      ++i;
    if (i > debut) return fenetre.substr(debut, i - debut);
  }
  return {};
}

// Décodage par iconv ; rien si le jeu de caractères est inconnu. Octets indécodables : U+FFFD.
std::optional<std::string> decoder_iconv(std::string_view corps, const std::string& charset) {
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string sortie;
  sortie.reserve(corps.size() + corps.size() / 2);
  std::vector<char> tampon(16384);
  // iconv takes a non-const pointer to its input but only moves it forward; the bytes of the page
  // are not modified.
  char* entree = const_cast<char*>(corps.data());
  std::size_t reste = corps.size();
  while (reste > 0) {
    char* out = tampon.data();
    std::size_t place = tampon.size();
    const std::size_t r = iconv(cd, &entree, &reste, &out, &place);
    // Appended before looking at the error, because iconv may have converted part of the input
    // before it stopped.
    sortie.append(tampon.data(), static_cast<std::size_t>(out - tampon.data()));
    if (r != static_cast<std::size_t>(-1)) break;
    // The output buffer is full: entree and reste already point past what was converted, so the
    // next turn resumes there with an emptied buffer.
    if (errno == E2BIG) continue;
    sortie += "\xEF\xBF\xBD";
    if (errno == EINVAL) break;  // séquence coupée en fin de page (page tronquée)
    ++entree;                    // EILSEQ : l'octet fautif est remplacé
    --reste;
  }
  iconv_close(cd);
  return sortie;
}

// A monotonic clock: its value has no meaning as a date, only differences between two readings do,
// and a change of system time cannot disturb the budget or the delay.
double horloge_systeme() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void pause_systeme(double secondes) {
  if (secondes > 0) std::this_thread::sleep_for(std::chrono::duration<double>(secondes));
}

std::chrono::milliseconds millisecondes(double secondes) {
  // A zero or negative timeout becomes 1 ms; 2.5 s gives 2500 ms.
  return std::chrono::milliseconds(static_cast<long long>(std::max(0.001, secondes) * 1000));
}

RequeteHttp requete(const std::string& url, double timeout, std::size_t plafond) {
  RequeteHttp q = RequeteHttp::get(url);
  q.agent = std::string(USER_AGENT);
  q.delai_total = millisecondes(timeout);
  // Connecting may take at most 10 s, and never more than the whole request: a timeout of 4 s
  // gives 4 s for both, a timeout of 30 s gives 10 s to connect.
  q.delai_connexion = std::min(q.delai_total, std::chrono::milliseconds(10'000));
  q.corps_max = plafond;
  q.redirections_max = 5;
  return q;
}

}  // namespace

namespace detail {

std::string url_propre(std::string_view url) {
  url = sans_blancs_autour(url);
  if (url.empty()) return {};
  std::string r =
      commence_par_sans_casse(url, "http://") || commence_par_sans_casse(url, "https://")
          ? std::string(url)
          : "https://" + std::string(url);
  if (const auto diese = r.find('#'); diese != std::string::npos) r.erase(diese);
  return r;
}

std::string reseau(std::string_view url) {
  const auto schema = url.find("://");
  if (schema == std::string_view::npos) return {};
  const auto debut = schema + 3;
  const auto fin = url.find_first_of("/?#", debut);
  return std::string(
      url.substr(debut, fin == std::string_view::npos ? std::string_view::npos : fin - debut));
}

bool meme_domaine(std::string_view a, std::string_view b) {
  const auto site = [](std::string_view url) {
    std::string r = minuscules_ascii(reseau(url));
    if (r.rfind("www.", 0) == 0) r.erase(0, 4);
    return r;
  };
  return site(a) == site(b);
}

// A lower value is visited sooner: 0 when the address contains one of the contact words, otherwise
// 1. It only orders pages of the same level.
int priorite(std::string_view url) {
  const std::string forme = forme_comparaison(url);
  for (const auto mot : MOTS_PAGE_CONTACT)
    if (forme.find(mot) != std::string::npos) return 0;
  return 1;
}

std::string resoudre(std::string_view page, std::string_view lien) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> h(curl_url(), &curl_url_cleanup);
  if (!h) return {};
  const std::string base(page), relatif(sans_blancs_autour(lien));
  if (curl_url_set(h.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return {};
  if (curl_url_set(h.get(), CURLUPART_URL, relatif.c_str(), 0) != CURLUE_OK) return {};
  char* texte = nullptr;
  if (curl_url_get(h.get(), CURLUPART_URL, &texte, 0) != CURLUE_OK || !texte) return {};
  // Copied before curl_free, since the string belongs to libcurl's allocator. Every failure in
  // this function gives an empty string, and the link is then skipped.
  std::string r = texte;
  curl_free(texte);
  return r;
}

// The charset declared in the page is tried first; decoder_octets takes over when there is none or
// when iconv does not know its name.
std::string decoder_page(std::string_view corps) {
  const std::string charset = charset_declare(corps);
  if (!charset.empty())
    if (auto texte = decoder_iconv(corps, charset)) return *texte;
  return decoder_octets(corps);
}

PolitiqueAdresses politique_moisson(std::string_view depart, const ConsoleLocale& console) {
  PolitiqueAdresses p;
  p.console = console;
  if (auto point = point_acces(depart)) {
    const std::string hote = minuscules_ascii(point->hote);
    const std::string autre = hote.rfind("www.", 0) == 0 ? hote.substr(4) : "www." + hote;
    p.permis.push_back({hote, point->port});
    p.permis.push_back({autre, point->port});
  }
  return p;
}

std::string avertissement_refus(const AdresseRefusee& refus, std::string_view page) {
  return texte_refus(refus, page) +
         (refus.console ? " ; la collecte ne visite jamais la console."
                        : " ; la collecte ne quitte pas le site de départ pour le réseau local.");
}

// Returns the decoded text and its type, or an empty text when the type is not accepted. Refused
// addresses, network failures and statuses from 400 up are thrown as EchecTelechargement, with
// status 0 when there is no HTTP status to report.
std::pair<std::string, std::string> telecharger(const std::string& url, double timeout,
                                                const PolitiqueAdresses* adresses) {
  RequeteHttp q = requete(url, timeout, TAILLE_MAX_PAGE);
  if (adresses) q.adresses = *adresses;
  q.entetes = {{"Accept", "text/html,application/xhtml+xml,text/plain;q=0.8"},
               {"Accept-Language", "fr-FR,fr;q=0.9"}};
  // Le corps d'un type refusé (PDF, image…) n'est jamais lu.
  q.type_accepte = [](std::string_view type) { return type_accepte(type_normalise(type)); };
  const ReponseHttp r = requete_http(q);
  // Tested before r.ok so that a refused address keeps its own message; the final true lets
  // collecter_web recognise it and print that message as it is.
  if (r.refus) throw EchecTelechargement(0, avertissement_refus(*r.refus, url), true);
  if (!r.ok) throw EchecTelechargement(0, r.erreur);
  if (r.statut >= 400) throw EchecTelechargement(r.statut, "HTTP " + std::to_string(r.statut));
  const std::string type = type_normalise(r.type_contenu);
  if (!type_accepte(type) || r.corps_ignore) return {"", type};
  return {decoder_page(r.corps), type};
}

std::optional<LecteurRobots> robots(const std::string& depart, double timeout,
                                    const PolitiqueAdresses* adresses) {
  const auto schema = depart.find("://");
  if (schema == std::string::npos) return std::nullopt;
  const std::string url = depart.substr(0, schema) + "://" + reseau(depart) + "/robots.txt";
  RequeteHttp q = requete(url, timeout, TAILLE_MAX_ROBOTS);
  if (adresses) q.adresses = *adresses;
  // Refusé comme toute autre panne : pas de lecteur ; la page de départ dira le refus.
  const ReponseHttp r = requete_http(q);
  if (!r.succes()) return std::nullopt;
  return LecteurRobots::analyser(decoder_octets(r.corps));
}

}  // namespace detail

// Shortcut for callers that need only the usual settings; the clock, the pause and the console
// keep the defaults of OptionsWeb.
Resultat collecter_web(std::string_view url, int profondeur, int max_pages, double delai,
                       bool respecter_robots, double budget, double timeout) {
  OptionsWeb o;
  o.profondeur = profondeur;
  o.max_pages = max_pages;
  o.delai = delai;
  o.respecter_robots = respecter_robots;
  o.budget = budget;
  o.timeout = timeout;
  return collecter_web(url, o);
}

Resultat collecter_web(std::string_view url, const OptionsWeb& o) {
  // The clock and the pause can be supplied by the caller, which allows a crawl to run on
  // simulated time; otherwise the system ones are used.
  const auto horloge = o.horloge ? o.horloge : std::function<double()>(horloge_systeme);
  const auto pause = o.pause ? o.pause : std::function<void(double)>(pause_systeme);

  const std::string depart = detail::url_propre(url);
  Resultat resultat;
  if (depart.empty()) {
    resultat.source = std::string(url);
    resultat.erreurs.push_back("Adresse vide.");
    return resultat;
  }
  resultat.source = depart;
  const PolitiqueAdresses adresses = detail::politique_moisson(depart, o.console);

  std::optional<LecteurRobots> lecteur;
  if (o.respecter_robots) {
    lecteur = detail::robots(depart, o.timeout, &adresses);
    // If the starting page itself is forbidden, the crawl ends before any page is requested. No
    // stop function is passed: the budget only starts counting further down.
    if (lecteur && !lecteur->autorise(USER_AGENT, depart)) {
      resultat.erreurs.push_back("robots.txt interdit l'exploration de " + depart +
                                 ". Rien n'a été collecté.");
      return resultat;
    }
  }

  // A page waiting to be visited: niveau is its distance in links from the starting page, priorite
  // comes from detail::priorite.
  struct Entree {
    std::string url;
    int niveau;
    int priorite;
  };
  const double debut = horloge();
  std::vector<Entree> file{{depart, 0, detail::priorite(depart)}};
  // Holds addresses already queued as well as visited ones; the starting address is in it from the
  // outset, so a link back to it is not followed.
  std::set<std::string> vues{depart};
  std::optional<double> derniere_requete;
  std::string nom_site;
  bool masquage_signale = false;
  int lues = 0;
  // Consulté aussi pendant un contrôle robots.txt et entre deux liens d'une page : arrivé au
  // bout en route, on finit avec l'avertissement même si la file est restée vide.
  const auto epuise = [&] { return horloge() - debut > o.budget; };
  bool hors_temps = false;

  while ((!file.empty() || hors_temps) && lues < o.max_pages) {
    if (hors_temps || epuise()) {
      char b[32];
      std::snprintf(b, sizeof b, "%.0f", o.budget);
      resultat.erreurs.push_back("Temps imparti atteint (" + std::string(b) + " s) — " +
                                 std::to_string(lues) + " page(s) lue(s).");
      break;
    }
    // Niveau d'abord, puis les pages de contact ; l'ordre de découverte départage.
    const auto premiere =
        std::min_element(file.begin(), file.end(), [](const Entree& a, const Entree& b) {
          return std::pair(a.niveau, a.priorite) < std::pair(b.niveau, b.priorite);
        });
    // Copied because the erase just after invalidates the iterator. Erasing from a vector keeps
    // the order of the remaining entries, on which the tie-break by discovery relies.
    const Entree entree = *premiere;
    file.erase(premiere);

    if (lecteur && !lecteur->autorise(USER_AGENT, entree.url, epuise)) {
      // A refusal can come from a rule or from the budget running out during the check; reading
      // the clock again tells which.
      hors_temps = epuise();
      continue;
    }

    if (derniere_requete) {
      // The delay runs from the start of one request to the start of the next: with a delay of 2 s
      // and 0.5 s elapsed, it pauses 1.5 s. A download slower than the delay adds no wait.
      const double ecoule = horloge() - *derniere_requete;
      if (ecoule < o.delai) pause(o.delai - ecoule);
    }
    derniere_requete = horloge();

    std::string texte, type;
    try {
      std::tie(texte, type) = detail::telecharger(entree.url, o.timeout, &adresses);
    } catch (const detail::EchecTelechargement& e) {
      resultat.erreurs.push_back(e.statut() ? entree.url + " → HTTP " + std::to_string(e.statut())
                                 : e.adresse_refusee() ? std::string(e.what())
                                                       : entree.url + " → " + e.what());
      continue;
    }
    // An unaccepted type or an empty page is passed over without an error and does not count
    // towards max_pages.
    if (texte.empty()) continue;
    ++lues;
    resultat.pages.push_back(entree.url);

    if (type == "text/plain") {
      resultat.ajouter(extraire(texte, entree.url));
      continue;
    }
    const PageHtml page = html_vers_texte(texte);
    // The first site name found is kept for later pages that give none; failing both, the host
    // serves as the company name.
    if (nom_site.empty() && !page.site.empty()) nom_site = page.site;
    if (!masquage_signale && (texte.find("email-protection") != std::string::npos ||
                              texte.find("data-cfemail") != std::string::npos)) {
      masquage_signale = true;
      resultat.erreurs.push_back(
          "Ce site masque ses adresses email (protection Cloudflare) : elles ne sont lisibles que "
          "dans un "
          "navigateur. Les numéros, eux, sont bien collectés.");
    }
    const std::string entreprise =
        !page.site.empty() ? page.site
                           : (!nom_site.empty() ? nom_site : detail::reseau(entree.url));
    resultat.ajouter(extraire(page.texte, entree.url, entreprise));

    // Pages at the maximum depth are read but their links are not followed; with a depth of 0,
    // only the starting page is read.
    if (entree.niveau >= o.profondeur) continue;
    for (const auto& lien : page.liens) {
      if ((hors_temps = epuise())) break;
      const std::string cible = detail::url_propre(detail::resoudre(entree.url, lien));
      if (cible.empty() || vues.count(cible)) continue;
      if (!commence_par_sans_casse(cible, "http://") && !commence_par_sans_casse(cible, "https://"))
        continue;
      if (!detail::meme_domaine(cible, depart)) continue;
      // Lower case and without the query, so that an extension is recognised in "/Plan.PDF?v=2" as
      // well.
      const std::string c = minuscules_ascii(chemin(cible));
      if (c.find("/cdn-cgi/") != std::string::npos) continue;
      if (std::any_of(EXTENSIONS_HORS_TEXTE.begin(), EXTENSIONS_HORS_TEXTE.end(),
                      [&](std::string_view ext) { return c.ends_with(ext); }))
        continue;
      // Marked when queued rather than when read; otherwise a link present on several pages would
      // be queued several times before its first visit.
      vues.insert(cible);
      file.push_back({cible, entree.niveau + 1, detail::priorite(cible)});
    }
  }
  return resultat;
}

}  // namespace orva::collecte
