#include "console/pages/carnet.h"
#include "console/pages/pages.h"
#include "console/pages/rendu.h"
#include "console/pages/retour.h"
#include "console/pages/saisies.h"
#include "core/bornes.h"
#include "core/desabonnes.h"
#include "core/listes.h"
#include "core/numeros.h"
#include "core/texte.h"

namespace orva {

namespace {

constexpr const char* CHAMPS_SAISIE[] = {"prenom", "nom", "entreprise", "ville", "email", "tags", "notes"};
constexpr std::string_view NUMERO_INVALIDE = "Numéro invalide. Format attendu : 07 07 07 07 07";

// Le formulaire d'ajout refusé revient rempli de ce qui a été tapé, l'erreur à côté du champ.
void garder_ajout(Requete& r, std::string_view champ, std::string_view erreur) {
  SaisieGardee s{"contact_ajouter"};
  for (const char* nom : {"msisdn", "prenom", "nom", "entreprise", "ville", "email", "tags", "notes", "liste_id"})
    s.valeurs[nom] = r.champ(nom);
  if (!champ.empty()) s.erreurs[std::string(champ)] = erreur;
  garder_saisie(*r.session, std::move(s));
}

std::string vers_contacts(std::optional<std::int64_t> liste_id) {
  return liste_id ? "/contacts?liste=" + std::to_string(*liste_id) : std::string("/contacts");
}

// Adresse d'une page du carnet qui garde la recherche et le filtre en cours.
std::string lien_page(const std::string& q, std::optional<std::int64_t> liste_id, std::int64_t page) {
  std::string lien = "/contacts?page=" + std::to_string(page);
  if (!q.empty()) lien += "&q=" + encoder_url(q);
  if (liste_id) lien += "&liste=" + std::to_string(*liste_id);
  return lien;
}

Reponse page_contacts(Requete& r) {
  RechercheContacts recherche;
  recherche.q = std::string(sans_blancs_autour(r.arg("q")));
  // Un filtre illisible ne montre pas tout le carnet comme si de rien n'était.
  const IdentifiantLu liste = lire_identifiant(r.arg("liste"));
  if (liste.refuse) {
    r.session->flash(message_identifiant_refuse("liste", r.arg("liste")), "erreur");
    return Reponse::redirection("/contacts");
  }
  recherche.liste_id = liste.id;
  recherche.page = std::max<std::int64_t>(1, entier_saisi(r.arg("page")).value_or(1));
  PageContacts resultat = chercher_contacts(recherche);
  const std::optional<SaisieGardee> saisie = reprendre_saisie(*r.session, "contact_ajouter");
  const auto liste_saisie = saisie ? entier_saisi(saisie->valeurs.value("liste_id", "")) : std::nullopt;

  nlohmann::ordered_json listes = nlohmann::ordered_json::array();
  std::string nom_liste;
  for (const Liste& l : listes_avec_effectifs()) {
    const bool choisie = recherche.liste_id && l.id == *recherche.liste_id;
    auto j = l.json();
    j["selectionnee"] = choisie;
    // Liste proposée par le formulaire d'ajout : celle de la saisie refusée, sinon celle du filtre.
    j["choisie_ajout"] = saisie ? liste_saisie && l.id == *liste_saisie : choisie;
    j["n_affiche"] = nombre_fr(l.n);
    if (choisie) nom_liste = l.nom;
    listes.push_back(std::move(j));
  }
  nlohmann::ordered_json contacts = nlohmann::ordered_json::array();
  for (const Contact& c : resultat.contacts) {
    auto j = c.json();
    j["desabonne"] = c.opt_in == 0;
    contacts.push_back(std::move(j));
  }

  const bool vide = contacts.empty();
  const std::size_t n_listes = listes.size();
  nlohmann::ordered_json contexte = {
      // « page » porte ici le numéro de page : l'entrée du menu est marquée directement.
      {"nav_contacts", true},
      {"titre", "Contacts"},
      {"contacts", std::move(contacts)},
      {"listes", std::move(listes)},
      {"q", recherche.q},
      {"liste_id", recherche.liste_id ? nlohmann::ordered_json(*recherche.liste_id) : nlohmann::ordered_json()},
      {"total", resultat.total},
      {"page", resultat.page},
      {"pages", resultat.pages},
      // Affichage : Mustache n'a pas de logique, tout est préparé ici.
      {"total_affiche", nombre_fr(resultat.total)},
      {"a_contacts", !vide},
      {"a_listes", n_listes > 0},
      {"filtre_actif", !recherche.q.empty() || recherche.liste_id.has_value()},
      {"nom_liste", nom_liste},
      {"a_nom_liste", !nom_liste.empty()},
      {"carnet_vide", resultat.total == 0 && recherche.q.empty() && !recherche.liste_id},
      {"ajout_ouvert", saisie.has_value() || (resultat.total == 0 && recherche.q.empty() && !recherche.liste_id)},
      {"saisie", saisie ? saisie->valeurs : nlohmann::ordered_json::object()},
      {"erreurs", saisie ? saisie->erreurs : nlohmann::ordered_json::object()},
      {"page_vide", vide && resultat.total > 0},
      {"plusieurs_pages", resultat.pages > 1},
      {"lien_export", recherche.liste_id ? "/contacts/export.csv?liste=" + std::to_string(*recherche.liste_id)
                                         : std::string("/contacts/export.csv")},
  };
  if (resultat.page > 1)
    contexte["lien_precedent"] = lien_page(recherche.q, recherche.liste_id, std::min(resultat.page, resultat.pages + 1) - 1);
  if (resultat.page < resultat.pages)
    contexte["lien_suivant"] = lien_page(recherche.q, recherche.liste_id, resultat.page + 1);
  return rendre(r, "contacts.html", std::move(contexte));
}

Reponse contact_ajouter(Requete& r) {
  std::vector<std::pair<std::string, std::string>> champs;
  for (const char* nom : CHAMPS_SAISIE) champs.emplace_back(nom, r.champ(nom));
  const IdentifiantLu liste = lire_identifiant(r.champ("liste_id"));
  if (liste.refuse) {
    r.session->flash(message_identifiant_refuse("liste", r.champ("liste_id")) + " Contact non enregistré.", "erreur");
    return Reponse::redirection("/contacts");
  }
  const auto liste_id = liste.id;
  const IssueSaisie issue = saisir_contact(r.champ("msisdn"), champs, liste_id);
  if (issue.refus) {
    r.session->flash(*issue.refus + " Contact non enregistré.", "erreur");
    garder_ajout(r, "", "");
    return Reponse::redirection(vers_contacts(liste_id));
  }
  if (!issue.valide) {
    r.session->flash(std::string(NUMERO_INVALIDE), "erreur");
    garder_ajout(r, "msisdn", NUMERO_INVALIDE);
    return Reponse::redirection("/contacts");
  }
  const std::string operateur = issue.operateur.empty() ? "opérateur inconnu" : issue.operateur;
  r.session->flash(std::string(issue.cree ? "Contact ajouté : " : "Contact mis à jour : ") +
                       afficher_numero(issue.e164) + " (" + operateur + ")",
                   "succes");
  if (issue.liste_refusee)
    r.session->flash("La liste choisie n'existe plus : le contact n'y a pas été ajouté.", "erreur");
  return Reponse::redirection(vers_contacts(liste_id));
}

Reponse contacts_importer(Requete& r) {
  DemandeImport demande;
  const std::string nouvelle_liste = r.champ("nouvelle_liste");
  const std::string colle = r.champ("colle");
  demande.nouvelle_liste = nouvelle_liste;
  const IdentifiantLu liste = lire_identifiant(r.champ("liste_id"));
  if (liste.refuse) {
    r.session->flash(message_identifiant_refuse("liste", r.champ("liste_id")) + " Rien n'a été importé.", "erreur");
    return Reponse::redirection("/contacts");
  }
  demande.liste_id = liste.id;
  demande.colle = colle;
  if (const FichierRecu* f = r.fichier("fichier"); f && !f->nom.empty()) {
    demande.nom_fichier = f->nom;
    demande.contenu_fichier = f->contenu;
  }
  const IssueImport issue = importer_depuis_page(demande);
  if (issue.erreur) {
    r.session->flash(*issue.erreur, "erreur");
    return Reponse::redirection("/contacts");
  }
  r.session->flash(message_import(*issue.rapport), "succes");
  if (auto m = message_trop_longs(*issue.rapport)) r.session->flash(std::move(*m), "erreur");
  if (issue.liste_retiree)
    r.session->flash("Aucune ligne valide : la liste « " + *issue.liste_retiree + " » n'a pas été créée.", "erreur");
  return Reponse::redirection(vers_contacts(issue.liste_id));
}

}  // namespace

void routes_contacts(Routes& routes) {
  routes.get("/contacts", page_contacts, "contacts");
  routes.post("/contacts/ajouter", contact_ajouter, "contact_ajouter");
  routes.post("/contacts/importer", contacts_importer, "contacts_importer");

  routes.post("/contacts/{cid}/supprimer", [](Requete& r) {
    supprimer_contact(r.id("cid"));
    r.session->flash("Contact supprimé.", "succes");
    return retour(r, "/contacts");
  }, "contact_supprimer");

  routes.post("/contacts/{cid}/desabonner", [](Requete& r) {
    if (auto msisdn = numero_contact(r.id("cid"))) {
      desabonner(*msisdn, "Désabonné manuellement", "console");
      r.session->flash("Contact désabonné : il ne recevra plus aucune campagne.", "succes");
    }
    return retour(r, "/contacts");
  }, "contact_desabonner");

  routes.get("/contacts/export.csv", [](Requete& r) {
    // Une liste illisible n'exporte pas tout le carnet à la place.
    const IdentifiantLu liste = lire_identifiant(r.arg("liste"));
    if (liste.refuse) return Reponse::texte(message_identifiant_refuse("liste", r.arg("liste")), 400);
    return Reponse::csv("contacts_orva.csv", exporter_contacts(liste.id));
  }, "contacts_export");
}

}  // namespace orva
