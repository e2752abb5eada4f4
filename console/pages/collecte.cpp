// Page Collecte : moisson d'un site web, de fichiers déposés, d'un texte collé ou de l'annuaire,
// résultat gardé quelques minutes pour relecture, export CSV et import dans les contacts.
#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "collecte/extraction.h"
#include "collecte/goafrica.h"
#include "collecte/import_collecte.h"
#include "collecte/lecteurs.h"
#include "collecte/resultat.h"
#include "collecte/web.h"
#include "console/pages/collecte_details.h"
#include "console/pages/pages.h"
#include "console/pages/refus_import.h"
#include "console/pages/rendu.h"
#include "console/serveur/adresses.h"
#include "core/base.h"
#include "core/bornes.h"
#include "core/contacts.h"
#include "core/listes.h"
#include "core/saisie.h"
#include "core/socle/secret.h"
#include "core/socle/stockage.h"
#include "core/texte.h"

namespace orva {

namespace detail {

namespace {

// Les moissons et les catégories de cette console, partagées par ses requêtes.
Collectes collectes_en_memoire;
CategoriesAnnuaire categories_en_memoire;

}  // namespace

std::string Collectes::garder(collecte::Resultat resultat) {
  auto garde = std::make_shared<const collecte::Resultat>(std::move(resultat));
  std::string jeton = hex_aleatoire(6);
  VerrouPris verrou(mutex_);
  collectes_.emplace_back(jeton, std::move(garde));
  while (collectes_.size() > MAX_COLLECTES) collectes_.pop_front();
  return jeton;
}

std::shared_ptr<const collecte::Resultat> Collectes::trouver(std::string_view jeton) const {
  std::shared_ptr<const collecte::Resultat> trouve;
  VerrouPris verrou(mutex_);
  // Le jeton vaut accès au résultat : comparé en temps constant, sans sortie anticipée.
  for (const auto& [cle, resultat] : collectes_)
    if (egal_temps_constant(cle, jeton)) trouve = resultat;
  return trouve;
}

Categories CategoriesAnnuaire::obtenir(std::string_view pays, const ListerCategories& lister) {
  if (!goafrica::trouver_pays(pays)) return {};
  {
    VerrouPris verrou(mutex_);
    if (auto it = par_pays_.find(pays); it != par_pays_.end()) return it->second;
  }
  // La demande part hors du verrou : une requête lente pour un pays ne bloque pas les autres.
  Categories categories;
  try {
    categories = lister(pays);
  } catch (const std::exception&) {
    categories.clear();
  }
  VerrouPris verrou(mutex_);
  // Deux premières demandes simultanées : la première rangée fait foi.
  return par_pays_.try_emplace(std::string(pays), std::move(categories)).first->second;
}

std::optional<Categories> CategoriesAnnuaire::deja_lues(std::string_view pays) const {
  if (!goafrica::trouver_pays(pays)) return Categories{};
  VerrouPris verrou(mutex_);
  if (auto it = par_pays_.find(pays); it != par_pays_.end()) return it->second;
  return std::nullopt;
}

Categories categories_annuaire(std::string_view pays) {
  return categories_en_memoire.obtenir(pays, [](std::string_view p) {
    return goafrica::lister_categories(p, goafrica::DELAI_PAGE, console_locale());
  });
}

namespace {
// Nombre saisi borné ; illisible ou absent : le défaut.
int borne(const std::string& saisi, int defaut, int min, int max) {
  // A number outside the range goes to the nearest bound, not to the default: for max_pages, 500
  // gives 60 and 0 gives 1, while unreadable text gives 12. The clamp is done on 64 bits before
  // the cast, so a huge number cannot wrap around when narrowed to int.
  const auto n = entier_saisi(saisi, {.separateurs = true});
  if (!n) return defaut;
  return static_cast<int>(std::clamp<std::int64_t>(*n, min, max));
}
}  // namespace

DemandeWeb demande_web(const Requete& r) {
  DemandeWeb d;
  d.url = std::string(sans_blancs_autour(r.champ("url")));
  // Zero is a valid depth here and stays zero; only a missing or unreadable value becomes 1.
  d.profondeur = borne(r.champ("profondeur"), 1, 0, 3);
  d.max_pages = borne(r.champ("max_pages"), 12, 1, 60);
  return d;
}

int pages_annuaire(const Requete& r) { return borne(r.champ("pages"), 3, 1, 15); }

}  // namespace detail

namespace {

using oj = nlohmann::ordered_json;

// Given to moisson_web as its delai option. DELAI_ANNUAIRE plays that part for a directory
// category, while the branch for a business target sets no delay of its own.
constexpr double DELAI_WEB = 1.0;
constexpr double DELAI_ANNUAIRE = 2.0;
// Counted in characters, not bytes, since it is applied through couper_caracteres.
constexpr std::size_t SOURCE_FICHIERS_MAX = 200;
constexpr std::string_view PLUS_EN_MEMOIRE = "Cette collecte n'est plus en mémoire — relancez-la.";

// Un refus avant toute moisson : le formulaire est à reprendre.
struct Refus {
  std::string message;
};

// Ce que la moisson a donné, ou le refus à montrer.
struct Issue {
  // Exactly one of resultat and refus is filled. collecte_lancer tests refus, then dereferences
  // resultat without another check, so a new harvest function must keep to this rule.
  std::optional<collecte::Resultat> resultat;
  std::optional<Refus> refus;
  // Only moisson_annuaire can give a value other than zero; the other harvests pass 0.
  std::int64_t fixes_ecartes = 0;
};

// Les messages flash voyagent dans le cookie de session (4 Kio au plus chez les navigateurs) : un
// avertissement qui cite une adresse démesurée est écourté pour que tous arrivent.
constexpr std::size_t FLASH_MAX = 300;
std::string pour_flash(std::string_view texte) {
  // The text is cleaned before it is cut, so the cut works on valid characters. A cut text is
  // shorter in bytes than the cleaned one, which is how the ellipsis is decided: 300 characters
  // pass unchanged, 301 become the first 300 plus the ellipsis.
  std::string propre = utf8_propre(texte);
  std::string court = couper_caracteres(propre, FLASH_MAX);
  if (court.size() < propre.size()) court += "…";
  return court;
}

Issue refus(std::string message) { return Issue{std::nullopt, Refus{std::move(message)}, 0}; }

Issue moisson_web(const Requete& r) {
  const auto d = detail::demande_web(r);
  if (d.url.empty()) return refus("Indiquez l'adresse du site à explorer.");
  collecte::OptionsWeb o;
  o.profondeur = d.profondeur;
  o.max_pages = d.max_pages;
  o.delai = DELAI_WEB;
  o.console = console_locale();
  return Issue{collecte::collecter_web(d.url, o), std::nullopt, 0};
}

Issue moisson_fichiers(const Requete& r) {
  // These pointers refer to elements of r.fichiers, so that vector must not change while they are
  // in use.
  std::vector<const FichierRecu*> fichiers;
  // A browser sends a file part with an empty name when nothing was chosen; skipping it lets the
  // check below report the missing file.
  for (const auto& f : r.fichiers)
    if (f.champ == "fichiers" && !f.nom.empty()) fichiers.push_back(&f);
  if (fichiers.empty()) return refus("Choisissez au moins un fichier.");
  std::string noms;
  for (const auto* f : fichiers) noms += (noms.empty() ? "" : ", ") + f->nom;
  // Un nom de fichier vient du navigateur tel quel : il doit rester affichable et journalisable.
  collecte::Resultat total;
  total.source = couper_caracteres(utf8_propre(noms), SOURCE_FICHIERS_MAX);
  // Files are read one after another and merged. If one throws, the exception leaves this function
  // and the harvests of the earlier files are lost with total.
  for (const auto* f : fichiers)
    total.fusionner(collecte::collecter_fichier(utf8_propre(f->nom), std::string_view(f->contenu)));
  return Issue{std::move(total), std::nullopt, 0};
}

Issue moisson_annuaire(const Requete& r) {
  std::string pays(sans_blancs_autour(r.champ("pays")));
  if (!r.a_champ("pays")) pays = "ci";
  const goafrica::Pays* p = goafrica::trouver_pays(pays);
  if (!p) return refus("Pays inconnu.");
  const bool mobiles_seulement = r.champ("tous_numeros").empty();
  const int pages = detail::pages_annuaire(r);
  const std::string cible(sans_blancs_autour(r.champ("cible")));
  const std::string categorie(sans_blancs_autour(r.champ("categorie")));

  goafrica::Recolte recolte;
  std::string source;
  if (!cible.empty()) {
    // La cible métier l'emporte sur une catégorie donnée en même temps.
    const goafrica::Cible* c = goafrica::trouver_cible(cible);
    if (!c) return refus("Cible métier inconnue.");
    goafrica::OptionsCible o;
    o.pays = pays;
    o.pages = pages;
    o.mobiles_seulement = mobiles_seulement;
    o.console = console_locale();
    recolte = goafrica::collecter_cible(cible, o);
    source = "GoAfricaOnline — " + std::string(p->nom) + " — cible " + std::string(c->libelle);
  } else if (!categorie.empty()) {
    goafrica::OptionsCollecte o;
    o.pays = pays;
    o.pages = pages;
    o.delai = DELAI_ANNUAIRE;
    o.mobiles_seulement = mobiles_seulement;
    o.console = console_locale();
    recolte = goafrica::collecter(categorie, o);
    source = "GoAfricaOnline — " + std::string(p->nom) + " — " + categorie;
  } else {
    return refus("Choisissez une cible métier ou une catégorie.");
  }
  return Issue{recolte.vers_resultat(source), std::nullopt, recolte.fixes_ecartes};
}

Issue moisson_texte(const Requete& r) {
  const std::string texte(sans_blancs_autour(r.champ("texte")));
  if (texte.empty()) return refus("Collez le texte à analyser.");
  return Issue{collecte::collecter_texte(texte, "texte collé"), std::nullopt, 0};
}

// Exceptions from the four harvests are left to collecte_lancer, which turns them into a message.
// A missing mode means web, and any value not listed here is treated as pasted text, which is
// refused if the texte field is blank.
Issue moissonner(const Requete& r) {
  const std::string mode = r.champ("mode", "web");
  if (mode == "web") return moisson_web(r);
  if (mode == "fichier") return moisson_fichiers(r);
  if (mode == "annuaire") return moisson_annuaire(r);
  return moisson_texte(r);
}

std::string message_fin(const collecte::Resume& resume) {
  // Un texte ou des fichiers ne comptent aucune page : c'est tout de même une source lue.
  const auto pages = std::max<std::size_t>(1, resume.pages);
  return "Collecte terminée : " + std::to_string(resume.numeros) + " numéro(s) et " +
         std::to_string(resume.emails) + " email(s) sur " + std::to_string(pages) +
         " source(s) lue(s).";
}

Reponse collecte_lancer(Requete& r) {
  Issue issue;
  try {
    issue = moissonner(r);
  } catch (const collecte::LecteurIndisponible& e) {
    // Le lecteur dit lui-même ce qui lui manque.
    r.session->flash(pour_flash(e.what()), "erreur");
    return Reponse::redirection("/collecte");
  } catch (const std::exception& e) {
    // Jamais le texte anglais d'une exception de la bibliothèque (« std::bad_alloc »).
    r.session->flash(pour_flash("Collecte impossible : " + collecte::texte_erreur(e)), "erreur");
    return Reponse::redirection("/collecte");
  }
  if (issue.refus) {
    r.session->flash(issue.refus->message, "erreur");
    return Reponse::redirection("/collecte");
  }
  collecte::Resultat& resultat = *issue.resultat;
  if (issue.fixes_ecartes > 0)
    r.session->flash(std::to_string(issue.fixes_ecartes) +
                         " numéro(s) fixe(s) écarté(s) : un fixe ne reçoit pas de SMS.",
                     "info");
  const collecte::Resume resume = resultat.resume();
  journal("collecte", resume.json().dump(-1, ' ', false, oj::error_handler_t::replace));
  r.session->flash(message_fin(resume), "succes");
  for (std::size_t i = 0; i < std::min<std::size_t>(3, resultat.erreurs.size()); ++i)
    r.session->flash(pour_flash(resultat.erreurs[i]), "erreur");
  const std::string jeton = detail::collectes_en_memoire.garder(std::move(resultat));
  return Reponse::redirection("/collecte?r=" + jeton);
}

oj vue_resultat(const collecte::Resultat& resultat) {
  oj trouvailles = oj::array();
  for (const auto& t : resultat.trouvailles)
    trouvailles.push_back({{"numero", t.numero},
                           {"affichage", t.affichage},
                           {"operateur", t.operateur},
                           {"email", t.email},
                           {"nom", t.nom},
                           {"entreprise", t.entreprise},
                           {"ville", t.ville},
                           {"source", t.source},
                           {"contexte", t.contexte},
                           {"a_numero", !t.numero.empty()},
                           {"a_nom", !t.nom.empty()}});
  oj erreurs = oj::array();
  for (const auto& e : resultat.erreurs) erreurs.push_back(e);
  oj vue = resultat.resume().json();
  vue["trouvailles"] = std::move(trouvailles);
  vue["a_trouvailles"] = !resultat.trouvailles.empty();
  vue["avertissements"] = std::move(erreurs);
  vue["a_avertissements"] = !resultat.erreurs.empty();
  vue["importables"] = resultat.avec_numero().size();
  return vue;
}

// Les catégories de l'annuaire ne sont demandées qu'à la demande de l'utilisateur
// (`demander_categories`) : afficher la page ne sort jamais de la machine.
Reponse collecte_page(Requete& r, bool demander_categories) {
  const std::string jeton = r.arg("r");
  const auto resultat = jeton.empty() ? nullptr : detail::collectes_en_memoire.trouver(jeton);

  oj listes = oj::array();
  for (const Liste& l : listes_avec_effectifs()) listes.push_back(l.json());

  std::string pays = r.arg("pays", "ci");
  if (pays.empty()) pays = "ci";
  oj pays_annuaire = oj::object();
  oj choix_pays = oj::array();
  for (const auto& p : goafrica::PAYS) {
    pays_annuaire[std::string(p.code)] = p.nom;
    choix_pays.push_back({{"code", p.code}, {"nom", p.nom}, {"choisi", p.code == pays}});
  }
  oj cibles = oj::array();
  for (const auto& c : goafrica::CIBLES_ORVA)
    cibles.push_back({{"cle", c.cle}, {"libelle", c.libelle}, {"categories", c.categories.size()}});
  const std::optional<detail::Categories> lues =
      demander_categories ? detail::categories_annuaire(pays)
                          : detail::categories_en_memoire.deja_lues(pays);
  oj categories = oj::array();
  if (lues)
    for (const auto& [slug, libelle] : *lues)
      categories.push_back({{"slug", slug}, {"libelle", libelle.empty() ? slug : libelle}});
  const bool a_categories = !categories.empty();

  return rendre(r, "collecte.html",
                {{"page", "collecte"},
                 {"titre", "Collecte"},
                 {"resultat", resultat ? vue_resultat(*resultat) : oj()},
                 {"jeton", jeton},
                 {"jeton_perdu", !jeton.empty() && !resultat},
                 {"listes", std::move(listes)},
                 {"PAYS_ANNUAIRE", std::move(pays_annuaire)},
                 {"choix_pays", std::move(choix_pays)},
                 {"CIBLES_ORVA", std::move(cibles)},
                 {"categories_annuaire", std::move(categories)},
                 {"a_categories", a_categories},
                 {"categories_demandees", lues.has_value()},
                 {"pays", pays}});
}

Reponse collecte_importer(Requete& r) {
  const auto resultat = detail::collectes_en_memoire.trouver(r.champ("jeton"));
  if (!resultat) {
    r.session->flash(std::string(PLUS_EN_MEMOIRE), "erreur");
    return Reponse::redirection("/collecte");
  }
  std::optional<std::int64_t> liste_id = entier_saisi(r.champ("liste_id"));
  const std::string nouvelle(sans_blancs_autour(r.champ("nouvelle_liste")));
  if (auto trop_long = texte_trop_long(nouvelle, NOM_LISTE)) {
    r.session->flash(*trop_long + " Rien n'a été importé.", "erreur");
    return Reponse::redirection("/collecte?r=" + encoder_url(r.champ("jeton")));
  }
  if (!nouvelle.empty()) liste_id = creer_liste(nouvelle, "Créée par la collecte");
  if (liste_id && !liste_existe(*liste_id)) {
    // Liste supprimée depuis l'affichage de la page : rien n'est importé en dehors d'elle.
    r.session->flash(
        "La liste choisie n'existe plus : rien n'a été importé. Choisissez une autre liste.",
        "erreur");
    return Reponse::redirection("/collecte?r=" + encoder_url(r.champ("jeton")));
  }
  RapportImport rapport = collecte::importer(*resultat, liste_id);
  journaliser_import(rapport);
  r.session->flash("Import terminé : " + std::to_string(rapport.crees) + " nouveau(x), " +
                       std::to_string(rapport.existants) + " déjà connu(s), " +
                       std::to_string(rapport.doublons) + " doublon(s), " +
                       std::to_string(rapport.desabonnes) + " désabonné(s) ignoré(s).",
                   "succes");
  garder_refus(*r.session, rapport);
  return Reponse::redirection(liste_id ? "/contacts?liste=" + std::to_string(*liste_id)
                                       : std::string("/contacts"));
}

Reponse collecte_export(Requete& r) {
  const auto resultat = detail::collectes_en_memoire.trouver(r.arg("r"));
  if (!resultat) return Reponse::erreur(404);
  // Le résultat reste tenu par le producteur le temps de l'envoi, même s'il sort de la mémoire
  // des collectes entre-temps.
  return Reponse::csv_en_flux("collecte_orva.csv", [resultat](const EcrireMorceau& sortie) {
    return resultat->csv(sortie);
  });
}

}  // namespace

void routes_collecte(Routes& routes) {
  // La page seule ne demande rien au-dehors : une simple lecture, permise depuis un autre site.
  routes.get(
      "/collecte", [](Requete& r) { return collecte_page(r, false); }, "collecte_vue");
  // Le formulaire lance une collecte, qui appelle des sites ou l'annuaire.
  routes
      .ajouter("/collecte", {"POST"}, collecte_lancer, "collecte_lancer", Acces::session,
               Lecture::agissante)
      .televersement = true;
  // Les catégories du pays choisi, demandées à l'annuaire quand l'utilisateur les veut.
  routes.get(
      "/collecte/categories", [](Requete& r) { return collecte_page(r, true); },
      "collecte_categories", Acces::session, Lecture::agissante);
  routes.post("/collecte/importer", collecte_importer, "collecte_importer");
  routes.get("/collecte/export.csv", collecte_export, "collecte_export");
}

}  // namespace orva
