// Fixture des tests des pages Accueil, Contacts, Listes, Modèles et du registre : la console
// servie dans le processus de test, la même base, et de quoi lire les messages flash d'une page.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/numeros.h"
#include "core/socle/stockage.h"
#include "tests/support/dossier_temporaire.h"
#include "tests/support/serveur_test.h"

namespace orva::test {

using Flash = std::pair<std::string, std::string>;  // (catégorie, message)

// Each test starts with its own temporary folder, a console serving that folder and one client. A
// test acts through HTTP with poster or page, then checks the result in the page text or straight
// in the base, through the static helpers at the end.
class PagesCarnet : public ::testing::Test {
 protected:
  void SetUp() override {
    serveur_ = std::make_unique<ConsoleEnProcessus>(dossier_.chemin());
    // The console runs inside the test process, so an active country left by one test could reach
    // the next; it is cleared both before and after each test.
    oublier_pays_actif();
    c_ = std::make_unique<Client>(serveur_->client());
  }
  void TearDown() override { oublier_pays_actif(); }

  Client& c() { return *c_; }

  // POST d'un formulaire : la réponse doit être une redirection ; renvoie (adresse, flashes
  // lus sur la page d'arrivée).
  struct Suite {
    int statut = 0;
    std::string location;
    std::vector<Flash> flashes;
    std::string corps;  // la page d'arrivée
  };
  Suite poster(const std::string& cible,
               const std::vector<std::pair<std::string, std::string>>& champs,
               const std::map<std::string, std::string>& entetes = {}) {
    return suivre(c().post_formulaire(cible, champs, entetes));
  }
  Suite suivre(const ReponseHttp& rep) {
    Suite s;
    s.statut = rep.statut;
    s.location = rep.entete("location");
    // Any status other than 302 leaves corps and flashes empty without failing here; the caller's
    // comparison of location or flashes is what reports it.
    if (rep.statut == 302) {
      s.corps = page(s.location);
      s.flashes = flashes(s.corps);
    }
    return s;
  }
  // GET d'une adresse relative ou absolue (le « retour » peut donner une adresse complète).
  std::string page(std::string adresse) {
    if (auto p = adresse.find("://"); p != std::string::npos) {
      auto chemin = adresse.find('/', p + 3);
      adresse = chemin == std::string::npos ? "/" : adresse.substr(chemin);
    }
    auto rep = c().get(adresse);
    EXPECT_EQ(rep.statut, 200) << adresse;
    return rep.corps;
  }

  static std::string desechapper(std::string s) {
    const std::pair<std::string_view, std::string_view> entites[] = {
        {"&lt;", "<"},  {"&gt;", ">"},   {"&quot;", "\""},
        {"&#39;", "'"}, {"&apos;", "'"}, {"&amp;", "&"}};
    // &amp; is decoded last, so &amp;lt; gives the text &lt; and not a bracket. Each search
    // resumes after the replaced character, which keeps a decoded & from being read again.
    for (const auto& [e, c] : entites)
      for (auto p = s.find(e); p != std::string::npos; p = s.find(e, p + c.size()))
        s.replace(p, e.size(), c);
    return s;
  }
  static std::vector<Flash> flashes(std::string_view corps) {
    std::vector<Flash> r;
    const std::string_view debut = "<p class=\"flash flash-";
    // Relies on the exact markup <p class="flash flash-succes">message</p>: the category runs to
    // the closing quote, and guillemet + 2 skips the quote and the bracket.
    for (auto p = corps.find(debut); p != std::string_view::npos; p = corps.find(debut, p + 1)) {
      auto guillemet = corps.find('"', p + debut.size());
      auto fin = corps.find("</p>", guillemet);
      r.emplace_back(std::string(corps.substr(p + debut.size(), guillemet - p - debut.size())),
                     desechapper(std::string(corps.substr(guillemet + 2, fin - guillemet - 2))));
    }
    return r;
  }
  // Occurrences do not overlap: "aa" is found twice in "aaaa". The motif must not be empty, or the
  // search would never advance.
  static int compter(std::string_view texte, std::string_view motif) {
    int n = 0;
    for (auto p = texte.find(motif); p != std::string_view::npos;
         p = texte.find(motif, p + motif.size()))
      ++n;
    return n;
  }
  static bool contient(std::string_view texte, std::string_view motif) {
    return texte.find(motif) != std::string_view::npos;
  }

  // Données posées directement dans la base.
  static std::int64_t contact(const std::string& e164, const std::string& prenom = "",
                              const std::string& nom = "", const std::string& entreprise = "",
                              const std::string& ville = "", const std::string& tags = "") {
    auto con = db();
    con->executer(
        "INSERT INTO contacts (msisdn, prenom, nom, entreprise, ville, tags, cree_le) VALUES (?, "
        "?, ?, ?, ?, ?, "
        "'2025-03-05T14:07:00+00:00')",
        {e164, prenom, nom, entreprise, ville, tags});
    // The identifier is read on the connection that made the insertion.
    return con->dernier_id();
  }
  static std::int64_t liste(const std::string& nom) {
    auto con = db();
    con->executer("INSERT INTO listes (nom, cree_le) VALUES (?, '2025-03-05T14:07:00+00:00')",
                  {nom});
    return con->dernier_id();
  }
  static void membre(std::int64_t liste_id, std::int64_t contact_id) {
    auto con = db();
    con->executer("INSERT INTO liste_contacts (liste_id, contact_id) VALUES (?, ?)",
                  {liste_id, contact_id});
  }
  static std::int64_t entier(const std::string& sql, const Params& p = {}) {
    auto con = db();
    return con->entier(sql, p);
  }
  // Gives the first column of the first row. The marker tells a missing row from an empty value.
  static std::string texte(const std::string& sql, const Params& p = {}) {
    auto con = db();
    auto v = con->ligne(sql, p);
    return v ? v->texte(v->noms().front()) : std::string("<aucune ligne>");
  }

  // Declared first, hence destroyed last: the client and the console go before the folder they
  // work on.
  DossierTemporaire dossier_;
  std::unique_ptr<ConsoleEnProcessus> serveur_;
  std::unique_ptr<Client> c_;
};

}  // namespace orva::test
