// Page Paramètres : formulaires séparés, quota et accents, PIN, clé de l'agrégateur, pays,
// et aucun secret dans aucune page.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console/serveur/http.h"
#include "core/base.h"
#include "core/socle/coffre.h"
#include "core/socle/dossiers.h"
#include "core/socle/stockage.h"
#include "tests/console/pages_reglages_fixture.h"

namespace orva {
namespace {

using Champs = std::vector<std::pair<std::string, std::string>>;

// Each test drives the console over HTTP through poster, then checks the result twice: in the
// stored settings through lire, and in the HTML that the next GET returns. The parameter S chooses
// how the server runs, so the same helpers serve both the in-process console and the launched
// program.
template <class S>
class PageParametresDe : public test::PagesReglagesDe<S> {
 protected:
  // A refused value is redirected just like an accepted one, so the 302 proves nothing about what
  // was saved: callers must check lire or the page. The ASSERT lines leave this helper alone, not
  // the calling test, which goes on after a failure here.
  void poster(test::Client& c, const Champs& champs) {
    auto rep = c.post_formulaire("/parametres", champs);
    ASSERT_EQ(rep.statut, 302);
    ASSERT_EQ(rep.entete("location"), "/parametres");
  }
  // The default text separates a setting that was never stored from one stored empty, as the PIN
  // is once it has been removed.
  static std::string lire(const std::string& cle) { return param(cle, "<absent>"); }
  // Le texte tel que les gabarits l'échappent (l'apostrophe devient &apos;).
  static std::string echappe(std::string_view texte) {
    std::string e = echapper_html(texte);
    // The search resumes at the position just replaced; the new text holds no "&#39;", so the loop
    // moves forward and ends. For example, "l'entreprise" comes out of echapper_html as
    // "l&#39;entreprise" and leaves here as "l&apos;entreprise", which is what the page contains.
    for (auto p = e.find("&#39;"); p != std::string::npos; p = e.find("&#39;", p))
      e.replace(p, 5, "&apos;");
    return e;
  }
};
using PageParametres = PageParametresDe<test::ConsoleEnProcessus>;
// Le vrai programme, quand sa sortie standard compte aussi.
using PageParametresProgramme = PageParametresDe<test::ServeurLance>;

// Three posts fill the quota, aggregator and PIN groups, then a fourth sends just the name and
// signature. A field missing from a post must mean "leave as is", not "empty it", otherwise saving
// one group would wipe the others.
TEST_F(PageParametres, UnFormulaireNeToucheQueSesChamps) {
  auto c = client();
  poster(c, {{"quota_jour_global", "750"}, {"auto_sans_accents", "1"}});
  poster(c, {{"api_url", "https://agregateur.example/api/sms/send"},
             {"api_cle", "cle-secrete-XYZ"},
             {"api_expediteur", "BOUTIK"}});
  poster(c, {{"pin_console", "2580"}});
  // The PIN is not stored as typed, so the test keeps the stored text and compares it later
  // instead of looking for 2580.
  const std::string pin = lire("pin_console");
  ASSERT_NE(pin, "");

  poster(c, {{"societe_nom", "  Boutique Awa  "}, {"signature_sms", "Boutique Awa"}});
  // The spaces around the name are removed before storage.
  EXPECT_EQ(lire("societe_nom"), "Boutique Awa");
  EXPECT_EQ(lire("signature_sms"), "Boutique Awa");
  EXPECT_EQ(lire("pin_console"), pin);
  EXPECT_EQ(lire("quota_jour_global"), "750");
  EXPECT_EQ(lire("auto_sans_accents"), "1");
  EXPECT_EQ(lire("api_url"), "https://agregateur.example/api/sms/send");
  EXPECT_EQ(lire("api_expediteur"), "BOUTIK");
  EXPECT_EQ(lire_cle_api(), "cle-secrete-XYZ");
  // No post in this test sends mention_stop, so this is the default text, still in place.
  EXPECT_EQ(lire("mention_stop"), "STOP: repondez STOP");

  // Celui qui a choisi le PIN reste connecté ; un autre navigateur doit le donner.
  EXPECT_EQ(c.get("/parametres").statut, 200);
  // A new client carries no session cookie, so with a PIN in place it is sent to the login page.
  auto inconnu = client();
  auto rep = inconnu.get("/parametres");
  EXPECT_EQ(rep.statut, 302);
  // rfind with position 0 tests a prefix: the address may carry more after /connexion, such as a
  // query.
  EXPECT_EQ(rep.entete("location").rfind("/connexion", 0), 0u);
}

// The rows run in order on one database and each starts from what the previous one left. The
// fourth row stores 900, which is why the refused rows after it expect 900. The box is saved even
// when the quota beside it is refused: "beaucoup" with the box ticked keeps 900 but stores "1" for
// the accents.
TEST_F(PageParametres, QuotaEtCaseDesAccents) {
  struct Cas {
    Champs champs;
    std::string quota, accents;
    // True when the page must say that the quota was not saved. The success message is expected in
    // both cases, since the rest of the post is kept.
    bool refus;
  } cas[] = {
      {{{"quota_jour_global", "800"}, {"auto_sans_accents", "1"}}, "800", "1", false},
      {{{"quota_jour_global", "800"}}, "800", "0", false},
      {{{"quota_jour_global", " 1 500 "}, {"auto_sans_accents", "on"}}, "1500", "1", false},
      {{{"quota_jour_global", "900"}, {"auto_sans_accents", ""}}, "900", "0", false},
      {{{"quota_jour_global", "beaucoup"}, {"auto_sans_accents", "1"}}, "900", "1", true},
      {{{"quota_jour_global", "12.5"}}, "900", "0", true},
      {{{"quota_jour_global", "-3"}}, "900", "0", true},
      {{{"quota_jour_global", ""}}, "900", "0", true},
      {{{"quota_jour_global", "99999999999999999999999"}}, "900", "0", true},
      // Sans le champ du quota, la case n'est pas lue.
      {{{"auto_sans_accents", "1"}, {"societe_ville", "Bouaké"}}, "900", "0", false},
  };
  auto c = client();
  for (const auto& k : cas) {
    poster(c, k.champs);
    EXPECT_EQ(lire("quota_jour_global"), k.quota) << k.champs.front().second;
    EXPECT_EQ(lire("auto_sans_accents"), k.accents) << k.champs.front().second;
    // The page is read in every round so that each post is judged on its own messages. A refusal
    // left over from an earlier round would break the last row, which expects none.
    auto page = c.get("/parametres").corps;
    EXPECT_EQ(page.find("Quota journalier non enregistré") != std::string::npos, k.refus)
        << k.champs.front().second;
    EXPECT_NE(page.find("Paramètres enregistrés."), std::string::npos);
  }
}

// Each setting is tried one character over its limit, then exactly at it. The long value must be
// refused with a message giving both lengths, while the town sent in the same post is still saved.
TEST_F(PageParametres, ReglageTropLongRefuseSeulLesAutresEnregistres) {
  struct Cas {
    std::string cle;
    // Greatest accepted length; max + 1 is the first refused one.
    std::size_t max;
    std::string libelle;
  } cas[] = {
      {"societe_nom", 100, "Nom de l'entreprise"},
      {"societe_telephone", 40, "Téléphone de l'entreprise"},
      {"societe_site", 200, "Site web de l'entreprise"},
      {"societe_ville", 100, "Ville de l'entreprise"},
      {"signature_sms", 40, "Signature des SMS"},
      {"mention_stop", 160, "Mention de désabonnement"},
      {"reponse_stop", 320, "Réponse au STOP"},
      {"api_url", 500, "Adresse de l'agrégateur"},
      {"api_expediteur", 11, "Nom d'expéditeur"},
  };
  auto c = client();
  for (const auto& k : cas) {
    // Read before the post, because earlier rounds change some of these settings, the town above
    // all, and the refusal must leave whatever was there.
    const std::string avant = lire(k.cle);
    // In the societe_ville round the same key is sent twice, the long text first and an empty one
    // second. The expected refusal gives the length of the long text, so the first value is the
    // one that must be read.
    poster(c, {{k.cle, std::string(k.max + 1, 'x')},
               {"societe_ville", k.cle == "societe_ville" ? "" : "Bouaké"}});
    auto page = c.get("/parametres");
    // For api_expediteur this gives "12 caractères pour 11 au plus". The text goes through echappe
    // because several labels and the last sentence contain an apostrophe.
    const std::string attendu = echappe(
        "« " + k.libelle + " » est trop long : " + std::to_string(k.max + 1) + " caractères pour " +
        std::to_string(k.max) + " au plus. Ce réglage n'a pas été modifié.");
    EXPECT_NE(page.corps.find(attendu), std::string::npos) << k.cle;
    EXPECT_EQ(lire(k.cle), avant) << k.cle;
    if (k.cle != "societe_ville") {
      // Skipped for the town itself, whose own value has just been refused.
      EXPECT_EQ(lire("societe_ville"), "Bouaké") << k.cle;
    }
    // À la borne exacte, le réglage est pris.
    poster(c, {{k.cle, std::string(k.max, 'y')}});
    // Length is the sole criterion tested here: even api_url accepts 500 times the letter y.
    EXPECT_EQ(lire(k.cle), std::string(k.max, 'y')) << k.cle;
  }
  // Le PIN et la clé de l'agrégateur aussi : trop longs, ils ne remplacent pas ceux en place.
  poster(c, {{"pin_console", "2580"}});
  // The stored PIN and the key are both noted before the oversized posts of 65 and 501 characters,
  // then compared afterwards. A cut-down value saved in their place would show up as a difference.
  const std::string pin = lire("pin_console");
  poster(c, {{"api_cle", "cle-1"}});
  poster(c, {{"pin_console", std::string(65, '7')}});
  poster(c, {{"api_cle", std::string(501, 'k')}});
  EXPECT_EQ(lire("pin_console"), pin);
  EXPECT_EQ(lire_cle_api(), "cle-1");
}

// A PIN of spaces counts as empty, and an empty PIN removes the protection. This is the opposite
// of the aggregator key, where a blank field keeps the stored one.
TEST_F(PageParametres, PinFaitDEspacesRetireLePin) {
  auto c = client();
  poster(c, {{"pin_console", " 1234 "}});
  ASSERT_NE(lire("pin_console"), "");
  // With a PIN set, a browser without a session is redirected even from the home page.
  EXPECT_EQ(client().get("/").statut, 302);

  poster(c, {{"pin_console", "    "}});
  EXPECT_EQ(lire("pin_console"), "");
  auto page = c.get("/parametres");
  EXPECT_NE(page.corps.find("Aucun code PIN"), std::string::npos);
  // With no PIN left, the form that removes it must disappear as well.
  EXPECT_EQ(page.corps.find("Retirer le code PIN"), std::string::npos);
  EXPECT_EQ(client().get("/").statut, 200) << "la console s'ouvre sans connexion";
}

// The page never shows the stored key, so its field comes back blank on each ordinary save. Blank
// therefore has to mean "keep", and removal needs its own checkbox.
TEST_F(PageParametres, CleVideGardeLaCleEtLaCaseLaRetire) {
  auto c = client();
  poster(c, {{"api_cle", "sk_live_123456"}});
  // Three spaces are treated like an empty field: the address and sender are saved around the key,
  // which stays.
  poster(c, {{"api_url", "https://a.example"}, {"api_cle", "   "}, {"api_expediteur", "ORVA"}});
  EXPECT_TRUE(cle_api_presente());
  EXPECT_EQ(lire_cle_api(), "sk_live_123456");
  auto page = c.get("/parametres").corps;
  EXPECT_NE(page.find("Une clé est enregistrée"), std::string::npos);
  EXPECT_NE(page.find("Supprimer la clé enregistrée"), std::string::npos);
  EXPECT_EQ(page.find("sk_live_123456"), std::string::npos);

  // The field is blank here too; supprimer_cle_api alone makes the difference between keeping and
  // removing.
  poster(c, {{"api_url", "https://a.example"}, {"api_cle", ""}, {"supprimer_cle_api", "1"}});
  EXPECT_FALSE(cle_api_presente());
  EXPECT_NE(c.get("/parametres").corps.find("Aucune clé enregistrée"), std::string::npos);
}

// The country code is put in capitals before it is checked and stored: "gn" becomes GN, and the
// refusal of "fr" names FR. A refused country leaves the old one and does not stop the other
// fields of the post.
TEST_F(PageParametres, PaysRefuseSignaleSansEmpecherLeReste) {
  auto c = client();
  poster(c, {{"pays", "gn"}});
  EXPECT_EQ(lire("pays"), "GN");
  EXPECT_NE(c.get("/parametres").corps.find("<option value=\"GN\" selected>"), std::string::npos);

  poster(c, {{"pays", "fr"}, {"societe_nom", "Chez Fatou"}});
  EXPECT_EQ(lire("pays"), "GN");
  EXPECT_EQ(lire("societe_nom"), "Chez Fatou");
  auto page = c.get("/parametres").corps;
  const auto refus = page.find("Pays non pris en charge : FR");
  const auto succes = page.find("Paramètres enregistrés.");
  EXPECT_NE(refus, std::string::npos);
  EXPECT_NE(succes, std::string::npos);
  // The refusal must come before the success message on the page, so that it is not missed.
  EXPECT_LT(refus, succes);

  poster(c, {{"pays", ""}});
  EXPECT_EQ(lire("pays"), "GN") << "un pays vide ne change rien";
}

TEST_F(PageParametres, PageMontreValeursCheminAdressesEtJeton) {
  auto c = client();
  poster(c, {{"societe_site", "https://awa.ci"}, {"reponse_stop", "C'est noté."}});
  {
    auto con = db();
    // The token has no field in the settings form, so a known value is written straight to the
    // database. An UPDATE creates no row: the api_jeton setting must already exist for the page to
    // show it.
    con->executer("UPDATE parametres SET valeur = 'orva_abcdef0123456789' WHERE cle = 'api_jeton'");
  }
  auto page = c.get("/parametres");
  ASSERT_EQ(page.statut, 200);
  EXPECT_NE(page.corps.find("value=\"https://awa.ci\""), std::string::npos);
  // The closing tag ties the text to the end of the textarea, and the apostrophe must appear
  // escaped inside it.
  EXPECT_NE(page.corps.find("C&apos;est noté.</textarea>"), std::string::npos);
  EXPECT_NE(page.corps.find(chemin_base().string()), std::string::npos);
  EXPECT_NE(page.corps.find("<dd>" + std::to_string(serveur().port()) + "</dd>"),
            std::string::npos);
  EXPECT_NE(page.corps.find("value=\"orva_abcdef0123456789\" readonly"), std::string::npos);
  EXPECT_NE(page.corps.find("action=\"/parametres/api-jeton\""), std::string::npos);
  EXPECT_NE(page.corps.find("value=\"revoquer\""), std::string::npos);
  EXPECT_NE(page.corps.find("aria-current=\"page\">Paramètres"), std::string::npos);
}

// Known secrets are stored, then searched for in the event log, in the served pages and in the
// program's output. Both the typed forms and the stored forms are searched, since a page could
// leak either one.
TEST_F(PageParametresProgramme, AucunSecretDansAucunePage) {
  auto c = client();
  const std::string pin = "739164", cle = "TL-cle-agregateur-9f8e7d";
  poster(c, {{"pin_console", pin}});
  poster(c, {{"api_cle", cle}});
  // These are the values as kept in the database, read back so that they can be searched for like
  // the typed ones.
  const std::string empreinte = lire("pin_console");
  const std::string cle_stockee = lire("api_cle");
  ASSERT_NE(empreinte, "");
  ASSERT_NE(cle_stockee, "<absent>");
  ASSERT_EQ(cle_stockee.find(cle), std::string::npos) << "clé chiffrée en base";
  // A phone is created so that the phone pages have a record to show when they are searched.
  c.post_formulaire("/passerelle", {{"nom", "Tel"}});
  {
    auto con = db();
    // The percent signs make LIKE match the key or the PIN anywhere in the detail text; one
    // matching event is enough to fail.
    auto journal_texte =
        con->entier("SELECT COUNT(*) FROM evenements WHERE detail LIKE ? OR detail LIKE ?",
                    {"%" + cle + "%", "%" + pin + "%"});
    EXPECT_EQ(journal_texte, 0);
  }
  // Les morceaux de l'empreinte (sel, hachage) comptent autant que l'empreinte entière.
  std::vector<std::string> secrets = {pin, cle, empreinte, cle_stockee};
  // Cuts the stored PIN at each '$'. The last piece has no '$' after it, so f is set to the size
  // and the next d, size + 1, ends the loop. With "ab$cde" the pieces are 0 to 2 and 3 to 6, then
  // d is 7 and the loop stops.
  for (std::size_t d = 0, f; d < empreinte.size(); d = f + 1) {
    f = empreinte.find('$', d);
    if (f == std::string::npos) f = empreinte.size();
    // Pieces under 16 characters are left out: something that short could turn up in a page by
    // chance and fail the test for nothing.
    if (f - d >= 16) secrets.push_back(empreinte.substr(d, f - d));
  }
  for (const char* cible :
       {"/", "/parametres", "/passerelle", "/passerelle/liste", "/journal", "/contacts", "/listes",
        "/modeles", "/campagnes", "/collecte", "/radar", "/slogans"}) {
    auto rep = c.get(cible);
    // Une page absente ou en erreur ne montre rien ; seules les pages servies comptent.
    if (rep.statut != 200) continue;
    for (const auto& s : secrets)
      EXPECT_EQ(rep.corps.find(s), std::string::npos) << cible << " montre " << s;
  }
  EXPECT_EQ(serveur().sortie().find(cle), std::string::npos);
}

// Un seul formulaire porte tous les réglages ordinaires : deux changements faits dans deux
// rubriques partent ensemble et sont gardés tous les deux ; le PIN et le jeton restent à part.
TEST_F(PageParametres, UnSeulFormulairePourLesReglagesOrdinaires) {
  auto c = client();
  // The PIN must be set before the page is read: the form that removes it exists only then, and
  // the count of three forms below relies on it.
  poster(c, {{"pin_console", "2580"}});
  const std::string pin = lire("pin_console");
  const std::string page = c.get("/parametres").corps;
  // Keeps just the text of the main form, so the checks below can tell a field inside it from one
  // elsewhere on the page.
  const std::string form =
      entre(page, "<form method=\"post\" action=\"/parametres\" id=\"form-reglages\"", "</form>");
  ASSERT_FALSE(form.empty()) << page;
  EXPECT_NE(form.find("data-avertir-sortie"), std::string::npos);
  for (const char* champ : {"societe_nom", "societe_telephone", "societe_site", "societe_ville",
                            "signature_sms", "mention_stop", "reponse_stop", "quota_jour_global",
                            "auto_sans_accents", "pays", "api_url", "api_cle", "api_expediteur"})
    EXPECT_NE(form.find(std::string("name=\"") + champ + "\""), std::string::npos) << champ;
  // A blank PIN removes the protection, so a PIN field in this form would drop it on each ordinary
  // save.
  EXPECT_EQ(form.find("name=\"pin_console\""), std::string::npos);
  EXPECT_EQ(form.find("api-jeton"), std::string::npos);
  EXPECT_EQ(compter(form, "type=\"submit\""), 1);
  EXPECT_NE(form.find(">Enregistrer les paramètres</button>"), std::string::npos);
  // The searched text stops before the end of the tag, so the form that also has an id is counted
  // with the two others.
  EXPECT_EQ(compter(page, "<form method=\"post\" action=\"/parametres\""), 3)
      << "le formulaire unique et les deux du PIN";
  EXPECT_NE(page.find("<script src=\"/static/modifications.js\"></script>"), std::string::npos);
  EXPECT_NE(c.get("/static/modifications.js").corps.find("beforeunload"), std::string::npos);

  // Ce que le navigateur envoie : tout le formulaire, avec une entreprise et une mention changées.
  poster(c, {{"societe_nom", "Boutique Awa"},
             {"signature_sms", ""},
             {"societe_telephone", ""},
             {"societe_site", ""},
             {"societe_ville", "Bouaké"},
             {"mention_stop", "STOP au 0707"},
             {"reponse_stop", "C'est noté."},
             {"quota_jour_global", "1000"},
             {"pays", "CI"},
             {"api_url", ""},
             {"api_cle", ""},
             {"api_expediteur", ""}});
  // The name and the mention belong to different sections, yet one post must save both.
  EXPECT_EQ(lire("societe_nom"), "Boutique Awa");
  EXPECT_EQ(lire("societe_ville"), "Bouaké");
  EXPECT_EQ(lire("mention_stop"), "STOP au 0707");
  EXPECT_EQ(lire("reponse_stop"), "C'est noté.");
  // The post has no auto_sans_accents, as a browser sends nothing for an unticked box. The quota
  // field is present, so the absence is read as "0".
  EXPECT_EQ(lire("auto_sans_accents"), "0");
  EXPECT_EQ(lire("pin_console"), pin);
  const std::string apres = c.get("/parametres").corps;
  // One message for the whole post, not one per section. The message from the PIN post was already
  // used up when the page was first read.
  EXPECT_EQ(compter(apres, "Paramètres enregistrés."), 1);
  EXPECT_NE(apres.find("value=\"Boutique Awa\""), std::string::npos);
  EXPECT_NE(apres.find("value=\"STOP au 0707\""), std::string::npos);
}

}  // namespace
}  // namespace orva
