// Page Journal : limites des événements et des SMS reçus, liste noire page par page avec sa
// recherche, numéro du message de chaque événement, formulaires de la liste noire.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/socle/horloge.h"
#include "core/socle/stockage.h"
#include "tests/console/pages_reglages_fixture.h"

namespace orva {
namespace {

using namespace std::chrono;

// Fills the journal's tables directly in SQL, then requests /journal over HTTP and checks the HTML
// that comes back: row counts, order, links, labels and forms. Rows get timestamps spaced one
// second apart where order matters, so the expected first and last row of a page can be worked out
// from the loop index. The helpers count the rows of one table and fill the blacklist. Two tests
// also post forms or change the data between requests, so their steps must stay in order.
class PageJournal : public test::PagesReglages {
 protected:
  // Lignes du corps d'un tableau de la page.
  static int lignes_du_tableau(const std::string& page, const std::string& classe) {
    // The outer cut isolates one table and the inner one its body, so header rows are left out.
    // The search is for a bare <tr>: a body row given an attribute would drop out of the count.
    return compter(
        entre(entre(page, "class=\"" + classe + "\"", "</table>"), "<tbody>", "</tbody>"), "<tr>");
  }

  // `n` inscriptions, une par seconde : la plus récente est +225010101(1000 + n - 1).
  void inscrire(int n) {
    auto con = db();
    // Read once, so that the one-second spacing does not depend on how long the inserts take.
    const auto t = now();
    auto de = con->preparer(
        "INSERT INTO desabonnes (msisdn, motif, origine, cree_le) VALUES (?, 'STOP', 'sms', ?)");
    // Row i is dated n - i seconds ago: with n = 120, number ...1000 is 120 seconds old and
    // ...1119 one second old. Starting the suffix at 1000 keeps it at four digits, so all numbers
    // have the same length.
    for (int i = 0; i < n; ++i)
      de.executer({"+225010101" + std::to_string(1000 + i), iso(t.utc - seconds(n - i))});
  }
};

TEST_F(PageJournal, LimitesTroisCentsDeuxCentsEtCinquanteInscriptions) {
  const auto t = now();
  {
    // The block drops the connection and its prepared statements before the page is requested.
    auto con = db();
    con->executer(
        "INSERT INTO campagnes (nom, corps, statut, cree_le) VALUES ('C', 'x', 'active', ?)",
        {now_iso()});
    // Must be read before the next insert, which would replace the last id; the message below
    // needs this campaign's id, and the events need both.
    const auto cid = con->dernier_id();
    con->executer(
        "INSERT INTO messages (campagne_id, msisdn, corps, statut, cree_le) VALUES (?, "
        "'+2250707070707', 'x', "
        "'livre', ?)",
        {cid, now_iso()});
    const auto mid = con->dernier_id();
    auto ev = con->preparer(
        "INSERT INTO evenements (message_id, campagne_id, type, detail, cree_le) VALUES (?, ?, ?, "
        "?, ?)");
    // Ten events more than the 300 shown. Event i is 400 - i seconds old, so the highest index is
    // the most recent.
    for (int i = 1; i <= 310; ++i) {
      const bool avec_message = i == 310;
      // Only event 310 is tied to a message. Both branches are wrapped in Param because an integer
      // and nullptr have no common type in a conditional expression.
      ev.executer({avec_message ? Param(mid) : Param(nullptr),
                   avec_message ? Param(cid) : Param(nullptr), avec_message ? "livre" : "import",
                   "evt-" + std::to_string(i) + ";", iso(t.utc - seconds(400 - i))});
    }
    auto en = con->preparer("INSERT INTO entrants (msisdn, corps, recu_le) VALUES (?, ?, ?)");
    // 10 + i % 90 stays between 10 and 99, so the suffix always has two digits. Numbers repeat
    // beyond 90 messages; the body, sms-i, is what identifies each one.
    for (int i = 1; i <= 205; ++i)
      en.executer({"+22505050505" + std::to_string(10 + i % 90), "sms-" + std::to_string(i) + ";",
                   iso(t.utc - seconds(300 - i))});
    auto de = con->preparer(
        "INSERT INTO desabonnes (msisdn, motif, origine, cree_le) VALUES (?, 'Ajout manuel', "
        "'console', ?)");
    for (int i = 0; i < 250; ++i)
      de.executer({"+225010101" + std::to_string(1000 + i), iso(t.utc - seconds(1000 - i))});
  }
  auto c = client();
  auto rep = c.get("/journal");
  ASSERT_EQ(rep.statut, 200);
  const std::string& page = rep.corps;
  EXPECT_EQ(lignes_du_tableau(page, "table-evenements"), 300);
  EXPECT_EQ(lignes_du_tableau(page, "table-entrants"), 200);
  EXPECT_EQ(lignes_du_tableau(page, "table-desabonnes"), 50);
  // One removal form per row displayed, not per row in the register; the closing quote ties the
  // match to the end of an attribute.
  EXPECT_EQ(compter(page, "/retirer\""), 50);
  EXPECT_NE(page.find("Liste noire (250)"), std::string::npos);

  // Le plus récent d'abord ; les plus anciens au-delà des limites ne sont pas là.
  EXPECT_LT(page.find("evt-310;"), page.find("evt-309;"));
  // With 310 events and a limit of 300, numbers 1 to 10 fall out and 11 is the oldest shown. The
  // semicolon ends each mark: without it, "evt-10" would also match "evt-100".
  EXPECT_EQ(page.find("evt-10;"), std::string::npos);
  EXPECT_NE(page.find("evt-11;"), std::string::npos);
  EXPECT_LT(page.find("sms-205;"), page.find("sms-204;"));
  // 205 messages less the 200 shown leaves out sms-1 to sms-5.
  EXPECT_EQ(page.find("sms-5;"), std::string::npos);
  // The 250 numbers end in 1000 to 1249, so the first page of 50 runs from 1249 down to 1200, and
  // 1199 belongs to the next.
  EXPECT_LT(page.find("data-msisdn=\"+2250101011249\""),
            page.find("data-msisdn=\"+2250101011200\""));
  EXPECT_EQ(page.find("data-msisdn=\"+2250101011199\""), std::string::npos);

  // L'événement d'un message montre son numéro.
  const auto fin = page.find("evt-310;");
  // Searching backwards from the detail finds the start of the same row, so the phone number must
  // sit in that row, ahead of the detail.
  const auto debut = page.rfind("<tr>", fin);
  ASSERT_NE(debut, std::string::npos);
  EXPECT_NE(page.substr(debut, fin - debut).find("07 07 07 07 07"), std::string::npos);
  EXPECT_EQ(page.substr(page.find("evt-309;") - 200, 200).find("07 07 07 07 07"),
            std::string::npos);
  EXPECT_NE(page.find("aria-current=\"page\">Journal"), std::string::npos);
}

TEST_F(PageJournal, FormulairesDeLaListeNoire) {
  {
    auto con = db();
    con->executer(
        "INSERT INTO desabonnes (msisdn, motif, origine, cree_le) VALUES ('+2250707070707', "
        "'STOP', 'sms', ?)",
        {now_iso()});
  }
  auto c = client();
  auto page = c.get("/journal").corps;
  EXPECT_NE(page.find("action=\"/desabonnes/ajouter\""), std::string::npos);
  EXPECT_NE(page.find("name=\"numeros\""), std::string::npos);
  EXPECT_NE(page.find("action=\"/desabonnes/%2B2250707070707/retirer\""), std::string::npos);
}

// Les routes d'ajout et de retrait appartiennent aux pages des contacts ; on vérifie ici
// le chemin complet depuis les formulaires de cette page.
TEST_F(PageJournal, NumerosSaisisAvecEspacesOuPointsRangesEnE164) {
  auto c = client();
  // Spaces and dots inside a number do not split it, while the comma does. The trailing blank line
  // must add nothing, which the total count of 2 confirms.
  auto rep = c.post_formulaire("/desabonnes/ajouter",
                               {{"numeros", "07 07 07 07 07, 05.05.05.05.05\n  \n"}});
  EXPECT_EQ(rep.statut, 302);
  EXPECT_EQ(rep.entete("location"), "/journal");
  {
    auto con = db();
    EXPECT_EQ(
        con->entier(
            "SELECT COUNT(*) FROM desabonnes WHERE msisdn IN ('+2250707070707', '+2250505050505')"),
        2);
    EXPECT_EQ(con->entier("SELECT COUNT(*) FROM desabonnes"), 2);
  }
  auto page = c.get("/journal").corps;
  EXPECT_NE(page.find("Liste noire mise à jour."), std::string::npos);
  EXPECT_NE(page.find("05 05 05 05 05"), std::string::npos);

  // %2B is the encoded plus sign, as in the action of the page's own removal forms.
  rep = c.post_formulaire("/desabonnes/%2B2250707070707/retirer", {});
  EXPECT_EQ(rep.statut, 302);
  auto con = db();
  EXPECT_EQ(con->entier("SELECT COUNT(*) FROM desabonnes"), 1);
}

// Les mots du journal se lisent en français : types d'événements, origines du registre, suite
// donnée à un SMS reçu ; le retrait d'un numéro demande confirmation ; un numéro ne se coupe pas.
TEST_F(PageJournal, LibellesFrancaisEtConfirmationDuRetrait) {
  // The expected label is compared with raw HTML, hence &apos; in place of the apostrophe. An
  // import detail in JSON becomes a sentence built from its counts, while one that is not JSON is
  // shown as it stands. For telephone_muet the label is the type itself, with a space for the
  // underscore and a capital.
  struct Cas {
    const char* type;
    const char* detail;
    const char* attendu;  // texte de la pastille, puis du détail
    const char* detail_attendu;
  } cas[] = {
      {"en_attente", "Réservation expirée", "Remis en file", "Réservation expirée"},
      {"livre", "", "SMS livré", ""},
      {"echec", "SIM bloquée", "Échec d&apos;envoi", "SIM bloquée"},
      {"appairage", "Tecno ← Pixel", "Appairage d&apos;un téléphone", "Tecno ← Pixel"},
      {"import",
       R"({"total":3,"crees":2,"existants":1,"invalides":0,"doublons":0,"desabonnes":0,"corriges":0})",
       "Import de contacts",
       "3 ligne(s) : 2 nouveau(x), 1 déjà connu(s), 0 doublon(s), 0 illisible(s), 0 désabonné(s) "
       "ignoré(s)"},
      {"import", "pas du json", "Import de contacts", "pas du json"},
      {"telephone_muet", "Tecno", "Telephone muet", "Tecno"},
  };
  {
    auto con = db();
    for (const auto& k : cas)
      con->executer("INSERT INTO evenements (type, detail, cree_le) VALUES (?, ?, ?)",
                    {k.type, k.detail, now_iso()});
    con->executer(
        "INSERT INTO desabonnes (msisdn, motif, origine, cree_le) VALUES ('+2250707070707', 'STOP "
        "reçu par SMS', 'sms', ?)",
        {now_iso()});
    con->executer(
        "INSERT INTO desabonnes (msisdn, motif, origine, cree_le) VALUES ('+2250505050505', 'Ajout "
        "manuel', 'console', ?)",
        {now_iso()});
    con->executer(
        "INSERT INTO entrants (msisdn, corps, traite, action, recu_le) VALUES ('+2250707070707', "
        "'STOP', 1, "
        "'desabonnement', ?)",
        {now_iso()});
  }
  auto c = client();
  const std::string page = c.get("/journal").corps;
  const std::string evenements = entre(page, "class=\"table-evenements\"", "</table>");
  for (const auto& k : cas) {
    // The closing tag and the > before the label force a match on the whole text of the badge, not
    // on a part of it.
    EXPECT_NE(evenements.find(std::string(">") + k.attendu + "</span>"), std::string::npos)
        << k.type;
    // An empty string is found in any text, so a case without a detail has nothing to check here.
    if (*k.detail_attendu) {
      EXPECT_NE(evenements.find(k.detail_attendu), std::string::npos) << k.type;
    }
  }
  // Quotes are escaped in the page, so raw JSON would show up in this form.
  EXPECT_EQ(evenements.find("{&quot;total&quot;"), std::string::npos)
      << "le compte rendu brut ne s'affiche plus";
  const std::string registre = entre(page, "class=\"table-desabonnes\"", "</table>");
  EXPECT_NE(registre.find("<td>Réponse par SMS</td>"), std::string::npos) << registre;
  EXPECT_NE(registre.find("<td>Saisie dans la console</td>"), std::string::npos) << registre;
  EXPECT_NE(entre(page, "class=\"table-entrants\"", "</table>").find("Désabonné (STOP)"),
            std::string::npos);
  // Numéros dans des cellules qui ne se coupent pas ; confirmation avant chaque retrait.
  EXPECT_NE(
      registre.find("<td class=\"numero\" data-msisdn=\"+2250707070707\">07 07 07 07 07</td>"),
      std::string::npos)
      << registre;
  EXPECT_EQ(compter(registre, "data-confirmer=\"Retirer "), 2);
  EXPECT_NE(registre.find("data-confirmer=\"Retirer 05 05 05 05 05 de la liste noire ?"),
            std::string::npos);
  EXPECT_NE(page.find("<script src=\"/static/outils.js\"></script>"), std::string::npos);
  EXPECT_NE(c.get("/static/orva.css").corps.find(".numero { white-space: nowrap;"),
            std::string::npos);
}

// 120 inscriptions : trois pages, liens de l'une à l'autre qui gardent la recherche ; un numéro
// trouvé sous son écriture nationale ; une recherche sans résultat le dit ; une page illisible,
// négative ou démesurée ne fait pas d'erreur.
TEST_F(PageJournal, ListeNoirePageParPageEtRecherche) {
  inscrire(120);
  // The 120 numbers end in 1000 to 1119: page 1 holds 1119 to 1070, page 2 1069 to 1020, page 3
  // the last 20. STOP matches all of them through their motif, and the links must carry q along.
  // The twenty-digit page number does not fit in 64 bits and gives page 1; 9223372036854775807 is
  // the largest that does, so it counts as a page past the end, empty, with a link back to page 3.
  struct Cas {
    std::string adresse;
    int lignes;
    std::string present;  // morceau attendu dans la page
    std::string absent;   // morceau qui n'y est pas
  } cas[] = {
      {"/journal", 50, "Page 1 sur 3", "rel=\"prev\""},
      {"/journal?page=1", 50, "href=\"/journal?page=2#liste-noire\" rel=\"next\"", "rel=\"prev\""},
      {"/journal?page=2", 50, "href=\"/journal?page=1#liste-noire\" rel=\"prev\"", "Page 1 sur"},
      {"/journal?page=3", 20, "Page 3 sur 3", "rel=\"next\""},
      {"/journal?page=3", 20, "data-msisdn=\"+2250101011000\"", "data-msisdn=\"+2250101011020\""},
      {"/journal?q=01+01+01+10+05", 1, "data-msisdn=\"+2250101011005\"", "class=\"pagination\""},
      {"/journal?q=0101011005", 1, "value=\"0101011005\"", "Aucun numéro"},
      {"/journal?q=0707070707", 0,
       "Aucun numéro de la liste noire ne correspond à cette recherche.", "Cette page est vide"},
      {"/journal?q=STOP&page=2", 50, "href=\"/journal?page=3&amp;q=STOP#liste-noire\"",
       "Aucun numéro"},
      {"/journal?page=abc", 50, "Page 1 sur 3", "rel=\"prev\""},
      {"/journal?page=-3", 50, "Page 1 sur 3", "rel=\"prev\""},
      {"/journal?page=99999999999999999999", 50, "Page 1 sur 3", "rel=\"prev\""},
      {"/journal?page=9223372036854775807", 0, "href=\"/journal?page=3#liste-noire\"",
       "Aucun numéro dans la liste noire"},
      {"/journal?page=9223372036854775807", 0, "Cette page est vide", "rel=\"next\""},
  };
  auto c = client();
  for (const auto& k : cas) {
    const auto rep = c.get(k.adresse);
    ASSERT_EQ(rep.statut, 200) << k.adresse;
    EXPECT_EQ(lignes_du_tableau(rep.corps, "table-desabonnes"), k.lignes) << k.adresse;
    EXPECT_NE(rep.corps.find(k.present), std::string::npos) << k.adresse << " : " << k.present;
    EXPECT_EQ(rep.corps.find(k.absent), std::string::npos) << k.adresse << " : " << k.absent;
    EXPECT_NE(rep.corps.find("aria-current=\"page\">Journal"), std::string::npos) << k.adresse;
  }
}

// Le poids de la page ne suit pas celui du registre : 500 inscriptions, 50 lignes, et la page
// pèse à peine plus qu'avec 50.
TEST_F(PageJournal, ListeNoireBorneeQuelleQueSoitSaTaille) {
  auto c = client();
  inscrire(50);
  const std::size_t avec_50 = c.get("/journal").corps.size();
  {
    // inscrire restarts at suffix 1000, so the first 50 numbers would otherwise be inserted a
    // second time.
    auto con = db();
    con->executer("DELETE FROM desabonnes");
  }
  inscrire(500);
  const auto page = c.get("/journal").corps;
  EXPECT_EQ(lignes_du_tableau(page, "table-desabonnes"), 50);
  EXPECT_NE(page.find("Liste noire (500)"), std::string::npos);
  // The 1000-byte margin leaves room for the page links and the longer total. The 450 other rows
  // would exceed it even at three bytes each.
  EXPECT_LT(page.size(), avec_50 + 1000);
}

}  // namespace
}  // namespace orva
