#include "console/pages/rendu.h"
#include "console/pages/rendu_details.h"

#include <kainjow/mustache.hpp>

#include <algorithm>
#include <map>
#include <stdexcept>

#include <fmt/format.h>

#include "core/base.h"
#include "core/numeros.h"
#include "core/socle/horloge.h"
#include "core/socle/stockage.h"
#include "core/texte.h"
#include "slogans/slogans.h"

namespace orva {

const std::map<std::string, std::string_view>& ressources_embarquees();

std::string dtfr(std::string_view valeur, std::string_view format) {
  if (valeur.empty()) return "—";
  auto t = parse_iso(valeur);
  if (!t) return "—";
  return formater(*t, format);
}

namespace {

// Contexte commun à toutes les pages : orva_id, version, annee.
nlohmann::ordered_json contexte_commun() {
  return {{"orva_id", orva_id()}, {"version", VERSION}, {"annee", formater(now(), "%Y")}};
}

}  // namespace

std::vector<std::string> noms_gabarits() {
  std::vector<std::string> noms;
  for (const auto& [chemin, source] : ressources_embarquees())
    if (chemin.starts_with("templates/") && chemin.ends_with(".html"))
      noms.push_back(chemin.substr(std::string_view("templates/").size()));
  return noms;
}

// The view points at the embedded text without copying it.
std::optional<std::string_view> ressource(const std::string& nom) {
  const auto& t = ressources_embarquees();
  auto it = t.find(nom);
  if (it == t.end()) return std::nullopt;
  return it->second;
}

namespace detail {

namespace {

std::string inserer(const std::string& texte, const LecteurPartiel& lire,
                    std::vector<std::string>& pile) {
  std::string sortie;
  std::size_t pos = 0;
  while (true) {
    const std::size_t debut = texte.find("{{>", pos);
    if (debut == std::string::npos) break;
    const std::size_t fin = texte.find("}}", debut);
    if (fin == std::string::npos) throw std::runtime_error("partiel non fermé");
    const std::string nom =
        std::string(sans_blancs_autour(std::string_view(texte).substr(debut + 3, fin - debut - 3)));
    if (std::find(pile.begin(), pile.end(), nom) != pile.end())
      throw std::runtime_error("le partiel " + nom + " s'inclut lui-même");
    auto source = lire(nom);
    if (!source) throw std::runtime_error("partiel introuvable : " + nom);
    // Le saut de ligne qui termine le fichier n'appartient pas au bloc inséré.
    std::string_view bloc = *source;
    if (bloc.ends_with('\n')) bloc.remove_suffix(1);
    pile.push_back(nom);
    sortie.append(texte, pos, debut - pos);
    sortie += inserer(std::string(bloc), lire, pile);
    pile.pop_back();
    pos = fin + 2;
  }
  sortie.append(texte, pos, std::string::npos);
  return sortie;
}

}  // namespace

std::string inserer_partiels(const std::string& texte, const std::string& nom,
                             const LecteurPartiel& lire) {
  std::vector<std::string> pile{nom};
  return inserer(texte, lire, pile);
}

}  // namespace detail

namespace {

namespace mu = kainjow::mustache;

// Le contenu d'une section-fonction arrive échappé : on le rend à son texte d'origine.
std::string desechapper(std::string s) {
  // "&amp;" must stay last: the text "&amp;lt;" then gives "&lt;", whereas decoding it first would
  // go on to produce "<".
  static const std::pair<std::string_view, std::string_view> entites[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [e, c] : entites) {
    std::size_t p = 0;
    while ((p = s.find(e, p)) != std::string::npos) {
      s.replace(p, e.size(), c);
      // Resumes after the inserted character, so "&amp;amp;" loses one level only and gives
      // "&amp;".
      p += c.size();
    }
  }
  return s;
}

template <class F>
mu::data fonction(F f) {
  // The section body is rendered, unescaped, transformed by f, then escaped once. Without the
  // unescaping, f would receive "R&amp;D" for "R&D", and the final pass would turn it into
  // "R&amp;amp;D".
  return mu::data(mu::lambda2{[f](const std::string& texte, const mu::renderer& rendu) {
    return echapper_html(f(desechapper(rendu(texte))));
  }});
}

mu::data vers_data(const nlohmann::ordered_json& j) {
  switch (j.type()) {
    case nlohmann::ordered_json::value_t::object: {
      mu::data d{mu::data::type::object};
      for (auto it = j.begin(); it != j.end(); ++it) d.set(it.key(), vers_data(it.value()));
      return d;
    }
    case nlohmann::ordered_json::value_t::array: {
      mu::data d{mu::data::type::list};
      for (const auto& e : j) d.push_back(vers_data(e));
      return d;
    }
    case nlohmann::ordered_json::value_t::string: return mu::data(j.get<std::string>());
    case nlohmann::ordered_json::value_t::boolean:
      return mu::data(j.get<bool>() ? mu::data::type::bool_true : mu::data::type::bool_false);
    case nlohmann::ordered_json::value_t::number_integer:
      return mu::data(std::to_string(j.get<std::int64_t>()));
    case nlohmann::ordered_json::value_t::number_unsigned:
      return mu::data(std::to_string(j.get<std::uint64_t>()));
    case nlohmann::ordered_json::value_t::number_float:
      return mu::data(fmt::format("{}", j.get<double>()));
    default: return mu::data(mu::data::type::bool_false);
  }
}

void ajouter_globales(mu::data& d) {
  d.set("afficher_numero", fonction([](const std::string& s) {
          return afficher_numero(std::string(sans_blancs_ascii(s)));
        }));
  d.set("segmenter",
        fonction([](const std::string& s) { return std::to_string(segmenter(s).parts); }));
  d.set("dtfr", fonction([](const std::string& s) {
          auto barre = s.find('|');
          if (barre == std::string::npos) return dtfr(std::string(sans_blancs_ascii(s)));
          return dtfr(std::string(sans_blancs_ascii(s.substr(barre + 1))), s.substr(0, barre));
        }));
  d.set("libelle", fonction([](const std::string& s) {
          return libelle_statut(std::string(sans_blancs_ascii(s)));
        }));
  mu::data libelles{mu::data::type::object};
  for (const auto& s : STATUTS_MESSAGE) libelles.set(std::string(s.texte), std::string(s.libelle));
  for (const auto& s : STATUTS_CAMPAGNE) libelles.set(std::string(s.texte), std::string(s.libelle));
  d.set("STATUTS_LIBELLE", libelles);
  mu::data variables{mu::data::type::list};
  for (const auto& v : VARIABLES) {
    mu::data e{mu::data::type::object};
    e.set("nom", std::string(v.nom));
    e.set("description", std::string(v.description));
    variables.push_back(e);
  }
  d.set("VARIABLES", variables);
  mu::data genres{mu::data::type::list};
  for (const auto& g : slogans::GENRES) {
    mu::data e{mu::data::type::object};
    e.set("cle", std::string(g.cle));
    e.set("libelle", std::string(g.libelle));
    genres.push_back(e);
  }
  d.set("GENRES", genres);
  d.set("now", now_iso());
}

// Un gabarit prêt à rendre : analysé une fois, ou l'erreur qui l'en empêche.
struct Gabarit {
  std::optional<mu::mustache> analyse;
  // Filled when analyse is empty, with the parser's message or the reason a partial could not be
  // inserted.
  std::string erreur;
};

const std::map<std::string, Gabarit>& gabarits() {
  static const std::map<std::string, Gabarit> t = [] {
    std::map<std::string, Gabarit> g;
    for (const auto& [chemin, source] : ressources_embarquees()) {
      if (!chemin.starts_with("templates/") || !chemin.ends_with(".html")) continue;
      const std::string nom = chemin.substr(std::string_view("templates/").size());
      Gabarit gabarit;
      try {
        auto lire = [](const std::string& partiel) {
          return ressource("templates/" + partiel + ".html");
        };
        mu::mustache m{
            detail::inserer_partiels(std::string(source), nom.substr(0, nom.size() - 5), lire)};
        if (m.is_valid())
          gabarit.analyse = std::move(m);
        else
          gabarit.erreur = m.error_message();
      } catch (const std::runtime_error& e) {
        gabarit.erreur = e.what();
      }
      g.emplace(nom, std::move(gabarit));
    }
    return g;
  }();
  return t;
}

std::string rendre_brut(const std::string& nom, mu::data& d) {
  const auto& t = gabarits();
  auto it = t.find(nom);
  if (it == t.end()) throw std::runtime_error("Gabarit introuvable : " + nom);
  if (!it->second.analyse)
    throw std::runtime_error("Gabarit invalide " + nom + " : " + it->second.erreur);
  // Le rendu note ses erreurs dans l'objet : chaque rendu travaille sur sa copie de l'arbre
  // analysé, les fils de requêtes ne partagent rien.
  mu::mustache m = *it->second.analyse;
  std::string sortie = m.render(d);
  if (!m.error_message().empty())
    throw std::runtime_error("Rendu de " + nom + " : " + m.error_message());
  return sortie;
}

}  // namespace

std::string rendre_gabarit(const std::string& gabarit, const nlohmann::ordered_json& contexte) {
  nlohmann::ordered_json tout = contexte_commun();
  if (contexte.is_object())
    for (auto it = contexte.begin(); it != contexte.end(); ++it) tout[it.key()] = it.value();
  mu::data d = vers_data(tout);
  ajouter_globales(d);
  return rendre_brut(gabarit, d);
}

Reponse rendre(Requete& r, const std::string& gabarit, nlohmann::ordered_json contexte,
               int statut) {
  if (!contexte.is_object()) contexte = nlohmann::ordered_json::object();
  nlohmann::ordered_json tout = contexte_commun();
  for (auto it = contexte.begin(); it != contexte.end(); ++it) tout[it.key()] = it.value();
  if (tout.contains("page") && tout["page"].is_string())
    tout["nav_" + tout["page"].get<std::string>()] = true;
  nlohmann::ordered_json menu = nlohmann::ordered_json::array();
  for (const auto& e : MENU) {
    const std::string drapeau = "nav_" + std::string(e.page);
    menu.push_back(
        {{"lien", e.lien}, {"libelle", e.libelle}, {"actif", tout.value(drapeau, false)}});
  }
  tout["menu"] = std::move(menu);
  nlohmann::ordered_json flashes = nlohmann::ordered_json::array();
  if (r.session) {
    for (const auto& [categorie, message] : r.session->flashes)
      flashes.push_back({{"categorie", categorie}, {"message", message}});
    if (!r.session->flashes.empty()) {
      r.session->flashes.clear();
      r.session->modifiee = true;
    }
  }
  tout["a_flashes"] = !flashes.empty();
  tout["flashes"] = flashes;
  mu::data d = vers_data(tout);
  ajouter_globales(d);
  std::string contenu = rendre_brut(gabarit, d);
  d.set("contenu", contenu);
  return Reponse::html(rendre_brut("base.html", d), statut);
}

void routes_statiques(Routes& routes) {
  routes.get(
      "/static/{chemin}",
      [](Requete& r) {
        const std::string nom = r.params["chemin"];
        auto contenu =
            nom.find("..") == std::string::npos ? ressource("static/" + nom) : std::nullopt;
        if (!contenu) return Reponse::erreur(404);
        Reponse rep;
        rep.corps = std::string(*contenu);
        if (nom.ends_with(".css"))
          rep.type = "text/css; charset=utf-8";
        else if (nom.ends_with(".js"))
          rep.type = "text/javascript; charset=utf-8";
        else if (nom.ends_with(".svg"))
          rep.type = "image/svg+xml";
        else if (nom.ends_with(".png"))
          rep.type = "image/png";
        else
          rep.type = "application/octet-stream";
        rep.entetes.emplace("Cache-Control", "no-cache");
        return rep;
      },
      "static", Acces::publique);
}

}  // namespace orva
