// Les deux programmes en ligne de commande, lancés pour de vrai : build/collecte et
// build/collecte_goafrica, contre des fichiers, un site local et le faux annuaire.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "core/contacts.h"
#include "core/csv.h"
#include "core/fichiers_contacts.h"
#include "core/stockage.h"
#include "tests/support/annuaire_factice.h"
#include "tests/support/dossier_temporaire.h"
#include "tests/support/serveur_test.h"
#include "tests/support/site_local.h"

namespace orva {
namespace {

const std::string COLLECTE = std::string(ORVA_DOSSIER_BUILD) + "/collecte";
const std::string GOAFRICA = std::string(ORVA_DOSSIER_BUILD) + "/collecte_goafrica";

std::string lire(const std::filesystem::path& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void ecrire(const std::filesystem::path& chemin, const std::string& contenu) {
  std::ofstream f(chemin, std::ios::binary);
  f << contenu;
}

std::vector<std::string> lignes_de(const std::string& texte) {
  std::vector<std::string> r;
  std::stringstream s(texte);
  for (std::string l; std::getline(s, l);) r.push_back(l);
  return r;
}

// Chaque programme tourne avec ORVA_SMS_HOME = le dossier de la base du test.
class Commandes : public test::AvecBase {
 protected:
  test::Execution lancer(const std::string& programme, std::vector<std::string> arguments,
                         std::map<std::string, std::string> env = {}) {
    arguments.insert(arguments.begin(), programme);
    env.emplace("ORVA_SMS_HOME", dossier_.chemin().string());
    return test::executer(arguments, env, 60);
  }
  std::filesystem::path chemin(const std::string& nom) const { return dossier_.chemin() / nom; }
};

// ---------------------------------------------------------------------------------------
// collecte

TEST_F(Commandes, CollecteTexteListeEtTotal) {
  const auto x = lancer(COLLECTE, {"--texte", "Tél 07 07 07 07 07"});
  EXPECT_EQ(x.code, 0) << x.erreurs;
  const auto l = lignes_de(x.sortie);
  ASSERT_EQ(l.size(), 3u) << x.sortie;
  EXPECT_EQ(l[0], "  07 07 07 07 07     —");
  EXPECT_EQ(l[1], "");
  EXPECT_TRUE(std::regex_match(l[2], std::regex("Total : 1 numéro\\(s\\), 0 email\\(s\\) — \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d")))
      << l[2];
}

TEST_F(Commandes, CollecteCodesDeSortie) {
  struct Cas {
    std::vector<std::string> arguments;
    int code;
    std::string sortie, erreurs;
  };
  const Cas cas[] = {
      {{}, 2, "", "collecte: erreur : indiquez au moins une URL, un fichier ou --texte"},
      {{"--profondeur", "deux", "--texte", "x"}, 2, "", "collecte: erreur : argument --profondeur : valeur invalide"},
      {{"--inconnue", "--texte", "x"}, 2, "", "argument(s) non reconnu(s) : --inconnue"},
      {{"--help"}, 0, "Prospection SMS : loi 2013-450 et règles ARTCI.", ""},
      {{"--help"}, 0, "ORVA SMS — collecte d'emails et de numéros (sources publiques).", ""},
      {{"--help"}, 0, "passer outre robots.txt (sous votre responsabilité)", ""},
      {{"--texte", "x", "--csv", "/dossier/inexistant/sortie.csv"}, 1, "", "sortie.csv"},
  };
  for (const auto& c : cas) {
    const auto x = lancer(COLLECTE, c.arguments);
    EXPECT_EQ(x.code, c.code) << x.sortie << x.erreurs;
    EXPECT_NE(x.sortie.find(c.sortie), std::string::npos) << x.sortie;
    EXPECT_NE(x.erreurs.find(c.erreurs), std::string::npos) << x.erreurs;
    if (c.code == 2) {
      EXPECT_NE(x.erreurs.find("usage: collecte"), std::string::npos) << x.erreurs;
    }
  }
  // Base impossible à ouvrir : ORVA_SMS_HOME désigne un fichier.
  ecrire(chemin("fichier"), "x");
  const auto x = lancer(COLLECTE, {"--texte", "Tél 07 07 07 07 07", "--importer"},
                        {{"ORVA_SMS_HOME", chemin("fichier").string()}});
  EXPECT_EQ(x.code, 1);
  EXPECT_NE(x.erreurs.find("Erreur : "), std::string::npos) << x.erreurs;
}

TEST_F(Commandes, CollecteSilencieuseEtCsvOctetPourOctet) {
  const auto x = lancer(COLLECTE, {"--silencieux", "--csv", chemin("sortie.csv").string(), "--texte",
                                   "=SOMME SARL\nTél 07 07 07 07 07 ; awa@exemple-awa.ci\nÉcrire à info@autre-site.ci"});
  EXPECT_EQ(x.code, 0) << x.erreurs;
  const auto l = lignes_de(x.sortie);
  ASSERT_EQ(l.size(), 3u) << x.sortie;
  EXPECT_EQ(l[0], "CSV écrit : " + chemin("sortie.csv").string() + " (2 ligne(s))");
  EXPECT_EQ(l[1], "");
  EXPECT_EQ(l[2].rfind("Total : 1 numéro(s), 2 email(s) — ", 0), 0u) << l[2];
  const std::string csv = lire(chemin("sortie.csv"));
  EXPECT_EQ(csv.substr(0, 3), "num");  // pas de BOM
  const auto rangs = lignes_de(csv);
  ASSERT_EQ(rangs.size(), 3u);
  EXPECT_EQ(rangs[0], "numero;email;nom;entreprise;ville;operateur;source;contexte\r");
  // La société en tête du texte commence par « = » : neutralisée dans le CSV.
  EXPECT_EQ(rangs[1].rfind("+2250707070707;awa@exemple-awa.ci;;'=SOMME SARL;;", 0), 0u) << rangs[1];
  EXPECT_EQ(rangs[2].rfind(";info@autre-site.ci;;;;;texte;", 0), 0u) << rangs[2];
}

TEST_F(Commandes, CollecteCinquanteEtUnNumeros) {
  std::string texte;
  for (int i = 0; i < 51; ++i) texte += "Tél 07 07 07 " + std::to_string(10 + i / 10) + " " + std::to_string(10 + i % 10) + "\n";
  const auto x = lancer(COLLECTE, {"--texte", texte});
  EXPECT_EQ(x.code, 0);
  const auto l = lignes_de(x.sortie);
  ASSERT_EQ(l.size(), 53u) << x.sortie;
  EXPECT_EQ(l[49].substr(0, 16), "  07 07 07 14 19");
  EXPECT_EQ(l[50], "  … et 1 autre(s).");
}

TEST_F(Commandes, CollecteFichiersSitesEtSourcesEnEchec) {
  ecrire(chemin("www.exemple.ci"), "Contact : 05 05 05 05 05\n");
  test::SiteLocal site([](const test::RequeteRecue& q) {
    if (q.cible == "/") return test::ReponseSite::html("<p>Tél : 07 07 07 07 07</p>");
    return test::ReponseSite::texte("non", "text/plain", 404);
  });
  const auto x = lancer(COLLECTE, {chemin("www.exemple.ci").string(), dossier_.chemin().string(), site.adresse(),
                                   "/fichier/absent.txt", "--delai", "0"});
  EXPECT_EQ(x.code, 0) << x.erreurs;
  // Le dossier échoue à la lecture ; le fichier absent devient une moisson de « https:///fichier/absent.txt ».
  EXPECT_NE(x.erreurs.find("⚠ " + dossier_.chemin().string() + " : "), std::string::npos) << x.erreurs;
  EXPECT_NE(x.sortie.find("Source            : www.exemple.ci\n"), std::string::npos) << x.sortie;
  EXPECT_NE(x.sortie.find("Source            : " + site.adresse()), std::string::npos);
  EXPECT_NE(x.sortie.find("Pages lues        : 1"), std::string::npos);
  EXPECT_NE(x.sortie.find("Source            : https:///fichier/absent.txt"), std::string::npos) << x.sortie;
  EXPECT_NE(x.sortie.find("Avertissements    : 1\n  • https:///fichier/absent.txt → "), std::string::npos) << x.sortie;
  EXPECT_NE(x.sortie.find(std::string(60, '-')), std::string::npos);
  EXPECT_NE(x.sortie.find("  05 05 05 05 05"), std::string::npos);
  EXPECT_NE(x.sortie.find("  07 07 07 07 07"), std::string::npos);
  EXPECT_NE(x.sortie.find("Total : 2 numéro(s)"), std::string::npos);
}

// Sans console dans le processus, la règle du réseau local tient : l'adresse saisie sur la boucle
// locale est lue, sa redirection vers un autre port de la machine est refusée.
TEST_F(Commandes, CollecteNeQuittePasLeSiteSaisiPourLeReseauLocal) {
  test::SiteLocal autre(
      [](const test::RequeteRecue&) { return test::ReponseSite::html("<p>07 09 09 09 09</p>"); });
  test::SiteLocal site([&](const test::RequeteRecue& q) {
    if (q.cible == "/")
      return test::ReponseSite::html("<p>07 07 07 07 07</p><a href=\"/ailleurs\">x</a>");
    if (q.cible == "/ailleurs") return test::ReponseSite::redirection(autre.adresse() + "/");
    return test::ReponseSite::texte("non", "text/plain", 404);
  });
  const auto x = lancer(COLLECTE, {site.adresse(), "--delai", "0"});
  EXPECT_EQ(x.code, 0) << x.erreurs;
  EXPECT_NE(x.sortie.find("  • Adresse refusée : " + site.adresse() + "/ailleurs redirige vers " +
                          autre.adresse() +
                          "/, une adresse locale ou privée (127.0.0.1) ; la collecte ne quitte pas "
                          "le site de départ "
                          "pour le réseau local."),
            std::string::npos)
      << x.sortie;
  EXPECT_NE(x.sortie.find("  07 07 07 07 07"), std::string::npos) << x.sortie;
  EXPECT_EQ(x.sortie.find("07 09 09 09 09"), std::string::npos) << x.sortie;
  EXPECT_TRUE(autre.requetes().empty());
}

TEST_F(Commandes, CollecteImportDeuxFoisDansLaMemeListe) {
  for (int tour = 0; tour < 2; ++tour) {
    const auto x = lancer(COLLECTE, {"--texte", "Tél 07 07 07 07 07 et 05 05 05 05 05", "--importer", "--liste", "Prospects"});
    EXPECT_EQ(x.code, 0) << x.erreurs;
    EXPECT_NE(x.sortie.find(tour == 0 ? "Import : 2 nouveau(x), 0 déjà connu(s), 0 doublon(s), 0 désabonné(s) ignoré(s)."
                                      : "Import : 0 nouveau(x), 2 déjà connu(s), 0 doublon(s), 0 désabonné(s) ignoré(s)."),
              std::string::npos)
        << x.sortie;
  }
  auto con = db();
  EXPECT_EQ(con->entier("SELECT COUNT(*) FROM listes WHERE nom = 'Prospects'"), 1);
  EXPECT_EQ(con->entier("SELECT COUNT(*) FROM listes WHERE description = 'Créée par la collecte'"), 1);
  EXPECT_EQ(con->entier("SELECT COUNT(*) FROM liste_contacts"), 2);
  EXPECT_EQ(con->entier("SELECT COUNT(*) FROM contacts WHERE source = 'collecte texte' AND notes LIKE '%texte%'"), 2);
  // Sans --importer, --liste ne fait rien.
  const auto x = lancer(COLLECTE, {"--texte", "Tél 01 01 01 01 01", "--liste", "Autre"});
  EXPECT_EQ(x.code, 0);
  EXPECT_EQ(con->entier("SELECT COUNT(*) FROM listes WHERE nom = 'Autre'"), 0);
}

// ---------------------------------------------------------------------------------------
// collecte_goafrica

class CommandesAnnuaire : public Commandes {
 protected:
  test::Execution annuaire(std::vector<std::string> arguments) {
    arguments.push_back("--delai");
    arguments.push_back("0");
    return lancer(GOAFRICA, arguments, {{"ORVA_ANNUAIRE_BASE", annuaire_.adresse()}});
  }
  test::AnnuaireFactice annuaire_;
};

TEST_F(CommandesAnnuaire, RedirectionVersUnAutreServiceDeLaMachineRefusee) {
  test::SiteLocal autre(
      [](const test::RequeteRecue&) { return test::ReponseSite::html("<p>rien</p>"); });
  test::SiteLocal piege([&](const test::RequeteRecue& q) {
    if (q.cible == "/robots.txt") return test::ReponseSite::texte("absent", "text/plain", 404);
    return test::ReponseSite::redirection(autre.adresse() + q.cible);
  });
  const auto x = lancer(GOAFRICA, {"garages", "--delai", "0", "--pages", "1"},
                        {{"ORVA_ANNUAIRE_BASE", piege.adresse()}});
  EXPECT_EQ(x.code, 1) << x.erreurs;
  EXPECT_NE(x.erreurs.find("  ! Page 1 illisible : Adresse refusée : " + piege.adresse() +
                           "/ci/annuaire/garages redirige vers " + autre.adresse() +
                           "/ci/annuaire/garages, une adresse locale ou privée (127.0.0.1) ; la "
                           "collecte ne quitte pas "
                           "l'annuaire pour le réseau local."),
            std::string::npos)
      << x.erreurs;
  EXPECT_TRUE(autre.requetes().empty());
}

TEST_F(CommandesAnnuaire, CiblesSansReseauNiBase) {
  ecrire(chemin("fichier"), "x");
  const auto x = lancer(GOAFRICA, {"--cibles"},
                        {{"ORVA_SMS_HOME", chemin("fichier").string()}, {"ORVA_ANNUAIRE_BASE", "http://127.0.0.1:1"}});
  EXPECT_EQ(x.code, 0) << x.erreurs;
  const auto l = lignes_de(x.sortie);
  ASSERT_EQ(l.size(), 2u + 10 * 4) << x.sortie;
  EXPECT_EQ(l[0], "Cibles métier ORVA :");
  EXPECT_EQ(l[2], "  industrie      Industrie & maintenance électronique");
  EXPECT_EQ(l[3].substr(0, 17), std::string(17, ' '));
  EXPECT_EQ(l[4], std::string(17, ' ') + "39 catégorie(s) : depannage-maintenance-industrielle, "
                                         "entreprises-electromecanique, societes-electrotechnique, equipements-industriels…");
  EXPECT_EQ(l[5], "");
  EXPECT_EQ(l[6], "  electronique   Électronique, informatique & télécoms");
  EXPECT_EQ(l[38], "  services       Services aux entreprises & artisans");
  EXPECT_TRUE(x.erreurs.empty()) << x.erreurs;
}

TEST_F(CommandesAnnuaire, ErreursDUsage) {
  struct Cas {
    std::vector<std::string> arguments;
    int code;
    std::string erreurs;
  };
  const Cas cas[] = {
      {{}, 2, "collecte_goafrica: erreur : indiquez une catégorie ou --cible, ou --categories / --cibles pour lister"},
      {{"--pays", "fr", "x"}, 2, "choix invalide : « fr » (choisir parmi bf, bj, cd, cg, ci, cm, ga, gn, mg, ml, ne, sn, td, tg)"},
      {{"--cible", "peche"}, 2, "(choisir parmi auto, btp, commerce, ecoles, electronique, gestion, hotellerie, industrie, sante, services)"},
      {{"--pages", "trois", "x"}, 2, "argument --pages : valeur invalide : « trois »"},
      {{"--delai", "x", "y"}, 2, "argument --delai : valeur invalide"},
      {{"--help"}, 0, ""},
  };
  for (const auto& c : cas) {
    const auto x = lancer(GOAFRICA, c.arguments, {{"ORVA_ANNUAIRE_BASE", annuaire_.adresse()}});
    EXPECT_EQ(x.code, c.code) << x.erreurs;
    EXPECT_NE(x.erreurs.find(c.erreurs), std::string::npos) << x.erreurs;
  }
  const auto aide = lancer(GOAFRICA, {"--help"});
  for (const auto* texte : {"Collecte de coordonnées professionnelles sur GoAfricaOnline.", "slug de catégorie, ex. quincailleries",
                            "par défaut : ci", "garder aussi les fixes (ils ne reçoivent pas de SMS)", "FICHIER", "NOM"})
    EXPECT_NE(aide.sortie.find(texte), std::string::npos) << texte;
  EXPECT_TRUE(annuaire_.site().requetes().empty());
}

TEST_F(CommandesAnnuaire, ListeDesCategories) {
  annuaire_.index("sn", "<a href=\"/sn/annuaire/transports\">Transports</a><a href=\"/sn/annuaire/banques\">Banques</a>");
  auto x = annuaire({"--categories", "--pays", "sn"});
  EXPECT_EQ(x.code, 0) << x.erreurs;
  EXPECT_EQ(x.sortie, "2 catégorie(s) — Sénégal\n\n  banques" + std::string(38, ' ') + " Banques\n  transports" +
                          std::string(35, ' ') + " Transports\n");
  annuaire_.robots("User-agent: *\nDisallow: /\n");
  x = annuaire({"--categories"});
  EXPECT_EQ(x.code, 1);
  EXPECT_EQ(x.erreurs, "Erreur : robots.txt interdit " + annuaire_.adresse() + "/ci/annuaire\n");
}

TEST_F(CommandesAnnuaire, FixesSeulementPuisTousNumeros) {
  annuaire_.categorie("ci", "banques", {test::html_page({{"1", "BANQUE UNE", "/1", "Banques", {"Plateau", "Abidjan"}, {"2720000001"}},
                                                         {"2", "BANQUE DEUX", "/2", "Banques", {}, {"2720000002"}}})});
  auto x = annuaire({"banques"});
  EXPECT_EQ(x.code, 1);
  EXPECT_NE(x.sortie.find("GoAfricaOnline — Côte d'Ivoire — catégorie « banques »\n"), std::string::npos) << x.sortie;
  EXPECT_NE(x.sortie.find("  page 1 : 2 fiche(s) lue(s), 0 numéro(s) mobile(s) retenu(s)"), std::string::npos);
  EXPECT_NE(x.sortie.find("\n0 fiche(s) exploitable(s) sur 2 page(s) — 4 fixe(s) écarté(s), 0 sans numéro.\n"),
            std::string::npos)
      << x.sortie;
  x = annuaire({"banques", "--tous-numeros", "--pages", "1"});
  EXPECT_EQ(x.code, 0) << x.erreurs;
  EXPECT_NE(x.sortie.find("2 fiche(s) exploitable(s) sur 1 page(s) — 0 fixe(s) écarté(s), 0 sans numéro."),
            std::string::npos);
  EXPECT_NE(x.sortie.find("  27 20 00 00 01 "), std::string::npos) << x.sortie;
}

TEST_F(CommandesAnnuaire, CsvEtiquettesEtImportDansUneListe) {
  auto cartes = test::cartes_mobiles(13);
  cartes[0].nom = "=HYPERLINK(&quot;x&quot;) SARL";
  annuaire_.categorie("ci", "quincailleries", {test::html_page(cartes)});
  const auto csv = chemin("annuaire.csv");
  for (int tour = 0; tour < 2; ++tour) {
    const auto x = annuaire({"quincailleries", "--pages", "1", "--csv", csv.string(), "--importer", "--liste", "Quincailliers",
                             "--etiquettes", "vip, promo"});
    EXPECT_EQ(x.code, 0) << x.erreurs;
    const auto l = lignes_de(x.sortie);
    const auto debut = std::find(l.begin(), l.end(), "13 fiche(s) exploitable(s) sur 1 page(s) — 0 fixe(s) écarté(s), 0 sans numéro.");
    ASSERT_NE(debut, l.end()) << x.sortie;
    EXPECT_EQ((debut + 1)->substr(0, 19), "  07 00 00 00 01   ");
    EXPECT_EQ(*(debut + 13), "  … et 1 autre(s)");
    EXPECT_EQ(*(debut + 14), "");
    EXPECT_EQ(*(debut + 15), "CSV écrit : " + csv.string());
    EXPECT_EQ(*(debut + 17), tour == 0 ? "Import ORVA SMS : 13 nouveau(x), 0 déjà connu(s), 0 doublon(s), 0 désabonné(s) ignoré(s)."
                                       : "Import ORVA SMS : 0 nouveau(x), 13 déjà connu(s), 0 doublon(s), 0 désabonné(s) ignoré(s).");
  }
  const std::string contenu = lire(csv);
  EXPECT_EQ(contenu.substr(0, 3), "\xEF\xBB\xBF");
  const auto rangs = lignes_de(contenu.substr(3));
  ASSERT_EQ(rangs.size(), 14u);
  EXPECT_EQ(rangs[0], "numero;prenom;nom;entreprise;ville;tags;notes\r");
  EXPECT_EQ(rangs[1], "+2250700000001;;;\"'=HYPERLINK(\"\"x\"\") SARL\";Abidjan;Quincailleries, vip, promo;"
                      "GoAfricaOnline — /ci/1001-entreprise\r");

  {
    auto con = db();
    EXPECT_EQ(con->entier("SELECT COUNT(*) FROM listes WHERE nom = 'Quincailliers' AND description = 'Collecte GoAfricaOnline'"), 1);
    EXPECT_EQ(con->entier("SELECT COUNT(*) FROM liste_contacts"), 13);
    EXPECT_EQ(con->entier("SELECT COUNT(*) FROM contacts WHERE source = 'GoAfricaOnline' AND tags = 'Quincailleries, vip, promo'"
                          " AND notes LIKE 'GoAfricaOnline — /ci/%'"),
              13);
    EXPECT_EQ(con->entier("SELECT COUNT(*) FROM contacts WHERE entreprise = '=HYPERLINK(\"x\") SARL'"), 1);
    con->executer("DELETE FROM contacts");
  }
  // Le CSV relu par l'import des contacts rend le nom d'origine.
  const auto rapport = importer_lignes(lire_fichier_contacts(csv), "réimport");
  EXPECT_EQ(rapport.crees, 13);
  EXPECT_EQ(db()->entier("SELECT COUNT(*) FROM contacts WHERE entreprise = '=HYPERLINK(\"x\") SARL'"), 1);
}

TEST_F(CommandesAnnuaire, CibleAvecRepartitions) {
  annuaire_.categorie("ci", "ecoles-primaires", {test::html_page(test::cartes_mobiles(3, 1, "Écoles primaires"))});
  auto autres = test::cartes_mobiles(2, 10, "Formations");
  autres[1].adresse.clear();
  annuaire_.categorie("ci", "formations-education", {test::html_page(autres)});
  const auto x = annuaire({"quincailleries", "--cible", "ecoles", "--pages", "1"});
  EXPECT_EQ(x.code, 0) << x.erreurs;
  EXPECT_EQ(x.sortie.rfind("GoAfricaOnline — Côte d'Ivoire — cible « Écoles privées (fenêtre de la rentrée) »\nBesoin visé : ", 0), 0u)
      << x.sortie;
  EXPECT_NE(x.sortie.find("\n· ecole-secondaire-technique\n"), std::string::npos);
  EXPECT_NE(x.sortie.find("\nRépartition par métier :\n     3  Écoles primaires\n     2  Formations\n\nRépartition par ville :\n"
                          "     4  Abidjan\n     1  —\n"),
            std::string::npos)
      << x.sortie;
  EXPECT_NE(x.erreurs.find("  ! Aucune fiche sur " + annuaire_.adresse() + "/ci/annuaire/ecole-secondaire-technique"),
            std::string::npos)
      << x.erreurs;
  EXPECT_EQ(annuaire_.demandes("/ci/annuaire/quincailleries"), 0);
}

}  // namespace
}  // namespace orva
