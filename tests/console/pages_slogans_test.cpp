// Page Slogans : fiches, propositions (gabarits, repli quand le modèle de langage manque),
// favoris et leur export, route JSON.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base.h"
#include "slogans/slogans_ia_details.h"
#include "tests/console/pages_carnet_fixture.h"
#include "tests/support/fuite_cle.h"

namespace orva {
namespace {

using test::Flash;

// Le modèle de langage est configuré mais injoignable : le port 1, réservé, où personne n'écoute
// (un port « libre » choisi d'avance pourrait être pris entre-temps par un autre test).
class PagesSlogans : public test::PagesCarnet {
 protected:
  // The variables are set before the base fixture starts, so that anything it sets up already sees
  // this configuration.
  void SetUp() override {
    ::setenv("ORVA_IA_URL", "http://127.0.0.1:1", 1);
    ::setenv("ORVA_IA_CLE", "cle-de-test", 1);
    ::setenv("ORVA_IA_MODELE", "modele-de-test", 1);
    test::PagesCarnet::SetUp();
  }
  // Runs in the reverse order of SetUp, then clears the variables so that later tests in the same
  // process do not inherit a configured model.
  void TearDown() override {
    test::PagesCarnet::TearDown();
    for (const char* v : {"ORVA_IA_URL", "ORVA_IA_CLE", "ORVA_IA_MODELE"}) ::unsetenv(v);
  }
};

TEST_F(PagesSlogans, FicheEnregistreeModifieeSupprimee) {
  // Covers the clean-up of input: spaces around the name go, and the benefits lose their dash and
  // blank lines, so "rapide\n- chaud\n\n" comes back below as "rapide\nchaud\n".
  auto s = poster("/slogans/fiches", {{"nom", "  Livraison <b>express</b> "},
                                      {"quoi", "livraison de repas"},
                                      {"benefices", "rapide\n- chaud\n\n"}});
  EXPECT_EQ(s.flashes,
            (std::vector<Flash>{{"succes", "Fiche « Livraison <b>express</b> » enregistrée."}}));
  // Works without a filter because this test has created a single row so far.
  const auto fid = entier("SELECT id FROM fiches_produits");
  EXPECT_EQ(s.location, "/slogans?fiche=" + std::to_string(fid));

  // Le formulaire d'édition remet les listes un élément par ligne ; le nom reste du texte.
  std::string corps = page("/slogans?modifier=" + std::to_string(fid));
  EXPECT_TRUE(contient(corps, ">rapide\nchaud\n</textarea>")) << corps;
  // The markup typed in the name must reach the page escaped; the flash above holds the raw text
  // because it is compared before any HTML rendering.
  EXPECT_FALSE(contient(corps, "<b>express</b>"));
  EXPECT_TRUE(contient(corps, "Livraison &lt;b&gt;express&lt;/b&gt;"));

  // Mise à jour de la même fiche ; sans nom : refus avec le texte du cœur.
  s = poster("/slogans/fiches", {{"id", std::to_string(fid)}, {"nom", "Livraison"}});
  // Sending the id updates in place: the count stays at 1 while the name changes.
  EXPECT_EQ(entier("SELECT COUNT(*) FROM fiches_produits"), 1);
  EXPECT_EQ(texte("SELECT nom FROM fiches_produits"), "Livraison");
  s = poster("/slogans/fiches", {{"nom", "  "}});
  EXPECT_EQ(s.location, "/slogans");
  EXPECT_EQ(s.flashes, (std::vector<Flash>{{"erreur", "Donnez un nom au produit ou service."}}));

  // Un identifiant fait de lettres ne désigne aucune fiche : refus sans 500, rien de créé.
  s = poster("/slogans/fiches", {{"id", "abc"}, {"nom", "Copie"}});
  // A redirect, as for an ordinary form, and the unchanged count shows that the bad id was not
  // taken as a request for a new record.
  EXPECT_EQ(s.statut, 302);
  EXPECT_EQ(entier("SELECT COUNT(*) FROM fiches_produits"), 1);
  for (const char* cible :
       {"/slogans?fiche=abc", "/slogans?modifier=12x", "/api/slogans?fiche=abc"})
    EXPECT_EQ(c().get(cible).statut, 200) << cible;
  // In the path the id is part of the address, so letters give 404, whereas the same letters in a
  // query string are tolerated with 200.
  EXPECT_EQ(c().post_formulaire("/slogans/fiches/abc/supprimer", {}).statut, 404);

  s = poster("/slogans/fiches/" + std::to_string(fid) + "/supprimer", {});
  EXPECT_EQ(s.location, "/slogans");
  EXPECT_EQ(s.flashes, (std::vector<Flash>{{"succes", "Fiche supprimée."}}));
  EXPECT_EQ(entier("SELECT COUNT(*) FROM fiches_produits"), 0);
}

TEST_F(PagesSlogans, NombreBorneEtRepliSurLesGabarits) {
  struct Cas {
    std::string requete;
    // Serves twice: as the expected number of rows, or their upper limit, and as the value shown
    // in the form field.
    int attendu_max;
    bool exact;
  };
  // Zero and empty fall back to 12, and 100 is capped at 40. The templates may yield fewer than 40
  // distinct lines, so that case only demands more than 12 and at most 40.
  const std::vector<Cas> cas = {{"nombre=0", 12, true},
                                {"nombre=", 12, true},
                                {"nombre=100", 40, false},
                                {"nombre=3", 3, true}};
  for (const auto& c_ : cas) {
    const std::string corps = page("/slogans?graine=7&" + c_.requete);
    const int n = compter(corps, "<tr class=\"proposition\">");
    if (c_.exact)
      EXPECT_EQ(n, c_.attendu_max) << c_.requete;
    else
      EXPECT_TRUE(n > 12 && n <= c_.attendu_max) << c_.requete << " : " << n;
    // The field shows the corrected number and not the one requested: nombre=100 displays 40 even
    // if fewer proposals were found.
    EXPECT_TRUE(contient(corps, "value=\"" + std::to_string(c_.attendu_max) + "\"")) << c_.requete;
  }
  // Le même réglage par formulaire (POST) que par la chaîne de requête.
  auto rep = c().post_formulaire("/slogans", {{"nombre", "100"}, {"graine", "7"}});
  EXPECT_EQ(rep.statut, 200);
  // More than the default 12 proves that the number was read from the form body and not ignored.
  EXPECT_GT(compter(rep.corps, "<tr class=\"proposition\">"), 12);

  // Modèle injoignable : propositions des gabarits et note de repli ; le moteur revient aux
  // gabarits.
  const std::string corps = page("/slogans?moteur=ia&nombre=5");
  // The model cannot answer, yet the five requested proposals are there, so the page stays usable
  // without it.
  EXPECT_EQ(compter(corps, "<tr class=\"proposition\">"), 5);
  const auto debut = corps.find("note-ia\" role=\"status\">");
  // Stops here if the note is absent; substr below would throw on npos.
  ASSERT_NE(debut, std::string::npos) << corps;
  const auto fin = corps.find("</p>", debut);
  const std::string note = desechapper(corps.substr(debut, fin - debut));
  // Only the ending is fixed, as the reason for the failure comes before it.
  EXPECT_TRUE(note.ends_with(" Repli sur les gabarits.")) << note;
  EXPECT_TRUE(contient(corps, "value=\"gabarits\" checked"));
  EXPECT_TRUE(contient(corps, "modele-de-test"));
  EXPECT_TRUE(contient(corps, "data-ia-etat=\"injoignable\""));

  // La route JSON : pas de repli, 503 avec le seul membre « erreur ».
  auto api = c().get("/api/slogans?moteur=ia");
  EXPECT_EQ(api.statut, 503);
  const auto j = nlohmann::json::parse(api.corps);
  ASSERT_TRUE(j.is_object());
  // A single member guarantees that no template proposals are slipped in beside the error: a
  // program calling this route must be able to tell that the model failed.
  EXPECT_EQ(j.size(), 1u);
  EXPECT_TRUE(j["erreur"].is_string() && !j["erreur"].get<std::string>().empty());
  // Gabarits : 10 par défaut, au plus 40, 0 vaut le défaut.
  for (const auto& [requete, n] : std::vector<std::pair<std::string, std::size_t>>{
           {"", 10}, {"?nombre=0", 10}, {"?nombre=3&genre=inconnu", 3}}) {
    auto r = c().get("/api/slogans" + requete);
    EXPECT_EQ(r.statut, 200) << requete;
    // The route has its own default of 10, unlike the page's 12. An unknown genre is tolerated and
    // still gives the 3 proposals asked for.
    EXPECT_EQ(nlohmann::json::parse(r.corps).size(), n) << requete;
  }
  const auto quarante = nlohmann::json::parse(c().get("/api/slogans?nombre=100").corps);
  EXPECT_LE(quarante.size(), 40u);
  EXPECT_EQ(quarante[0]["genre"], "slogan");
}

using test::base64;
using test::en_capitales;
using test::morceau_de;

// Une passerelle qui refuse la clé et la recopie dans son erreur : la page, la route JSON, le
// journal et les erreurs du programme n'en montrent rien, ni entière ni en morceaux.
TEST_F(PagesSlogans, LaCleRecopieeParLaPasserelleNeParaitNullePart) {
  // Mixes upper and lower case with a double quote, which JSON and HTML both escape, so a leak
  // could also show up in an altered spelling.
  const std::string cle = "sk-Qz/7\"Wm9-pLx4Rb8Tv2Nk";
  httplib::Server passerelle;
  // The health route answers normally, so the failure under test comes from the refused key and
  // not from an unreachable gateway.
  passerelle.Get("/health", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  passerelle.Post("/v1/messages", [](const httplib::Request& req, httplib::Response& res) {
    const std::string recue = req.get_header_value("x-api-key");
    std::string coupee;
    // Puts a space before every third character except the first, so "abcdef" becomes "abc def".
    // Together with the capitals and base64 forms, this defeats a filter that only replaces the
    // exact key.
    for (std::size_t i = 0; i < recue.size(); ++i)
      coupee += (i > 0 && i % 3 == 0 ? " " : "") + recue.substr(i, 1);
    res.status = 401;
    res.set_content(
        nlohmann::json{{"type", "error"},
                       {"error",
                        {{"type", "authentication_error"},
                         {"message", "invalid x-api-key " + recue + " / " + en_capitales(recue) +
                                         " / " + coupee + " / " + base64(recue)}}}}
            .dump(),
        "application/json");
  });
  // Binding first gives a known port before the thread starts; listening blocks, so it needs a
  // thread of its own.
  const int port = passerelle.bind_to_any_port("127.0.0.1");
  std::thread fil([&] { passerelle.listen_after_bind(); });
  while (!passerelle.is_running()) std::this_thread::yield();
  ::setenv("ORVA_IA_URL", ("http://127.0.0.1:" + std::to_string(port)).c_str(), 1);
  ::setenv("ORVA_IA_CLE", cle.c_str(), 1);
  // The address and key have just changed, so a state remembered from the earlier unreachable
  // address must not be reused. It is cleared again at the end for the tests that follow.
  slogans::detail::oublier_sonde();

  const std::string attendu = "Le gateway a repondu 401 : cle refusee, verifiez la cle du gateway.";
  // The capture surrounds both requests, so what either one writes to stderr is searched too.
  testing::internal::CaptureStderr();
  const std::string corps = page("/slogans?moteur=ia&nombre=5");
  const auto api = c().get("/api/slogans?moteur=ia");
  const std::string erreurs = testing::internal::GetCapturedStderr();
  // Stopping makes the listening call return, without which join would wait forever. Both happen
  // before the first ASSERT, because leaving the test with a joinable thread would terminate the
  // process.
  passerelle.stop();
  fil.join();
  slogans::detail::oublier_sonde();

  const auto debut = corps.find("note-ia\" role=\"status\">");
  ASSERT_NE(debut, std::string::npos) << corps;
  const std::string note = desechapper(corps.substr(debut, corps.find("</p>", debut) - debut));
  EXPECT_NE(note.find(attendu + " Repli sur les gabarits."), std::string::npos) << note;
  EXPECT_EQ(api.statut, 503);
  // The route gives the bare error, without the fallback sentence the page adds, since it does not
  // fall back.
  EXPECT_EQ(nlohmann::json::parse(api.corps), (nlohmann::json{{"erreur", attendu}})) << api.corps;
  // Flattens the whole journal into one string to search; COALESCE covers an empty table, where
  // group_concat yields NULL.
  const std::string journal =
      texte("SELECT COALESCE(group_concat(type || ' ' || detail, ' | '), '') FROM evenements");
  // The page is searched both as sent and unescaped, because an escaped quote would otherwise hide
  // a copy of the key. The label tells which output leaked.
  for (const auto& [ou, texte] :
       std::vector<std::pair<std::string, std::string>>{{"page", corps},
                                                        {"page lue", desechapper(corps)},
                                                        {"route JSON", api.corps},
                                                        {"journal", journal},
                                                        {"erreurs", erreurs}})
    EXPECT_EQ(morceau_de(texte, cle), "") << ou << " : " << texte;
}

TEST_F(PagesSlogans, FavorisGardesExportesSupprimes) {
  // Texte blanc : rien ; retour à la page d'origine.
  auto s = poster("/slogans/garder", {{"texte", "   "}},
                  {{"Referer", "http://127.0.0.1/slogans?genre=sms"}});
  // A blank text is dropped silently, with no flash, and the Referer brings the user back with the
  // filters intact. Without that header, the next request lands on /slogans.
  EXPECT_EQ(s.location, "http://127.0.0.1/slogans?genre=sms");
  EXPECT_TRUE(s.flashes.empty());
  // The leading "=" and the script tag prepare two later checks: escaping in the page and
  // neutralising in the export.
  s = poster("/slogans/garder", {{"texte", " =Vite <script>alert(1)</script> "},
                                 {"produit", "Livraison"},
                                 {"genre", "sms"},
                                 {"note", "87"}});
  EXPECT_EQ(s.location, "/slogans");
  EXPECT_EQ(s.flashes, (std::vector<Flash>{{"succes", "Slogan enregistré dans vos favoris."}}));
  poster("/slogans/garder", {{"texte", "Deuxième"}, {"note", "abc"}});
  // A note that is not a number is stored as 0 and does not prevent the slogan from being kept.
  EXPECT_EQ(entier("SELECT note FROM slogans WHERE texte = 'Deuxième'"), 0);

  const std::string corps = page("/slogans");
  EXPECT_FALSE(contient(corps, "<script>alert(1)"));
  // The slogan kept last is listed first, and the export below follows the same order.
  EXPECT_LT(corps.find("Deuxième"), corps.find("=Vite"));

  auto csv = c().get("/slogans/export.csv");
  EXPECT_EQ(csv.statut, 200);
  EXPECT_TRUE(contient(csv.entete("content-disposition"), "slogans.csv"));
  // The file starts with the UTF-8 byte order mark, so spreadsheets read the accents correctly,
  // then a semicolon-separated header ended by CRLF. The comparison stops before the creation
  // time, which changes at each run.
  EXPECT_TRUE(
      csv.corps.starts_with("\xEF\xBB\xBFtexte;produit;genre;note;cree_le\r\nDeuxième;;;0;"))
      << csv.corps;
  // An apostrophe is put before the "=" so that a spreadsheet shows the text instead of evaluating
  // it as a formula. The markup stays raw, as a CSV file needs no HTML escaping.
  EXPECT_TRUE(contient(csv.corps, "'=Vite <script>alert(1)</script>;Livraison;sms;87;"));

  const auto id = entier("SELECT id FROM slogans WHERE texte = 'Deuxième'");
  s = poster("/slogans/" + std::to_string(id) + "/supprimer", {});
  EXPECT_EQ(s.location, "/slogans");
  EXPECT_TRUE(s.flashes.empty());
  // One row left shows that the deletion removed the chosen favourite alone.
  EXPECT_EQ(entier("SELECT COUNT(*) FROM slogans"), 1);
}

}  // namespace
}  // namespace orva
