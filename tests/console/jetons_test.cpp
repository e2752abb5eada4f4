// Routes à jeton : le serveur refuse, avant tout gestionnaire, un jeton absent ou faux sur
// chaque route jeton_passerelle et jeton_api de la vraie table, où que le jeton soit présenté.
// Une route ajoutée à la table est couverte sans rien écrire ici.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "console/application.h"
#include "console/serveur/jetons.h"
#include "core/base.h"
#include "tests/console/passerelle_fixture.h"

namespace orva {
namespace {

using Json = nlohmann::json;

// Le chemin d'une route, chaque segment {x} remplacé par un identifiant.
std::string cible_de(const std::string& motif) {
  std::string cible;
  for (std::size_t i = 0; i < motif.size(); ++i) {
    if (motif[i] != '{') {
      cible += motif[i];
      continue;
    }
    cible += "1";
    i = motif.find('}', i);
  }
  return cible;
}

class Jetons : public test::AvecConsole {};

TEST_F(Jetons, ToutesLesRoutesAJetonRefusentUnJetonAbsentOuFaux) {
  // Un téléphone actif et une API ouverte : un jeton faux est comparé à de vrais jetons, et celui
  // de l'autre sorte ne vaut rien.
  const std::string telephone = creer_passerelle().jeton;
  set_param("api_jeton", "jeton-api-de-test");
  // Les refus tels que les téléphones et les logiciels les lisent depuis toujours.
  const std::map<std::string, std::string> textes = {
      {"gw_bonjour", "Jeton de passerelle invalide"},
      {"gw_file", "Jeton de passerelle invalide"},
      {"gw_rapport", "Jeton de passerelle invalide"},
      {"gw_entrant", "Jeton de passerelle invalide"},
      {"api_envoi", "Jeton d'API absent ou invalide. Console ORVA SMS → Paramètres → API."},
      {"api_envoi_etat", "Jeton d'API absent ou invalide."},
  };
  struct Cas {
    std::string quoi, requete, corps, type;
    std::map<std::string, std::string> entetes;
  };
  auto c = client();
  int routes = 0;
  const Routes table = toutes_les_routes();
  for (const Route& route : table.toutes()) {
    const bool passerelle = route.acces == Acces::jeton_passerelle;
    if (!passerelle && route.acces != Acces::jeton_api) continue;
    ++routes;
    const std::string en_tete = passerelle ? "X-ORVA-Jeton" : "X-ORVA-Token";
    const std::string autre = passerelle ? "jeton-api-de-test" : telephone;
    const std::vector<Cas> cas = {
        {"absent", "", "{}", "application/json", {}},
        {"faux en en-tête", "", "{}", "application/json", {{en_tete, "GW-faux"}}},
        {"faux dans l'adresse", "?jeton=GW-faux", "{}", "application/json", {}},
        {"faux dans le formulaire", "", "jeton=GW-faux", "application/x-www-form-urlencoded", {}},
        {"faux dans le JSON", "", R"({"jeton":"GW-faux"})", "application/json", {}},
        {"de l'autre sorte", "", "{}", "application/json", {{en_tete, autre}}},
    };
    const Reponse attendue = refus_jeton(route);
    for (const std::string& methode : route.methodes)
      for (const auto& k : cas) {
        const std::string cible = cible_de(route.motif) + k.requete;
        const std::string quoi = methode + " " + cible + " — " + k.quoi;
        auto entetes = k.entetes;
        if (methode != "GET") entetes["Content-Type"] = k.type;
        auto rep = c.requete(methode, cible, methode == "GET" ? "" : k.corps, entetes);
        EXPECT_EQ(rep.statut, 401) << quoi;
        EXPECT_EQ(rep.entete("content-type").rfind("application/json", 0), 0u) << quoi;
        EXPECT_EQ(rep.corps, attendue.corps) << quoi;
        auto j = Json::parse(rep.corps, nullptr, false);
        ASSERT_TRUE(j.is_object()) << quoi << " : " << rep.corps;
        EXPECT_EQ(j["ok"], false) << quoi;
        ASSERT_TRUE(textes.contains(route.nom)) << route.nom << " : refus à noter ici";
        EXPECT_EQ(j["erreur"], textes.at(route.nom)) << quoi;
      }
  }
  EXPECT_EQ(routes, static_cast<int>(textes.size()));
  // Rien de ce que ces appels envoyaient n'a été traité.
  EXPECT_EQ(compter("SELECT COUNT(*) FROM entrants"), 0);
  EXPECT_EQ(compter("SELECT COUNT(*) FROM messages"), 0);
}

}  // namespace
}  // namespace orva
