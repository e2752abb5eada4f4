// Les sections pays de l'annuaire et nos cibles métier, avec ce que nous leur proposons.
#include <algorithm>

#include "collecte/goafrica.h"

namespace orva::goafrica {

// The array size is part of the type declared in the header, so adding a country means changing 14
// in both places. A fifteenth row alone fails to compile, while a missing row compiles and leaves
// a last entry with an empty code, which trouver_pays would then return for an empty string. The
// views point at string literals, so they stay valid for the whole run.
const std::array<Pays, 14> PAYS{{
    {"ci", "Côte d'Ivoire"},
    {"bf", "Burkina Faso"},
    {"ml", "Mali"},
    {"sn", "Sénégal"},
    {"bj", "Bénin"},
    {"tg", "Togo"},
    {"gn", "Guinée"},
    {"cm", "Cameroun"},
    {"ga", "Gabon"},
    {"cg", "Congo"},
    {"cd", "RD Congo"},
    {"ne", "Niger"},
    {"td", "Tchad"},
    {"mg", "Madagascar"},
}};

// Compares codes exactly, from the first row down: "bf" gives the second entry, while "BF" or "
// bf" gives nullptr. The caller must test for null. A found pointer refers to the table itself, so
// it must not be freed and stays usable until the program ends.
const Pays* trouver_pays(std::string_view code) {
  const auto it =
      std::find_if(PAYS.begin(), PAYS.end(), [&](const Pays& p) { return p.code == code; });
  // The end test comes first because the end iterator must not be dereferenced; &*it then turns a
  // valid iterator into a plain pointer.
  return it == PAYS.end() ? nullptr : &*it;
}

// Each row is filled by position: cle, libelle, categories, produit, besoin. Four of the five
// fields share one type, so two swapped texts still compile. Adjacent literals are joined by the
// language: a comma forgotten between "usinage" and "fabrication-machine" would silently make one
// slug, "usinagefabrication-machine", and the space that ends the first half of a split sentence
// keeps its words apart. Unlike PAYS, this vector is built at program start-up, so a global object
// in another source file must not rely on it in its own initialiser.
const std::vector<Cible> CIBLES_ORVA{
    {"industrie",
     "Industrie & maintenance électronique",
     {"depannage-maintenance-industrielle",
      "entreprises-electromecanique",
      "societes-electrotechnique",
      "equipements-industriels",
      "materiels-equipements-industriels",
      "materiels-electriques",
      "ingenierie-industrielle",
      "entreprises-froid-industriel",
      "materiel-froid",
      "usinage",
      "fabrication-machine",
      "fabrication-mecanique",
      "pesage-industriel-commercial",
      "etiquetage-tracabilite",
      "air-comprime-accessoires",
      "entreprises-agroalimentaires",
      "emballage-conditionnement",
      "industrie-plastique",
      "industrie-textile",
      "cimenterie",
      "siderurgie",
      "societes-metallurgie",
      "brasseries",
      "savonnerie",
      "industrie-pharmaceutique",
      "industrie-du-papier",
      "cartonnerie",
      "verrerie",
      "industrie-cosmetique",
      "exploitations-minieres",
      "sous-traitants-miniers",
      "exploitation-forestiere",
      "secteur-energie",
      "entreprises-adduction-eau",
      "abattoirs-viande",
      "entreprises-agrochimie",
      "moteurs-marins",
      "societes-tuyauterie-industrielle",
      "tri-recyclage-collecte-dechets"},
     "ORVA Maintenance : réparation de cartes électroniques, variateurs et automates",
     "Cartes électroniques, variateurs, automates en panne : ORVA Maintenance répare sur place, "
     "ORVA SMS prévient vos équipes."},
    {"electronique",
     "Électronique, informatique & télécoms",
     {"informatique-internet", "cybercafes", "telecommunications", "reseaux-telecommunication",
      "entreprises-alarmes-surveillances", "operateurs-telephoniques",
      "hebergement-sites-internet-cloud"},
     "ORVA SMS en marque blanche et ORVA Maintenance pour l'électronique",
     "Revendez ORVA SMS à vos clients et confiez vos réparations de cartes à ORVA Maintenance."},
    {"commerce",
     "Commerces & négoce (stock, caisse, facturation)",
     {"quincailleries", "supermarches", "commerces", "alimentation", "centrales-achat",
      "societes-negoce", "commerce-import-export", "produits-entretien", "ameublement",
      "boutiques-pret-a-porter"},
     "ORVA Caisse : stock, caisse et facturation, avec relances par ORVA SMS",
     "Stock, caisse et factures tenus par ORVA Caisse ; promotions et relances envoyées par ORVA "
     "SMS."},
    {"gestion",
     "Comptables, cabinets & conseil",
     {"expert-comptable", "comptabilite-juridique-conseil", "audit-conseil", "entreprises-finances",
      "assurances", "courtiers-en-assurance", "agence-de-recrutement",
      "societes-travail-temporaire-interim"},
     "ORVA SMS pour les rappels d'échéances et de pièces à fournir",
     "Échéances fiscales, pièces manquantes, renouvellements : ORVA SMS rappelle vos clients à "
     "temps."},
    {"ecoles",
     "Écoles privées (fenêtre de la rentrée)",
     {"ecoles-primaires", "ecole-secondaire-technique", "formations-education"},
     "ORVA SMS pour les parents : inscriptions, scolarité, absences",
     "Inscriptions, frais de scolarité, absences : ORVA SMS informe les parents dès la rentrée."},
    {"btp",
     "BTP & second œuvre",
     {"entreprises-batiment-construction", "promoteurs-immobiliers", "plomberie-sanitaires",
      "societes-specialistes-aluminium", "miroiterie-vitrerie", "professionnels-immobilier",
      "agences-immobilieres"},
     "ORVA SMS pour les chantiers, les acheteurs et les locataires",
     "Avancement de chantier, appels de fonds, visites : ORVA SMS tient vos clients informés."},
    {"auto",
     "Automobile, moto & transports",
     {"automobile-moto", "vente-voitures-automobile", "vente-cycles-motos", "transports",
      "courrier-express"},
     "ORVA SMS pour les rappels d'entretien et les avis de livraison",
     "Vidanges, visites techniques, colis arrivés : ORVA SMS prévient vos clients au bon moment."},
    {"hotellerie",
     "Hôtellerie & restauration",
     {"auberges", "tourisme-et-loisirs", "traiteurs", "spa-sauna"},
     "ORVA SMS pour les réservations et les offres de saison",
     "Confirmations de réservation et offres de saison envoyées par ORVA SMS à vos habitués."},
    {"sante",
     "Santé & pharmacies",
     {"sante", "pharmacies-veterinaires", "veterinaires", "ambulances"},
     "ORVA SMS pour les rendez-vous, les gardes et les rappels de traitement",
     "Rendez-vous, pharmacie de garde, rappels de vaccins : ORVA SMS, lu par tous, même sans "
     "Internet."},
    {"services",
     "Services aux entreprises & artisans",
     {"artisans", "imprimeries", "agences-de-communication", "communication-publicite",
      "societes-services", "societes-nettoyage-industriel", "societes-gardiennage-securite",
      "salon-beaute-esthetique"},
     "ORVA SMS pour les devis, les rendez-vous et la fidélité",
     "Devis prêts, rendez-vous, offres de fidélité : ORVA SMS fait revenir vos clients."},
};

// Looks up cle, not the displayed libelle, with an exact, case-sensitive match: "btp" passes five
// rows and returns the sixth, "BTP" returns nullptr. If two rows had the same key, the first would
// win and the second could not be reached, so a new key must be unique.
const Cible* trouver_cible(std::string_view cle) {
  const auto it = std::find_if(CIBLES_ORVA.begin(), CIBLES_ORVA.end(),
                               [&](const Cible& c) { return c.cle == cle; });
  // The address stays valid because the vector is const: no later insertion can move its elements.
  // Returning a pointer also avoids copying the category list.
  return it == CIBLES_ORVA.end() ? nullptr : &*it;
}

}  // namespace orva::goafrica
