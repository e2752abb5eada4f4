// Fixture des tests du protocole des téléphones, de l'API d'envoi et du parcours complet : la
// console servie dans le processus de test (le vrai programme pour le parcours complet), la même
// base ouverte par le test, et de quoi créer des passerelles et des campagnes prêtes à partir.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "console/passerelle/appairage.h"
#include "core/numeros.h"
#include "core/socle/dossiers.h"
#include "core/socle/horloge.h"
#include "core/socle/stockage.h"
#include "tests/support/dossier_temporaire.h"
#include "tests/support/serveur_test.h"

namespace orva::test {

// `S` : ConsoleEnProcessus, ou ServeurLance pour le vrai programme.
template <class S>
class AvecConsoleDe : public ::testing::Test {
 protected:
  void SetUp() override {
    serveur_ = std::make_unique<S>(dossier_.chemin());
    fixer_dossiers(dossier_.chemin());
    oublier_pays_actif();
  }
  void TearDown() override { oublier_pays_actif(); }

  Client client() { return serveur_->client(); }
  S& serveur() { return *serveur_; }

  struct Passerelle {
    std::int64_t id = 0;
    std::string jeton;
  };
  // Une passerelle comme la crée la page Téléphones ; `vue_il_y_a` : dernier contact.
  static Passerelle creer_passerelle(const std::string& nom = "Tecno boutique",
                                     const std::string& code = "",
                                     std::optional<std::string> cree_le = std::nullopt,
                                     int actif = 1, std::optional<int> vue_il_y_a = std::nullopt,
                                     int quota_jour = 500) {
    Passerelle p{0, generer_jeton_passerelle()};
    std::optional<std::string> vue;
    if (vue_il_y_a) vue = iso(now().utc - std::chrono::seconds(*vue_il_y_a));
    auto con = db();
    con->executer(
        "INSERT INTO passerelles (nom, jeton, code_appairage, actif, derniere_vue, quota_jour, "
        "cree_le) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {nom, p.jeton, code, actif, vue, quota_jour, cree_le.value_or(now_iso())});
    p.id = con->dernier_id();
    return p;
  }

  // Campagne active, ouverte à toute heure, sans quota horaire gênant ni espacement, avec
  // `n` messages en attente vers +22507000000NN.
  static std::int64_t creer_campagne(int n, const std::string& canal = "passerelle",
                                     int delai_min = 0, bool jours_ouvres = false,
                                     const std::string& debut = "00:00",
                                     const std::string& fin = "",
                                     std::optional<std::string> planifie_a = std::nullopt) {
    auto con = db();
    // Une heure de fin vide n'est pas lisible : la fenêtre reste ouverte toute la journée.
    con->executer(
        "INSERT INTO campagnes (nom, corps, statut, canal, quota_horaire, delai_min, delai_max, "
        "fenetre_debut, fenetre_fin, jours_ouvres, planifie_a, cree_le) "
        "VALUES ('Promo', 'Bonjour', 'active', ?, 100000, ?, ?, ?, ?, ?, ?, ?)",
        {canal, delai_min, delai_min, debut, fin, jours_ouvres ? 1 : 0, planifie_a, now_iso()});
    const std::int64_t cid = con->dernier_id();
    auto ins = con->preparer(
        "INSERT INTO messages (campagne_id, msisdn, corps, parts, cree_le) VALUES (?, ?, ?, 1, ?)");
    for (int i = 0; i < n; ++i) {
      char numero[32];
      std::snprintf(numero, sizeof numero, "+2250700%06d", i);
      ins.executer({cid, std::string(numero), "Bonjour n°" + std::to_string(i), now_iso()});
    }
    return cid;
  }

  static Ligne ligne(const std::string& table, std::int64_t id) {
    auto con = db();
    auto l = con->ligne("SELECT * FROM " + table + " WHERE id = ?", {id});
    if (!l) throw std::runtime_error(table + " " + std::to_string(id) + " introuvable");
    return *l;
  }
  static std::int64_t compter(const std::string& sql, const Params& p = {}) {
    auto con = db();
    return con->entier(sql, p);
  }

  static nlohmann::json lire(const ReponseHttp& r) {
    auto j = nlohmann::json::parse(r.corps, nullptr, false);
    return j.is_discarded() ? nlohmann::json() : j;
  }
  // POST JSON avec le jeton de passerelle dans X-ORVA-Jeton (aucun si vide).
  ReponseHttp gw(const std::string& route, const std::string& corps, const std::string& jeton,
                 const std::string& type = "application/json") {
    std::map<std::string, std::string> entetes;
    if (!jeton.empty()) entetes["X-ORVA-Jeton"] = jeton;
    return client().post(route, corps, type, entetes);
  }

  DossierTemporaire dossier_;
  std::unique_ptr<S> serveur_;
};
using AvecConsole = AvecConsoleDe<ConsoleEnProcessus>;

}  // namespace orva::test
