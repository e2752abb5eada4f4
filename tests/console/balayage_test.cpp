// Balayage de toutes les routes de la console avec des saisies mal formées : corps vides ou
// illisibles, mauvais type de contenu, identifiants de chemin absurdes, nombres énormes ou
// négatifs, texte à la place d'un nombre, octets qui ne sont pas de l'UTF-8, valeurs de 100 Kio,
// champs en double. Quelle que soit la saisie, la console répond sans erreur interne, reste
// debout, et un refus se lit en français (membre « erreur » en JSON, page ou message sinon).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "console/application.h"
#include "console/garde/garde.h"
#include "console/serveur/http.h"
#include "core/base.h"
#include "tests/console/passerelle_fixture.h"

namespace orva {
namespace {

using Json = nlohmann::json;

// Routes laissées de côté, avec la raison.
const std::map<std::string, std::string> ROUTES_ECARTEES = {
    // Met fin à la session que le balayage utilise ; ne lit aucune saisie.
    {"GET /deconnexion", "fin de session"},
    // Le mode par défaut lit des sites web : une adresse mal formée partirait sur le réseau.
    {"POST /collecte", "lit des sites extérieurs"},
};

// Les noms de champ que les pages, le protocole des téléphones et l'API lisent. « actif » n'y
// est pas : la voix du radar parlerait pendant le test.
// clang-format off
const std::vector<std::string> CHAMPS = {
    "nom", "jeton", "texte", "max", "liste_id", "description", "pin_console", "pays", "msisdn",
    "liste", "corps", "numero", "categorie", "appareil", "action", "source", "retour",
    "respecter_stop", "r", "quota_jour_global", "nouvelle_liste", "modifier", "modele", "genre",
    "code", "api_cle", "url", "tous_numeros", "supprimer_cle_api", "suite", "statut", "sim",
    "resultats", "quota_jour", "q", "profondeur", "produit", "pin", "pages", "page", "numeros",
    "note", "nombre", "moteur", "mode", "max_pages", "id", "fiche", "erreur", "contact_id",
    "colle", "cible", "batterie", "auto_sans_accents", "canal", "accuse_reception", "ajouter_stop",
    "quota_horaire", "delai_min", "delai_max", "fenetre_debut", "fenetre_fin", "jours_ouvres",
    "planifie_a", "prenom", "entreprise", "ville", "email", "tags", "notes", "graine", "mot_cle",
    "sans_accents", "evt", "entrant", "campagne", "fiche_id"};
// clang-format on

// Valeurs mal formées données à tous les champs à la fois (nom = valeur, en double).
struct Valeur {
  std::string nom;
  std::string texte;
};
const std::vector<Valeur> VALEURS = {
    {"nombre énorme", "99999999999999999999"},
    {"nombre énorme négatif", "-99999999999999999999"},
    {"négatif", "-1"},
    {"zéro", "0"},
    {"texte au lieu d'un nombre", "abc"},
    {"notation scientifique", "1e309"},
    {"UTF-8 invalide", std::string("\xff\xfe\xc3(\xed\xa0\x80", 7)},
    {"blancs", " \t "},
    {"4 Kio de texte", std::string(4 * 1024, 'e')},
    {"100 Kio", std::string(100 * 1024, '9')},
};

// Valeurs JSON d'un autre type que celui attendu.
const std::vector<std::pair<std::string, std::string>> VALEURS_JSON = {
    {"nombre JSON énorme", "99999999999999999999"},
    {"nombre JSON négatif", "-1"},
    {"nombre JSON à virgule", "1.5e308"},
    {"booléen", "true"},
    {"null", "null"},
    {"tableau", "[1, \"x\", null]"},
    {"objet", "{\"a\": {\"b\": []}}"},
};

// Segments de chemin {cid}, {lid}... : existant, inconnu, et ceux que la route doit refuser.
const std::vector<std::string> IDENTIFIANTS = {"1",   "424242", "0",
                                               "abc", "-1",     "99999999999999999999"};
const std::vector<std::string> CHEMINS_LIBRES = {"%FF%FE", "abc", "..%2F..%2Fetc%2Fpasswd", "1"};

struct Corps {
  std::string nom;
  std::string type;  // vide : pas d'en-tête Content-Type
  std::string contenu;
};

// Tous les champs à la même valeur, chacun deux fois (la seconde différente).
std::string formulaire(const std::string& valeur) {
  std::string r;
  for (const auto& c : CHAMPS) {
    r += (r.empty() ? "" : "&") + c + "=" + encoder_url(valeur);
    r += "&" + c + "=1";
  }
  return r;
}

std::string objet_json(const std::string& valeur_json) {
  std::string r = "{";
  for (const auto& c : CHAMPS) r += (r.size() > 1 ? ", \"" : "\"") + c + "\": " + valeur_json;
  return r + "}";
}

std::string multipart(const std::string& valeur) {
  std::string r;
  for (const auto& c : {"nom", "liste_id", "mode", "texte"})
    r += "--XyZ\r\nContent-Disposition: form-data; name=\"" + std::string(c) + "\"\r\n\r\n" +
         valeur + "\r\n";
  r += "--XyZ\r\nContent-Disposition: form-data; name=\"fichier\"; filename=\"" + valeur +
       ".csv\"\r\nContent-Type: text/csv\r\n\r\n" + std::string("\xff\xfe\x00\x01;;\"\n\"", 9) +
       valeur + "\r\n--XyZ--\r\n";
  return r;
}

std::vector<Corps> corps_mal_formes() {
  std::vector<Corps> r = {
      {"corps vide", "", ""},
      {"JSON illisible", "application/json", "{\"nom\": "},
      {"JSON qui n'est pas un objet", "application/json", "[1, 2]"},
      {"JSON annoncé comme formulaire", "application/x-www-form-urlencoded",
       "{\"nom\": \"x\", \"texte\": \"y\"}"},
      {"formulaire annoncé comme JSON", "application/json", "nom=x&texte=y&numero=0707070707"},
      {"formulaire en texte brut", "text/plain", "nom=x&texte=y"},
      {"multipart sans frontière", "multipart/form-data", "--a\r\nnimporte quoi"},
      {"multipart tronqué", "multipart/form-data; boundary=XyZ",
       "--XyZ\r\nContent-Disposition: form-data; name=\"nom\""},
  };
  for (const auto& v : VALEURS) {
    r.push_back(
        {"formulaire : " + v.nom, "application/x-www-form-urlencoded", formulaire(v.texte)});
    r.push_back({"JSON : " + v.nom, "application/json",
                 objet_json(Json(v.texte).dump(-1, ' ', false, Json::error_handler_t::ignore))});
    if (v.texte.size() < 1000)
      r.push_back(
          {"multipart : " + v.nom, "multipart/form-data; boundary=XyZ", multipart(v.texte)});
  }
  for (const auto& [nom, j] : VALEURS_JSON)
    r.push_back({"JSON : " + nom, "application/json", objet_json(j)});
  // Un tableau imbriqué très profond dans chaque membre : lu, copié ou réécrit sans épuiser la
  // pile.
  r.push_back({"JSON imbriqué", "application/json",
               objet_json(std::string(20000, '[') + std::string(20000, ']'))});
  r.push_back({"JSON à clés en double", "application/json",
               "{\"nom\": \"a\", \"nom\": 1, \"texte\": [], \"texte\": \"b\"}"});
  // Des centaines de milliers de valeurs minuscules : la lecture d'avant mettait 44 s pour
  // 600 000 objets vides. Refusées en chemin au-delà de la limite de valeurs, ou avant d'être
  // lues au-delà du plafond d'une route (1 Mio pour les téléphones et l'API).
  auto repeter = [](const std::string& element, std::size_t n) {
    std::string t = "{\"code\": \"X\", \"nom\": \"x\", \"x\": [";
    t.reserve(t.size() + n * (element.size() + 1) + 2);
    for (std::size_t i = 0; i < n; ++i) {
      if (i) t += ',';
      t += element;
    }
    return t + "]}";
  };
  r.push_back({"JSON : 600 000 objets vides", "application/json", repeter("{}", 600'000)});
  r.push_back(
      {"JSON : 300 000 objets vides, sous 1 Mio", "application/json", repeter("{}", 300'000)});
  r.push_back({"JSON : 600 000 tableaux vides", "application/json", repeter("[]", 600'000)});
  r.push_back({"JSON : 600 000 textes courts", "application/json", repeter("\"a\"", 600'000)});
  r.push_back({"JSON : 600 000 nombres", "application/json", repeter("1", 600'000)});
  r.push_back({"JSON : imbrication à la limite, 10 000 fois", "application/json",
               repeter(std::string(62, '[') + std::string(62, ']'), 10'000)});
  return r;
}

// Chaînes de requête mal formées. Les valeurs longues passent par le corps ; une seule adresse
// de 100 Kio, que le serveur refuse avant la route.
std::vector<std::pair<std::string, std::string>> requetes_mal_formees() {
  std::vector<std::pair<std::string, std::string>> r = {
      {"sans requête", ""},
      {"requête tronquée", "?=&&%&a=%G1&page"},
      {"requête de 100 Kio", "?q=" + std::string(100 * 1024, 'a')}};
  for (const auto& v : VALEURS) {
    if (v.texte.size() > 1000) continue;
    std::string q;
    for (const auto& c : CHAMPS)
      q += (q.empty() ? "?" : "&") + c + "=" + encoder_url(v.texte) + "&" + c + "=2";
    r.push_back({"requête : " + v.nom, q});
  }
  return r;
}

// Ce qui ne doit jamais sortir vers l'utilisateur : un message d'exception brut, en anglais.
bool fuite_technique(const std::string& texte, std::string& trouve) {
  static const std::regex motif(
      R"((json\.exception|parse_error|type_error|out_of_range|invalid_argument|basic_string|stoll|stoi|what\(\)|\bException\b|Internal Server Error|Bad Request|Not Found|\bInvalid\b|\bError\b|\bfailed\b))",
      std::regex::icase);
  std::smatch m;
  if (!std::regex_search(texte, m, motif)) return false;
  trouve = m.str();
  return true;
}

// Ce qu'une page dit à l'utilisateur : titre, messages, erreurs à côté des champs.
std::string messages_visibles(const std::string& html) {
  static const std::regex message(
      R"re(<title>([^<]*)</title>|<h1[^>]*>([^<]*)</h1>|class="(?:flash[^"]*|erreur-champ|alerte-erreur)"[^>]*>([^<]*)<)re");
  std::string r;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), message);
       it != std::sregex_iterator(); ++it)
    r += it->str(1) + it->str(2) + it->str(3) + "\n";
  return r;
}

class Balayage : public test::AvecConsole {
 protected:
  void SetUp() override {
    test::AvecConsole::SetUp();
    // Dans chaque table qu'un chemin désigne, l'enregistrement 1 que les chemins visent et un
    // témoin, le 2, qu'aucune saisie ne désigne : il doit sortir du balayage intact.
    creer_campagne(2);
    passerelle_ = creer_passerelle("Tecno boutique", "", std::nullopt, 1, 0);
    creer_passerelle("Itel témoin", "", std::nullopt, 1, 0);
    {
      auto con = db();
      con->executer(
          "INSERT INTO campagnes (nom, corps, cree_le) VALUES ('Témoin', 'Bonjour {prenom}', ?)",
          {now_iso()});
      for (const char* numero : {"+2250707070707", "+2250708080808"})
        con->executer("INSERT INTO contacts (msisdn, prenom, cree_le) VALUES (?, 'Awa', ?)",
                      {std::string(numero), now_iso()});
      for (const char* nom : {"Clients", "Témoins"}) {
        con->executer("INSERT INTO listes (nom, cree_le) VALUES (?, ?)",
                      {std::string(nom), now_iso()});
        con->executer("INSERT INTO modeles (nom, corps, cree_le) VALUES (?, 'Bonjour', ?)",
                      {std::string(nom), now_iso()});
        con->executer("INSERT INTO slogans (texte, cree_le) VALUES (?, ?)",
                      {std::string(nom), now_iso()});
        con->executer("INSERT INTO fiches_produits (nom, cree_le) VALUES (?, ?)",
                      {std::string(nom), now_iso()});
      }
      con->executer("INSERT INTO liste_contacts (liste_id, contact_id) VALUES (1, 1), (2, 2)");
      con->executer(
          "INSERT INTO desabonnes (msisdn, motif, cree_le) VALUES ('+2250505050505', 'STOP', ?)",
          {now_iso()});
    }
    enregistrer_pin("2468");
    connecte_ = std::make_unique<test::Client>(client());
    EXPECT_EQ(connecte_->post_formulaire("/connexion", {{"pin", "2468"}}).statut, 302);
    EXPECT_EQ(connecte_->post_formulaire("/parametres/api-jeton", {{"action", "generer"}}).statut,
              302);
  }

  // Envoie, vérifie la réponse et la page où un refus mène.
  void verifier(const Route& route, const std::string& methode, const std::string& chemin,
                const Corps& corps, const std::string& quoi, bool navigateur = false) {
    std::map<std::string, std::string> entetes;
    // Un navigateur demande une page : les refus lui arrivent habillés de la console.
    if (navigateur) entetes["Accept"] = "text/html,application/xhtml+xml";
    if (!corps.type.empty()) entetes["Content-Type"] = corps.type;
    if (route.acces == Acces::jeton_passerelle) entetes["X-ORVA-Jeton"] = jeton_passerelle();
    if (route.acces == Acces::code_appairage) {
      // Chaque cas atteint l'appairage au lieu de buter sur la limite des tentatives.
      limite_appairage().vider();
    }
    if (route.acces == Acces::jeton_api) entetes["X-ORVA-Token"] = param("api_jeton");
    const std::string cas = methode + " " + chemin.substr(0, 200) + " — " + quoi;
    // Une console qui ne répond plus finit par le délai du client : connexion coupée.
    auto rep = connecte_->requete(methode, chemin, corps.contenu, entetes);
    ++requetes_;
    EXPECT_GT(rep.statut, 0) << cas << " : connexion coupée (erreur curl " << -rep.statut << ")";
    EXPECT_NE(rep.statut, 500) << cas;
    EXPECT_TRUE(rep.statut < 500 || rep.statut == 503) << cas << " : " << rep.statut;
    controler_texte(rep, cas);
    // Un navigateur ignore un cookie de plus de 4 Kio : la session et ses messages seraient perdus.
    auto [d, f] = rep.entetes.equal_range("set-cookie");
    for (auto it = d; it != f; ++it)
      EXPECT_LE(it->second.size(), 4096u) << cas << " : cookie de session démesuré";
    // Un refus qui renvoie vers une page : le message qu'elle montre doit être lisible lui aussi.
    const std::string suite = rep.entete("location");
    if (rep.statut / 100 == 3 && suite.starts_with("/") && !suite.starts_with("/connexion")) {
      auto page = connecte_->get(suite, {{"Accept", "text/html"}});
      EXPECT_TRUE(page.statut > 0 && page.statut < 500)
          << cas << " → " << suite << " : " << page.statut;
      controler_texte(page, cas + " → " + suite);
    }
    EXPECT_NE(suite.rfind("/connexion", 0), 0u) << cas << " : la session a été perdue";
  }

  void controler_texte(const test::ReponseHttp& rep, const std::string& cas) {
    std::string trouve;
    const std::string type = rep.entete("content-type");
    if (type.starts_with("application/json")) {
      auto j = Json::parse(rep.corps, nullptr, false);
      ASSERT_FALSE(j.is_discarded()) << cas << " : JSON illisible " << rep.corps.substr(0, 200);
      if (rep.statut >= 400) {
        ASSERT_TRUE(j.is_object() && j.contains("erreur") && j["erreur"].is_string())
            << cas << " : " << rep.corps.substr(0, 300);
        EXPECT_FALSE(j["erreur"].get<std::string>().empty()) << cas;
      }
      if (j.is_object() && j.contains("erreur")) {
        EXPECT_FALSE(fuite_technique(j["erreur"].dump(), trouve))
            << cas << " : « " << trouve << " » dans " << j["erreur"].dump();
      }
      return;
    }
    if (type.starts_with("text/csv")) return;  // des données, pas des messages
    if (rep.statut >= 400) {
      EXPECT_FALSE(rep.corps.empty()) << cas << " : refus sans texte (" << rep.statut << ")";
    }
    const std::string lu = type.starts_with("text/html") ? messages_visibles(rep.corps) : rep.corps;
    // Une saisie refusée n'est pas une panne : le message le dit.
    if (rep.statut >= 400 && rep.statut < 500) {
      EXPECT_EQ(lu.find("Erreur interne"), std::string::npos)
          << cas << " : " << rep.statut << " " << lu.substr(0, 200);
    }
    EXPECT_FALSE(fuite_technique(lu, trouve)) << cas << " : « " << trouve << " » dans la réponse "
                                              << rep.statut << " : " << lu.substr(0, 300);
  }

  std::string jeton_passerelle() {
    if (compter("SELECT COUNT(*) FROM passerelles WHERE jeton = ?", {passerelle_.jeton}) == 0)
      passerelle_ = creer_passerelle("Tecno boutique", "", std::nullopt, 1, 0);
    return passerelle_.jeton;
  }

  // Les enregistrements témoins, tels qu'ils sont en base.
  static std::string temoins() {
    std::string r;
    auto con = db();
    for (const char* table : {"contacts", "listes", "modeles", "campagnes", "passerelles",
                              "slogans", "fiches_produits"}) {
      auto l = con->ligne(std::string("SELECT * FROM ") + table + " WHERE id = 2");
      r += std::string(table) + " : " +
           (l ? l->json().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
              : "disparu") +
           "\n";
    }
    r += "liste 2 : " +
         std::to_string(con->entier("SELECT COUNT(*) FROM liste_contacts WHERE liste_id = 2")) +
         "\n";
    r += "désabonné : " + std::to_string(con->entier(
                              "SELECT COUNT(*) FROM desabonnes WHERE msisdn = '+2250505050505'"));
    return r;
  }

  // L'enregistrement 1 de la table, tel qu'il est en base ; vide sans table.
  static std::string enregistrement(const std::string& table) {
    if (table.empty()) return "";
    auto con = db();
    auto l = con->ligne("SELECT * FROM " + table + " WHERE id = 1");
    return l ? l->json().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
             : "disparu";
  }
  // La table que corrige une route de modification, vide pour les autres routes.
  static std::string table_corrigee(const std::string& motif) {
    if (!motif.ends_with("/modifier") && !motif.ends_with("/renommer")) return "";
    return motif.substr(1, motif.find('/', 1) - 1);
  }

  Passerelle passerelle_;
  std::unique_ptr<test::Client> connecte_;
  int requetes_ = 0;
};

// Chaque motif de route avec les segments à essayer à la place de ses paramètres.
std::vector<std::pair<std::string, std::string>> chemins(const std::string& motif) {
  const auto ouvre = motif.find('{');
  if (ouvre == std::string::npos) return {{motif, "chemin"}};
  const auto ferme = motif.find('}', ouvre);
  const std::string nom = motif.substr(ouvre + 1, ferme - ouvre - 1);
  const auto& valeurs = (nom == "msisdn" || nom == "chemin") ? CHEMINS_LIBRES : IDENTIFIANTS;
  std::vector<std::pair<std::string, std::string>> r;
  for (const auto& v : valeurs)
    r.push_back({motif.substr(0, ouvre) + v + motif.substr(ferme + 1), "{" + nom + "} = " + v});
  return r;
}

TEST_F(Balayage, ToutesLesRoutesRefusentProprementLesSaisiesMalFormees) {
  const Routes routes = toutes_les_routes();
  const auto corps = corps_mal_formes();
  const auto requetes = requetes_mal_formees();
  std::set<std::string> vues;
  const std::string avant = temoins();
  for (const Route& route : routes.toutes()) {
    for (const std::string& methode : route.methodes) {
      const std::string nom = methode + " " + route.motif;
      vues.insert(nom);
      if (ROUTES_ECARTEES.count(nom)) continue;
      const auto variantes = chemins(route.motif);
      for (std::size_t i = 0; i < variantes.size(); ++i) {
        const auto& [chemin, quoi] = variantes[i];
        // Tout le jeu de saisies sur un chemin valide ; les autres chemins, avec un corps vide.
        const bool complet = i == 0;
        for (const auto& [q_nom, q] : requetes) {
          if (!complet && !q.empty()) continue;
          verifier(route, methode, chemin + q, Corps{"", "", ""}, quoi + ", " + q_nom);
          verifier(route, methode, chemin + q, Corps{"", "", ""},
                   quoi + ", " + q_nom + ", navigateur", true);
        }
        if (methode != "POST" || !complet) continue;
        // Une correction sans aucun champ de formulaire ne touche pas à l'enregistrement.
        const std::string table = table_corrigee(route.motif);
        for (const auto& c : corps) {
          const bool sans_champs = !c.type.starts_with("application/x-www-form-urlencoded") &&
                                   !c.type.starts_with("multipart/form-data; boundary=XyZ");
          const std::string avant_cas = sans_champs ? enregistrement(table) : "";
          verifier(route, methode, chemin, c, quoi + ", " + c.nom);
          if (sans_champs) {
            EXPECT_EQ(enregistrement(table), avant_cas)
                << methode << " " << chemin << " — " << c.nom;
          }
        }
      }

      // Méthode que la route ne connaît pas.
      verifier(route, methode == "GET" ? "DELETE" : "PUT", variantes[0].first,
               Corps{"", "text/plain", "x"}, "méthode inconnue");
      // La console répond encore, et la session tient.
      auto accueil = connecte_->get("/");
      ASSERT_EQ(accueil.statut, 200) << "après " << nom;
    }
  }
  for (const auto& [nom, raison] : ROUTES_ECARTEES)
    EXPECT_TRUE(vues.count(nom)) << nom << " n'est plus une route : retirez-la des routes écartées";
  EXPECT_EQ(temoins(), avant)
      << "une saisie mal formée a touché un enregistrement qu'elle ne désignait pas";
  EXPECT_GT(requetes_, 1000);
}

}  // namespace
}  // namespace orva
