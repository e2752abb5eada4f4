#include <algorithm>
#include <initializer_list>

#include "console/pages/carnet.h"
#include "console/pages/pages.h"
#include "console/pages/pagination.h"
#include "console/pages/refus_import.h"
#include "console/pages/rendu.h"
#include "console/pages/retour.h"
#include "console/pages/saisies.h"
#include "core/bornes.h"
#include "core/desabonnes.h"
#include "core/listes.h"
#include "core/numeros.h"
#include "core/saisie.h"
#include "core/texte.h"

namespace orva {

namespace {

constexpr const char* CHAMPS_SAISIE[] = {"prenom", "nom",  "entreprise", "ville",
                                         "email",  "tags", "notes"};

// Un formulaire de contact refusé (ajout ou modification) revient rempli de ce qui a été tapé,
// l'erreur à côté du champ ; `autres` : ses champs propres (liste choisie, page de retour).
void garder_contact(Requete& r, std::string formulaire, std::initializer_list<const char*> autres,
                    std::string_view champ, std::string_view erreur) {
  SaisieGardee s{std::move(formulaire)};
  // The number is kept exactly as typed, even when unreadable, so the user can correct it instead
  // of typing it again.
  s.valeurs["msisdn"] = r.champ("msisdn");
  for (const char* nom : CHAMPS_SAISIE) s.valeurs[nom] = r.champ(nom);
  for (const char* nom : autres) s.valeurs[nom] = r.champ(nom);
  // With an empty champ no field is marked, and the flash message alone carries the error.
  if (!champ.empty()) s.erreurs[std::string(champ)] = erreur;
  garder_saisie(*r.session, std::move(s));
}
void garder_ajout(Requete& r, std::string_view champ, std::string_view erreur) {
  // page_contacts asks for the saved entry under this same name. liste_id is kept too, so that the
  // form can select the chosen list again.
  garder_contact(r, "contact_ajouter", {"liste_id"}, champ, erreur);
}

std::string vers_contacts(std::optional<std::int64_t> liste_id) {
  return liste_id ? "/contacts?liste=" + std::to_string(*liste_id) : std::string("/contacts");
}

// Adresse d'une page du carnet qui garde la recherche et le filtre en cours.
std::string lien_page(const std::string& q, std::optional<std::int64_t> liste_id,
                      std::int64_t page) {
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
  recherche.page = page_demandee(r);
  PageContacts resultat = chercher_contacts(recherche);
  const std::optional<SaisieGardee> saisie = reprendre_saisie(*r.session, "contact_ajouter");
  const auto liste_saisie =
      saisie ? entier_saisi(saisie->valeurs.value("liste_id", "")) : std::nullopt;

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
      {"prefixe", "ajout"},
      {"contacts", std::move(contacts)},
      {"listes", std::move(listes)},
      {"q", recherche.q},
      {"liste_id",
       recherche.liste_id ? nlohmann::ordered_json(*recherche.liste_id) : nlohmann::ordered_json()},
      {"total", resultat.total},
      {"etiquette_pages", "Pages du carnet"},
      // Affichage : Mustache n'a pas de logique, tout est préparé ici.
      {"total_affiche", nombre_fr(resultat.total)},
      {"a_contacts", !vide},
      {"a_listes", n_listes > 0},
      {"filtre_actif", !recherche.q.empty() || recherche.liste_id.has_value()},
      {"nom_liste", nom_liste},
      {"a_nom_liste", !nom_liste.empty()},
      {"carnet_vide", resultat.total == 0 && recherche.q.empty() && !recherche.liste_id},
      {"ajout_ouvert",
       saisie.has_value() || (resultat.total == 0 && recherche.q.empty() && !recherche.liste_id)},
      {"saisie", saisie ? saisie->valeurs : nlohmann::ordered_json::object()},
      {"erreurs", saisie ? saisie->erreurs : nlohmann::ordered_json::object()},
      {"page_vide", vide && resultat.total > 0},
      {"lien_export", recherche.liste_id
                          ? "/contacts/export.csv?liste=" + std::to_string(*recherche.liste_id)
                          : std::string("/contacts/export.csv")},
  };
  poser_pagination(contexte, resultat.page, resultat.pages, [&](std::int64_t page) {
    return lien_page(recherche.q, recherche.liste_id, page);
  });
  if (auto refus = refus_a_montrer(*r.session)) contexte["refus"] = std::move(*refus);
  return rendre(r, "contacts.html", std::move(contexte));
}

// Dit à la saisie d'une ligne fixe ce que la liste du carnet montrera ensuite.
constexpr std::string_view FIXE_GARDE_SANS_SMS =
    "Ligne fixe : le contact est gardé dans le carnet, mais il ne reçoit pas de SMS et aucune "
    "campagne ne lui "
    "sera envoyée.";

Reponse contact_ajouter(Requete& r) {
  std::vector<std::pair<std::string, std::string>> champs;
  for (const char* nom : CHAMPS_SAISIE) champs.emplace_back(nom, r.champ(nom));
  const IdentifiantLu liste = lire_identifiant(r.champ("liste_id"));
  if (liste.refuse) {
    r.session->flash(
        message_identifiant_refuse("liste", r.champ("liste_id")) + " Contact non enregistré.",
        "erreur");
    return Reponse::redirection("/contacts");
  }
  const auto liste_id = liste.id;
  const IssueSaisie issue = saisir_contact(r.champ("msisdn"), champs, liste_id);
  if (issue.refus) {
    r.session->flash(*issue.refus + " Contact non enregistré.", "erreur");
    garder_ajout(r, issue.champ_refuse, *issue.refus);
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
  if (issue.fixe) r.session->flash(std::string(FIXE_GARDE_SANS_SMS), "info");
  if (issue.liste_refusee)
    r.session->flash("La liste choisie n'existe plus : le contact n'y a pas été ajouté.", "erreur");
  return Reponse::redirection(vers_contacts(liste_id));
}

// Page de retour après une modification : une page du carnet (recherche, filtre et numéro de
// page compris), jamais une autre adresse.
std::string retour_carnet(std::string_view adresse) {
  const bool carnet = adresse == "/contacts" || adresse.starts_with("/contacts?");
  const bool propre = std::none_of(adresse.begin(), adresse.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  return carnet && propre ? std::string(adresse) : std::string("/contacts");
}

// Le carnet d'où l'on vient, lu dans le Referer de cette console.
std::string carnet_d_origine(const Requete& r) {
  const std::string referent = r.entete("Referer");
  const std::string racine = r.racine_url();
  // Once the root is removed, the rest must begin with /contacts to be kept, so this relies on
  // racine_url having no trailing slash. A missing Referer leads to the plain contact book.
  if (!referent.starts_with(racine)) return "/contacts";
  return retour_carnet(std::string_view(referent).substr(racine.size()));
}

Reponse contact_modifier(Requete& r) {
  const std::int64_t cid = r.id("cid");
  const std::string formulaire = "contact_" + std::to_string(cid);
  const std::string adresse = "/contacts/" + std::to_string(cid) + "/modifier";
  if (r.methode == "POST") {
    ChampsContact champs;
    for (const char* nom : CHAMPS_SAISIE) champs[nom] = r.champ(nom);
    const ModificationContact m = modifier_contact(cid, r.champ("msisdn"), champs);
    switch (m.issue) {
      case IssueModificationContact::modifie: {
        const std::string operateur =
            m.numero.operateur.empty() ? "opérateur inconnu" : m.numero.operateur;
        r.session->flash(
            "Contact modifié : " + afficher_numero(m.numero.e164) + " (" + operateur + ")",
            "succes");
        if (m.numero.fixe()) r.session->flash(std::string(FIXE_GARDE_SANS_SMS), "info");
        return Reponse::redirection(retour_carnet(r.champ("retour")));
      }
      case IssueModificationContact::introuvable:
        r.session->flash(m.message, "erreur");
        return Reponse::redirection(retour_carnet(r.champ("retour")));
      default:
        r.session->flash(m.message, "erreur");
        garder_contact(r, formulaire, {"retour"}, m.champ, m.message);
        return Reponse::redirection(adresse);
    }
  }
  const std::optional<Contact> contact = lire_contact(cid);
  if (!contact) return Reponse::erreur(404);
  const std::optional<SaisieGardee> saisie = reprendre_saisie(*r.session, formulaire);
  nlohmann::ordered_json valeurs = nlohmann::ordered_json::object();
  if (saisie) {
    valeurs = saisie->valeurs;
    valeurs["retour"] = retour_carnet(valeurs.value("retour", ""));
  } else {
    const auto enregistre = contact->json();
    valeurs["msisdn"] = afficher_numero(contact->msisdn);
    for (const char* nom : CHAMPS_SAISIE) valeurs[nom] = enregistre[nom];
    valeurs["retour"] = carnet_d_origine(r);
  }
  return rendre(r, "contact_modifier.html",
                {{"page", "contacts"},
                 {"titre", "Modifier le contact"},
                 {"prefixe", "modif"},
                 {"contact", contact->json()},
                 {"desabonne", contact->opt_in == 0},
                 {"action", adresse},
                 {"saisie", std::move(valeurs)},
                 {"erreurs", saisie ? saisie->erreurs : nlohmann::ordered_json::object()}});
}

Reponse contacts_importer(Requete& r) {
  DemandeImport demande;
  const std::string nouvelle_liste = r.champ("nouvelle_liste");
  const std::string colle = r.champ("colle");
  demande.nouvelle_liste = nouvelle_liste;
  const IdentifiantLu liste = lire_identifiant(r.champ("liste_id"));
  if (liste.refuse) {
    r.session->flash(
        message_identifiant_refuse("liste", r.champ("liste_id")) + " Rien n'a été importé.",
        "erreur");
    return Reponse::redirection("/contacts");
  }
  demande.liste_id = liste.id;
  demande.colle = colle;
  if (const FichierRecu* f = r.fichier("fichier"); f && !f->nom.empty()) {
    demande.nom_fichier = f->nom;
    demande.contenu_fichier = f->contenu;
    if (!f->chemin.empty()) demande.chemin_fichier = f->chemin;
  }
  IssueImport issue = importer_fichier_ou_collage(demande);
  if (issue.erreur) {
    r.session->flash(*issue.erreur, "erreur");
    // Arrêté en route : la liste montre ce qui est enregistré.
    return Reponse::redirection(issue.interrompu ? vers_contacts(issue.liste_id) : "/contacts");
  }
  r.session->flash(message_import(*issue.rapport), "succes");
  garder_refus(*r.session, *issue.rapport);
  if (auto m = message_trop_longs(*issue.rapport)) r.session->flash(std::move(*m), "erreur");
  if (issue.liste_retiree)
    r.session->flash(
        "Aucune ligne valide : la liste « " + *issue.liste_retiree + " » n'a pas été créée.",
        "erreur");
  return Reponse::redirection(vers_contacts(issue.liste_id));
}

}  // namespace

void routes_contacts(Routes& routes) {
  routes.get("/contacts", page_contacts, "contacts");
  routes.post("/contacts/ajouter", contact_ajouter, "contact_ajouter");
  // Un fichier de contacts : l'échéance de lecture d'un téléversement, et un carnet d'un million
  // de lignes (40 Mo en CSV) reçu sur le disque, lu ensuite en flux.
  Route& importer = routes.post("/contacts/importer", contacts_importer, "contacts_importer");
  importer.televersement = true;
  importer.fichiers_sur_disque = true;
  importer.corps_max = TAILLE_MAX_TELEVERSEMENT;
  routes.ajouter("/contacts/{cid}/modifier", {"GET", "POST"}, contact_modifier, "contact_modifier");

  routes.post(
      "/contacts/{cid}/supprimer",
      [](Requete& r) {
        supprimer_contact(r.id("cid"));
        r.session->flash("Contact supprimé.", "succes");
        return retour(r, "/contacts");
      },
      "contact_supprimer");

  routes.post(
      "/contacts/{cid}/desabonner",
      [](Requete& r) {
        if (auto msisdn = numero_contact(r.id("cid"))) {
          desabonner(*msisdn, "Désabonné manuellement", "console");
          r.session->flash("Contact désabonné : il ne recevra plus aucune campagne.", "succes");
        }
        return retour(r, "/contacts");
      },
      "contact_desabonner");

  routes.get(
      "/contacts/import/refus.csv",
      [](Requete& r) {
        // La liste de cette session seulement, et tant qu'elle est gardée.
        if (auto csv = csv_refus(*r.session)) return Reponse::csv("lignes_ecartees.csv", *csv);
        return Reponse::texte(
            "La liste des lignes écartées n'est plus disponible : elle est gardée 30 minutes "
            "après l'import, dans le navigateur qui l'a fait. Refaites l'import pour l'obtenir.",
            404);
      },
      "contacts_import_refus");

  routes.get(
      "/contacts/export.csv",
      [](Requete& r) {
        // Une liste illisible n'exporte pas tout le carnet à la place.
        const IdentifiantLu liste = lire_identifiant(r.arg("liste"));
        if (liste.refuse)
          return Reponse::texte(message_identifiant_refuse("liste", r.arg("liste")), 400);
        // Lu et envoyé au fil de l'eau : le carnet entier n'est jamais en mémoire.
        return Reponse::csv_en_flux("contacts_orva.csv",
                                    [liste = liste.id](const EcrireMorceau& sortie) {
                                      return exporter_contacts(liste, sortie);
                                    });
      },
      "contacts_export");
}

}  // namespace orva
