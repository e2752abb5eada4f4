// Générateur par modèle de langage contre une fausse passerelle (protocole Messages) lancée
// par le test sur 127.0.0.1 : réglages, sonde, requête, lecture de la réponse, pannes.
#include "slogans/slogans_ia.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "slogans/slogans_details.h"
#include "slogans/slogans_ia_details.h"
#include "tests/support/dossier_temporaire.h"
#include "tests/support/fuite_cle.h"

namespace orva::slogans {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// A recognisable value that panne() searches for in every error message it catches.
constexpr const char* CLE = "cle-secrete-0123456789";

// Corps d'une réponse du protocole Messages dont le texte est ces lignes.
std::string reponse_texte(const std::vector<std::string>& lignes) {
  std::string texte;
  // An empty list gives an empty text inside a well-formed reply, which is how a test simulates a
  // model that answered nothing usable.
  for (const auto& l : lignes) texte += l + "\n";
  Json j;
  j["id"] = "msg_1";
  j["type"] = "message";
  j["role"] = "assistant";
  // Json::array makes the outer braces a list, while the inner pairs become an object: the result
  // is an array holding a single text block.
  j["content"] = Json::array({{{"type", "text"}, {"text", texte}}});
  return j.dump();
}

// Ce que la fausse passerelle répond à une requête.
struct Reponse {
  // silence holds the request without answering; enorme ignores corps and streams a very large
  // body instead.
  enum class Mode { normal, silence, enorme };
  Reponse() = default;
  // Lets the tests write {200, body} and leave the mode at normal.
  Reponse(int s, std::string c, Mode m = Mode::normal) : statut(s), corps(std::move(c)), mode(m) {}
  int statut = 200;
  std::string corps;
  Mode mode = Mode::normal;
};

// Requête reçue sur /v1/messages.
struct Recue {
  // The three headers the client must send, kept next to the raw body so that tests can check
  // exact bytes as well as parsed JSON.
  std::string cle, version, type;
  std::string corps;
};

// A real HTTP server on the local interface, run by its own thread. A test queues replies or sets
// the health status, calls the code under test, then reads back what was received. The handlers
// run on server threads while the test thread changes the script, hence the mutex around the
// shared state.
class FauxPasseur {
 public:
  FauxPasseur() {
    srv_.Post("/v1/messages", [this](const httplib::Request& req, httplib::Response& res) {
      Reponse r;
      {
        // The lock covers only the recording and the choice of reply. It must be released before
        // repondre, because the silent mode takes the same mutex, which is not recursive.
        std::lock_guard v(m_);
        recues_.push_back({req.get_header_value("x-api-key"),
                           req.get_header_value("anthropic-version"),
                           req.get_header_value("Content-Type"), req.body});
        if (!reponses_.empty()) {
          // Copied before the pop, since the reply is used after the lock is gone. With {200, 503}
          // queued, the first request gets 200, and the second and later ones get 503.
          r = reponses_.front();
          if (reponses_.size() > 1) reponses_.pop_front();
        }
      }
      repondre(r, res);
    });
    srv_.Get("/health", [this](const httplib::Request&, httplib::Response& res) {
      Reponse r;
      {
        std::lock_guard v(m_);
        // Counted before answering, so a probe that never gets its reply is counted too.
        ++sondes_;
        r.statut = statut_sante_;
        if (sante_muette_) r.mode = Reponse::Mode::silence;
      }
      repondre(r, res);
    });
    // The system picks a free port, so several servers can coexist. Binding happens before the
    // thread starts, which makes the port known as soon as the constructor returns.
    port_ = srv_.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks until stop(), so it needs its own thread. The constructor then
    // waits for the server to run, so that the first request of a test finds it ready.
    fil_ = std::thread([this] { srv_.listen_after_bind(); });
    while (!srv_.is_running()) std::this_thread::yield();
  }
  // The order matters. Handlers held in silent mode are released first; otherwise they would keep
  // waiting, the server could not finish its work, and join() would never return.
  ~FauxPasseur() {
    {
      std::lock_guard v(m_);
      libere_ = true;
    }
    cv_.notify_all();
    srv_.stop();
    fil_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Réponses dans l'ordre ; la dernière sert ensuite à toutes les requêtes.
  void repondre(std::vector<Reponse> r) {
    std::lock_guard v(m_);
    // Replaces the whole queue, so replies left over from an earlier step of the same test cannot
    // be served later.
    reponses_.assign(r.begin(), r.end());
  }
  void sante(int statut, bool muette = false) {
    std::lock_guard v(m_);
    statut_sante_ = statut;
    sante_muette_ = muette;
  }
  std::vector<Recue> recues() {
    std::lock_guard v(m_);
    // Returned as a copy made under the lock: the test can go through it while the server keeps
    // recording.
    return recues_;
  }
  int sondes() {
    std::lock_guard v(m_);
    return sondes_;
  }
  std::size_t octets_envoyes() const { return envoyes_; }

 private:
  void repondre(const Reponse& r, httplib::Response& res) {
    if (r.mode == Reponse::Mode::silence) {
      // Muette jusqu'à la fin du test : le client doit abandonner de lui-même.
      std::unique_lock v(m_);
      // The predicate covers spurious wake-ups and also the case where the release came before the
      // wait began.
      cv_.wait(v, [this] { return libere_; });
      return;
    }
    res.status = r.statut;
    if (r.mode == Reponse::Mode::enorme) {
      // Chunked sending announces no total length, so the client cannot refuse on a header and has
      // to count the bytes as they arrive.
      res.set_chunked_content_provider(
          "application/json", [this](std::size_t, httplib::DataSink& sink) {
            // The JSON prefix is 35 bytes long, so a block is exactly 64 KiB. It is built once and
            // sent again at each call.
            static const std::string bloc = std::string(R"({"content":[{"type":"text","text":")") +
                                            std::string(64 * 1024 - 35, 'a');
            // The 50 MiB limit is 800 blocks. It lets the stream end by itself if the client never
            // hangs up, so the test fails instead of running forever.
            if (envoyes_ >= 50u * 1024 * 1024) {
              sink.done();
              return true;
            }
            // A failed write means the client has closed the connection; returning false ends the
            // stream.
            if (!sink.write(bloc.data(), bloc.size())) return false;
            // Counts what the sink accepted. This can exceed what the client read, because sockets
            // buffer data, which is why the test compares it with a bound far above the client's
            // ceiling.
            envoyes_ += bloc.size();
            return true;
          });
      return;
    }
    res.set_content(r.corps, "application/json");
  }

  httplib::Server srv_;
  std::thread fil_;
  int port_ = 0;
  // Atomic rather than guarded by m_: the stream updates it from a server thread while the test
  // thread may read it.
  std::atomic<std::size_t> envoyes_{0};
  std::mutex m_;
  std::condition_variable cv_;
  bool libere_ = false;           // GUARDED_BY(m_)
  std::deque<Reponse> reponses_;  // GUARDED_BY(m_)
  std::vector<Recue> recues_;     // GUARDED_BY(m_)
  int sondes_ = 0;                // GUARDED_BY(m_)
  int statut_sante_ = 200;        // GUARDED_BY(m_)
  bool sante_muette_ = false;     // GUARDED_BY(m_)
};

void ecrire(const fs::path& chemin, const std::string& contenu) {
  fs::create_directories(chemin.parent_path());
  // The temporary stream closes at the end of the statement, so the content is written out before
  // the code under test opens the file. Binary mode keeps the bytes as given.
  std::ofstream(chemin, std::ios::binary) << contenu;
}

// Un dossier personnel neuf, sans variable ORVA_IA_* ; tout est remis en place après.
class AvecMaison : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* nom : {"HOME", "ORVA_IA_URL", "ORVA_IA_CLE", "ORVA_IA_MODELE"}) {
      const char* v = std::getenv(nom);
      // Keeps "not set" apart from "set to an empty text", so that TearDown can restore either
      // state exactly.
      sauvees_.emplace_back(nom, v ? std::optional<std::string>(v) : std::nullopt);
      ::unsetenv(nom);
    }
    ::setenv("HOME", maison_.chemin().c_str(), 1);
    // The probe result outlives a single call and would otherwise carry over from one test to the
    // next.
    detail::oublier_sonde();
  }
  void TearDown() override {
    // The environment belongs to the whole process: without this step, the following tests would
    // inherit the temporary home and the fake gateway address.
    for (const auto& [nom, valeur] : sauvees_) {
      if (valeur)
        ::setenv(nom.c_str(), valeur->c_str(), 1);
      else
        ::unsetenv(nom.c_str());
    }
    detail::oublier_sonde();
  }
  fs::path maison() const { return maison_.chemin(); }
  fs::path ccr() const { return maison() / std::string(CONFIG_CCR); }
  void configurer(const std::string& url, const std::string& cle = CLE) {
    ::setenv("ORVA_IA_URL", url.c_str(), 1);
    ::setenv("ORVA_IA_CLE", cle.c_str(), 1);
  }
  // Le message de la panne attendue ; la clé n'y est jamais.
  static std::string panne(const std::function<void()>& appel) {
    // Only PasseurIndisponible is caught. Any other exception escapes and fails the test, so this
    // also checks the type of the error.
    try {
      appel();
    } catch (const PasseurIndisponible& e) {
      const std::string m = e.what();
      EXPECT_EQ(m.find(CLE), std::string::npos) << m;
      return m;
    }
    // Reached when the call succeeded. The failure is recorded here, and the empty text then also
    // fails the caller's comparison.
    ADD_FAILURE() << "aucune panne";
    return "";
  }

  // The framework builds a new fixture object for each test, so each one starts with its own empty
  // directory.
  test::DossierTemporaire maison_;
  std::vector<std::pair<std::string, std::optional<std::string>>> sauvees_;
};

using Reglages_ = AvecMaison;

// Reglages_ is an alias of AvecMaison: the tests share the same preparation but are reported under
// their own suite name.
TEST_F(Reglages_, RienDeConfigure) {
  const Reglages r = reglages();
  EXPECT_EQ(r.url, URL_DEFAUT);
  EXPECT_EQ(r.cle, "");
  EXPECT_EQ(r.modele, MODELE_DEFAUT);
}

// Each setting is looked for in the environment, then in the personal file, then in the CCR
// configuration, and finally falls back on a default. The cases also fix the exceptions to that
// order.
TEST_F(Reglages_, OrdreDesSources) {
  // The address ends with a slash here, and with two in the CCR configuration below. The expected
  // addresses have none, so trailing slashes must be removed however many there are.
  const std::string fichier =
      R"({"url": "http://fichier:1/", "cle": "k-fichier", "modele": "m-fichier"})";
  // The identifier names the configuration file to read: "conf1" leads to conf1.json in the same
  // directory.
  const std::string meta = R"({"appliedId": "conf1"})";
  const std::string conf =
      R"({"inferenceGatewayBaseUrl": "http://ccr:2//", "inferenceGatewayApiKey": "k-ccr"})";
  struct Cas {
    std::string nom;
    std::vector<std::pair<std::string, std::string>> env;
    std::optional<std::string> fichier, meta, conf;
    Reglages attendu;
  };
  // Two rules are easy to miss. When address and key both come from the environment, the file's
  // model is ignored; with the address alone, key and model still come from the file. CCR is used
  // only if it has both an address and a key, yet it can supply just the key when the file gives
  // an address without one.
  const std::vector<Cas> cas = {
      {"fichier seul", {}, fichier, {}, {}, {"http://fichier:1", "k-fichier", "m-fichier"}},
      {"environnement complet : le modèle du fichier ne sert pas",
       {{"ORVA_IA_URL", "http://env:3/"}, {"ORVA_IA_CLE", "k-env"}},
       fichier,
       meta,
       conf,
       {"http://env:3", "k-env", std::string(MODELE_DEFAUT)}},
      {"modèle de l'environnement",
       {{"ORVA_IA_URL", "http://env:3"}, {"ORVA_IA_CLE", "k-env"}, {"ORVA_IA_MODELE", "m-env"}},
       fichier,
       {},
       {},
       {"http://env:3", "k-env", "m-env"}},
      {"adresse de l'environnement, le reste du fichier",
       {{"ORVA_IA_URL", "http://env:3"}},
       fichier,
       {},
       {},
       {"http://env:3", "k-fichier", "m-fichier"}},
      {"passerelle CCR seule",
       {},
       {},
       meta,
       conf,
       {"http://ccr:2", "k-ccr", std::string(MODELE_DEFAUT)}},
      {"fichier sans clé : la clé vient de CCR",
       {},
       R"({"url": "http://fichier:1", "modele": "m"})",
       meta,
       conf,
       {"http://fichier:1", "k-ccr", "m"}},
      {"CCR sans clé : rien n'est pris",
       {},
       {},
       meta,
       R"({"inferenceGatewayBaseUrl": "http://ccr:2"})",
       {std::string(URL_DEFAUT), "", std::string(MODELE_DEFAUT)}},
      {"fichier pas JSON",
       {},
       "{pas du json",
       meta,
       conf,
       {"http://ccr:2", "k-ccr", std::string(MODELE_DEFAUT)}},
      {"fichier pas un objet",
       {},
       R"(["http://x", "k"])",
       {},
       {},
       {std::string(URL_DEFAUT), "", std::string(MODELE_DEFAUT)}},
      {"valeurs qui ne sont pas des textes",
       {},
       R"({"url": 12, "cle": null, "modele": ["m"]})",
       {},
       {},
       {std::string(URL_DEFAUT), "", std::string(MODELE_DEFAUT)}},
      {"méta illisible",
       {},
       {},
       "{",
       conf,
       {std::string(URL_DEFAUT), "", std::string(MODELE_DEFAUT)}},
      {"méta sans identifiant",
       {},
       {},
       R"({"autre": "conf1"})",
       conf,
       {std::string(URL_DEFAUT), "", std::string(MODELE_DEFAUT)}},
  };
  for (const auto& c : cas) {
    // All the cases share one home directory, so files and variables from the previous case must
    // go first, or a case meant to have no file would read the old one.
    fs::remove_all(maison() / ".orva_technologie");
    fs::remove_all(ccr());
    for (const char* nom : {"ORVA_IA_URL", "ORVA_IA_CLE", "ORVA_IA_MODELE"}) ::unsetenv(nom);
    for (const auto& [nom, valeur] : c.env) ::setenv(nom.c_str(), valeur.c_str(), 1);
    // An empty optional leaves the file absent, which is a different situation from a file that
    // exists but cannot be parsed.
    if (c.fichier) ecrire(maison() / std::string(FICHIER_REGLAGES), *c.fichier);
    if (c.meta) ecrire(ccr() / "_meta.json", *c.meta);
    if (c.conf) ecrire(ccr() / "conf1.json", *c.conf);
    const Reglages r = reglages();
    EXPECT_EQ(r.url, c.attendu.url) << c.nom;
    EXPECT_EQ(r.cle, c.attendu.cle) << c.nom;
    EXPECT_EQ(r.modele, c.attendu.modele) << c.nom;
  }
}

TEST_F(Reglages_, FichiersInutilisables) {
  // Un dossier à la place du fichier, un identifiant qui sort du dossier de la passerelle.
  fs::create_directories(maison() / std::string(FICHIER_REGLAGES));
  ecrire(ccr() / "_meta.json", R"({"appliedId": "../dehors"})");
  ecrire(ccr().parent_path() / "dehors.json",
         R"({"inferenceGatewayBaseUrl": "http://dehors:9", "inferenceGatewayApiKey": "k"})");
  const Reglages r = reglages();
  EXPECT_EQ(r.url, URL_DEFAUT);
  EXPECT_EQ(r.cle, "");
}

using Sonde = AvecMaison;

TEST_F(Sonde, SansCleAucuneRequete) {
  FauxPasseur faux;
  ::setenv("ORVA_IA_URL", faux.url().c_str(), 1);
  EXPECT_FALSE(disponible());
  // A false result alone could come from a failed probe; the zero count shows that no request was
  // sent.
  EXPECT_EQ(faux.sondes(), 0);
}

TEST_F(Sonde, ReponseGardeeTrenteSecondes) {
  FauxPasseur faux;
  configurer(faux.url());
  // Times are passed in as offsets from this instant, so the test covers more than a minute
  // without waiting.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(detail::disponible(t0));
  EXPECT_EQ(faux.sondes(), 1);
  // The server now refuses, so a premature new probe would show up both in the result and in the
  // count.
  faux.sante(503);
  EXPECT_TRUE(detail::disponible(t0 + 29s));  // encore la réponse gardée
  EXPECT_EQ(faux.sondes(), 1);
  EXPECT_FALSE(detail::disponible(t0 + 31s));  // nouvelle sonde
  EXPECT_EQ(faux.sondes(), 2);
  faux.sante(200);
  EXPECT_FALSE(detail::disponible(t0 + 45s));  // un « non » est gardé aussi
  EXPECT_EQ(faux.sondes(), 2);
  // The last probe was at 31 s, so its answer expires at 61 s. At 62 s a third probe sees the
  // restored status, and the calls at 70 s reuse it, being only 8 s later.
  EXPECT_TRUE(detail::disponible(t0 + 62s));
  // Les fils de requête se partagent la même réponse gardée.
  std::vector<std::thread> fils;
  std::atomic<int> oui{0};
  // Each thread adds 1 for a true answer. Eight means they all agreed, and the unchanged probe
  // count shows that none of them queried the server.
  for (int i = 0; i < 8; ++i) fils.emplace_back([&] { oui += detail::disponible(t0 + 70s); });
  for (auto& f : fils) f.join();
  EXPECT_EQ(oui, 8);
  EXPECT_EQ(faux.sondes(), 3);
}

TEST_F(Sonde, PasserelleMuetteOuAbsente) {
  {
    FauxPasseur faux;
    faux.sante(200, true);
    configurer(faux.url());
    const auto debut = std::chrono::steady_clock::now();
    EXPECT_FALSE(disponible());
    // A loose bound: it proves that the client gives up by itself, without depending on the exact
    // delay.
    EXPECT_LT(std::chrono::steady_clock::now() - debut, 10s);
  }
  std::string url;
  {
    FauxPasseur ferme;  // son port est libre une fois le faux arrêté
    url = ferme.url();
  }
  configurer(url);
  // A negative answer is kept as well. Without this reset, the one from the mute gateway could be
  // returned, and the closed port would not be tried at all.
  detail::oublier_sonde();
  EXPECT_FALSE(disponible());
}

TEST(SlogansIa, Consigne) {
  // The blank sheet is filled with default content, so the expected text below also depends on
  // those defaults.
  const Fiche f = completer(Fiche());
  const std::string attendu =
      "Produit : Votre entreprise, un service de qualité, près de chez vous.\n"
      "A qui on parle : client, famille, professionnel, habitué.\n"
      "Ce que ca apporte : un service rapide et soigné ; des prix justes, sans surprise ; un "
      "accueil "
      "qui fait la différence ; la qualité au rendez-vous ; un travail bien fait du premier coup.\n"
      "Ce que ca fait disparaitre : l'attente interminable, les mauvaises surprises, les promesses "
      "non tenues, le travail bâclé, attente, tracas, mauvaises surprises.\n"
      "Preuves utilisables : devis gratuit, paiement Mobile Money accepté, une équipe à votre "
      "écoute, des clients fidèles.\n"
      "Telephone : (pas de telephone : terminer par « Repondez a ce SMS »)\n"
      "\n"
      "Ecris 16 accroches SMS tres courtes, une ou deux phrases maximum, qui tiennent dans un seul "
      "SMS. Chacune se termine par le telephone (pas de telephone : terminer par « Repondez a ce "
      "SMS »).\n"
      "\n"
      "Chaque proposition est differente des autres : angle different, pas seulement un synonyme. "
      "Interdits : « solution », « innovant », « leader », « performant », « revolutionnaire ».\n"
      "Chaque proposition contient le mot « promo ».\n"
      "\n"
      "Format de reponse : 16 lignes numerotees de 1 a 16, une proposition par ligne, rien "
      "d'autre.";
  // The required word is trimmed before being quoted, and an empty phone number is replaced by the
  // instruction to end with a reply request, in both places where the number appears.
  EXPECT_EQ(detail::consigne(f, "sms", 16, "  promo ", ""), attendu);

  // An unknown kind gets the slogan instructions. A word made only of spaces counts as absent, so
  // no line demands it, and the phone number is trimmed.
  const std::string slogan = detail::consigne(f, "inconnu", 5, " ", " 07 07 07 07 07 ");
  EXPECT_NE(slogan.find("\nTelephone : 07 07 07 07 07\n"), std::string::npos) << slogan;
  EXPECT_NE(slogan.find("\nEcris 5 slogans de 3 a 8 mots"), std::string::npos) << slogan;
  EXPECT_EQ(slogan.find("contient le mot"), std::string::npos) << slogan;

  // A blank company name becomes a generic phrase. The 9 is the length of "{societe}", the marker
  // replaced in the template.
  EXPECT_EQ(detail::systeme(" "),
            std::string(detail::SYSTEME)
                .replace(detail::SYSTEME.find("{societe}"), 9, "une entreprise locale"));
  EXPECT_TRUE(
      detail::systeme(" Boutique Awa ")
          .starts_with("Tu es concepteur-redacteur publicitaire pour Boutique Awa. Tu ecris"));
}

TEST(SlogansIa, NettoyerUneLigne) {
  struct Cas {
    std::string entree, attendu;
  };
  // A leading number is removed only if it has one or two digits and is followed by a separator:
  // "12 :" goes, "5 minutes" and "123." stay. Only one marker is removed, so the dash in "1. -
  // double marque" survives. Double underscores disappear, single ones do not.
  const std::vector<Cas> cas = {
      {"1. Votre confort d'abord, chaque jour", "Votre confort d'abord, chaque jour"},
      {"2) Un accueil chaleureux", "Un accueil chaleureux"},
      {"3 - Fini l'attente", "Fini l'attente"},
      {" 12 : Douze", "Douze"},
      {"- **Gras** et `code`", "Gras et code"},
      {"* Puce étoile", "Puce étoile"},
      {"• « Entre guillemets »", "Entre guillemets"},
      {"\"Le “meilleur” choix\"", "Le meilleur choix"},
      {"'Entre apostrophes'", "Entre apostrophes"},
      {"__souligné__ puis _seul_", "souligné puis _seul_"},
      {"  beaucoup    d'espaces  ", "beaucoup d'espaces"},
      {"5 minutes chrono, et c'est fait", "5 minutes chrono, et c'est fait"},  // pas une marque
      {"123. Trois chiffres", "123. Trois chiffres"},
      {"1. - double marque", "- double marque"},  // une seule marque retirée
      {"", ""},
  };
  for (const auto& c : cas) EXPECT_EQ(detail::nettoyer(c.entree), c.attendu) << c.entree;
}

TEST(SlogansIa, NumerosNus) {
  using L = std::vector<std::string>;
  struct Cas {
    L entree, attendu;
  };
  // Bare numbers are removed only when at least three lines follow one another by steps of one.
  // The run may start at 4 and skip a title or a blank line. Thus "5 minutes" and "10 ans" remain
  // whole, and after 1, 2, 3 the line starting with 100 keeps its number.
  const std::vector<Cas> cas = {
      {{"1 Votre confort d'abord", "2 Un accueil", "3 Des prix"},
       {"Votre confort d'abord", "Un accueil", "Des prix"}},
      {{"Titre", "4 Quatre", "", "5 Cinq", "6 Six"}, {"Titre", "Quatre", "", "Cinq", "Six"}},
      {{"5 minutes chrono, et c'est fait", "10 ans d'experience a votre service"},
       {"5 minutes chrono, et c'est fait", "10 ans d'experience a votre service"}},
      {{"1 a", "3 b", "4 c"}, {"1 a", "3 b", "4 c"}},  // pas consécutifs
      {{"2 x", "1 y", "3 z"}, {"2 x", "1 y", "3 z"}},  // pas croissants
      {{"1 a", "2 b"}, {"1 a", "2 b"}},                // moins de trois
      {{"1 a", "2 b", "3 c", "100 d"}, {"a", "b", "c", "100 d"}},
  };
  for (const auto& c : cas)
    EXPECT_EQ(detail::sans_numerotation(c.entree), c.attendu) << c.entree.front();
}

TEST(SlogansIa, Depouiller) {
  // Mixes what a model may add around its proposals: introductions, a blank line, a heading, a
  // text that is too short, a repeat differing only in punctuation, and one of 401 characters.
  // Three lines must survive, in their original order.
  const std::string brut =
      "Voici 12 slogans pour vous :\r\n"
      "Bien sûr ! Les voici\n"
      "\n"
      "1. **Votre confort d'abord, chaque jour**\n"
      "2. Court\n"
      "3. « Fini les files d'attente à la mairie »\n"
      "4. Votre confort d'abord ; chaque jour !\n"  // même empreinte que la 1
      "5) " +
      std::string(401, 'x') +
      "\n"
      "Slogans de secours\n"
      "6 - Le pressing qui vient à vous, même le dimanche\n";
  EXPECT_EQ(detail::depouiller(brut, "slogan", 10, ""),
            (std::vector<std::string>{"Votre confort d'abord, chaque jour",
                                      "Fini les files d'attente à la mairie",
                                      "Le pressing qui vient à vous, même le dimanche"}));
  // The limit applies to the lines kept, so two of the three valid ones come back.
  EXPECT_EQ(detail::depouiller(brut, "slogan", 2, "").size(), 2u);
  // The required word is trimmed and compared without regard to case, and only one line contains
  // it.
  EXPECT_EQ(detail::depouiller(brut, "pitch", 10, " PRESSING ").size(), 1u);
  // SMS : sans accents, 160 caractères au plus une fois les accents retirés.
  const std::string sms = "Bonjour {prenom}, le pressing vient à vous : 07 07 07 07 07\n" +
                          std::string(158, 'e') + "éé\n" + std::string(159, 'e') + "œ\n";
  // The length is measured after the accents are removed. 158 letters plus "éé" give 160 and pass;
  // 159 letters plus "œ" also look like 160, but "œ" becomes "oe", which makes 161, so that line
  // is dropped. The {prenom} marker must come through unchanged.
  EXPECT_EQ(detail::depouiller(sms, "sms", 10, ""),
            (std::vector<std::string>{"Bonjour {prenom}, le pressing vient a vous : 07 07 07 07 07",
                                      std::string(158, 'e') + "ee"}));
  EXPECT_TRUE(detail::depouiller("", "slogan", 10, "").empty());
}

// Une fiche de pressing et la passerelle configurée.
class Generation : public AvecMaison {
 protected:
  void SetUp() override {
    // Must run first: it clears the ORVA_IA_* variables and would erase the configuration set just
    // after it. The fake server is a member, so it is already listening at this point.
    AvecMaison::SetUp();
    configurer(faux_.url());
    ::setenv("ORVA_IA_MODELE", "modele-test", 1);
    fiche_ = Fiche();
    fiche_.id = 5;
    fiche_.nom = "Pressing Éclat";
    fiche_.quoi = "un pressing";
  }
  FauxPasseur faux_;
  Fiche fiche_;
};

// The list number restarts at 1 as in a real reply, while the number inside the text starts at
// debut. Two passes can therefore return texts that do not repeat each other: (11, 8) gives "1. …
// numéro 11" to "8. … numéro 18".
std::vector<std::string> lignes_numerotees(int debut, int n, const std::string& prefixe) {
  std::vector<std::string> l;
  for (int i = 0; i < n; ++i)
    l.push_back(std::to_string(i + 1) + ". " + prefixe + " numéro " + std::to_string(debut + i));
  return l;
}

TEST_F(Generation, RequeteVerifieeParLeFaux) {
  // Ten usable texts are fewer than the twelve wanted by default, which forces a second request;
  // the two prefixes show which pass a text came from.
  faux_.repondre({{200, reponse_texte(lignes_numerotees(1, 10, "Pressing propre"))},
                  {200, reponse_texte(lignes_numerotees(11, 8, "Pressing rapide"))}});
  const auto liste = generer_ia(fiche_, {.tel = "07 08 09 10 11", .societe = "Boutique Awa"});

  const auto recues = faux_.recues();
  // Asserted rather than merely expected, because the test indexes both requests below.
  ASSERT_EQ(recues.size(), 2u);
  for (const auto& r : recues) {
    EXPECT_EQ(r.cle, CLE);
    EXPECT_EQ(r.version, "2023-06-01");
    EXPECT_EQ(r.type, "application/json");
  }
  // Parsed into the ordered type, so the key list reflects the order in which the body was
  // written.
  const Json premier = Json::parse(recues[0].corps);
  std::vector<std::string> cles;
  for (const auto& [cle, valeur] : premier.items()) cles.push_back(cle);
  EXPECT_EQ(cles,
            (std::vector<std::string>{"model", "max_tokens", "temperature", "system", "messages"}));
  EXPECT_EQ(premier["model"], "modele-test");
  EXPECT_EQ(premier["max_tokens"], 2340);  // 900 + 90 × 16
  EXPECT_DOUBLE_EQ(premier["temperature"].get<double>(), 0.9);
  EXPECT_TRUE(premier["system"].get<std::string>().starts_with(
      "Tu es concepteur-redacteur publicitaire pour Boutique Awa."));
  ASSERT_EQ(premier["messages"].size(), 1u);
  EXPECT_EQ(premier["messages"][0]["role"], "user");
  const std::string consigne = premier["messages"][0]["content"];
  EXPECT_TRUE(consigne.starts_with("Produit : Pressing Éclat, un pressing.\n")) << consigne;
  EXPECT_NE(consigne.find("\nTelephone : 07 08 09 10 11\n"), std::string::npos) << consigne;
  EXPECT_NE(consigne.find("\nEcris 16 slogans"), std::string::npos) << consigne;
  // Searched in the raw body, because parsing would hide the difference between a plain "É" and
  // its escaped form.
  EXPECT_NE(recues[0].corps.find("Éclat"), std::string::npos);  // UTF-8 tel quel

  const Json second = Json::parse(recues[1].corps);
  EXPECT_EQ(second["max_tokens"], 1620);  // 10 textes sur 12 : 8 demandés
  EXPECT_NE(second["messages"][0]["content"].get<std::string>().find("\nEcris 8 slogans"),
            std::string::npos);

  // The passes supply 10 + 8 = 18 texts and 12 are kept: all of the first pass and the first two
  // of the second. That is why number 12 is present and number 13 is not, although the final list
  // is sorted.
  ASSERT_EQ(liste.size(), 12u);
  std::set<std::string> textes;
  for (std::size_t i = 0; i < liste.size(); ++i) {
    const auto& p = liste[i];
    textes.insert(p.texte);
    EXPECT_EQ(p.moteur, "ia");
    EXPECT_EQ(p.modele, "modele-test");
    EXPECT_EQ(p.cle, "5");
    EXPECT_EQ(p.produit, "Pressing Éclat");
    EXPECT_EQ(p.genre, "slogan");
    EXPECT_EQ(p.note, noter(p.texte, "slogan"));
    // Best score first and, for equal scores, the shorter text first.
    if (i > 0) {
      EXPECT_TRUE(liste[i - 1].note > p.note ||
                  (liste[i - 1].note == p.note && liste[i - 1].caracteres <= p.caracteres));
    }
  }
  EXPECT_TRUE(textes.contains("Pressing propre numéro 1"));
  EXPECT_TRUE(textes.contains("Pressing rapide numéro 12"));
  EXPECT_FALSE(textes.contains("Pressing rapide numéro 13"));  // au-delà des 12 demandés
}

TEST_F(Generation, NombreDemande) {
  struct Cas {
    int nombre;
    int max_tokens;
  };
  // Four lines more than wanted are requested, at 90 tokens each on top of 900. Zero means the
  // default of 12, hence 16 lines and 2340. Otherwise the number is brought into 1 to 40: 100
  // gives 44 lines, and -5 gives 5 lines, the same as 1.
  const std::vector<Cas> cas = {
      {0, 2340}, {100, 900 + 90 * 44}, {-5, 900 + 90 * 5}, {40, 900 + 90 * 44}, {1, 1350}};
  faux_.repondre({{200, reponse_texte({})}});
  for (const auto& c : cas) {
    // The server keeps every request since the start of the test, so each case is read from its
    // own starting position.
    const std::size_t avant = faux_.recues().size();
    EXPECT_TRUE(generer_ia(Fiche(), {.nombre = c.nombre}).empty()) << c.nombre;
    const auto recues = faux_.recues();
    ASSERT_EQ(recues.size(), avant + 2) << c.nombre;  // rien d'exploitable : seconde passe
    EXPECT_EQ(Json::parse(recues[avant].corps)["max_tokens"], c.max_tokens) << c.nombre;
  }
}

TEST_F(Generation, AccrochesSmsEtSansAccents) {
  std::vector<std::string> lignes;
  // The version number makes each line distinct; identical lines would be removed as repeats and
  // too few would remain.
  for (int i = 0; i < 16; ++i)
    lignes.push_back(std::to_string(i + 1) + ". Pressing Éclat : vos chemises prêtes, version " +
                     std::to_string(i) + ". Appelez le 07 08 09 10 11");
  // Too long for one SMS, so it must not appear among the results.
  lignes.push_back("17. " + std::string(170, 'a'));
  faux_.repondre({{200, reponse_texte(lignes)}});
  const auto sms = generer_ia(fiche_, {.genre = "sms", .nombre = 12});
  ASSERT_EQ(sms.size(), 12u);
  for (const auto& p : sms) {
    // Removing accents a second time must change nothing, which shows that the text had none left.
    EXPECT_EQ(detail::sans_accents(p.texte), p.texte);
    // 0xC3 is the first UTF-8 byte of letters such as "é" and "É", so this check does not rely on
    // the function tested above.
    EXPECT_EQ(p.texte.find("\xC3"), std::string::npos) << p.texte;
    EXPECT_LE(p.caracteres, 160);
  }
  // The same reply is served again for a kind that normally keeps its accents; here the option
  // alone must remove them.
  const auto plats = generer_ia(fiche_, {.genre = "argument", .nombre = 3, .sans_accents = true});
  ASSERT_EQ(plats.size(), 3u);
  for (const auto& p : plats)
    EXPECT_TRUE(p.texte.starts_with("Pressing Eclat : vos chemises pretes")) << p.texte;
}

TEST_F(Generation, ReponsesSansTexteExploitable) {
  // Objet d'erreur du protocole avec un statut 200, blocs sans texte : liste vide, pas d'erreur.
  faux_.repondre(
      {{200, R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"}});
  EXPECT_TRUE(generer_ia(fiche_).empty());
  faux_.repondre({{200, R"({"content":[{"type":"tool_use","id":"t","name":"x","input":{}}]})"}});
  EXPECT_TRUE(generer_ia(fiche_).empty());
  faux_.repondre(
      {{200, R"({"content":[{"type":"text","text":"Un pressing "},{"type":"tool_use"},)"
             R"({"type":"text","text":"qui passe chez vous"},{"type":"text","text":42}]})"}});
  // The text blocks are joined with nothing added between them: the space comes from the end of
  // the first. The tool block and the block whose text is a number are skipped without an error.
  EXPECT_EQ(detail::appeler("consigne", "", 100, ""), "Un pressing qui passe chez vous");
}

TEST_F(Generation, Pannes) {
  // A million nested brackets in valid JSON. It must end in the ordinary error for unreadable
  // replies, not exhaust the stack.
  std::string profond(1'000'000, '[');
  profond += std::string(1'000'000, ']');
  struct Cas {
    std::string nom;
    Reponse reponse;
    std::string attendu;
  };
  // Shared by the replies with status 200 whose body is not a JSON object, whether it fails to
  // parse or is valid JSON of another type.
  const std::string illisible = "Le gateway a renvoye une reponse illisible (pas un objet JSON).";
  const std::vector<Cas> cas = {
      // Le statut et son sens, jamais le corps de l'erreur.
      {"erreur du serveur",
       {500, "panne interne"},
       "Le gateway a repondu 500 : panne du gateway ou du modele, reessayez plus tard."},
      {"clé recopiée",
       {401, std::string("cle ") + CLE + " refusee"},
       "Le gateway a repondu 401 : cle refusee, verifiez la cle du gateway."},
      {"corps long",
       {400, std::string(300, 'x')},
       "Le gateway a repondu 400 : demande refusee par le gateway."},
      {"octets invalides",
       {502, "\xff\xfe"},
       "Le gateway a repondu 502 : panne du gateway ou du modele, reessayez plus tard."},
      {"redirection non suivie",
       {302, ""},
       "Le gateway a repondu 302 : redirection non suivie, verifiez l'adresse du gateway."},
      {"charabia", {200, "charabia \x01\x02"}, illisible},
      {"page HTML", {200, "<html><body>Bienvenue</body></html>"}, illisible},
      {"corps vide", {200, ""}, illisible},
      {"tableau JSON", {200, "[1, 2]"}, illisible},
      {"imbrication profonde", {200, profond}, illisible},
      {"50 Mo",
       {200, "", Reponse::Mode::enorme},
       "Le gateway a renvoye une reponse de plus de 4 Mio : ignoree."},
  };
  for (const auto& c : cas) {
    // Each case replaces the reply of the previous one. Since it stays in the queue, a further
    // request within the same case would see the same failure.
    faux_.repondre({c.reponse});
    EXPECT_EQ(panne([&] { generer_ia(fiche_); }), c.attendu) << c.nom;
  }
  // La lecture s'est arrêtée au plafond : la fausse passerelle n'a pas pu tout envoyer.
  EXPECT_LT(faux_.octets_envoyes(), 40u * 1024 * 1024);

  // Seconde passe en panne après une première réussie : l'erreur l'emporte.
  faux_.repondre(
      {{200, reponse_texte(lignes_numerotees(1, 3, "Pressing propre"))}, {503, "surcharge"}});
  // Three texts out of twelve trigger the second request. Its failure must reach the caller,
  // rather than a short list that looks like a success.
  EXPECT_EQ(panne([&] { generer_ia(fiche_); }),
            "Le gateway a repondu 503 : panne du gateway ou du modele, reessayez plus tard.");
}

using test::base64;
using test::en_capitales;
using test::morceau_de;

// Une passerelle qui recopie la clé reçue dans ses erreurs, sous toutes les formes qu'on lui
// a vues : telle quelle, échappée en JSON, en capitales, coupée par des espaces, en base64.
std::vector<std::string> echos_de_la_cle(const std::string& cle) {
  std::string coupee, unicode;
  for (std::size_t i = 0; i < cle.size(); ++i) {
    // A space every four characters, so that searching for the whole key would not find it.
    if (i > 0 && i % 4 == 0) coupee += ' ';
    coupee += cle[i];
    // The cast to unsigned char prevents a byte above 0x7F from being widened to a negative number
    // before it is formatted.
    unicode += fmt::format("\\u{:04x}", static_cast<unsigned char>(cle[i]));
  }
  return {
      "invalid x-api-key: " + cle,
      Json{{"type", "error"},
           {"error", {{"type", "authentication_error"}, {"message", "bad key " + cle}}}}
          .dump(),
      R"({"error":{"message":")" + unicode + R"("}})",
      "INVALID KEY " + en_capitales(cle),
      "key was: " + coupee,
      "Basic " + base64(cle),
      std::string(190, '.') + cle,  // la clé à cheval sur l'ancienne coupe à 200 octets
  };
}

TEST_F(Generation, LaCleRecopieeParLaPasserelleNeParaitJamais) {
  // Une clé que l'échappement JSON transforme (" et /) et qui a des lettres des deux casses.
  const std::string cle = "sk-Qz/7\"Wm9-pLx4Rb8Tv2Nk";
  // Replaces the key set up by the fixture, so the echoes and the final check must use this one.
  configurer(faux_.url(), cle);
  struct Cas {
    int statut;
    std::string attendu;
  };
  // The text depends on the status alone. 401, 403, 404, 429 and 504 have their own wording, 418
  // gets the general one for refused requests, and 600 lies outside the known ranges.
  const std::vector<Cas> cas = {
      {401, "Le gateway a repondu 401 : cle refusee, verifiez la cle du gateway."},
      {403, "Le gateway a repondu 403 : acces refuse, verifiez la cle du gateway."},
      {404, "Le gateway a repondu 404 : adresse inconnue, verifiez l'adresse du gateway."},
      {429, "Le gateway a repondu 429 : trop de demandes, reessayez dans un moment."},
      {500, "Le gateway a repondu 500 : panne du gateway ou du modele, reessayez plus tard."},
      {504, "Le gateway a repondu 504 : le modele a mis trop de temps a repondre."},
      {418, "Le gateway a repondu 418 : demande refusee par le gateway."},
      {600, "Le gateway a repondu 600 : reponse inattendue."},
  };
  // Eight statuses times seven echoes: whatever the body contains, the message must be the one
  // fixed for its status.
  for (const auto& c : cas)
    for (const auto& corps : echos_de_la_cle(cle)) {
      faux_.repondre({{c.statut, corps}});
      std::string m;
      // Written out instead of calling panne(), which searches for CLE and not for the key used
      // here.
      try {
        generer_ia(fiche_);
        ADD_FAILURE() << "aucune panne : " << c.statut << " " << corps;
      } catch (const PasseurIndisponible& e) {
        m = e.what();
      }
      EXPECT_EQ(m, c.attendu) << c.statut << " " << corps;
      // Looks for fragments too, since part of the key in a message would already be a leak.
      EXPECT_EQ(morceau_de(m, cle), "") << m;
    }
}

TEST_F(Generation, PasserelleMuette) {
  faux_.repondre({{200, "", Reponse::Mode::silence}});
  const auto debut = std::chrono::steady_clock::now();
  // The last argument shortens the waiting time to one second, so the test need not sit through
  // the normal delay.
  const std::string m = panne([] { detail::appeler("consigne", "", 100, "", 1s); });
  // Only the two ends are compared, because the detail in parentheses is left free.
  EXPECT_TRUE(m.starts_with("Gateway muet apres 1 s (")) << m;
  EXPECT_TRUE(m.ends_with(").")) << m;
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 10s);
}

TEST_F(Generation, PasserelleAbsente) {
  std::string url;
  {
    FauxPasseur ferme;
    // Copied while the server is alive. Leaving the block stops it, so the address then points to
    // a port where it no longer listens.
    url = ferme.url();
  }
  configurer(url);
  std::string m = panne([&] { generer_ia(fiche_); });
  EXPECT_TRUE(m.starts_with("Gateway injoignable sur " + url + " (")) << m;
  EXPECT_TRUE(m.ends_with("). Est-il demarre ?")) << m;

  // Des identifiants dans l'adresse ne sont pas montrés.
  configurer("http://moi:motdepasse@" + url.substr(7));
  m = panne([&] { generer_ia(fiche_); });
  EXPECT_TRUE(m.starts_with("Gateway injoignable sur " + url + " (")) << m;
  EXPECT_EQ(m.find("motdepasse"), std::string::npos) << m;
}

TEST_F(Generation, SansCle) {
  ::unsetenv("ORVA_IA_CLE");
  // The address is still configured, so the missing key alone causes the error, and the empty list
  // below shows that it is detected before any request is sent.
  EXPECT_EQ(panne([&] { generer_ia(fiche_); }),
            "Aucune cle pour le gateway : lancez-le, ou renseignez ~/.orva_technologie/ia.json "
            "(url, cle, modele).");
  EXPECT_TRUE(faux_.recues().empty());
}

}  // namespace
}  // namespace orva::slogans
