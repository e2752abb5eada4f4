// Page Slogans : fiches produits, propositions par gabarits ou par modèle de langage, favoris.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "console/pages/pages.h"
#include "console/pages/reglages_outils.h"
#include "console/pages/rendu.h"
#include "console/pages/retour.h"
#include "core/csv.h"
#include "core/favoris.h"
#include "core/fiches.h"
#include "core/reglages_message.h"
#include "core/saisie.h"
#include "core/texte.h"
#include "slogans/slogans.h"
#include "slogans/slogans_ia.h"

namespace orva {

namespace {

// The page proposes 12 texts by default and the JSON route 10; nombre_demande applies the ceiling
// of 40 to both.
constexpr int NOMBRE_DEFAUT = 12;
constexpr int NOMBRE_API_DEFAUT = 10;
constexpr int NOMBRE_MAX = 40;
// Bounds the favourites shown on the page only; the CSV export calls slogans_gardes without this
// limit.
constexpr std::int64_t FAVORIS_MONTRES = 40;
constexpr std::string_view NOTE_VIDE =
    "Le modele n'a rien renvoye d'exploitable (tout est tombe au filtrage). Repli sur les "
    "gabarits.";
// Appended directly to an exception's text, hence the leading space.
constexpr std::string_view REPLI = " Repli sur les gabarits.";

// Libellés du formulaire de fiche, dans l'ordre des champs.
struct LibelleChamp {
  std::string_view champ;
  std::string_view libelle;
  std::string_view aide;
};
// Each champ must equal a name in MEMBRES_FICHE, otherwise champs_edition shows the field with an
// empty value. The size is written out, so adding a row means raising 11 as well.
constexpr std::array<LibelleChamp, 11> LIBELLES_CHAMPS = {{
    {"nom", "Nom du produit ou service", "ex. Livraison express"},
    {"quoi", "Ce que c'est", "ex. livraison de repas à domicile"},
    {"cible", "Pour qui", "un public par ligne"},
    {"benefices", "Bénéfices", "un bénéfice par ligne"},
    {"douleurs", "Problèmes que vous réglez", "un problème par ligne"},
    {"preuves", "Preuves", "une preuve par ligne (chiffres, clients, labels)"},
    {"verbes", "Verbes d'action", "un verbe par ligne"},
    {"objets", "Ce que vous livrez", "un objet par ligne"},
    {"mots", "Mots qui vous ressemblent", "un mot par ligne"},
    {"corvees", "Corvées évitées au client", "une corvée par ligne"},
    {"cta", "Appel à l'action", "ex. Commandez maintenant"},
}};

// Les paramètres de la page se lisent du formulaire comme de la chaîne de requête.
std::string valeur(const Requete& r, const std::string& nom, const std::string& defaut = "") {
  // The form wins over the query string as soon as it carries the field, even blank; defaut
  // applies only when reading the query string.
  if (r.a_champ(nom)) return r.champ(nom);
  return r.arg(nom, defaut);
}

// Nombre de propositions : illisible, 0 (ou moins) = le défaut ; jamais plus de 40.
int nombre_demande(const std::string& saisi, int defaut) {
  // With a default of 12, "7" gives 7, "-3" gives 12 and "100" gives 40. The minimum is taken in
  // 64 bits before the cast, so a huge number cannot overflow int.
  const auto n = entier_saisi(saisi, {.separateurs = true});
  if (!n || *n <= 0) return defaut;
  return static_cast<int>(std::min<std::int64_t>(*n, NOMBRE_MAX));
}

// An empty identifier gives nothing without any lookup. The explicit string_view selects the text
// form of fiche_charger, while the save route passes it an integer.
std::optional<Fiche> fiche_demandee(const std::string& fid) {
  if (fid.empty()) return std::nullopt;
  return fiche_charger(std::string_view(fid));
}

// Champs du formulaire d'édition : les listes écrites un élément par ligne.
nlohmann::ordered_json champs_edition(const std::optional<Fiche>& fiche) {
  nlohmann::ordered_json champs = nlohmann::ordered_json::array();
  for (const auto& l : LIBELLES_CHAMPS) {
    std::string v;
    // Finds the member of Fiche behind the form field by name. Its liste pointer is set for
    // multi-valued fields and null for plain text, which decides how the value is read: two
    // benefits "a" and "b" become "a", newline, "b", newline.
    auto membre = std::find_if(MEMBRES_FICHE.begin(), MEMBRES_FICHE.end(),
                               [&](const ChampFiche& c) { return c.nom == l.champ; });
    if (fiche && membre != MEMBRES_FICHE.end()) {
      if (membre->liste)
        for (const auto& e : (*fiche).*membre->liste) v += e + "\n";
      else
        v = (*fiche).*membre->texte;
    }
    // Every field is emitted even without a fiche, with an empty value, so the same form serves
    // for creating and for editing.
    champs.push_back({{"champ", l.champ},
                      {"libelle", l.libelle},
                      {"aide", l.aide},
                      {"liste", est_champ_liste(l.champ)},
                      {"valeur", v}});
  }
  return champs;
}

// Keeps the order of the propositions; an empty vector gives an empty JSON array, not null.
nlohmann::ordered_json en_json(const std::vector<slogans::Proposition>& propositions) {
  nlohmann::ordered_json t = nlohmann::ordered_json::array();
  for (const auto& p : propositions) t.push_back(p.json());
  return t;
}

// Serves GET and POST alike: reads the parameters, generates the propositions with the chosen
// engine, then gathers fiches, favourites and the edit form into one template context.
Reponse page_slogans(Requete& r) {
  std::string fiche_id = std::string(sans_blancs_ascii(valeur(r, "fiche")));
  auto fiche = fiche_demandee(fiche_id);
  // An unknown fiche is treated as none chosen, so no entry of the list is marked and the template
  // receives an empty identifier.
  if (!fiche) fiche_id.clear();
  const auto identite = identite_entreprise();

  slogans::Demande demande;
  demande.genre = std::string(slogans::genre_valide(valeur(r, "genre", "slogan")));
  demande.nombre = nombre_demande(valeur(r, "nombre"), NOMBRE_DEFAUT);
  // A missing or unreadable seed stays an empty optional rather than becoming 0.
  demande.graine = entier_saisi(valeur(r, "graine"), {.separateurs = true});
  demande.mot_cle = valeur(r, "mot_cle");
  demande.sans_accents = valeur(r, "sans_accents") == "1";
  demande.tel = identite.telephone;
  demande.site = identite.site;
  demande.societe = identite.societe;
  // Anything other than exactly "ia" selects the templates, so moteur holds one of two values from
  // here on.
  std::string moteur = valeur(r, "moteur", "gabarits") == "ia" ? "ia" : "gabarits";

  // Without a fiche, generation still runs, from a default-constructed one.
  const Fiche source = fiche ? *fiche : Fiche();
  // Only informs the template; the attempt below does not depend on it.
  const bool ia_dispo = slogans::disponible();
  std::string note;
  std::vector<slogans::Proposition> propositions;
  // A non-empty note is the signal to fall back. It is set when the model returns nothing usable
  // or when PasseurIndisponible is thrown; other exceptions leave the page.
  if (moteur == "ia") {
    try {
      propositions = slogans::generer_ia(source, demande);
      if (propositions.empty()) note = NOTE_VIDE;
    } catch (const slogans::PasseurIndisponible& e) {
      // Since REPLI is never empty, the note is non-empty even if the exception carries no text,
      // and the fallback is certain to run.
      note = std::string(e.what()) + std::string(REPLI);
    }
    // Resetting moteur does two things: the next line generates from the templates, and the page
    // reports the engine that really produced the texts.
    if (!note.empty()) moteur = "gabarits";
  }
  if (moteur != "ia") propositions = slogans::generer(source, demande);

  // The fiche being edited is independent of the one used for generation and is read from the
  // query string alone. An unknown identifier leaves the edit form blank.
  std::optional<Fiche> edition;
  if (r.a_arg("modifier")) edition = fiche_demandee(r.arg("modifier"));

  nlohmann::ordered_json genres = nlohmann::ordered_json::array();
  for (const auto& g : slogans::GENRES)
    genres.push_back({{"cle", g.cle}, {"libelle", g.libelle}, {"choisi", g.cle == demande.genre}});
  nlohmann::ordered_json fiches = nlohmann::ordered_json::array();
  for (const auto& f : fiches_lister()) {
    auto e = f.json();
    // Compares decimal text: id 7 matches "7". A fiche without an id is never marked.
    e["choisie"] = f.id && std::to_string(*f.id) == fiche_id;
    fiches.push_back(std::move(e));
  }
  nlohmann::ordered_json champs_liste = nlohmann::ordered_json::array();
  for (auto c : CHAMPS_LISTE) champs_liste.push_back(c);
  auto favoris = en_tableau(slogans_gardes(FAVORIS_MONTRES));
  // Computed before the context is built, because favoris is moved into it ahead of a_favoris and
  // would be empty by then.
  const bool a_favoris = !favoris.empty();
  const bool a_propositions = !propositions.empty();

  return rendre(r, "slogans.html",
                {{"page", "slogans"},
                 {"titre", "Slogans"},
                 {"propositions", en_json(propositions)},
                 {"a_propositions", a_propositions},
                 {"fiches", std::move(fiches)},
                 {"fiche_id", fiche_id},
                 {"fiche", fiche ? fiche->json() : nlohmann::ordered_json()},
                 {"edition", edition ? edition->json() : nlohmann::ordered_json()},
                 {"champs_edition", champs_edition(edition)},
                 {"identite", identite.json()},
                 {"CHAMPS_LISTE", std::move(champs_liste)},
                 {"genre", demande.genre},
                 {"genres", std::move(genres)},
                 {"nombre", demande.nombre},
                 {"favoris", std::move(favoris)},
                 {"a_favoris", a_favoris},
                 {"mot_cle", demande.mot_cle},
                 {"sans_accents", demande.sans_accents},
                 {"moteur", moteur},
                 {"moteur_ia", moteur == "ia"},
                 {"ia_dispo", ia_dispo},
                 {"ia_message", note},
                 {"ia_modele", slogans::reglages().modele}});
}

}  // namespace

void routes_slogans(Routes& routes) {
  // Le moteur « ia » se choisit dans l'adresse et chaque génération est payée au modèle de langage.
  routes.ajouter("/slogans", {"GET", "POST"}, page_slogans, "slogans", Acces::session,
                 Lecture::agissante);

  routes.post(
      "/slogans/fiches",
      [](Requete& r) {
        const Fiche fiche = fiche_depuis_formulaire(r.formulaire);
        // Left empty, fid asks fiche_enregistrer for a new fiche; filled, it names the one to
        // replace. A blank id field therefore creates, while "12" updates fiche 12 if it still
        // exists.
        std::optional<std::int64_t> fid;
        if (const std::string id = std::string(sans_blancs_ascii(r.champ("id"))); !id.empty()) {
          fid = entier_saisi(id, {.separateurs = true});
          // Un identifiant illisible ne désigne aucune fiche : on ne crée pas une copie en douce.
          if (!fid || !fiche_charger(*fid)) {
            r.session->flash("Cette fiche n'existe plus.", "erreur");
            return Reponse::redirection("/slogans");
          }
        }
        try {
          // The returned id goes into the redirect, so the page reopens with the saved fiche
          // selected. An invalid_argument becomes an error message instead.
          const auto id = fiche_enregistrer(fiche, fid);
          r.session->flash("Fiche « " + fiche.nom + " » enregistrée.", "succes");
          return Reponse::redirection("/slogans?fiche=" + std::to_string(id));
        } catch (const std::invalid_argument& e) {
          r.session->flash(e.what(), "erreur");
          return Reponse::redirection("/slogans");
        }
      },
      "slogan_fiche_enregistrer");

  routes.post(
      "/slogans/fiches/{fid}/supprimer",
      [](Requete& r) {
        fiche_supprimer(r.id("fid"));
        r.session->flash("Fiche supprimée.", "succes");
        return Reponse::redirection("/slogans");
      },
      "slogan_fiche_supprimer");

  routes.post(
      "/slogans/garder",
      [](Requete& r) {
        // An unreadable or missing rating counts as 0 and does not block the save.
        const auto note = entier_saisi(r.champ("note"), {.separateurs = true}).value_or(0);
        // The confirmation appears only when garder_slogan returns true; either way the browser
        // goes back to where it came from.
        if (garder_slogan(r.champ("texte"), r.champ("produit"), r.champ("genre"), note))
          r.session->flash("Slogan enregistré dans vos favoris.", "succes");
        return retour(r, "/slogans");
      },
      "slogan_garder");

  routes.post(
      "/slogans/{sid}/supprimer",
      [](Requete& r) {
        supprimer_slogan(r.id("sid"));
        return Reponse::redirection("/slogans");
      },
      "slogan_supprimer");

  routes.get(
      "/slogans/export.csv",
      [](Requete&) {
        std::vector<std::vector<std::string>> lignes;
        // The values must stay in the same order as the column names given to exporter_csv below.
        for (const auto& s : slogans_gardes())
          lignes.push_back({s.texte, s.produit, s.genre, std::to_string(s.note), s.cree_le});
        return Reponse::csv("slogans.csv",
                            exporter_csv(lignes, {"texte", "produit", "genre", "note", "cree_le"}));
      },
      "slogans_export");

  routes.get(
      "/api/slogans",
      [](Requete& r) {
        // Reads the query string only, and an unknown fiche falls back to a default one as on the
        // page.
        auto fiche = fiche_demandee(std::string(sans_blancs_ascii(r.arg("fiche"))));
        const auto identite = identite_entreprise();
        slogans::Demande demande;
        demande.genre = std::string(slogans::genre_valide(r.arg("genre", "slogan")));
        demande.nombre = nombre_demande(r.arg("nombre"), NOMBRE_API_DEFAUT);
        demande.tel = identite.telephone;
        demande.societe = identite.societe;
        const Fiche source = fiche ? *fiche : Fiche();
        // Unlike the page, this route never switches to the templates: an unavailable model
        // answers 503 with an erreur member, and an empty result is returned as an empty array.
        if (r.arg("moteur") == "ia") {
          try {
            return Reponse::json(en_json(slogans::generer_ia(source, demande)));
          } catch (const slogans::PasseurIndisponible& e) {
            return Reponse::json(nlohmann::ordered_json{{"erreur", e.what()}}, 503);
          }
        }
        demande.site = identite.site;
        return Reponse::json(en_json(slogans::generer(source, demande)));
      },
      "api_slogans", Acces::session, Lecture::agissante);
}

}  // namespace orva
