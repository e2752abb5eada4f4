// Page Téléphones : création avec code d'appairage, actions, état en ligne, adresses.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include "console/serveur/http.h"
#include "core/socle/horloge.h"
#include "core/socle/stockage.h"
#include "tests/console/pages_reglages_fixture.h"

namespace orva {
namespace {

using namespace std::chrono;

// Tests act through the HTTP forms and check the passerelles table directly, through helpers that
// ask for the database on each call and so see what the last request wrote. They also use the
// table to set dates and counters that a form cannot produce, such as a phone last seen two
// minutes ago.
class PagePasserelle : public test::PagesReglages {
 protected:
  // The new phone is taken to be the one with the highest id, which holds because each test
  // creates phones one at a time. A refused creation gets the same redirect, and the id returned
  // would then belong to an older phone, so callers must pass valid values. EXPECT is used because
  // ASSERT cannot be used in a function that returns a value.
  std::int64_t creer(test::Client& c, const std::string& nom, const std::string& quota) {
    auto rep = c.post_formulaire("/passerelle", {{"nom", nom}, {"quota_jour", quota}});
    EXPECT_EQ(rep.statut, 302);
    EXPECT_EQ(rep.entete("location"), "/passerelle");
    auto con = db();
    return con->entier("SELECT MAX(id) FROM passerelles");
  }
  // The result is dereferenced without a check, so the id must exist: do not call this for a
  // deleted phone.
  static Ligne ligne(std::int64_t id) {
    auto con = db();
    return *con->ligne("SELECT * FROM passerelles WHERE id = ?", {id});
  }
  // Counts all phones, active or not, which shows that a refused request neither added nor removed
  // one.
  static std::int64_t nb_passerelles() {
    auto con = db();
    return con->entier("SELECT COUNT(*) FROM passerelles");
  }
};

// A name of spaces and an empty quota both fall back to defaults. The code is shown to the user
// once, in the message that follows the creation, while the token is never shown.
TEST_F(PagePasserelle, CreationParDefautDonneUnCodeDeSixCaracteresDansLeMessage) {
  auto c = client();
  const auto id = creer(c, "   ", "");
  const Ligne p = ligne(id);
  EXPECT_EQ(p.texte("nom"), "Téléphone ORVA");
  EXPECT_EQ(p.entier("quota_jour"), 500);
  EXPECT_EQ(p.entier("actif"), 1);
  // -1 means that no battery level has been received yet, which keeps it apart from a real level
  // of 0.
  EXPECT_EQ(p.entier("batterie"), -1);
  EXPECT_TRUE(p.nul("derniere_vue"));
  const std::string code = p.texte("code_appairage");
  // The alphabet has no B, I, O, S or Z and no 0, 1, 2, 5, 6 or 8, so a code copied by hand cannot
  // mix up pairs such as O and 0.
  EXPECT_TRUE(std::regex_match(code, std::regex("[ACDEFGHJKLMNPQRTUVWXY3479]{6}"))) << code;
  const std::string jeton = p.texte("jeton");
  // The fixed prefix is followed by exactly 32 characters, all usable in a URL without escaping.
  EXPECT_TRUE(std::regex_match(jeton, std::regex("GW-[A-Za-z0-9_-]{32}"))) << jeton;

  auto page = c.get("/passerelle");
  ASSERT_EQ(page.statut, 200);
  EXPECT_NE(page.corps.find("Passerelle « Téléphone ORVA » créée. Code d&apos;appairage : " + code +
                            " (valable 30 minutes)"),
            std::string::npos);
  EXPECT_EQ(page.corps.find(jeton), std::string::npos) << "le jeton ne s'affiche pas";
  EXPECT_NE(page.corps.find("En attente d&apos;appairage"), std::string::npos);

  // Le message n'apparaît qu'une fois : le code ne se relit ni sur la page ni dans sa liste
  // rafraîchie.
  for (const char* cible : {"/passerelle", "/passerelle/liste"}) {
    // The first GET used up the message, so neither the full page nor the fragment that refreshes
    // the list may still hold the code.
    auto encore = c.get(cible);
    EXPECT_EQ(encore.statut, 200) << cible;
    EXPECT_EQ(encore.corps.find(code), std::string::npos) << cible;
    EXPECT_EQ(encore.corps.find(jeton), std::string::npos) << cible;
  }
}

// Spaces around a name are dropped, and those inside a number too: "1 200" gives 1200. An empty
// quota means the default of 500, but "0" is a real value and stays 0. 1000000 is the highest
// quota accepted.
TEST_F(PagePasserelle, NomEtQuotaSaisis) {
  struct Cas {
    std::string nom, quota;
    std::string nom_attendu;
    std::int64_t quota_attendu;
  } cas[] = {
      {"  Samsung boutique ", "250", "Samsung boutique", 250},
      {"Tecno", "", "Tecno", 500},
      {"Itel", "1 200", "Itel", 1200},
      {"Nokia", "0", "Nokia", 0},
      {"<script>x</script>", "1000000", "<script>x</script>", 1000000},
  };
  auto c = client();
  for (const auto& k : cas) {
    const Ligne p = ligne(creer(c, k.nom, k.quota));
    // The name is stored exactly as typed, markup included; escaping happens when the page is
    // written, as checked after the loop.
    EXPECT_EQ(p.texte("nom"), k.nom_attendu) << k.nom;
    EXPECT_EQ(p.entier("quota_jour"), k.quota_attendu) << k.quota;
  }
  auto page = c.get("/passerelle");
  EXPECT_EQ(page.corps.find("<script>x</script>"), std::string::npos) << "nom échappé";
  EXPECT_NE(page.corps.find("&lt;script&gt;x&lt;/script&gt;"), std::string::npos);
}

// A bad quota at creation is refused, not replaced by the default, and no phone is created. The
// message repeats what was typed. "1e9" is refused as a whole: it is read neither as 1 nor as a
// power of ten.
TEST_F(PagePasserelle, NomOuQuotaHorsBornesRefuses) {
  struct Cas {
    std::string nom, quota;
    std::string erreur;
  } cas[] = {
      {"Tecno", "abc",
       "« Quota journalier du téléphone » doit être un nombre entier de 0 à 1000000 (saisi : « abc "
       "»)."},
      {"Tecno", "12.5",
       "« Quota journalier du téléphone » doit être un nombre entier de 0 à 1000000 (saisi : « "
       "12.5 »)."},
      {"Tecno", "-4",
       "« Quota journalier du téléphone » doit être un nombre entier de 0 à 1000000 (saisi : « -4 "
       "»)."},
      {"Tecno", "1000001",
       "« Quota journalier du téléphone » doit être un nombre entier de 0 à 1000000 (saisi : « "
       "1000001 »)."},
      {"Tecno", "1e9",
       "« Quota journalier du téléphone » doit être un nombre entier de 0 à 1000000 (saisi : « 1e9 "
       "»)."},
      {std::string(81, 'T'), "500",
       "« Nom du téléphone » est trop long : 81 caractères pour 80 au plus."},
  };
  auto c = client();
  for (const auto& k : cas) {
    // Posted directly and not through creer, which would look for an id in a table that must stay
    // empty.
    auto rep = c.post_formulaire("/passerelle", {{"nom", k.nom}, {"quota_jour", k.quota}});
    EXPECT_EQ(rep.entete("location"), "/passerelle");
    auto page = c.get("/passerelle");
    // echapper_html is enough here because these messages contain no apostrophe, the one character
    // the templates escape differently.
    const std::string attendu = echapper_html(k.erreur + " Téléphone non créé.");
    EXPECT_NE(page.corps.find(attendu), std::string::npos) << k.erreur;
    // No round may create a phone, so the count stays at zero through the whole table.
    EXPECT_EQ(nb_passerelles(), 0) << k.erreur;
  }
  // La même règle pour changer le quota d'un téléphone : message, quota inchangé.
  const auto id = creer(c, "A", "300");
  c.post_formulaire("/passerelle/" + std::to_string(id) + "/action",
                    {{"action", "quota"}, {"quota_jour", "1e9"}});
  auto page = c.get("/passerelle");
  // Only the end of the message is searched for, since this page also carries the message from
  // creating the phone.
  EXPECT_NE(page.corps.find(echapper_html("(saisi : « 1e9 »). Quota inchangé.")),
            std::string::npos);
  EXPECT_EQ(ligne(id).entier("quota_jour"), 300);
}

// The same action switches the phone off and on again, so its effect depends on the current state:
// sent twice, it cancels itself out.
TEST_F(PagePasserelle, BasculerDeuxFoisRendActif) {
  auto c = client();
  const auto id = creer(c, "A", "500");
  const std::string cible = "/passerelle/" + std::to_string(id) + "/action";
  EXPECT_EQ(c.post_formulaire(cible, {{"action", "basculer"}}).statut, 302);
  EXPECT_EQ(ligne(id).entier("actif"), 0);
  EXPECT_NE(c.get("/passerelle").corps.find("Désactivé"), std::string::npos);
  c.post_formulaire(cible, {{"action", "basculer"}});
  EXPECT_EQ(ligne(id).entier("actif"), 1);
}

// The rows run in order on one phone, so each expected quota is the one left by the rows above. It
// goes from 500 to 300, back to 500 for an empty field, stays there through three refusals, then
// drops to 0 and remains there.
TEST_F(PagePasserelle, ActionsQuotaRemiseAZeroInconnueEtSuppression) {
  auto c = client();
  const auto id = creer(c, "A", "500");
  // A second phone makes it visible if an action or the deletion reaches more than its target.
  const auto autre = creer(c, "B", "500");
  {
    auto con = db();
    // A counter of 42 is set by hand so that the reset has something to clear and the other
    // actions have something to preserve.
    con->executer("UPDATE passerelles SET envoyes_jour = 42, jour = '2025-01-01' WHERE id = ?",
                  {id});
  }
  const std::string cible = "/passerelle/" + std::to_string(id) + "/action";
  struct Cas {
    std::vector<std::pair<std::string, std::string>> champs;
    // Values expected in the table after the row. An unknown action such as "detruire", or none at
    // all, must ignore the quota sent with it.
    std::int64_t quota, envoyes;
  } cas[] = {
      {{{"action", "quota"}, {"quota_jour", "300"}}, 300, 42},
      {{{"action", "quota"}, {"quota_jour", ""}}, 500, 42},
      // Illisible ou hors de la plage : refusé, le quota ne bouge pas.
      {{{"action", "quota"}, {"quota_jour", "beaucoup"}}, 500, 42},
      {{{"action", "quota"}, {"quota_jour", "-4"}}, 500, 42},
      {{{"action", "quota"}, {"quota_jour", "9223372036854775807"}}, 500, 42},
      {{{"action", "quota"}, {"quota_jour", "0"}}, 0, 42},
      {{{"action", "detruire"}, {"quota_jour", "7"}}, 0, 42},
      {{{"quota_jour", "7"}}, 0, 42},
      {{{"action", "reinitialiser"}}, 0, 0},
  };
  for (const auto& k : cas) {
    auto rep = c.post_formulaire(cible, k.champs);
    EXPECT_EQ(rep.statut, 302);
    EXPECT_EQ(rep.entete("location"), "/passerelle");
    const Ligne p = ligne(id);
    EXPECT_EQ(p.entier("quota_jour"), k.quota) << k.champs.front().second;
    EXPECT_EQ(p.entier("envoyes_jour"), k.envoyes) << k.champs.front().second;
    EXPECT_EQ(p.entier("actif"), 1);
    EXPECT_EQ(nb_passerelles(), 2);
  }
  // Un identifiant sans téléphone ne change rien ; la suppression n'emporte que le bon.
  EXPECT_EQ(c.post_formulaire("/passerelle/9999/action", {{"action", "supprimer"}}).statut, 302);
  EXPECT_EQ(nb_passerelles(), 2);
  c.post_formulaire(cible, {{"action", "supprimer"}});
  EXPECT_EQ(nb_passerelles(), 1);
  // Checking the name as well as the count proves that the phone left is the other one.
  EXPECT_EQ(ligne(autre).texte("nom"), "B");
}

// The id must be digits and nothing else. Read loosely, "1.5" or "1%20", which decodes to a 1 and
// a space, would become 1 and could delete a real phone. The last address has an empty id.
TEST_F(PagePasserelle, IdentifiantNonEntierDonne404) {
  auto c = client();
  creer(c, "A", "500");
  for (const char* cible :
       {"/passerelle/abc/action", "/passerelle/-1/action", "/passerelle/1.5/action",
        "/passerelle/1%20/action", "/passerelle//action"}) {
    EXPECT_EQ(c.post_formulaire(cible, {{"action", "supprimer"}}).statut, 404) << cible;
  }
  EXPECT_EQ(nb_passerelles(), 1);
}

// Three phones cover three states: one seen 30 seconds ago is online, one seen 121 seconds ago is
// offline, and one never paired has an expired code.
TEST_F(PagePasserelle, EtatEnLigneBatterieEtCompteDuJour) {
  auto c = client();
  const auto vu = creer(c, "Vu", "200");
  const auto ancien = creer(c, "Ancien", "500");
  const auto jamais = creer(c, "Jamais", "500");
  // Taken once, so that all the dates written below are counted from the same instant.
  const auto t = now();
  {
    auto con = db();
    // The empty code marks the phone as paired; otherwise it would be shown as waiting for
    // pairing. The day is set to today so that the 37 messages count.
    con->executer(
        "UPDATE passerelles SET code_appairage = '', derniere_vue = ?, batterie = 87, appareil = "
        "'Samsung A12', "
        "sim = 'Orange CI', envoyes_jour = 37, jour = ? WHERE id = ?",
        {iso(t.utc - seconds(30)), formater(t, "%Y-%m-%d"), vu});
    // Un compteur d'un autre jour ne compte plus aujourd'hui.
    con->executer(
        "UPDATE passerelles SET code_appairage = '', derniere_vue = ?, envoyes_jour = 99, jour = "
        "'2020-01-01' "
        "WHERE id = ?",
        {iso(t.utc - seconds(121)), ancien});
    // Code pendant plus de 30 minutes : expiré.
    con->executer("UPDATE passerelles SET cree_le = ? WHERE id = ?",
                  {iso(t.utc - seconds(1801)), jamais});
  }
  auto liste = c.get("/passerelle/liste");
  ASSERT_EQ(liste.statut, 200);
  auto carte = [&](std::int64_t id) {
    // Cuts out the card of one phone, so that a value found there cannot come from another. The
    // closing quote after the id keeps telephone-1 from matching telephone-10.
    return entre(liste.corps, "id=\"telephone-" + std::to_string(id) + "\"", "</article>");
  };
  const std::string a = carte(vu), b = carte(ancien), j = carte(jamais);
  EXPECT_NE(a.find("data-etat=\"en_ligne\""), std::string::npos) << a;
  EXPECT_NE(a.find("87 %"), std::string::npos);
  EXPECT_NE(a.find("Samsung A12"), std::string::npos);
  EXPECT_NE(a.find("Orange CI"), std::string::npos);
  EXPECT_NE(a.find("37 / 200"), std::string::npos);
  EXPECT_NE(b.find("data-etat=\"hors_ligne\""), std::string::npos) << b;
  // The stored counter is 99, but its day is in 2020, so the card shows 0 for today.
  EXPECT_NE(b.find("0 / 500"), std::string::npos);
  EXPECT_NE(j.find("data-etat=\"expire\""), std::string::npos) << j;
  EXPECT_NE(j.find("Jamais"), std::string::npos);
  // The total counts all three phones, including the offline one and the one never paired.
  EXPECT_NE(liste.corps.find("Téléphones en ligne : <strong>1</strong> sur 3."), std::string::npos);
  // Le fragment n'a pas la mise en page et ne consomme pas les messages.
  EXPECT_EQ(liste.corps.find("<html"), std::string::npos);
}

// No phone is created here, so the page must show its empty-list text along with the port to type
// into the phone.
TEST_F(PagePasserelle, AdressesEtPortAffiches) {
  auto c = client();
  auto page = c.get("/passerelle");
  ASSERT_EQ(page.statut, 200);
  const std::string port = std::to_string(serveur().port());
  EXPECT_NE(page.corps.find("<strong>" + port + "</strong>"), std::string::npos);
  EXPECT_NE(page.corps.find("aria-current=\"page\">Téléphones"), std::string::npos);
  EXPECT_NE(page.corps.find("Aucun téléphone enregistré"), std::string::npos);
}

// Un code perdu ou expiré se remplace sans toucher au jeton : le nouveau vaut 30 minutes à partir
// de son émission, l'ancien ne marche plus, et l'appairage réussit avec le nouveau.
TEST_F(PagePasserelle, NouveauCodeDAppairage) {
  auto c = client();
  struct Cas {
    const char* quoi;
    std::string cree_le;  // création du téléphone
    const char* code;     // code stocké avant l'action ("" : déjà appairé)
  } cas[] = {
      {"code expiré", iso(now().utc - hours(3)), "AAAAAA"},
      {"code encore valable", iso(now().utc - minutes(5)), "CCCCCC"},
      {"téléphone déjà appairé", iso(now().utc - hours(48)), ""},
  };
  for (const auto& k : cas) {
    const auto id = creer(c, k.quoi, "500");
    {
      auto con = db();
      // Both columns are forced to put the phone in the wanted state. The two stored codes use
      // letters of the real alphabet, so they look like codes the console could have issued.
      con->executer("UPDATE passerelles SET cree_le = ?, code_appairage = ? WHERE id = ?",
                    {k.cree_le, k.code, id});
    }
    // Read before the action, to be compared with the token in the table and with the one returned
    // by the pairing.
    const std::string jeton = ligne(id).texte("jeton");
    auto rep = c.post_formulaire("/passerelle/" + std::to_string(id) + "/action",
                                 {{"action", "nouveau_code"}});
    ASSERT_EQ(rep.statut, 302) << k.quoi;
    EXPECT_EQ(rep.entete("location"), "/passerelle");
    const Ligne p = ligne(id);
    const std::string code = p.texte("code_appairage");
    EXPECT_TRUE(std::regex_match(code, std::regex("[ACDEFGHJKLMNPQRTUVWXY3479]{6}")))
        << k.quoi << " " << code;
    EXPECT_NE(code, k.code) << k.quoi;
    EXPECT_EQ(p.texte("jeton"), jeton) << k.quoi;
    // The new code has its own date in code_emis_le. Moving cree_le instead would extend the code
    // too, but would lose the phone's creation date.
    EXPECT_EQ(p.texte("cree_le"), k.cree_le) << "la date de création reste : " << k.quoi;
    auto emis = parse_iso(p.texte("code_emis_le"));
    ASSERT_TRUE(emis) << k.quoi;
    // Allows a minute between issuing the code and this check, so a slow machine does not fail the
    // test.
    EXPECT_LE(std::chrono::abs(emis->utc - now().utc), seconds(60)) << k.quoi;

    // Le code n'apparaît que dans le message, comme à la création, puis la fiche attend
    // l'appairage.
    auto page = c.get("/passerelle");
    EXPECT_NE(page.corps.find("Nouveau code d&apos;appairage pour « " + std::string(k.quoi) +
                              " » : " + code + " (valable 30 minutes)"),
              std::string::npos)
        << k.quoi;
    // A second read of the page no longer has the code, since the first one used up the message.
    EXPECT_EQ(c.get("/passerelle").corps.find(code), std::string::npos) << k.quoi;
    auto carte = entre(c.get("/passerelle/liste").corps,
                       "id=\"telephone-" + std::to_string(id) + "\"", "</article>");
    // The phone goes back to waiting for pairing, even the one that was already paired.
    EXPECT_NE(carte.find("data-etat=\"attente\""), std::string::npos) << k.quoi << carte;

    // L'ancien code est oublié, le nouveau appaire et rend le même jeton.
    if (*k.code) {
      // The pieces join into a JSON body such as {"code":"AAAAAA"}.
      auto ancien = c.post("/api/gw/appairage", std::string(R"({"code":")") + k.code + "\"}",
                           "application/json");
      // A replaced code is unknown, hence 404, even when it was still within its 30 minutes; a
      // code that exists but is too old gets 410 further down.
      EXPECT_EQ(ancien.statut, 404) << k.quoi;
    }
    auto appaire = c.post("/api/gw/appairage", R"({"code":")" + code + R"(","appareil":"Tecno"})",
                          "application/json");
    EXPECT_EQ(appaire.statut, 200) << k.quoi << appaire.corps;
    // The reply hands over the token noted before the action, so changing the code did not give
    // the phone a new identity.
    EXPECT_NE(appaire.corps.find(jeton), std::string::npos) << k.quoi;
  }

  // Trente minutes plus tard, le nouveau code expire à son tour ; un téléphone inconnu ne change
  // rien.
  const auto id = creer(c, "Itel", "500");
  c.post_formulaire("/passerelle/" + std::to_string(id) + "/action", {{"action", "nouveau_code"}});
  c.get("/passerelle");  // le message est lu
  {
    auto con = db();
    // The phone has just been created, so cree_le is recent: only code_emis_le, moved back 31
    // minutes, can make this code expire. This proves that a reissued code is dated by its own
    // issue.
    con->executer("UPDATE passerelles SET code_emis_le = ? WHERE id = ?",
                  {iso(now().utc - minutes(31)), id});
  }
  auto vieux =
      c.post("/api/gw/appairage", R"({"code":")" + ligne(id).texte("code_appairage") + "\"}",
             "application/json");
  EXPECT_EQ(vieux.statut, 410);
  const auto avant = nb_passerelles();
  auto rep = c.post_formulaire("/passerelle/9999/action", {{"action", "nouveau_code"}});
  EXPECT_EQ(rep.statut, 302);
  EXPECT_EQ(nb_passerelles(), avant);
  // This relies on the earlier read of the page, which used up the message for "Itel". What
  // remains could only come from the request for phone 9999, which must announce no code.
  EXPECT_EQ(c.get("/passerelle").corps.find("Nouveau code d&apos;appairage pour"),
            std::string::npos);
}

}  // namespace
}  // namespace orva
