/*
 * Serves a fake company directory over local HTTP, so that collection code can run against known
 * pages. Tests build cards, turn them into HTML with the free functions and register the pages by
 * path; the site's handler then looks each request up in that table. Setters and handler take the
 * same mutex, so a test may change pages, robots.txt or failures while requests arrive. Targets
 * set to fail are matched before robots.txt and pages.
 */
#include "tests/support/annuaire_factice.h"

#include <cstdio>

namespace orva::test {

// Fields go in as they are, with no HTML escaping, so the caller passes text already fit for
// markup.
std::string html_carte(const CarteFactice& c) {
  std::string h = "<article class=\"company-card\" data-role=\"company\"";
  if (!c.identifiant.empty()) h += " data-company-id=\"" + c.identifiant + "\"";
  h += ">\n  <div class=\"logo\"><a href=\"" + c.lien + "\"><img src=\"/logo.png\"></a></div>\n";
  h += "  <h2 class=\"text-18\">\n    <a class=\"font-bold\" href=\"" + c.lien + "\">" + c.nom +
       "</a>\n  </h2>\n";
  if (!c.categorie.empty())
    h += "  <div class=\"text-14 text-brand-blue mb-2\">" + c.categorie + "</div>\n";
  if (!c.adresse.empty()) {
    h += "  <address class=\"not-italic\">\n";
    // The break goes between lines only: the last one, where i + 1 equals size(), ends with a bare
    // newline.
    for (std::size_t i = 0; i < c.adresse.size(); ++i)
      h += "    " + c.adresse[i] + (i + 1 < c.adresse.size() ? "<br/>\n" : "\n");
    h += "  </address>\n";
  }
  for (const auto& t : c.telephones) h += "  <a class=\"btn\" href=\"tel:" + t + "\">Appeler</a>\n";
  h += "</article>\n";
  return h;
}

std::string html_page(const std::vector<CarteFactice>& cartes) {
  std::string h =
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>Annuaire</title></head><body>\n"
      "<header><a href=\"/ci/annuaire\">Toutes les catégories</a></header>\n<main>\n";
  for (const auto& c : cartes) h += html_carte(c);
  h += "</main>\n<footer>Pied de page</footer></body></html>\n";
  return h;
}

std::string html_page_mere(const std::string& pays, const std::vector<std::string>& enfants) {
  std::string h = "<!doctype html><html><body><h1>Catégorie</h1><ul>\n";
  for (const auto& e : enfants)
    h += "<li><a href=\"/" + pays + "/annuaire/" + e + "\">" + e + "</a></li>\n";
  // This link is present even when enfants is empty.
  h += "<li><a href=\"/" + pays + "/annuaire/cat-autres\">Autres</a></li>\n</ul></body></html>\n";
  return h;
}

std::vector<CarteFactice> cartes_mobiles(int n, int premier, const std::string& categorie) {
  std::vector<CarteFactice> r;
  // i = 12 gives identifier 1012 and number 0700000012. Two batches stay distinct if the second
  // starts at premier + n or later.
  for (int i = premier; i < premier + n; ++i) {
    char tel[16];
    std::snprintf(tel, sizeof tel, "07%08d", i);
    r.push_back({std::to_string(1000 + i),
                 "ENTREPRISE " + std::to_string(i),
                 "/ci/" + std::to_string(1000 + i) + "-entreprise",
                 categorie,
                 {"Abidjan - Côte d'Ivoire"},
                 {tel}});
  }
  return r;
}

// site_ is declared last, so the mutex and tables that the handler reaches through this are built
// before it and destroyed after it.
AnnuaireFactice::AnnuaireFactice() : site_([this](const RequeteRecue& q) { return repondre(q); }) {}

void AnnuaireFactice::categorie(const std::string& pays, const std::string& slug,
                                std::vector<std::string> pages) {
  std::lock_guard v(mutex_);
  pages_["/" + pays + "/annuaire/" + slug] = std::move(pages);
}

void AnnuaireFactice::index(const std::string& pays, std::string page) {
  std::lock_guard v(mutex_);
  pages_["/" + pays + "/annuaire"] = {std::move(page)};
}

void AnnuaireFactice::robots(std::optional<std::string> texte) {
  std::lock_guard v(mutex_);
  robots_ = std::move(texte);
}

void AnnuaireFactice::en_panne(const std::string& cible) {
  std::lock_guard v(mutex_);
  pannes_.insert(cible);
}

int AnnuaireFactice::demandes(const std::string& chemin) const {
  int n = 0;
  // Targets are cut at the question mark, so requests for pages 1 and 2 of a category add to the
  // same total.
  for (const auto& c : site_.cibles())
    if (c.substr(0, c.find('?')) == chemin) ++n;
  return n;
}

ReponseSite AnnuaireFactice::repondre(const RequeteRecue& q) {
  std::lock_guard v(mutex_);
  const auto point = q.cible.find('?');
  const std::string chemin = q.cible.substr(0, point);
  // Compares the whole target, query included: page 2 can fail while page 1 still answers.
  if (pannes_.count(q.cible)) return ReponseSite::texte("panne", "text/plain", 500);
  if (chemin == "/robots.txt")
    return robots_ ? ReponseSite::texte(*robots_) : ReponseSite::texte("absent", "text/plain", 404);
  int page = 1;
  // The parameter counts only when it comes first: ?x=1&p=2 is served as page 1.
  if (point != std::string::npos && q.cible.compare(point, 3, "?p=") == 0)
    page = std::stoi(q.cible.substr(point + 3));
  const auto it = pages_.find(chemin);
  if (it == pages_.end() || it->second.empty()) return ReponseSite::html(html_page({}));
  const auto& pages = it->second;
  // URLs count from 1, the vector from 0: with two pages, p=2 gives pages[1], while p=0 and p=3
  // give the first. front() is valid because an empty vector has already returned.
  return ReponseSite::html(page >= 1 && page <= static_cast<int>(pages.size()) ? pages[page - 1]
                                                                               : pages.front());
}

}  // namespace orva::test
