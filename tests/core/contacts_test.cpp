// Carnet d'adresses : en-têtes, import de lignes et son compte rendu, listes.
#include "core/contacts.h"
#include "core/contacts_details.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/base.h"
#include "core/desabonnes.h"
#include "core/fichiers_contacts.h"
#include "tests/support/dossier_temporaire.h"

namespace orva {
namespace {

using test::AvecBase;

const std::filesystem::path FIXTURES =
    std::filesystem::path(ORVA_DOSSIER_TESTS) / "fixtures" / "contacts";

// Holds the counters of a RapportImport without its details and ids, so that one EXPECT_EQ checks
// them all. The tables fill it by position, so the order of the fields matters: {3, 1, 0, 0, 0, 2,
// 0} reads as 3 rows, 1 created and 2 unsubscribed. Swapping two fields would silently change the
// meaning of the cases.
struct Compte {
  std::int64_t total, crees, existants, invalides, doublons, desabonnes, corriges;
  bool operator==(const Compte&) const = default;
};
Compte compte(const RapportImport& r) {
  return {r.total, r.crees, r.existants, r.invalides, r.doublons, r.desabonnes, r.corriges};
}
// GoogleTest finds this operator through the namespace of Compte and uses it to print named
// counters when a comparison fails, where it would otherwise show raw bytes.
std::ostream& operator<<(std::ostream& o, const Compte& c) {
  return o << "{total " << c.total << ", crees " << c.crees << ", existants " << c.existants
           << ", invalides " << c.invalides << ", doublons " << c.doublons << ", desabonnes "
           << c.desabonnes << ", corriges " << c.corriges << "}";
}

// Brackets each row and ends each cell with a bar, so that blank cells and empty rows stay visible
// in a failure message: {"", " "} gives "[| |]" and {} gives "[]".
std::string decrire(const Lignes& lignes) {
  std::string s;
  for (const auto& l : lignes) {
    s += "[";
    for (const auto& c : l) s += c + "|";
    s += "] ";
  }
  return s;
}

// Looks up the exact international form, so callers pass "+2250707070707" and not "0707070707".
// The result is empty when no contact has the number, which the tests use to prove that nothing
// was created.
std::optional<Ligne> contact(const std::string& e164) {
  auto con = db();
  return con->ligne("SELECT * FROM contacts WHERE msisdn = ?", {e164});
}

std::optional<Ligne> ligne_sql(const std::string& sql) {
  auto con = db();
  return con->ligne(sql);
}

std::int64_t nombre(const std::string& sql) {
  auto con = db();
  return con->entier(sql);
}

TEST(Contacts, RechercheParChiffresEtFormeDeComparaison) {
  struct Chiffres {
    std::string_view q;
    bool chiffres, lettres;
  } cas_q[] = {
      {"07 07 07", true, false}, {"07.07-07", true, false}, {"+225 (07) 07/07", true, false},
      {"7", false, false},       {"07a", false, true},      {"kone", false, true},
      {"é", false, true},        {"%07%", false, false},
  };
  for (const auto& k : cas_q) {
    EXPECT_EQ(detail::texte_de_chiffres(k.q), k.chiffres) << k.q;
    EXPECT_EQ(detail::a_des_lettres(k.q), k.lettres) << k.q;
  }
  struct Champs {
    std::string_view aiguille;
    bool attendu;
  } cas_champs[] = {
      {"kone", true},     {"aicha kone", true},   {"bouake", true},  {"coeur", true},
      {"elegance", true}, {"kone bouake", false}, {"aichak", false}, {"", true},
  };
  for (const auto& k : cas_champs)
    EXPECT_EQ(detail::champs_contiennent(k.aiguille, {"Aïcha Koné", "Cœur ÉLÉGANCE", "Bouaké"}),
              k.attendu)
        << k.aiguille;
  std::string plie;
  detail::plier("Awa KONÉ-Traoré", plie);
  EXPECT_EQ(plie, "awa kone-traore");
}

TEST(Contacts, CleEntete) {
  struct Cas {
    std::string cellule;
    std::optional<std::string_view> attendu;
  };
  const std::vector<Cas> cas = {
      {"Téléphone", "msisdn"},   {" NUMÉRO ", "msisdn"},    {"gsm", "msisdn"},
      {"Prénom", "prenom"},      {"first name", "prenom"},  {"First_Name", "prenom"},
      {"Name", "nom"},           {"Société", "entreprise"}, {"Localité", "ville"},
      {"E-mail", "email"},       {"Catégorie", "tags"},     {"Remarque", "notes"},
      {"adresse", std::nullopt}, {"", std::nullopt},        {"numero de tel", std::nullopt},
  };
  for (const auto& c : cas) EXPECT_EQ(detail::cle_entete(c.cellule), c.attendu) << c.cellule;
  // Aucun en-tête n'appartient à deux champs.
  std::set<std::string> vus;
  for (const auto& e : ENTETES)
    for (auto s : e.synonymes)
      EXPECT_TRUE(vus.insert(std::string(*detail::cle_entete(s)) + "/" + std::string(s)).second);
}

class ContactsBase : public AvecBase {};

TEST_F(ContactsBase, UpsertCreePuisCompleteSansEffacer) {
  const Numero n = normaliser_numero("07 07 07 07 07");
  auto [id, cree] =
      upsert_contact(n, {{"prenom", "Awa"}, {"nom", "Koné"}, {"ville", "Bouaké"}}, "saisie");
  EXPECT_TRUE(cree);
  auto [id2, cree2] = upsert_contact(n, {{"prenom", ""}, {"nom", "Traoré"}}, "autre");
  EXPECT_EQ(id2, id);
  EXPECT_FALSE(cree2);
  auto c = contact("+2250707070707");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->texte("prenom"), "Awa");
  EXPECT_EQ(c->texte("nom"), "Traoré");
  EXPECT_EQ(c->texte("ville"), "Bouaké");
  EXPECT_EQ(c->texte("source"), "saisie");
  EXPECT_EQ(c->texte("national"), "0707070707");
  EXPECT_EQ(c->texte("operateur"), "Orange");
  EXPECT_EQ(c->entier("opt_in"), 1);
}

// Les numéros trouvés (E.164), dans l'ordre de la page, et le compte.
std::pair<std::vector<std::string>, std::int64_t> trouves(const RechercheContacts& recherche) {
  const PageContacts r = chercher_contacts(recherche);
  std::vector<std::string> numeros;
  for (const auto& c : r.contacts) numeros.push_back(c.msisdn);
  return {numeros, r.total};
}

TEST_F(ContactsBase, NumeroSousToutesSesEcritures) {
  for (const char* n : {"07 07 07 07 07", "07 07 07 07 08", "05 07 07 07 07", "01 02 03 04 05"})
    upsert_contact(normaliser_numero(n), {{"prenom", "Awa"}}, "saisie");
  const std::int64_t vip = creer_liste("VIP");
  ajouter_a_liste(vip, {contact("+2250707070708")->entier("id")});

  struct Cas {
    std::string q;
    std::optional<std::int64_t> liste;
    std::vector<std::string> attendus;  // le plus récent d'abord
  };
  const Cas cas[] = {
      // Complet, sous toute écriture : le seul numéro, par égalité.
      {"0707070707", {}, {"+2250707070707"}},
      {"07 07 07 07 07", {}, {"+2250707070707"}},
      {"07.07.07.07.07", {}, {"+2250707070707"}},
      {"07-07-07-07-07", {}, {"+2250707070707"}},
      {"+225 07 07 07 07 07", {}, {"+2250707070707"}},
      {"+2250707070707", {}, {"+2250707070707"}},
      {"002250707070707", {}, {"+2250707070707"}},
      {"(+225) 0707070707", {}, {"+2250707070707"}},
      {"07 07 07 07 09", {}, {}},
      // Complet et filtre de liste.
      {"0707070708", vip, {"+2250707070708"}},
      {"0707070707", vip, {}},
      // Partiel : contenu, où que soient ses chiffres.
      {"07 07 07", {}, {"+2250507070707", "+2250707070708", "+2250707070707"}},
      {"0102", {}, {"+2250102030405"}},
      {"+225 05", {}, {"+2250507070707"}},
      {"070708", vip, {"+2250707070708"}},
  };
  for (const auto& k : cas) {
    const auto [numeros, total] = trouves({k.q, k.liste, 1});
    EXPECT_EQ(numeros, k.attendus) << k.q;
    EXPECT_EQ(total, static_cast<std::int64_t>(k.attendus.size())) << k.q;
  }
}

TEST_F(ContactsBase, NumeroCompletTrouveAussiLesChampsQuiLeContiennent) {
  // Un numéro complet trouve son contact par égalité, et aussi ceux dont un champ le contient
  // (le numéro d'un associé noté dans les étiquettes).
  upsert_contact(normaliser_numero("0707070707"), {{"prenom", "Awa"}}, "saisie");
  upsert_contact(normaliser_numero("0505050505"), {{"tags", "associé 0707070707"}}, "saisie");
  const auto [numeros, total] = trouves({"0707070707", {}, 1});
  EXPECT_EQ(numeros, (std::vector<std::string>{"+2250505050505", "+2250707070707"}));
  EXPECT_EQ(total, 2);
}

TEST_F(ContactsBase, EnteteOuDonnees) {
  struct Cas {
    Lignes lignes;
    Compte attendu;
    std::string e164, prenom, nom;  // le contact attendu ensuite ("" : aucun contrôle)
  };
  const std::vector<Cas> cas = {
      // En-tête reconnu : l'import commence à la deuxième ligne.
      {{{"telephone", "prenom"}, {"0707070707", "Awa"}},
       {1, 1, 0, 0, 0, 0, 0},
       "+2250707070707",
       "Awa",
       ""},
      // Premier champ valide : données, même si une autre cellule se lit « nom ».
      {{{"0505050505", "Jean", "nom"}, {"0101010101", "Paul", "Kouassi"}},
       {2, 2, 0, 0, 0, 0, 0},
       "+2250505050505",
       "Jean",
       "nom"},
      // Trois cellules puis une seule : numéro seul.
      {{{"0707070707", "Awa", "Koné"}, {"0505050505"}},
       {2, 2, 0, 0, 0, 0, 0},
       "+2250505050505",
       "",
       ""},
      // Deux colonnes pour le même champ : la plus à droite l'emporte ; colonnes inconnues
      // ignorées.
      {{{"Ville", "nom", "Numéro", "adresse", "name"}, {"Man", "X", "0707070707", "rue 12", "Yao"}},
       {1, 1, 0, 0, 0, 0, 0},
       "+2250707070707",
       "",
       "Yao"},
      // En-tête sans colonne de numéro : toutes les lignes sont illisibles.
      {{{"prenom", "nom"}, {"Awa", "Koné"}}, {1, 0, 0, 1, 0, 0, 0}, "", "", ""},
      // Lignes blanches : ni comptées ni importées.
      {{{"numero"}, {"  "}, {}, {"", " "}, {"0707070707"}}, {1, 1, 0, 0, 0, 0, 0}, "", "", ""},
  };
  for (const auto& c : cas) {
    {
      auto con = db();
      con->executer("DELETE FROM contacts");
    }
    RapportImport r = importer_lignes(c.lignes);
    EXPECT_EQ(compte(r), c.attendu) << decrire(c.lignes);
    if (c.e164.empty()) continue;
    auto ct = contact(c.e164);
    ASSERT_TRUE(ct) << decrire(c.lignes);
    EXPECT_EQ(ct->texte("prenom"), c.prenom) << decrire(c.lignes);
    EXPECT_EQ(ct->texte("nom"), c.nom) << decrire(c.lignes);
    EXPECT_EQ(ct->texte("source"), "import") << decrire(c.lignes);
  }
}

// Duplicates are detected on the normalised number, so two spellings in the same import count as
// one contact. The second occurrence goes to doublons and not to existants, which is for contacts
// already stored before the import.
TEST_F(ContactsBase, DoublonsAnciennesEtNouvellesFormes) {
  struct Cas {
    Lignes lignes;
    Compte attendu;
  };
  // In the second case "08 12 34 56" becomes 0708123456, which gives one correction; the next row
  // then repeats that number and gives one duplicate, hence {2, 1, 0, 0, 1, 0, 1}. The third case
  // reverses the rows and must give the same counters.
  const std::vector<Cas> cas = {
      {{{"0707070707"}, {"+225 07 07 07 07 07"}}, {2, 1, 0, 0, 1, 0, 0}},
      // L'ancien numéro à huit chiffres et le nouveau à dix : un contact, une correction, un
      // doublon.
      {{{"08 12 34 56"}, {"0708123456"}}, {2, 1, 0, 0, 1, 0, 1}},
      {{{"0708123456"}, {"08123456"}}, {2, 1, 0, 0, 1, 0, 1}},
  };
  for (const auto& c : cas) {
    {
      auto con = db();
      con->executer("DELETE FROM contacts");
    }
    RapportImport r = importer_lignes(c.lignes);
    EXPECT_EQ(compte(r), c.attendu) << decrire(c.lignes);
    // A repeated number adds its id once, so the ids can be passed on to a list without
    // repetition.
    EXPECT_EQ(r.ids.size(), 1u) << decrire(c.lignes);
  }
  EXPECT_TRUE(contact("+2250708123456"));
}

std::string decrire(const std::vector<LigneRefusee>& refusees) {
  std::string s;
  for (const auto& r : refusees)
    s += "{" + std::to_string(r.ligne) + ", « " + r.cellule + " », " +
         std::string(texte_motif(r.motif)) + "} ";
  return s;
}

// Chaque ligne écartée est dite : où elle est, ce qui était écrit, pourquoi.
TEST_F(ContactsBase, LignesRefuseesDuCompteRendu) {
  desabonner("0101010101", "Ajout manuel", "console");
  using M = MotifRefus;
  struct Cas {
    Lignes lignes;
    std::vector<std::int64_t> numeros;
    std::vector<std::tuple<std::int64_t, std::string, MotifRefus>> attendu;
  };
  const std::string long_numero =
      "=HYPERLINK(\"http://exemple.test/" + std::string(60, 'a') + "\")";
  const std::vector<Cas> cas = {
      // Sans numéros de lignes : le rang, en-tête compté.
      {{{"numero", "prenom"},
        {"0707070707", "Awa"},
        {"xx 12", "Ali"},
        {"+225 07 07 07 07 07", "Awa"},
        {"0101010101", "Yao"},
        {"", "sans numéro"}},
       {},
       {{3, "xx 12", M::illisible},
        {4, "+225 07 07 07 07 07", M::doublon},
        {5, "0101010101", M::desabonne},
        {6, "", M::illisible}}},
      // Sans en-tête, lignes vides sautées : le numéro donné par la lecture du fichier.
      {{{"abc"}, {"0505050505"}, {"05 05 05 05 05"}},
       {2, 5, 9},
       {{2, "abc", M::illisible}, {9, "05 05 05 05 05", M::doublon}}},
      // La cellule est citée (rognée, coupée à 40 caractères).
      {{{"  " + long_numero + "  "}}, {}, {{1, long_numero.substr(0, 40) + "…", M::illisible}}},
      // Un champ démesuré refuse la ligne ; un fixe est importé mais signalé.
      {{{"numero", "nom"}, {"0505050506", std::string(101, 'x')}, {"27 22 44 55 66", "Bureau"}},
       {},
       {{2, "0505050506", M::trop_long}, {3, "27 22 44 55 66", M::fixe}}},
      {{{"numero"}, {"0707070708"}}, {}, {}},
  };
  for (const auto& c : cas) {
    {
      auto con = db();
      con->executer("DELETE FROM contacts");
    }
    const RapportImport r =
        importer_lignes(c.lignes, "essai", std::nullopt, ModeImport::mettre_a_jour, c.numeros);
    std::vector<LigneRefusee> attendu;
    for (const auto& [ligne, cellule, motif] : c.attendu)
      attendu.push_back({ligne, cellule, motif});
    ASSERT_EQ(decrire(r.refusees), decrire(attendu)) << decrire(c.lignes);
    // Les refus sont ceux que comptent les totaux ; un fixe importé n'est pas un refus.
    std::int64_t fixes = 0;
    for (const auto& l : r.refusees) fixes += l.motif == M::fixe;
    EXPECT_EQ(static_cast<std::int64_t>(r.refusees.size()) - fixes,
              r.invalides + r.doublons + r.desabonnes)
        << decrire(c.lignes);
  }
}

// Un fichier entier de lignes illisibles ne garde pas sans fin leur liste en mémoire.
TEST_F(ContactsBase, LignesRefuseesBornees) {
  const Lignes lignes(REFUSEES_MAX + 3, Cellules{"x"});
  const RapportImport r = importer_lignes(lignes);
  EXPECT_EQ(r.invalides, static_cast<std::int64_t>(REFUSEES_MAX + 3));
  EXPECT_EQ(r.refusees.size(), REFUSEES_MAX);
  EXPECT_EQ(r.refusees_en_plus, 3);
  EXPECT_EQ(r.refusees.back().ligne, static_cast<std::int64_t>(REFUSEES_MAX));
}

TEST_F(ContactsBase, NumeroDuRegistreNiCreeNiCompleteNiAjoute) {
  const std::int64_t liste = creer_liste("Clients");
  upsert_contact(normaliser_numero("0505050505"), {{"prenom", "Awa"}});
  desabonner("0505050505", "Ajout manuel", "console");
  desabonner("0707070707", "Ajout manuel", "console");
  RapportImport r = importer_lignes(
      {{"numero", "prenom"}, {"0707070707", "Ali"}, {"0505050505", "Autre"}, {"0101010101", "Yao"}},
      "clients.csv", liste);
  EXPECT_EQ(compte(r), (Compte{3, 1, 0, 0, 0, 2, 0}));
  EXPECT_FALSE(contact("+2250707070707"));
  EXPECT_EQ(contact("+2250505050505")->texte("prenom"), "Awa");
  EXPECT_EQ(membres_liste(liste), r.ids);
  EXPECT_EQ(contact("+2250101010101")->texte("source"), "clients.csv");
}

TEST_F(ContactsBase, PrenomVideGardePrenomNouveauRemplace) {
  upsert_contact(normaliser_numero("0707070707"), {{"prenom", "Awa"}, {"nom", "Koné"}});
  struct Cas {
    Cellules ligne;
    std::string prenom, nom;
  };
  // The cases run in order on the same contact. The first changes the surname to "Traoré", and the
  // next two expect to find it there, so reordering them would break the expectations. A cell made
  // of blanks counts as empty and erases nothing.
  const std::vector<Cas> cas = {
      {{"0707070707", "", "Traoré"}, "Awa", "Traoré"},
      {{"0707070707", "  ", ""}, "Awa", "Traoré"},
      {{"0707070707", "Aya", ""}, "Aya", "Traoré"},
  };
  for (const auto& c : cas) {
    RapportImport r = importer_lignes({{"numero", "prenom", "nom"}, c.ligne});
    EXPECT_EQ(compte(r), (Compte{1, 0, 1, 0, 0, 0, 0})) << c.ligne[1];
    auto ct = contact("+2250707070707");
    EXPECT_EQ(ct->texte("prenom"), c.prenom) << c.ligne[1];
    EXPECT_EQ(ct->texte("nom"), c.nom) << c.ligne[1];
  }
}

// Un numéro connu retrouvé par un import : le fichier de l'utilisateur remplace ce qu'il remplit,
// une moisson ne remplit que les champs vides ; dans les deux cas le contact rejoint la liste et
// compte parmi les existants.
TEST_F(ContactsBase, NumeroConnuMisAJourOuSeulementComplete) {
  const Cellules entete = {"numero", "prenom", "nom",  "entreprise",
                           "ville",  "email",  "tags", "notes"};
  const Cellules ligne = {"07 07 07 07 07",     "Aya",        "Koné",
                          "Quincaillerie Plus", "Cocody",     "aya@exemple.ci",
                          "Quincailleries",     "texte collé"};
  struct Cas {
    ModeImport mode;
    const char* nom_mode;
    ChampsContact enregistre;
    ChampsContact attendu;
  };
  const ChampsContact fidele = {
      {"ville", "Bouaké"}, {"notes", "Cliente fidèle depuis 2020"}, {"prenom", "Awa"}};
  const std::vector<Cas> cas = {
      {ModeImport::completer,
       "completer",
       fidele,
       {{"prenom", "Awa"},
        {"nom", "Koné"},
        {"entreprise", "Quincaillerie Plus"},
        {"ville", "Bouaké"},
        {"email", "aya@exemple.ci"},
        {"tags", "Quincailleries"},
        {"notes", "Cliente fidèle depuis 2020"}}},
      {ModeImport::mettre_a_jour,
       "mettre_a_jour",
       fidele,
       {{"prenom", "Aya"},
        {"nom", "Koné"},
        {"entreprise", "Quincaillerie Plus"},
        {"ville", "Cocody"},
        {"email", "aya@exemple.ci"},
        {"tags", "Quincailleries"},
        {"notes", "texte collé"}}},
      // Un champ fait de blancs ne porte rien : la moisson peut le remplir.
      {ModeImport::completer,
       "completer",
       {{"ville", "  "}, {"email", "awa@boutique.ci"}, {"tags", "vip"}},
       {{"prenom", "Aya"},
        {"nom", "Koné"},
        {"entreprise", "Quincaillerie Plus"},
        {"ville", "Cocody"},
        {"email", "awa@boutique.ci"},
        {"tags", "vip"},
        {"notes", "texte collé"}}},
      // Contact complet : rien ne change.
      {ModeImport::completer,
       "completer",
       {{"prenom", "Awa"},
        {"nom", "Traoré"},
        {"entreprise", "Chez Awa"},
        {"ville", "Bouaké"},
        {"email", "awa@boutique.ci"},
        {"tags", "vip"},
        {"notes", "Cliente fidèle depuis 2020"}},
       {{"prenom", "Awa"},
        {"nom", "Traoré"},
        {"entreprise", "Chez Awa"},
        {"ville", "Bouaké"},
        {"email", "awa@boutique.ci"},
        {"tags", "vip"},
        {"notes", "Cliente fidèle depuis 2020"}}},
  };
  for (const auto& c : cas) {
    {
      auto con = db();
      con->executer("DELETE FROM contacts");
      con->executer("DELETE FROM listes");
    }
    upsert_contact(normaliser_numero("0707070707"), c.enregistre, "saisie");
    const std::int64_t liste = creer_liste("Prospects");
    const RapportImport r = importer_lignes({entete, ligne}, "collecte texte collé", liste, c.mode);
    const std::string quoi = std::string(c.nom_mode) + " sur " + c.enregistre.begin()->first + "=" +
                             c.enregistre.begin()->second;
    EXPECT_EQ(compte(r), (Compte{1, 0, 1, 0, 0, 0, 0})) << quoi;
    EXPECT_EQ(membres_liste(liste), r.ids) << quoi;
    const auto ct = contact("+2250707070707");
    ASSERT_TRUE(ct) << quoi;
    for (const auto& [champ, valeur] : c.attendu)
      EXPECT_EQ(ct->texte(champ), valeur) << quoi << " : " << champ;
    EXPECT_EQ(ct->texte("source"), "saisie") << quoi;
  }
  // Le même choix pour un contact seul.
  const Numero n = normaliser_numero("0505050505");
  upsert_contact(n, {{"ville", "Bouaké"}}, "saisie");
  upsert_contact(n, {{"ville", "Cocody"}, {"nom", "Yao"}}, "collecte", ModeImport::completer);
  EXPECT_EQ(contact("+2250505050505")->texte("ville"), "Bouaké");
  EXPECT_EQ(contact("+2250505050505")->texte("nom"), "Yao");
  upsert_contact(n, {{"ville", "Cocody"}}, "saisie");
  EXPECT_EQ(contact("+2250505050505")->texte("ville"), "Cocody");
}

TEST_F(ContactsBase, QuaranteEtUneLignesIllisibles) {
  Lignes lignes{{"numero", "nom"}};
  // The blanks around each number check that the report quotes the trimmed cell: " abc0 " is shown
  // as « abc0 ».
  for (int i = 0; i < 41; ++i) lignes.push_back({" abc" + std::to_string(i) + " ", "x"});
  lignes.push_back({"", "sans numéro"});
  lignes.push_back({"0707070707", "Awa"});
  RapportImport r = importer_lignes(lignes);
  // The 41 unreadable numbers and the row without a number make 42 invalid rows, and the valid one
  // brings the total to 43. The row {"", "sans numéro"} is counted because its second cell is
  // filled; a row that is entirely blank would be skipped.
  EXPECT_EQ(compte(r), (Compte{43, 1, 0, 42, 0, 0, 0}));
  ASSERT_EQ(r.details.size(), DETAILS_MAX);
  EXPECT_EQ(r.details.front(), "Numéro illisible : « abc0 »");
  // The details keep the first messages and drop the later ones. They run from abc0 to abc39, so
  // 40 of them, while the invalid counter goes on to 42.
  EXPECT_EQ(r.details.back(), "Numéro illisible : « abc39 »");
}

TEST_F(ContactsBase, ApostropheProtectriceRetiree) {
  // The import takes off the apostrophe that cellule_sure puts in front of a formula sign on
  // export, so an exported file can be imported again. The number has one as well and must still
  // be recognised.
  RapportImport r = importer_lignes({{"numero", "nom", "notes", "entreprise"},
                                     {"'+2250707070707", "'=SOMME(A1)", "'@Koné", "'Ali"}});
  EXPECT_EQ(r.crees, 1);
  auto ct = contact("+2250707070707");
  ASSERT_TRUE(ct);
  EXPECT_EQ(ct->texte("nom"), "=SOMME(A1)");
  EXPECT_EQ(ct->texte("notes"), "@Koné");
  EXPECT_EQ(ct->texte("entreprise"), "'Ali");  // une apostrophe devant une lettre reste
}

TEST_F(ContactsBase, RapportEtListe) {
  const std::int64_t liste = creer_liste("Promo", "Créée à l'import");
  EXPECT_EQ(creer_liste("Promo"), liste);
  RapportImport r1 =
      importer_lignes({{"0707070707", "Awa"}, {"0505050505", "Ali"}, {"xx", ""}}, "a.csv", liste);
  RapportImport r2 =
      importer_lignes({{"0505050505", "Ali"}, {"0707070707", "Awa"}}, "a.csv", liste);
  EXPECT_EQ(compte(r2), (Compte{2, 0, 2, 0, 0, 0, 0}));
  EXPECT_EQ(r2.ids, (std::vector<std::int64_t>{r1.ids[1], r1.ids[0]}));
  EXPECT_EQ(membres_liste(liste).size(), 2u);

  auto j = r1.json();
  std::vector<std::string> cles;
  for (auto it = j.begin(); it != j.end(); ++it) cles.push_back(it.key());
  EXPECT_EQ(cles, (std::vector<std::string>{"total", "crees", "existants", "invalides", "doublons",
                                            "desabonnes", "corriges", "details", "ids"}));
  EXPECT_EQ(j["total"], 3);
  EXPECT_EQ(j["details"][0], "Numéro illisible : « xx »");
  EXPECT_EQ(j["ids"], nlohmann::ordered_json(r1.ids));

  EXPECT_TRUE(retirer_de_liste(liste, r1.ids[0]));
  EXPECT_FALSE(retirer_de_liste(liste, r1.ids[0]));
  EXPECT_EQ(ajouter_a_liste(liste, r1.ids), 1);
  EXPECT_THROW(ajouter_a_liste(liste + 100, r1.ids), ErreurBase);
  EXPECT_TRUE(importer_lignes({}).ids.empty());
}

TEST_F(ContactsBase, ErreurEnCoursDImportGardeLesLignesTraitees) {
  // Un déclencheur refuse un numéro au-delà du premier bloc d'écritures.
  {
    auto con = db();
    // RAISE(ABORT) in SQLite undoes the failing statement alone and leaves the earlier ones of the
    // open transaction in place, so the import can still keep the rows it wrote before the
    // refusal.
    con->executer(
        "CREATE TRIGGER refus BEFORE INSERT ON contacts WHEN NEW.msisdn = '+2250100000000' "
        "BEGIN SELECT RAISE(ABORT, 'refus'); END");
  }
  Lignes lignes;
  for (int i = 1; i <= 25000; ++i) {
    std::string n = std::to_string(i);
    // Zeros pad each number to ten digits, so that all are valid and distinct: 1 gives 0700000001
    // and 25000 gives 0700025000.
    lignes.push_back({"07" + std::string(8 - n.size(), '0') + n});
  }
  // The index starts at zero, so exactly 22000 good rows come before the refused one. These are
  // the rows that must remain; the 2999 after it are never written.
  lignes[22000] = {"0100000000"};
  EXPECT_THROW(importer_lignes(lignes), ErreurBase);
  EXPECT_EQ(nombre("SELECT COUNT(*) FROM contacts"), 22000);
}

TEST_F(ContactsBase, FichiersReelsDeBoutEnBout) {
  struct Cas {
    std::string fichier;
    Compte attendu;
    std::string e164, prenom, nom;
  };
  const std::vector<Cas> cas = {
      {"clients_windows1252.csv", {3, 3, 0, 0, 0, 0, 0}, "+2250505050505", "Œlie", "Brou-Ébrié"},
      {"carnet.vcf", {3, 3, 0, 0, 0, 0, 0}, "+2250707070707", "Aya", "Traoré Diallo"},
      // Le portable de la carte, pas le fixe du bureau qui le suit.
      {"android_2_1.vcf", {3, 3, 0, 0, 0, 0, 0}, "+2250788990022", "Sékou", "Touré"},
      {"iphone_3_0.vcf", {2, 2, 0, 0, 0, 0, 0}, "+2250711223344", "Aya Marie", "N’Guessan"},
      // Trois numéros ont perdu leur 0 de tête ; 0212345678 n'est pas un numéro.
      {"numeros_excel.xlsx", {6, 5, 0, 1, 0, 0, 3}, "+2250788990022", "Sékou", "Touré"},
      // Le dernier : la suite regarde ses contacts.
      {"contacts.xlsx", {3, 3, 0, 0, 0, 0, 1}, "+2250505050505", "Jean-Marc", "N'Guessan"},
  };
  for (const auto& c : cas) {
    {
      auto con = db();
      con->executer("DELETE FROM contacts");
    }
    RapportImport r = importer_lignes(lire_fichier_contacts(FIXTURES / c.fichier), c.fichier);
    EXPECT_EQ(compte(r), c.attendu) << c.fichier;
    auto ct = contact(c.e164);
    ASSERT_TRUE(ct) << c.fichier;
    EXPECT_EQ(ct->texte("prenom"), c.prenom) << c.fichier;
    EXPECT_EQ(ct->texte("nom"), c.nom) << c.fichier;
  }
  // Le tableur garde les blancs autour du prénom ; l'import les retire.
  EXPECT_EQ(contact("+2250101010101")->texte("prenom"), "Awa");
}

// Modifier un contact : les règles de la saisie (numéro normalisé, champs bornés), un refus
// nommé pour un numéro déjà porté par un autre contact, et rien de changé en base sur un refus.
TEST_F(ContactsBase, ModificationMemesReglesQuALaSaisie) {
  using enum IssueModificationContact;
  const auto awa = upsert_contact(normaliser_numero("0707070707"),
                                  {{"prenom", "Awa"}, {"nom", "Koné"}, {"tags", "vip"}}, "saisie")
                       .first;
  const auto yao =
      upsert_contact(normaliser_numero("0505050505"), {{"prenom", "Yao"}, {"nom", "Kouassi"}})
          .first;
  const auto boutique =
      upsert_contact(normaliser_numero("0101010101"), {{"entreprise", "Boutique Fanta"}}).first;
  const auto anonyme = upsert_contact(normaliser_numero("0102030405")).first;
  const auto disparu = upsert_contact(normaliser_numero("0708091011")).first;
  supprimer_contact(disparu);

  const std::string tres_long_prenom(101, 'a');
  std::string notes_longues;
  for (int i = 0; i < 2001; ++i) notes_longues += "é";  // des caractères, pas des octets
  struct Cas {
    std::int64_t id;
    std::string msisdn;
    ChampsContact champs;
    IssueModificationContact issue;
    std::string champ, message;
    std::int64_t autre_id;
    std::string e164_apres, prenom_apres;  // le contact modifié ensuite (awa, ou rien)
  } cas[] = {
      {awa,
       "05 44 55 66 77",
       {{"prenom", "Aïcha"}, {"ville", "Bouaké"}},
       modifie,
       "",
       "",
       0,
       "+2250544556677",
       "Aïcha"},
      // Son propre numéro, écrit autrement ou dans l'ancienne forme à huit chiffres : accepté.
      {awa,
       "00225 05.44.55.66.77",
       {{"prenom", "Aïcha"}},
       modifie,
       "",
       "",
       0,
       "+2250544556677",
       "Aïcha"},
      {awa, "44 55 66 77", {{"prenom", "Aïcha"}}, modifie, "", "", 0, "+2250544556677", "Aïcha"},
      // Le numéro d'un autre, tel quel ou écrit autrement : refus qui le nomme.
      {awa,
       "0505050505",
       {{"prenom", "Doublon"}},
       numero_pris,
       "msisdn",
       "Le numéro 05 05 05 05 05 est déjà celui d'un autre contact (Yao Kouassi) : rien n'a été "
       "modifié.",
       yao,
       "+2250544556677",
       "Aïcha"},
      {awa,
       "+225 05 05 05 05 05",
       {},
       numero_pris,
       "msisdn",
       "Le numéro 05 05 05 05 05 est déjà celui d'un autre contact (Yao Kouassi) : rien n'a été "
       "modifié.",
       yao,
       "+2250544556677",
       "Aïcha"},
      {awa,
       "01 01 01 01 01",
       {},
       numero_pris,
       "msisdn",
       "Le numéro 01 01 01 01 01 est déjà celui d'un autre contact (Boutique Fanta) : rien n'a été "
       "modifié.",
       boutique,
       "+2250544556677",
       "Aïcha"},
      {awa,
       "0102030405",
       {},
       numero_pris,
       "msisdn",
       "Le numéro 01 02 03 04 05 est déjà celui d'un autre contact : rien n'a été modifié.",
       anonyme,
       "+2250544556677",
       "Aïcha"},
      // Illisible ou vide : le refus de la saisie.
      {awa,
       "07 07 07",
       {{"prenom", "Illisible"}},
       numero_invalide,
       "msisdn",
       std::string(NUMERO_INVALIDE),
       0,
       "+2250544556677",
       "Aïcha"},
      {awa,
       "  ",
       {},
       numero_invalide,
       "msisdn",
       std::string(NUMERO_INVALIDE),
       0,
       "+2250544556677",
       "Aïcha"},
      // Trop long : refusé avant même de lire le numéro.
      {awa,
       "07 07 07",
       {{"prenom", tres_long_prenom}},
       trop_long,
       "prenom",
       "« Prénom » est trop long : 101 caractères pour 100 au plus. Rien n'a été modifié.",
       0,
       "+2250544556677",
       "Aïcha"},
      {awa,
       "0707070707",
       {{"notes", notes_longues}},
       trop_long,
       "notes",
       "« Notes » est trop long : 2001 caractères pour 2000 au plus. Rien n'a été modifié.",
       0,
       "+2250544556677",
       "Aïcha"},
      {awa,
       "0707070707",
       {{"prenom", std::string(100, 'a')}, {"notes", std::string(2000, 'n')}},
       modifie,
       "",
       "",
       0,
       "+2250707070707",
       std::string(100, 'a')},
      // Un contact supprimé entre-temps.
      {disparu,
       "0708091011",
       {{"prenom", "Fantôme"}},
       introuvable,
       "",
       "Ce contact n'existe plus : rien n'a été enregistré.",
       0,
       "+2250707070707",
       std::string(100, 'a')},
      {999999,
       "0708091011",
       {},
       introuvable,
       "",
       "Ce contact n'existe plus : rien n'a été enregistré.",
       0,
       "+2250707070707",
       std::string(100, 'a')},
  };
  auto photo = [] {
    auto con = db();
    std::string tout;
    for (const auto& l : con->lignes("SELECT * FROM contacts ORDER BY id"))
      tout += l.json().dump() + "\n";
    return tout;
  };
  for (const auto& k : cas) {
    const std::string avant = photo();
    const ModificationContact m = modifier_contact(k.id, k.msisdn, k.champs);
    EXPECT_EQ(m.issue, k.issue) << k.msisdn;
    EXPECT_EQ(m.champ, k.champ) << k.msisdn;
    EXPECT_EQ(m.message, k.message) << k.msisdn;
    EXPECT_EQ(m.autre_id, k.autre_id) << k.msisdn;
    if (k.issue != modifie) {
      EXPECT_EQ(photo(), avant) << k.msisdn;
    }
    const Contact c = *lire_contact(awa);
    EXPECT_EQ(c.msisdn, k.e164_apres) << k.msisdn;
    EXPECT_EQ(c.prenom, k.prenom_apres) << k.msisdn;
  }
  EXPECT_EQ(nombre("SELECT COUNT(*) FROM contacts"), 4);
  EXPECT_FALSE(lire_contact(disparu));

  // Tout est remplacé, un champ vide efface ; le reste de la fiche ne bouge pas.
  const Contact avant = *lire_contact(awa);
  ASSERT_EQ(
      modifier_contact(awa, "27 22 33 44 55", {{"nom", "Koné"}, {"email", "awa@exemple.ci"}}).issue,
      modifie);
  const Contact apres = *lire_contact(awa);
  EXPECT_EQ(apres.msisdn, "+2252722334455");
  EXPECT_EQ(apres.national, "2722334455");
  EXPECT_EQ(apres.operateur, "Orange (fixe)");
  EXPECT_EQ(apres.prenom, "");
  EXPECT_EQ(apres.nom, "Koné");
  EXPECT_EQ(apres.email, "awa@exemple.ci");
  EXPECT_EQ(apres.tags, "");
  EXPECT_EQ(apres.notes, "");
  EXPECT_EQ(apres.source, "saisie");
  EXPECT_EQ(apres.cree_le, avant.cree_le);
  EXPECT_EQ(apres.opt_in, 1);
}

// Le registre parle pour le numéro : un numéro désabonné laisse le contact désabonné, et
// changer de numéro ne réabonne personne.
TEST_F(ContactsBase, ModificationEtRegistreDesDesabonnes) {
  const auto awa = upsert_contact(normaliser_numero("0707070707")).first;
  desabonner("0505050505", "Ajout manuel", "console");
  // The contact still had another number when desabonner ran, so the zero in opt_in must come from
  // the modification itself, which looks up the new number in the register.
  ASSERT_EQ(modifier_contact(awa, "0505050505", {}).issue, IssueModificationContact::modifie);
  EXPECT_EQ(lire_contact(awa)->opt_in, 0);
  // This number is not in the register, yet opt_in stays at 0: a modification can withdraw consent
  // but does not give it back.
  ASSERT_EQ(modifier_contact(awa, "0101010101", {}).issue, IssueModificationContact::modifie);
  EXPECT_EQ(lire_contact(awa)->opt_in, 0);
}

// Le carnet sait, pour chaque contact, si son numéro est une ligne fixe : à la création comme à
// la modification du numéro, d'après le plan de numérotation.
TEST_F(AvecBase, LigneFixeNoteeALaCreationEtALaModification) {
  struct Cas {
    std::string saisi;
    bool fixe;
  };
  const Cas cas[] = {
      {"07 07 07 07 07", false}, {"27 22 44 55 66", true},      {"25 22 44 55 66", true},
      {"21 22 44 55 66", true},  {"+225 27 22 44 55 67", true}, {"08 08 08 08", false},
      {"+33612345678", false},   {"+224622123456", false},      {"0101010101", false},
  };
  for (const auto& k : cas) {
    const auto [id, cree] = upsert_contact(normaliser_numero(k.saisi));
    EXPECT_TRUE(cree) << k.saisi;
    EXPECT_EQ(lire_contact(id)->fixe, k.fixe) << k.saisi;
    EXPECT_EQ(lire_contact(id)->json()["fixe"], k.fixe) << k.saisi;
  }
  // Un numéro corrigé dans la fiche change aussi la nature de la ligne, dans les deux sens.
  const auto id = upsert_contact(normaliser_numero("0544556677")).first;
  ASSERT_EQ(modifier_contact(id, "27 22 99 88 77", {}).issue, IssueModificationContact::modifie);
  EXPECT_TRUE(lire_contact(id)->fixe);
  ASSERT_EQ(modifier_contact(id, "05 22 99 88 77", {}).issue, IssueModificationContact::modifie);
  EXPECT_FALSE(lire_contact(id)->fixe);
}

// Une base d'avant la colonne (ou des lignes écrites sans passer par le carnet) : le démarrage
// examine ses contacts une fois, et bloque ce qui attendait encore en file vers une ligne fixe.
TEST_F(AvecBase, DemarrageExamineLesContactsEtBloqueLaFileVersLesFixes) {
  executer("DROP INDEX idx_contacts_radar");
  executer("DROP INDEX idx_contacts_a_examiner");
  // Une base d'avant la colonne n'avait pas non plus les comptes du carnet, ceux des villes
  // de la carte ni ceux des listes, qui la lisent.
  for (const char* d :
       {"DROP TRIGGER compteurs_contacts_ajout", "DROP TRIGGER compteurs_contacts_retrait",
        "DROP TRIGGER compteurs_contacts_changement", "DROP TABLE compteurs_contacts",
        "DROP TRIGGER villes_contacts_ajout", "DROP TRIGGER villes_contacts_retrait",
        "DROP TRIGGER villes_contacts_changement", "DROP TRIGGER villes_livres_ajout",
        "DROP TRIGGER villes_livres_retrait", "DROP TRIGGER villes_livres_changement",
        "DROP TABLE villes_contacts", "DROP TRIGGER effectifs_listes_ajout",
        "DROP TRIGGER effectifs_listes_retrait", "DROP TRIGGER effectifs_listes_changement",
        "DROP TRIGGER effectifs_listes_contact_supprime",
        "DROP TRIGGER effectifs_listes_contact_change", "DROP TRIGGER effectifs_listes_suppression",
        "DROP TABLE effectifs_listes"})
    executer(d);
  executer("ALTER TABLE contacts DROP COLUMN fixe");
  executer("CREATE INDEX idx_contacts_radar ON contacts(msisdn, ville, opt_in, entreprise)");
  struct Cas {
    std::string msisdn;
    std::int64_t fixe;
    std::string statut_apres;
  };
  const Cas cas[] = {
      {"+2252722445566", 1, "bloque"},     {"+2252522445566", 1, "bloque"},
      {"+2250707070707", 0, "en_attente"}, {"+33612345678", 0, "en_attente"},
      {"+224622123456", 0, "en_attente"},
  };
  executer("INSERT INTO campagnes (nom, corps, cree_le) VALUES ('C', 'Bonjour', '2026-01-01')");
  for (const auto& k : cas) {
    executer("INSERT INTO contacts (msisdn, cree_le) VALUES (?, '2026-01-01')", {k.msisdn});
    executer(
        "INSERT INTO messages (campagne_id, msisdn, corps, cree_le) VALUES (1, ?, 'Bonjour', "
        "'2026-01-01')",
        {k.msisdn});
  }
  // Un message déjà parti vers une ligne fixe garde son histoire.
  executer(
      "INSERT INTO messages (campagne_id, msisdn, corps, statut, cree_le) "
      "VALUES (1, '+2252722445566', 'Bonjour', 'livre', '2026-01-01')");
  init_db();
  for (const auto& k : cas) {
    EXPECT_EQ(entier("SELECT fixe FROM contacts WHERE msisdn = ?", {k.msisdn}), k.fixe) << k.msisdn;
    EXPECT_EQ(entier("SELECT COUNT(*) FROM messages WHERE msisdn = ? AND statut = ?",
                     {k.msisdn, k.statut_apres}),
              1)
        << k.msisdn;
  }
  EXPECT_EQ(entier("SELECT COUNT(*) FROM messages WHERE statut = 'bloque' AND erreur = ?",
                   {std::string(FIXE_SANS_SMS)}),
            2);
  EXPECT_EQ(entier("SELECT COUNT(*) FROM messages WHERE statut = 'livre'"), 1);
  // Les comptes des villes partent du carnet examiné : les deux lignes fixes hors des joignables.
  EXPECT_EQ(entier("SELECT contacts * 100 + joignables * 10 + livres FROM villes_contacts "
                   "WHERE ville = ''"),
            531);
  // L'index de la carte a été refait avec la colonne ; plus rien à examiner au démarrage suivant.
  EXPECT_EQ(entier("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_contacts_radar' AND sql "
                   "LIKE '%fixe%'"),
            1);
  EXPECT_EQ(entier("SELECT COUNT(*) FROM contacts WHERE fixe IS NULL"), 0);

  // Une ligne écrite plus tard sans la colonne est examinée au démarrage suivant.
  executer("INSERT INTO contacts (msisdn, cree_le) VALUES ('+2252122445566', '2026-01-02')");
  init_db();
  EXPECT_EQ(entier("SELECT fixe FROM contacts WHERE msisdn = '+2252122445566'"), 1);
}

TEST_F(AvecBase, ImportDuFormulaireNeLaissePasDeListeVide) {
  struct Cas {
    std::string nom;
    std::string nouvelle;
    std::optional<std::int64_t> liste_id;
    std::optional<std::string> fichier;
    std::string contenu;
    std::string colle;
    std::string erreur;  // début du refus ; vide : l'import a lieu
    bool liste_gardee;   // une nouvelle liste « Neuve » reste après l'import
    std::string retiree;
  };
  const Cas cas[] = {
      {"lignes entrées dans la nouvelle liste", "  Neuve ", {}, {}, "", "0707070707", "", true, ""},
      {"aucune ligne lisible", "Neuve", {}, {}, "", "abc", "", false, "Neuve"},
      {"fichier illisible",
       "Neuve",
       {},
       "carnet.xlsx",
       "pas un classeur",
       "",
       "Lecture impossible : ",
       false,
       ""},
      {"rien à importer", "Neuve", {}, {}, "", " \n ", "Rien à importer : ", false, ""},
      {"nom trop long",
       std::string(201, 'N'),
       {},
       {},
       "",
       "0707070707",
       "« Nom de la liste » est trop long",
       false,
       ""},
      {"liste choisie disparue",
       "",
       999,
       {},
       "",
       "0707070707",
       "La liste choisie n'existe plus : rien n'a été importé.",
       false,
       ""},
  };
  for (const auto& c : cas) {
    executer("DELETE FROM liste_contacts");
    executer("DELETE FROM contacts");
    executer("DELETE FROM listes");
    executer("DELETE FROM evenements");
    DemandeImport d;
    d.nouvelle_liste = c.nouvelle;
    d.liste_id = c.liste_id;
    if (c.fichier) d.nom_fichier = *c.fichier;
    d.contenu_fichier = c.contenu;
    d.colle = c.colle;
    const IssueImport issue = importer_fichier_ou_collage(d);
    EXPECT_EQ(issue.erreur.value_or("").rfind(c.erreur, 0), 0u)
        << c.nom << " : " << issue.erreur.value_or("");
    EXPECT_EQ(issue.erreur.has_value(), !c.erreur.empty()) << c.nom;
    EXPECT_EQ(issue.rapport.has_value(), c.erreur.empty()) << c.nom;
    EXPECT_EQ(entier("SELECT COUNT(*) FROM listes WHERE nom = 'Neuve'"), c.liste_gardee ? 1 : 0)
        << c.nom;
    EXPECT_EQ(issue.liste_id.has_value(), c.liste_gardee) << c.nom;
    EXPECT_EQ(issue.liste_retiree.value_or(""), c.retiree) << c.nom;
    // Le journal ne garde que les imports qui ont eu lieu, sans le détail des lignes.
    EXPECT_EQ(entier("SELECT COUNT(*) FROM evenements WHERE type = 'import'"),
              c.erreur.empty() ? 1 : 0)
        << c.nom;
    EXPECT_EQ(entier("SELECT COUNT(*) FROM evenements WHERE type = 'import' AND (detail LIKE "
                     "'%\"details\"%' OR detail LIKE '%\"ids\"%')"),
              0)
        << c.nom;
  }
}

// Ce qu'un import laisse : le compte rendu sans ids, les lignes écartées, le carnet, les
// listes et la ligne du journal, en texte comparable.
std::string empreinte_import(const IssueImport& issue) {
  std::string s = issue.erreur.value_or("") + "\n" + issue.liste_retiree.value_or("") + "\n";
  if (issue.rapport) {
    nlohmann::ordered_json j = issue.rapport->json();
    j.erase("ids");
    j["trop_longs"] = issue.rapport->trop_longs;
    j["refusees_en_plus"] = issue.rapport->refusees_en_plus;
    s += j.dump() + "\n";
    for (const auto& r : issue.rapport->refusees)
      s += std::to_string(r.ligne) + "|" + r.cellule + "|" + std::string(texte_motif(r.motif)) +
           "\n";
  }
  auto con = db();
  for (const auto& l : con->lignes(
           "SELECT c.msisdn || '|' || coalesce(c.prenom, '') || '|' || coalesce(c.nom, '') || '|' "
           "|| coalesce(c.entreprise, '') || '|' || coalesce(c.ville, '') || '|' || "
           "coalesce(c.email, '') || '|' || coalesce(c.tags, '') || '|' || coalesce(c.notes, '') "
           "|| '|' || coalesce(c.source, '') || '|' || coalesce(c.fixe, '') || '|' || "
           "coalesce((SELECT group_concat(s.nom) FROM liste_contacts m JOIN listes s ON s.id = "
           "m.liste_id WHERE m.contact_id = c.id), '') AS t FROM contacts c ORDER BY c.msisdn"))
    s += l.texte("t") + "\n";
  for (const auto& l : con->lignes("SELECT detail FROM evenements WHERE type = 'import'"))
    s += l.texte("detail") + "\n";
  return s;
}

TEST_F(ContactsBase, ImportDuFichierSurLeDisqueCommeEnMemoire) {
  // Le même fichier, importé du disque en flux par blocs ou lu entier en mémoire : même compte
  // rendu, mêmes lignes écartées (numéros de ligne compris), même carnet, même journal.
  struct Cas {
    std::string nom;
    std::string octets;
    std::string colle;
    std::vector<std::string> extraits;  // morceaux attendus de l'empreinte
  };
  auto octets = [](const std::string& f) {
    std::ifstream in(FIXTURES / f, std::ios::binary);
    std::ostringstream o;
    o << in.rdbuf();
    return o.str();
  };
  std::vector<Cas> cas;
  for (const char* f : {"android_2_1.vcf", "carnet.vcf", "clients_windows1252.csv", "contacts.xlsx",
                        "iphone_3_0.vcf", "numeros_excel.xlsx"})
    cas.push_back({f, octets(f), "", {"\"crees\":"}});
  // Tous les refus à la fois, puis le collage qui suit le fichier.
  cas.push_back({"refus.csv",
                 "\xEF\xBB\xBFT\xC3\xA9l\xC3\xA9phone;Pr\xC3\xA9nom;Notes\r\n"
                 "0707070707;Awa;\r\nabc;Ali;\r\n\r\n07 07 07 07 07;Awa bis;\r\n"
                 "0101010101;D\xC3\xA9sabonn\xC3\xA9;\r\n2722445566;Bureau;fixe\r\n"
                 "0505050505;" +
                     std::string(101, 'x') + ";\r\n707070708;Z\xC3\xA9ro perdu;\r\n",
                 "\n0505050506;Coll\xC3\xA9\n0707070707;Doublon du fichier",
                 {"\"invalides\":2,\"doublons\":2,\"desabonnes\":1", "5|07 07 07 07 07|en double",
                  "3|0707070707|en double", "|désabonné", "|champ trop long", "|numéro fixe",
                  "+2250505050506|Collé"}});
  // Plus de deux blocs d'écriture, des doublons éloignés.
  std::string gros = "numero,prenom\n";
  for (int i = 0; i < 45'000; ++i)
    gros += "07" + std::to_string(10'000'000 + i % 44'000) + ",Awa" + std::to_string(i) + "\n";
  cas.push_back({"gros.csv", gros, "", {"\"crees\":44000", "\"doublons\":1000"}});

  test::DossierTemporaire televerses;
  for (const auto& c : cas) {
    std::string empreintes[2];
    for (int sur_disque = 0; sur_disque < 2; ++sur_disque) {
      executer("DELETE FROM liste_contacts");
      executer("DELETE FROM contacts");
      executer("DELETE FROM listes");
      executer("DELETE FROM evenements");
      executer("DELETE FROM desabonnes");
      executer(
          "INSERT INTO desabonnes (msisdn, motif, origine, cree_le) VALUES ('+2250101010101', "
          "'STOP', 'sms', '2027-01-01T00:00:00Z')");
      const std::filesystem::path chemin = televerses.chemin() / c.nom;
      std::ofstream(chemin, std::ios::binary) << c.octets;
      DemandeImport d;
      d.nouvelle_liste = "Import";
      d.nom_fichier = c.nom;
      d.colle = c.colle;
      if (sur_disque)
        d.chemin_fichier = chemin;
      else
        d.contenu_fichier = c.octets;
      const IssueImport issue = importer_fichier_ou_collage(d);
      EXPECT_FALSE(issue.erreur) << c.nom << " : " << issue.erreur.value_or("");
      empreintes[sur_disque] = empreinte_import(issue);
    }
    EXPECT_EQ(empreintes[1], empreintes[0]) << c.nom;
    for (const auto& morceau : c.extraits)
      EXPECT_NE(empreintes[0].find(morceau), std::string::npos) << c.nom << " : " << morceau;
  }
}

TEST_F(ContactsBase, ImportInterrompuDitCeQuiEstEnregistre) {
  // Un déclencheur refuse un numéro du troisième bloc : les deux premiers blocs et les lignes
  // traitées du troisième restent, le message le dit, et rien n'est annoncé comme terminé.
  executer(
      "CREATE TRIGGER refus BEFORE INSERT ON contacts WHEN NEW.msisdn = '+2250100000000' "
      "BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  std::string csv = "numero\n";
  for (int i = 1; i <= 50'000; ++i) {
    std::string n = std::to_string(i);
    csv += i == 45'001 ? "0100000000\n" : "07" + std::string(8 - n.size(), '0') + n + "\n";
  }
  test::DossierTemporaire televerses;
  const std::filesystem::path chemin = televerses.chemin() / "clients.csv";
  std::ofstream(chemin, std::ios::binary) << csv;
  DemandeImport d;
  d.nouvelle_liste = "Clients";
  d.nom_fichier = "clients.csv";
  d.chemin_fichier = chemin;
  const IssueImport issue = importer_fichier_ou_collage(d);
  EXPECT_TRUE(issue.interrompu);
  EXPECT_EQ(issue.erreur.value_or(""),
            "Import interrompu à la ligne 45002 (disque plein) : 45000 contact(s) enregistré(s) "
            "avant l'arrêt, aucune ligne après. Refaites l'import une fois la cause réglée : les "
            "contacts déjà enregistrés seront reconnus, sans doublon.");
  EXPECT_EQ(nombre("SELECT COUNT(*) FROM contacts"), 45000);
  // La liste garde ce qui est enregistré ; le journal dit l'interruption.
  ASSERT_TRUE(issue.liste_id);
  EXPECT_EQ(nombre("SELECT COUNT(*) FROM liste_contacts"), 45000);
  const auto journal = ligne_sql("SELECT detail FROM evenements WHERE type = 'import'");
  ASSERT_TRUE(journal);
  const auto detail = nlohmann::json::parse(journal->texte("detail"));
  EXPECT_EQ(detail["crees"], 45000);
  EXPECT_EQ(detail["interrompu"], *issue.erreur);

  // La cause réglée, le même fichier : les 45 000 sont reconnus, les 5 000 autres créés.
  executer("DROP TRIGGER refus");
  const IssueImport reprise = importer_fichier_ou_collage(d);
  ASSERT_TRUE(reprise.rapport);
  EXPECT_FALSE(reprise.erreur);
  EXPECT_EQ(reprise.rapport->existants, 45000);
  EXPECT_EQ(reprise.rapport->crees, 5000);
}

}  // namespace
}  // namespace orva
