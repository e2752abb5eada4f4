// Index de recherche du carnet : il trouve ce que la règle trouve (le parcours du carnet sert de
// référence), reste à jour après chaque écriture, et remplit une base d'une version précédente.
#include "core/index_contacts.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/base.h"
#include "core/contacts.h"
#include "core/socle/dossiers.h"
#include "tests/support/base_precedente.h"
#include "tests/support/dossier_temporaire.h"

namespace orva {
namespace {

using detail::Voie;
using test::AvecBase;

// Turns a route into a word so that a failed expectation prints a readable name instead of a raw
// enum value. The final return is reached just for a value outside the five enumerators.
std::string nom_voie(Voie v) {
  switch (v) {
    case Voie::carnet: return "carnet";
    case Voie::liste: return "liste";
    case Voie::index: return "index";
    case Voie::index_verifie: return "index_verifie";
    case Voie::parcours: return "parcours";
  }
  return "?";
}

// Les numéros de la page (le plus récent d'abord), puis le total.
struct Trouve {
  // Order matters here: two results holding the same numbers in a different order are not equal.
  std::vector<std::string> numeros;
  std::int64_t total = 0;
  std::int64_t pages = 0;
  // The defaulted comparison covers the numbers, the total and the page count together, so a wrong
  // total fails a comparison even when the visible page is right.
  bool operator==(const Trouve&) const = default;
};
// GoogleTest picks up this operator to print both sides when two results differ.
std::ostream& operator<<(std::ostream& o, const Trouve& t) {
  o << "{";
  for (const auto& n : t.numeros) o << n << " ";
  return o << "total " << t.total << ", pages " << t.pages << "}";
}
// Keeps just what the two routes are compared on. The other fields of a contact, such as names and
// tags, are left out and play no part in the equality.
Trouve de(const PageContacts& p) {
  Trouve t;
  for (const auto& c : p.contacts) t.numeros.push_back(c.msisdn);
  t.total = p.total;
  t.pages = p.pages;
  return t;
}

// La recherche par son chemin, et la même par le parcours de la règle seule : toujours égales.
Trouve chercher_et_comparer(const RechercheContacts& r) {
  const Trouve vite = de(chercher_contacts(r));
  const Trouve reference = de(detail::chercher_contacts_par(r, Voie::parcours));
  // An EXPECT is needed because the function returns a value, and the fatal ASSERT macros compile
  // only in functions returning void. The message names the route chosen for the query, which
  // tells which branch disagrees with the scan.
  EXPECT_EQ(vite, reference) << "« " << r.q << " » page " << r.page << " par "
                             << nom_voie(detail::voie_recherche(r));
  return vite;
}

// Checks the count given by compter_carnet against a real COUNT(*) on the same connection. Call it
// after writes, since a maintained count can drift while searches still return the right contacts.
void compte_juste() {
  auto con = db();
  EXPECT_EQ(compter_carnet(*con), con->entier("SELECT COUNT(*) FROM contacts"));
}

// Goes through the same normalisation as the expected values, so 0710000001 is stored as
// +2250710000001. The returned first element is the contact id, which callers pass on to modify,
// delete or list the contact.
std::int64_t ajouter(const char* numero, ChampsContact champs) {
  return upsert_contact(normaliser_numero(numero), champs, "saisie").first;
}

TEST(IndexContacts, PhraseLitteraleEtChiffres) {
  struct Cas {
    std::string_view aiguille, attendu;
  } cas[] = {
      {"kone", R"({c} : "kone")"},
      {R"(le "palais")", R"({c} : "le ""palais""")"},
      {R"(")", R"({c} : """")"},
      {"awa OR kone", R"({c} : "awa OR kone")"},
      {"near(a b) * - : ^", R"({c} : "near(a b) * - : ^")"},
  };
  // The whole needle becomes one quoted FTS5 phrase limited to column c, with each inner quote
  // doubled. A lone quote therefore gives four: two that delimit and two that stand for the
  // character. Inside the phrase, OR, near, * and ^ lose their operator meaning.
  for (const auto& k : cas) EXPECT_EQ(detail::phrase_fts("c", k.aiguille), k.attendu) << k.aiguille;
  EXPECT_EQ(detail::chiffres_index("+2250707070707", "07 07 07 07 07"), "2250707070707");
  EXPECT_EQ(detail::chiffres_index("+33612345678", "06 12 34 56 78"), "33612345678 0612345678");
  EXPECT_EQ(detail::chiffres_index("", ""), "");
  // Counts characters, not bytes: in UTF-8 this word takes 8 bytes, as é and ï use two each. The
  // distinction matters because a trigram needs three characters.
  EXPECT_EQ(detail::caracteres("éloïse"), 6u);
  EXPECT_EQ(detail::caracteres("ab"), 2u);
}

class IndexContactsBase : public AvecBase {};

TEST_F(IndexContactsBase, LaBibliothequeSqliteADesTrigrammes) {
  auto con = db();
  bool fts5 = false;
  // SQLite lists its compile options without the SQLITE_ prefix, hence the bare name compared
  // here.
  for (const auto& l : con->lignes("PRAGMA compile_options"))
    fts5 |= l.texte("compile_options") == "ENABLE_FTS5";
  EXPECT_TRUE(fts5);
  // sqlite_master keeps the text of the CREATE statement, so the tokenizer can be read from the
  // declaration itself.
  const auto sql = con->ligne("SELECT sql FROM sqlite_master WHERE name = 'contacts_recherche'");
  // A fatal check, because the next line dereferences the row.
  ASSERT_TRUE(sql);
  EXPECT_NE(sql->texte("sql").find("trigram"), std::string::npos);
}

TEST_F(IndexContactsBase, TableDesRecherches) {
  ajouter("0710000001", {{"prenom", "Awa"},
                         {"nom", "Koné"},
                         {"entreprise", "Boutique Awa"},
                         {"ville", "Abidjan"},
                         {"tags", "vip"}});
  // The tag repeats the first contact's number, so searching 0710000001 must return both contacts:
  // one by its own number, the other by its tag.
  ajouter("0510000002", {{"prenom", "Éloïse"},
                         {"nom", "TRAORÉ"},
                         {"entreprise", "Pharmacie du Plateau"},
                         {"ville", "Bouaké"},
                         {"tags", "associé 0710000001"}});
  // The company name is full of FTS5 syntax (quotes, a minus, a colon, NEAR, a star) to prove that
  // a search treats it as plain text.
  ajouter("0110000003", {{"prenom", "Koffi"},
                         {"nom", "Bamba"},
                         {"entreprise", R"(Le "Palais" - Bar: NEAR*)"},
                         {"ville", "Yamoussoukro"},
                         {"tags", "grossiste"}});
  // The underscore is a LIKE wildcard, which lets a query typed with it exercise the scan route.
  ajouter("0710000004", {{"prenom", "Marie"},
                         {"nom", "Ouattara"},
                         {"entreprise", "Hôtel Ivoire"},
                         {"ville", "Abidjan"},
                         {"tags", "client_vip"}});
  ajouter("0710000005", {{"prenom", "Ibrahim"},
                         {"nom", "Coulibaly"},
                         {"entreprise", "Garage {Ibrahim} ^AND^"},
                         {"ville", "Daloa"},
                         {"tags", "lot 12-34"}});
  const std::int64_t vip = creer_liste("VIP");
  {
    auto con = db();
    for (const char* n : {"+2250710000001", "+2250710000004"})
      ajouter_a_liste(*con, vip,
                      con->entier("SELECT id FROM contacts WHERE msisdn = ?", {std::string(n)}));
  }
  const std::string c1 = "+2250710000001", c2 = "+2250510000002", c3 = "+2250110000003",
                    c4 = "+2250710000004", c5 = "+2250710000005";
  // Each case fixes the route as well as the result. Without the route, a query that slid back to
  // the full scan would still return the right contacts and the test would not notice.
  struct Cas {
    std::string q;
    std::optional<std::int64_t> liste;
    std::vector<std::string> attendus;  // le plus récent d'abord
    Voie voie;
  };
  // Some results depend on how a number is written. 0710000001 finds c2 through its tag, but 07 10
  // 00 00 01 finds c1 alone, since the tag has no spaces. 0-7 has three characters but just two
  // digits, too few for a trigram, and c2 is absent because 07 is not in its own number. 10%01
  // finds c2 because its tag holds 10 followed later by 01, while kone* finds nothing because the
  // star is literal.
  const std::vector<Cas> cas = {
      // Sans recherche : le compte du carnet, les membres d'une liste.
      {"", {}, {c5, c4, c3, c2, c1}, Voie::carnet},
      {"", vip, {c4, c1}, Voie::liste},
      // Accents et casse, des deux côtés ; prénom suivi du nom.
      {"kone", {}, {c1}, Voie::index},
      {"KONÉ", {}, {c1}, Voie::index},
      {"eloise", {}, {c2}, Voie::index},
      {"ÉLOÏSE traoré", {}, {c2}, Voie::index},
      {"awa kone", {}, {c1}, Voie::index},
      {"bouake", {}, {c2}, Voie::index},
      {"hotel", {}, {c4}, Voie::index},
      {"abidjan", {}, {c4, c1}, Voie::index},
      {"abidjan", vip, {c4, c1}, Voie::index},
      {"kone", vip, {c1}, Voie::index},
      {"kon", {}, {c1}, Voie::index},
      {"vip", {}, {c4, c1}, Voie::index},
      // Moins de trois caractères : pas de trigramme, la règle parcourt le carnet.
      {"ko", {}, {c3, c1}, Voie::parcours},
      {"a", {}, {c5, c4, c3, c2, c1}, Voie::parcours},
      {"7", {}, {c5, c4, c2, c1}, Voie::parcours},
      {"12", {}, {c5}, Voie::parcours},
      {R"(")", {}, {c3}, Voie::parcours},
      // La syntaxe de l'index n'en est pas une : tout se cherche tel quel.
      {R"("palais")", {}, {c3}, Voie::index},
      {R"(le "palais" - bar: near*)", {}, {c3}, Voie::index},
      {"bar: near*", {}, {c3}, Voie::index},
      {"- bar", {}, {c3}, Voie::index},
      {"near", {}, {c3}, Voie::index},
      {"awa OR kone", {}, {}, Voie::index},
      {"NEAR(awa kone)", {}, {}, Voie::index},
      {"kone*", {}, {}, Voie::index},
      {"nom:kone", {}, {}, Voie::index},
      {"{ibrahim}", {}, {c5}, Voie::index},
      {"^and^", {}, {c5}, Voie::index},
      {R"(""")", {}, {}, Voie::index_verifie},
      // Les jokers du LIKE restent des jokers : parcours.
      {"client_vip", {}, {c4}, Voie::parcours},
      {"k_n", {}, {c1}, Voie::parcours},
      {"10%01", {}, {c2, c1}, Voie::parcours},
      // Numéro complet, national ou international : par la clé, plus les champs qui le
      // contiennent tel qu'écrit.
      {"0710000001", {}, {c2, c1}, Voie::index_verifie},
      {"0710000001", vip, {c1}, Voie::index_verifie},
      {"07 10 00 00 01", {}, {c1}, Voie::index_verifie},
      {"+2250710000001", {}, {c1}, Voie::index_verifie},
      {"+225 07 10 00 00 01", {}, {c1}, Voie::index_verifie},
      {"00225 0710000004", {}, {c4}, Voie::index_verifie},
      // Numéro partiel : ses chiffres dans ceux du numéro, quel que soit leur groupement.
      {"10000004", {}, {c4}, Voie::index_verifie},
      {"00 00 0", {}, {c5, c4, c3, c2, c1}, Voie::index_verifie},
      {"+225 05 10", {}, {c2}, Voie::index_verifie},
      {"10 00", {}, {c5, c4, c3, c2, c1}, Voie::index_verifie},
      {"0-7", {}, {c5, c4, c1}, Voie::parcours},
      // Des chiffres dans les étiquettes.
      {"12-34", {}, {c5}, Voie::index_verifie},
      {"lot 12", {}, {c5}, Voie::index},
      {"associé 07100", {}, {c2}, Voie::index},
  };
  for (const auto& k : cas) {
    const RechercheContacts r{k.q, k.liste, 1};
    // Compares the names, not the enum values, so that a failure shows which route was taken.
    EXPECT_EQ(nom_voie(detail::voie_recherche(r)), nom_voie(k.voie)) << k.q;
    const Trouve t = chercher_et_comparer(r);
    EXPECT_EQ(t.numeros, k.attendus) << k.q;
    // The total can be compared with the size of the expected list because these few contacts fit
    // on the first page of one hundred.
    EXPECT_EQ(t.total, static_cast<std::int64_t>(k.attendus.size())) << k.q;
  }
}

TEST_F(IndexContactsBase, PagesDeCentParChaqueChemin) {
  const std::int64_t liste = creer_liste("Clients");
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 250; ++i) {
    char numero[16];
    // Gives ten-digit numbers from 0720000000 to 0720000249, all sharing the prefix 0720000 that
    // the cases below search for. With the final null they take 11 of the 16 bytes.
    std::snprintf(numero, sizeof numero, "07%08d", 20000000 + i);
    ids.push_back(ajouter(numero, {{"prenom", "Client " + std::to_string(i)}}));
  }
  // The list receives clients 0 to 149, which makes its totals differ from those of the whole
  // address book.
  ajouter_a_liste(liste, std::vector<std::int64_t>(ids.begin(), ids.begin() + 150));
  // The totals follow from the numbering. "client 1" matches 1, 10 to 19 and 100 to 199, so 1 + 10
  // + 100 = 111 contacts on 2 pages. "t 1" within the list stops at 149, so 1 + 10 + 50 = 61 on
  // one page; its space counts as a character, which gives it exactly one trigram.
  struct Cas {
    std::string q;
    std::optional<std::int64_t> liste;
    std::int64_t total, pages;
  } cas[] = {
      {"", {}, 250, 3},          {"", liste, 150, 2},     {"client", {}, 250, 3},
      {"client", liste, 150, 2}, {"0720000", {}, 250, 3}, {"0720000", liste, 150, 2},
      {"client 1", {}, 111, 2},  {"t 1", liste, 61, 1},
  };
  for (const auto& k : cas)
    for (std::int64_t page : {1, 2, 3, 4}) {
      const Trouve t = chercher_et_comparer({k.q, k.liste, page});
      // The total and the page count must not depend on the page asked for, even past the last
      // one.
      EXPECT_EQ(t.total, k.total) << k.q << " page " << page;
      EXPECT_EQ(t.pages, k.pages) << k.q << " page " << page;
      // Contacts left from this page on. With 250 contacts, page 3 has 250 - 200 = 50, and page 4
      // would give -50, brought back to 0: a page past the end is empty.
      const std::int64_t reste = std::max<std::int64_t>(0, k.total - (page - 1) * 100);
      EXPECT_EQ(static_cast<std::int64_t>(t.numeros.size()), std::min<std::int64_t>(100, reste))
          << k.q << " page " << page;
    }
}

// Quelques recherches qui couvrent chaque colonne de l'index, comparées au parcours.
void sondes(const std::vector<std::string>& qs) {
  // The returned result is ignored on purpose: the comparison with the scan inside the call is the
  // check.
  for (const auto& q : qs) chercher_et_comparer({q, {}, 1});
  compte_juste();
}

TEST_F(IndexContactsBase, SuitChaqueEcritureDuCarnet) {
  // The same queries run after each write, including words not yet stored or already removed. A
  // word such as korhogo must find nothing until an import brings it, and an old name must stop
  // matching once replaced.
  const std::vector<std::string> qs = {"kone",     "diallo",   "abidjan",    "korhogo",
                                       "yao k",    "palais",   "0710000001", "0710000009",
                                       "10000002", "boutique", "vip"};
  const auto id1 = ajouter("0710000001", {{"prenom", "Awa"}, {"nom", "Koné"}, {"tags", "vip"}});
  // The city is left empty so that the completing import further down has a field to fill.
  const auto id2 =
      ajouter("0710000002", {{"prenom", "Koffi"}, {"entreprise", "Palais"}, {"ville", ""}});
  sondes(qs);
  EXPECT_EQ(de(chercher_contacts({"kone", {}, 1})).total, 1);

  // Modification depuis la fiche : nom, ville et numéro changent.
  ASSERT_EQ(modifier_contact(id1, "07 10 00 00 09",
                             {{"prenom", "Awa"}, {"nom", "Diallo"}, {"ville", "Abidjan"}})
                .issue,
            IssueModificationContact::modifie);
  sondes(qs);
  EXPECT_EQ(de(chercher_contacts({"kone", {}, 1})).total, 0);
  // Searching the new name must also return the new number, which shows that the name and the
  // number were both updated.
  EXPECT_EQ(de(chercher_contacts({"diallo", {}, 1})).numeros,
            std::vector<std::string>{"+2250710000009"});
  // A fragment of the old number must no longer match, so its digits have to leave the index along
  // with the old name.
  EXPECT_EQ(de(chercher_contacts({"10000001", {}, 1})).total, 0);

  // Saisie d'un numéro connu : ses champs non vides remplacent les anciens.
  ajouter("0710000002", {{"entreprise", "Boutique Yao"}});
  sondes(qs);
  // The company went from Palais to Boutique Yao, so the old word must be gone from the index.
  EXPECT_EQ(de(chercher_contacts({"palais", {}, 1})).total, 0);

  // Import d'un fichier (mise à jour et création), puis d'une moisson qui ne fait que compléter.
  importer_lignes({{"numero", "prenom", "nom"},
                   {"0710000003", "Yao", "Kouassi"},
                   {"0710000002", "Koffi", "Yao"}});
  // In this mode the empty city receives Korhogo, but the name Autre does not replace Yao. The
  // search for "koffi yao" below would find nothing if it did.
  importer_lignes({{"numero", "ville", "nom"}, {"0710000002", "Korhogo", "Autre"}}, "collecte",
                  std::nullopt, ModeImport::completer);
  sondes(qs);
  EXPECT_EQ(de(chercher_contacts({"korhogo", {}, 1})).total, 1);
  EXPECT_EQ(de(chercher_contacts({"koffi yao", {}, 1})).total, 1);

  // Suppression, une puis toutes.
  supprimer_contact(id2);
  sondes(qs);
  EXPECT_EQ(de(chercher_contacts({"korhogo", {}, 1})).total, 0);
  // A bare SQL delete goes through none of the contact functions, so the index and the count have
  // to follow the table itself.
  test::sql::executer("DELETE FROM contacts");
  sondes(qs);
  // Queries the index directly: with no contact left, an ordinary search would return nothing even
  // if entries had stayed behind. The fragments come from Kouassi, Diallo and the 225 prefix of
  // the stored numbers.
  EXPECT_EQ(test::sql::entier("SELECT COUNT(*) FROM contacts_recherche WHERE contacts_recherche "
                              "MATCH '\"ouassi\" OR \"iallo\" OR \"225\"'"),
            0);
}

TEST_F(IndexContactsBase, UnImportLaisseEnAttenteEntreAuDemarrage) {
  {
    // Un import qui validerait sans vider son attente : le contact reste hors de l'index.
    auto con = db();
    // While this object lives, contacts written on the connection are queued in
    // contacts_a_indexer. Leaving the block without calling vider keeps the row queued.
    IndexationDifferee differee(*con);
    upsert_contact(*con, normaliser_numero("0710000001"), {{"nom", "Koné"}}, "import");
  }
  EXPECT_EQ(test::sql::entier("SELECT COUNT(*) FROM contacts_a_indexer"), 1);
  // Calls the search alone, without the comparison: the scan would find the contact while the
  // index does not know it yet, and the two results would differ.
  EXPECT_EQ(de(chercher_contacts({"kone", {}, 1})).total, 0);
  // Start-up is what empties the queue, as the zero count and the successful search below confirm.
  init_db();
  EXPECT_EQ(test::sql::entier("SELECT COUNT(*) FROM contacts_a_indexer"), 0);
  chercher_et_comparer({"kone", {}, 1});
  EXPECT_EQ(de(chercher_contacts({"kone", {}, 1})).total, 1);

  // En attente, modifié puis supprimé avant d'être vidé : l'index n'en garde rien.
  {
    auto con = db();
    IndexationDifferee differee(*con);
    const auto [id, cree] =
        upsert_contact(*con, normaliser_numero("0710000002"), {{"nom", "Bamba"}}, "import");
    // The name changes while the contact is still queued, so the index must end up with Traoré and
    // hold no trace of Bamba.
    con->executer("UPDATE contacts SET nom = 'Traoré' WHERE id = ?", {id});
    const auto [id3, cree3] =
        upsert_contact(*con, normaliser_numero("0710000003"), {{"nom", "Diallo"}}, "import");
    // A queued contact may vanish before the queue is emptied; its pending entry must then add
    // nothing to the index.
    con->executer("DELETE FROM contacts WHERE id = ?", {id3});
    // Empties the queue explicitly, before the object and its connection go out of scope.
    differee.vider();
  }
  for (const char* q : {"bamba", "traore", "diallo", "kone", "10000003"})
    chercher_et_comparer({q, {}, 1});
  EXPECT_EQ(de(chercher_contacts({"traore", {}, 1})).total, 1);
  EXPECT_EQ(de(chercher_contacts({"diallo", {}, 1})).total, 0);
  compte_juste();
}

TEST_F(IndexContactsBase, RefaitQuandLaFormeDeComparaisonAChange) {
  ajouter("0710000001", {{"prenom", "Awa"}, {"nom", "Koné"}});
  // Un index rempli par une autre forme : ses trigrammes ne sont plus ceux que l'on cherche.
  test::sql::executer("INSERT INTO contacts_recherche (contacts_recherche) VALUES ('delete-all')");
  // The stored form no longer matches the one in use, which is what makes the next init_db rebuild
  // the index.
  test::sql::executer("UPDATE carnet_etat SET forme = 'autre'");
  // Confirms that the index really is empty; otherwise the successful search after init_db would
  // prove nothing.
  EXPECT_EQ(de(chercher_contacts({"kone", {}, 1})).total, 0);
  init_db();
  EXPECT_EQ(de(chercher_contacts({"kone", {}, 1})).total, 1);
  // Rebuilding the index must leave the count alone: the contact was already counted when it was
  // added.
  compte_juste();
}

// Une base écrite par la version du 5 janvier 2027 (sqlite3 .dump), chargée dans un fichier neuf.
class IndexDepuisVersionPrecedente : public ::testing::Test {
 protected:
  // Holds the database file for the length of one test, so each test starts from a new directory.
  test::DossierTemporaire dossier_;
};

// Uses the raw SQLite API so that the file can be counted before init_db has touched it.
std::map<std::string, std::int64_t> lignes_par_table(sqlite3* con) {
  std::map<std::string, std::int64_t> n;
  std::vector<std::string> tables;
  sqlite3_stmt* s = nullptr;
  // Skips virtual tables and SQLite's own tables. In LIKE an underscore matches any character, so
  // it is escaped to mean itself. The names are all collected before counting starts, because the
  // same statement variable is reused for each count.
  sqlite3_prepare_v2(con,
                     "SELECT name FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE "
                     "'CREATE VIRTUAL TABLE%' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
                     -1, &s, nullptr);
  while (sqlite3_step(s) == SQLITE_ROW)
    tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
  sqlite3_finalize(s);
  for (const auto& t : tables) {
    // The table name is quoted because an identifier cannot be bound as a parameter.
    sqlite3_prepare_v2(con, ("SELECT COUNT(*) FROM \"" + t + "\"").c_str(), -1, &s, nullptr);
    if (sqlite3_step(s) == SQLITE_ROW) n[t] = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
  }
  return n;
}

TEST_F(IndexDepuisVersionPrecedente, RemplitLIndexEtLeCompteSansRienPerdre) {
  // Must come first: it sets the directory that chemin_base and init_db then work in.
  fixer_dossiers(dossier_.chemin());
  // An empty string means that the old database was written; otherwise the returned text appears
  // in the failure.
  ASSERT_EQ(test::ecrire_base_precedente(), "");
  sqlite3* brute = nullptr;
  ASSERT_EQ(sqlite3_open(chemin_base().c_str(), &brute), SQLITE_OK);
  const auto avant = lignes_par_table(brute);
  sqlite3_close(brute);
  ASSERT_EQ(avant.at("contacts"), 5);
  // Makes sure the starting point really has no index, so that the searches below prove it was
  // created and filled by init_db.
  ASSERT_EQ(avant.count("contacts_recherche_data"), 0u);

  init_db();
  ASSERT_EQ(sqlite3_open(chemin_base().c_str(), &brute), SQLITE_OK);
  const auto apres = lignes_par_table(brute);
  sqlite3_close(brute);
  // Goes through the old tables only: tables added by the upgrade are allowed, but each earlier
  // one must still exist with the same number of rows. A missing table makes at() throw, which
  // fails the test.
  for (const auto& [table, n] : avant) EXPECT_EQ(apres.at(table), n) << table;
  // The count must include the five contacts that were there before it existed.
  EXPECT_EQ(test::sql::entier("SELECT n FROM compteurs_contacts WHERE compte = 'contacts'"), 5);
  EXPECT_NE(test::sql::entier("SELECT length(forme) FROM carnet_etat"), 0);

  struct Cas {
    std::string q;
    std::vector<std::string> attendus;
  } cas[] = {
      {"eloise", {"+2250510000002"}},         {"hotel ivoire", {"+2252720000004"}},
      {"kone", {"+2250710000001"}},           {"10000003", {"+2250110000003"}},
      {"07 10 00 00 05", {"+2250710000005"}}, {"abidjan", {"+2252720000004", "+2250710000001"}},
      {"grossiste", {"+2250110000003"}},
  };
  for (const auto& k : cas)
    EXPECT_EQ(chercher_et_comparer({k.q, {}, 1}).numeros, k.attendus) << k.q;
  // La base reprise une seconde fois ne refait rien et garde son compte.
  init_db();
  // A start-up that counted the contacts again would give 10 here instead of 5.
  EXPECT_EQ(de(chercher_contacts({"", {}, 1})).total, 5);
}

}  // namespace
}  // namespace orva
