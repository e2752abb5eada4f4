// Les deux seules requêtes de la collecte d'annuaire : robots.txt et les pages de liste.
#include <stdexcept>

#include "collecte/goafrica_details.h"
#include "collecte/robots.h"
#include "core/socle/client_http.h"
#include "core/texte.h"

namespace orva::goafrica::detail {

namespace {

// Builds the bounded GET shared by page downloads and the robots.txt check, so both present the
// same agent; a failed page throws, while an unobtainable robots.txt permits the visit.
RequeteHttp requete(const std::string& url, double timeout, std::size_t plafond) {
  RequeteHttp q = RequeteHttp::get(url);
  q.agent = std::string(AGENT);
  q.delai_total = std::chrono::milliseconds(static_cast<long long>(timeout * 1000));
  // Connecting never gets more than the whole request: 15 s total leaves 10 s, 4 s total leaves 4
  // s.
  q.delai_connexion = std::min(q.delai_total, std::chrono::milliseconds(10'000));
  q.corps_max = plafond;
  return q;
}

}  // namespace

PolitiqueAdresses politique_annuaire(const std::string& url, const ConsoleLocale& console) {
  PolitiqueAdresses p;
  p.console = console;
  // Seules les pages de l'annuaire et l'adresse complète saisie par l'utilisateur sont demandées
  // (les sous-catégories lues dans une page deviennent des adresses de l'annuaire) : leur hôte est
  // un choix de l'utilisateur, pas de la page.
  for (const auto& choisie : {adresse_annuaire(), url})
    if (auto point = point_acces(choisie)) p.permis.push_back(*point);
  return p;
}

std::string telecharger(const std::string& url, double timeout, const ConsoleLocale& console) {
  RequeteHttp q = requete(url, timeout, TAILLE_MAX);
  q.adresses = politique_annuaire(url, console);
  q.entetes = {{"Accept", "text/html,application/xhtml+xml"},
               {"Accept-Language", "fr-FR,fr;q=0.9"}};
  const ReponseHttp r = requete_http(q);
  if (r.refus)
    throw std::runtime_error(
        texte_refus(*r.refus, url) +
        (r.refus->console ? " ; la collecte ne visite jamais la console."
                          : " ; la collecte ne quitte pas l'annuaire pour le réseau local."));
  if (!r.ok) throw std::runtime_error(r.erreur);
  if (r.statut >= 400) throw std::runtime_error("HTTP " + std::to_string(r.statut));
  return utf8_propre(r.corps);
}

bool robots_autorise(const std::string& url, const ConsoleLocale& console, const Arret& arret) {
  const auto schema = url.find("://");
  if (schema == std::string::npos) return true;
  const auto fin_hote = url.find_first_of("/?#", schema + 3);
  const std::string adresse = url.substr(0, fin_hote) + "/robots.txt";
  RequeteHttp q = requete(adresse, DELAI_ROBOTS, TAILLE_MAX_ROBOTS);
  q.adresses = politique_annuaire(url, console);
  const ReponseHttp r = requete_http(q);
  // Fichier absent, refusé, serveur en panne, adresse refusée (la page le dira) : tout est permis.
  if (!r.succes()) return true;
  return collecte::LecteurRobots::analyser(utf8_propre(r.corps)).autorise(AGENT, url, arret);
}

}  // namespace orva::goafrica::detail
