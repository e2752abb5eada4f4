/*
 * Checks spoken announcements of incoming replies, from the choice of a French voice to the
 * arguments the speech command receives. The first tests work on recorded voice lists and on
 * phrases, without running anything. The queue is then tested with speakers written in C++, one of
 * them held back so that a burst piles up behind it. The last tests go through the real path, from
 * a received message to a launched process, with a substitute script found first in PATH. That
 * script and the tests talk through files in the temporary folder, so the files that steer it must
 * be written before anything is spoken.
 */
#include "radar/annonces.h"
#include "radar/annonces_details.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base.h"
#include "core/socle/stockage.h"
#include "tests/support/dossier_temporaire.h"

namespace orva::radar {
namespace {

namespace fs = std::filesystem;

const std::string A = "+2250707070707";
const std::string B = "+2250505050505";

// Liste enregistrée de `say -v ?` sur un Mac.
const std::string LISTE_SAY =
    "Alex                en_US    # Most people recognize me by my voice.\n"
    "Amélie              fr_CA    # Bonjour, je m’appelle Amélie. Je suis une voix canadienne.\n"
    "Audrey (Premium)    fr_FR    # Bonjour, je m’appelle Audrey.\n"
    "Jacques             fr_FR    # Bonjour, je m’appelle Jacques.\n"
    "Thomas              fr_FR    # Bonjour, je m’appelle Thomas. Je suis une voix française.\n";

// Liste enregistrée de `espeak-ng --voices=fr` (Debian 12).
const std::string LISTE_ESPEAK =
    "Pty Language       Age/Gender VoiceName          File                 Other Languages\n"
    " 7  fr-fr           --/M      french-mbrola-1    mb/mb-fr1            (fr 7)\n"
    " 5  fr-fr           --/M      French_(France)    roa/fr               (fr 5)\n"
    " 5  fr-be           --/M      French_(Belgium)   roa/fr-BE            (fr 8)\n"
    " 6  fr-ca           --/M      fr-canadian-mbrola-1 mb/mb-ca1            (fr 10)\n";

std::string lignes(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& l : v) s += l + "\n";
  return s;
}

TEST(Annonces, LectureDesVoixDeSay) {
  // The en_US voice is dropped and the order of the list is kept. A name may hold spaces and
  // parentheses, as "Audrey (Premium)" does, so it cannot be cut at its first space.
  EXPECT_EQ(detail::voix_listees_say(LISTE_SAY),
            (std::vector<detail::VoixListee>{{"Amélie", "fr_CA"},
                                             {"Audrey (Premium)", "fr_FR"},
                                             {"Jacques", "fr_FR"},
                                             {"Thomas", "fr_FR"}}));
  EXPECT_TRUE(detail::voix_listees_say("").empty());
  // The second line opens with the locale: with no name in front of it, it gives no voice.
  EXPECT_TRUE(detail::voix_listees_say("Alex en_US # Hello\nfr_FR sans nom\n").empty());
}

TEST(Annonces, ChoixDeLaVoix) {
  struct Cas {
    std::string liste;
    std::optional<std::string> attendu;
  };
  // Thomas wins even when listed after Jacques, and an fr_FR voice wins over an fr_CA one listed
  // before it. Another French locale serves when there is no fr_FR; a list without French gives
  // nullopt, not an English voice.
  const std::vector<Cas> cas{
      {LISTE_SAY, "Thomas"},
      {lignes({"Jacques   fr_FR   # Bonjour", "Thomas   fr_FR   # Bonjour"}), "Thomas"},
      {lignes({"Amélie   fr_CA   # Bonjour", "Jacques   fr_FR   # Bonjour"}), "Jacques"},
      {lignes({"Amélie   fr_CA   # Bonjour"}), "Amélie"},
      {lignes({"Amélie   fr_CA   # Bonjour", "Audrey (Premium)   fr_FR   # Bonjour"}),
       "Audrey (Premium)"},
      {lignes({"Amélie   fr_CA   # Bonjour", "Marie   fr_BE   # Bonjour"}), "Amélie"},
      {lignes({"Alex   en_US   # Hello"}), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cas)
    EXPECT_EQ(detail::choisir_voix(detail::voix_listees_say(c.liste)), c.attendu) << c.liste;
}

TEST(Annonces, VoixDEspeak) {
  // Four rows give two voices: those whose file is under mb/ add none, which is why fr-ca is
  // missing and fr-fr appears once. The first member keeps the dash, since it is the name handed
  // to the command after -v; the second takes the underscore form that say uses, so that
  // choisir_voix can treat both lists alike.
  EXPECT_EQ(detail::voix_listees_espeak(LISTE_ESPEAK),
            (std::vector<detail::VoixListee>{{"fr-fr", "fr_FR"}, {"fr-be", "fr_BE"}}));
  EXPECT_EQ(detail::choisir_voix(detail::voix_listees_espeak(LISTE_ESPEAK)), "fr-fr");
  const std::string seulement_belge =
      "Pty Language Age/Gender VoiceName File Other\n"
      " 5  fr-be  --/M  French_(Belgium)  roa/fr-BE  (fr 8)\n";
  EXPECT_EQ(detail::choisir_voix(detail::voix_listees_espeak(seulement_belge)), "fr-be");
  EXPECT_EQ(
      detail::choisir_voix(detail::voix_listees_espeak("Pty Language Age/Gender VoiceName File\n")),
      std::nullopt);
}

TEST(Annonces, PhraseAnnoncee) {
  struct Cas {
    std::string nom, corps, niveau, attendu;
  };
  // Only "urgent" changes the opening: "tiede" gives the same one as "chaud". In the body, links
  // become "un lien", emoji, invalid bytes and signs such as $ ` < > are removed, and the blanks
  // left are merged into one. Letters of any script and the underscore stay. An empty body still
  // leaves the opening with its final space.
  const std::vector<Cas> cas{
      {"Awa", "Combien ça coûte ?", "chaud",
       "Piste chaude. Awa vient de répondre. Combien ça coûte ?"},
      {"Garage Koffi", "Je veux être remboursé", "urgent",
       "Message urgent de Garage Koffi. Je veux être remboursé"},
      {"Awa", "Voyez https://exemple.ci/promo?x=1 et http://a.b/c", "chaud",
       "Piste chaude. Awa vient de répondre. Voyez un lien et un lien"},
      {"Awa", "Super 😀👍 merci ★★", "tiede", "Piste chaude. Awa vient de répondre. Super merci"},
      {"Awa", "L’offre, c'est ok ; vraiment ! 50% #promo : oui-non", "chaud",
       "Piste chaude. Awa vient de répondre. L’offre, c'est ok ; vraiment ! 50 promo : oui-non"},
      {"Awa", "  trop \n\t d'espaces  ", "chaud",
       "Piste chaude. Awa vient de répondre. trop d'espaces"},
      {"Awa", "$(rm -rf /) `id` \"x\" <b>", "chaud",
       "Piste chaude. Awa vient de répondre. rm -rf id x b"},
      {"Awa", "مرحبا snake_case", "chaud", "Piste chaude. Awa vient de répondre. مرحبا snake_case"},
      {"Awa", "\xff\xfe ok", "chaud", "Piste chaude. Awa vient de répondre. ok"},
      {"un correspondant", "", "urgent", "Message urgent de un correspondant. "},
  };
  for (const auto& c : cas)
    EXPECT_EQ(phrase_annonce(c.nom, c.corps, c.niveau), c.attendu) << c.corps;

  // 220 caractères (et non octets) du texte.
  std::string long_texte;
  // Each é takes two bytes in UTF-8, so a cut at 220 bytes would keep only 110 of them. The limit
  // bears on the body alone: the opening comes on top of it, and nothing marks the cut.
  for (int i = 0; i < 300; ++i) long_texte += "é";
  std::string attendu;
  for (int i = 0; i < 220; ++i) attendu += "é";
  EXPECT_EQ(phrase_annonce("Awa", long_texte, "chaud"),
            "Piste chaude. Awa vient de répondre. " + attendu);
}

// ------------------------------------------------------------------ file des annonces

TEST(Annonces, PhraseDuResume) {
  EXPECT_EQ(phrase_resume(1), "1 nouvelle réponse chaude");
  EXPECT_EQ(phrase_resume(2), "2 nouvelles réponses chaudes");
  EXPECT_EQ(phrase_resume(294), "294 nouvelles réponses chaudes");
}

// Un parleur qui note ses phrases et reste sur la première tant que le test ne l'a pas
// libéré : la rafale arrive pendant qu'il parle, comme avec une vraie voix.
class ParleurRetenu {
 public:
  // The returned function keeps a pointer to this object, which must therefore outlive the queue
  // using it. The tests declare it before the queue, so it is destroyed after.
  FileAnnonces::Parleur parleur() {
    return [this](const std::string& phrase) {
      // fetch_add gives the value before the addition, so avant + 1 counts this call too. The
      // counter is touched before the mutex is taken, hence the atomic.
      const int avant = en_cours_.fetch_add(1);
      std::unique_lock garde(m_);
      max_en_cours_ = std::max(max_en_cours_, avant + 1);
      dites_.push_back(phrase);
      // One condition variable serves both directions, the test waiting for a first phrase and the
      // speaker waiting to be released; each wait therefore has its own predicate.
      change_.notify_all();
      // Waiting gives the mutex back, so the test can read or release meanwhile. Since libre_ is
      // never set back to false, the phrases after the release return at once.
      change_.wait(garde, [this] { return libre_; });
      en_cours_.fetch_sub(1);
    };
  }
  // Returns once the first phrase is being said, hence out of the queue. Without this wait it
  // could still hold a place there, and the number of phrases in excess would vary from run to
  // run.
  void attendre_premiere() {
    std::unique_lock garde(m_);
    change_.wait(garde, [this] { return !dites_.empty(); });
  }
  void liberer() {
    std::lock_guard garde(m_);
    libre_ = true;
    change_.notify_all();
  }
  std::vector<std::string> dites() {
    std::lock_guard garde(m_);
    return dites_;
  }
  int max_en_cours() {
    std::lock_guard garde(m_);
    return max_en_cours_;
  }

 private:
  std::mutex m_;
  std::condition_variable change_;
  std::vector<std::string> dites_;  // GUARDED_BY(m_)
  bool libre_ = false;              // GUARDED_BY(m_)
  int max_en_cours_ = 0;            // GUARDED_BY(m_)
  std::atomic<int> en_cours_{0};
};

std::vector<std::string> reponses(int debut, int fin) {
  std::vector<std::string> v;
  for (int i = debut; i < fin; ++i) v.push_back("réponse " + std::to_string(i));
  return v;
}

TEST(Annonces, UneRafaleNeFaitParlerQuUneVoixEtSeResume) {
  struct Cas {
    int rafale;                      // annonces confiées pendant que la première est dite
    std::vector<std::string> dites;  // dans l'ordre
  };
  auto avec = [](std::vector<std::string> v, std::vector<std::string> fin) {
    v.insert(v.end(), fin.begin(), fin.end());
    return v;
  };
  // One phrase is being said and five wait, so six are spoken as they are. Beyond that they are
  // only counted: 7 leaves 1 for the summary, 300 leaves 300 - 6 = 294.
  const std::vector<Cas> cas = {
      {1, reponses(0, 1)},
      {6, reponses(0, 6)},  // la première, puis une file pleine
      {7, avec(reponses(0, 6), {"1 nouvelle réponse chaude"})},
      {300, avec(reponses(0, 6), {"294 nouvelles réponses chaudes"})},
  };
  for (const auto& c : cas) {
    ParleurRetenu p;
    FileAnnonces file(p.parleur());
    file.ajouter("réponse 0");
    p.attendre_premiere();
    for (int i = 1; i < c.rafale; ++i) file.ajouter("réponse " + std::to_string(i));
    p.liberer();
    // The phrases are spoken outside the test's own flow, so the queue must have fallen silent
    // before the result is read.
    file.attendre_silence();
    EXPECT_EQ(p.dites(), c.dites) << c.rafale;
    EXPECT_EQ(p.max_en_cours(), 1) << c.rafale;
  }
}

TEST(Annonces, ApresLeResumeLaFileRepart) {
  ParleurRetenu p;
  FileAnnonces file(p.parleur());
  file.ajouter("réponse 0");
  p.attendre_premiere();
  for (const auto& r : reponses(1, 9)) file.ajouter(r);  // 5 en file, 3 en trop
  p.liberer();
  file.attendre_silence();
  // Rien en trop à présent : la suivante est dite pour elle-même.
  file.ajouter("réponse 9");
  file.attendre_silence();
  // The summary comes after the five that were waiting, and its count does not carry over to the
  // next phrase.
  const std::vector<std::string> attendu = {"réponse 0",
                                            "réponse 1",
                                            "réponse 2",
                                            "réponse 3",
                                            "réponse 4",
                                            "réponse 5",
                                            "3 nouvelles réponses chaudes",
                                            "réponse 9"};
  EXPECT_EQ(p.dites(), attendu);
}

TEST(Annonces, UnParleurQuiEchoueNArretePasLaFile) {
  std::vector<std::string> dites;
  // The phrase is noted before the throw, so "a" is expected in the result although its speech
  // failed. The list has no mutex: it is read only once the queue is silent.
  FileAnnonces file([&](const std::string& phrase) {
    dites.push_back(phrase);
    if (phrase == "a") throw std::runtime_error("panne de la voix");
  });
  file.ajouter("a");
  // Also shows that a failed phrase counts as finished; otherwise this wait would not return.
  file.attendre_silence();
  file.ajouter("b");
  file.attendre_silence();
  EXPECT_EQ(dites, (std::vector<std::string>{"a", "b"}));
}

// ------------------------------------------------------------------ commande de parole

// Une commande de parole de substitution, placée en tête du PATH : elle répond à la
// demande de liste des voix avec la liste enregistrée, et note chaque autre appel
// (un argument par ligne) dans un fichier à elle, écrit d'un coup. Elle « parle » le temps
// écrit dans le fichier duree (rien : aussitôt), note chaque phrase dite à la suite des autres
// et signale dans chevauchements toute parole commencée pendant une autre.
class Parole : public test::AvecBase {
 protected:
  void SetUp() override {
    test::AvecBase::SetUp();
    const char* p = std::getenv("PATH");
    // A std::string cannot be built from a null pointer, so a missing PATH is kept as an empty
    // one.
    ancien_path_ = p ? p : "";
    bin_ = dossier_.chemin() / "bin";
    appels_ = dossier_.chemin() / "appels";
    fs::create_directories(bin_);
    fs::create_directories(appels_);
    ecrire_substitut();
    ::setenv("PATH", (bin_.string() + ":" + ancien_path_).c_str(), 1);
  }
  // PATH belongs to the whole process and would follow into the next tests. GoogleTest calls
  // TearDown even after a failed ASSERT, so it is put back in that case too.
  void TearDown() override {
    ::setenv("PATH", ancien_path_.c_str(), 1);
    test::AvecBase::TearDown();
  }

  void ecrire_substitut() {
    // The file bears the name of the command for this system, so a search of PATH meets it before
    // any installed one.
    const fs::path script = bin_ / std::string(commande_parole());
    std::ofstream f(script);
    // mkdir either creates the folder or fails in one step, so it works as a lock: a failure means
    // another process is still speaking, and its number goes into chevauchements. Arguments are
    // gathered in a .tmp file, then renamed, so a reader never finds a half-written call. The
    // process number keeps the files of separate calls apart, and after the loop phrase holds the
    // last argument, which is the spoken text.
    f << "#!/bin/sh\n"
      << "D='" << dossier_.chemin().string() << "'\n"
      << "if [ \"$1\" = \"--voices=fr\" ] || { [ \"$1\" = \"-v\" ] && [ \"$2\" = \"?\" ]; }; then\n"
      << "  [ -f \"$D/voix.txt\" ] || exit 1\n"
      << "  cat \"$D/voix.txt\"; exit 0\n"
      << "fi\n"
      << "mkdir \"$D/parle\" 2>/dev/null || echo \"$$\" >> \"$D/chevauchements\"\n"
      << "[ -f \"$D/duree\" ] && sleep \"$(cat \"$D/duree\")\"\n"
      << "f=\"$D/appels/.$$.tmp\"\n"
      << ": > \"$f\"\n"
      << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$f\"; phrase=\"$a\"; done\n"
      << "printf '%s\\n' \"$phrase\" >> \"$D/dites.txt\"\n"
      << "mv \"$f\" \"$D/appels/$$.txt\"\n"
      << "rmdir \"$D/parle\" 2>/dev/null\n"
      << "exit 0\n";
    // Closing writes out what the stream still holds; the script must be complete before it is
    // launched.
    f.close();
    // Without the execute permission the script could not be launched as a command.
    fs::permissions(script, fs::perms::owner_all);
  }

  // Until this is called there is no voix.txt, and the script answers a request for voices with a
  // failure.
  void liste_de_voix(const std::string& texte) {
    std::ofstream(dossier_.chemin() / "voix.txt") << texte;
  }
  // La liste de ce système, avec une voix française à choisir.
  void liste_de_voix_du_systeme() {
    liste_de_voix(commande_parole() == "say" ? LISTE_SAY : LISTE_ESPEAK);
  }
  // Must agree with the lists above: Thomas is the choice from LISTE_SAY, fr-fr the one from
  // LISTE_ESPEAK. The second element is the voice alone, which one test uses.
  std::vector<std::string> voix_attendue() {
    if (commande_parole() == "say") return {"-v", "Thomas"};
    return {"-v", "fr-fr"};
  }

  // Attend (10 s au plus) qu'un appel de la commande soit noté, et renvoie ses arguments.
  std::vector<std::string> attendre_appel() {
    // The speech runs in another process, so its trace is polled for. The steady clock keeps the
    // ten seconds right even if the system time is changed.
    const auto echeance = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < echeance) {
      for (const auto& e : fs::directory_iterator(appels_)) {
        // Skips the .tmp files, whose call is still being written.
        if (e.path().extension() != ".txt") continue;
        std::ifstream f(e.path());
        std::vector<std::string> args;
        for (std::string l; std::getline(f, l);) args.push_back(l);
        // Each call is consumed once read, so the next wait cannot return it again. Folder order
        // is not guaranteed, so tests that compare phrases wait for each call before causing the
        // next.
        fs::remove(e.path());
        return args;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "la commande de parole n'a pas été appelée";
    return {};
  }

  std::vector<std::string> avec_voix(const std::string& phrase) {
    auto v = voix_attendue();
    v.push_back(phrase);
    return v;
  }

  void campagne_envoyee(const std::string& msisdn, int priorite) {
    // The same connection is kept for both inserts, because dernier_id must give the campaign just
    // created on it.
    auto con = db();
    con->executer("INSERT INTO campagnes (nom, corps, priorite, cree_le) VALUES ('C', 'x', ?, ?)",
                  {priorite, "2024-01-01T00:00:00+00:00"});
    con->executer(
        "INSERT INTO messages (campagne_id, msisdn, corps, statut, envoye_le, cree_le) "
        "VALUES (?, ?, 'x', 'envoye', '2024-05-01T10:00:00+00:00', '2024-05-01T10:00:00+00:00')",
        {con->dernier_id(), msisdn});
  }
  void contact(const std::string& msisdn, const std::string& prenom) {
    db()->executer("INSERT INTO contacts (msisdn, prenom, cree_le) VALUES (?, ?, ?)",
                   {msisdn, prenom, "2024-01-01T00:00:00+00:00"});
  }

  std::string ancien_path_;
  fs::path bin_, appels_;
};

TEST_F(Parole, LaPhraseNePasseJamaisParUnShell) {
  liste_de_voix_du_systeme();
  ASSERT_TRUE(voix_serveur_possible());
  EXPECT_EQ(detail::voix_francaise(), voix_attendue()[1]);

  // Each phrase holds touch commands that would create pirate1 to pirate4 if a shell read it. The
  // files are looked for only after the calls have been noted, when the command has really run.
  const std::string piege = dossier_.chemin().string() + "/pirate";
  const std::vector<std::string> phrases{
      "Il a dit \"oui\" ; touch " + piege + "1",
      "$(touch " + piege + "2) et `touch " + piege + "3` | cat > " + piege + "4 & 'fin'",
      "Ça coûte 5 000 F ? D'accord !",
  };
  for (const auto& p : phrases) {
    ASSERT_TRUE(dire(p)) << p;
    EXPECT_EQ(attendre_appel(), avec_voix(p)) << p;
  }
  for (int i = 1; i <= 4; ++i) EXPECT_FALSE(fs::exists(piege + std::to_string(i))) << i;
}

TEST_F(Parole, UnTiretEnTeteNeDevientPasUneOption) {
  liste_de_voix_du_systeme();
  ASSERT_TRUE(dire("-w /tmp/x.wav"));
  // A space is put in front, so the argument no longer starts with a dash and the command reads it
  // as text.
  EXPECT_EQ(attendre_appel(), avec_voix(" -w /tmp/x.wav"));
}

TEST_F(Parole, SansListeDeVoixLaVoixParDefautParle) {
  // Pas de fichier voix.txt : la liste des voix échoue.
  ASSERT_TRUE(dire("Bonjour"));
  // No -v at all: the phrase is the only argument, and the command uses its own default voice.
  EXPECT_EQ(attendre_appel(), std::vector<std::string>{"Bonjour"});
}

TEST_F(Parole, PhraseVideOuMachineMuette) {
  // Tested while the command can still be found, so the refusal comes from the empty phrase alone.
  EXPECT_FALSE(dire(""));
  // Un PATH sans commande de parole : le serveur ne sait pas parler.
  ::setenv("PATH", (dossier_.chemin() / "vide").c_str(), 1);
  EXPECT_FALSE(voix_serveur_possible());
  EXPECT_FALSE(dire("Bonjour"));
  EXPECT_EQ(detail::voix_francaise(), std::nullopt);
}

TEST_F(Parole, AnnoncesDesMessagesRecus) {
  liste_de_voix_du_systeme();
  set_param("annonce_vocale", "1");
  // This number, written without its country code, is the sender +2250101010101 of a case below: a
  // message from the company's own number is not announced.
  set_param("societe_telephone", "01 01 01 01 01");
  contact(A, "Awa");
  campagne_envoyee(A, 0);   // A est un prospect depuis le 1er mai
  campagne_envoyee(B, 10);  // B est un client
  const Instant apres = *parse_iso("2024-05-02T08:00:00+00:00");

  struct Cas {
    std::string msisdn, corps, phrase;  // phrase vide : pas d'annonce
  };
  // B has a campaign but no contact, so its number is read out; the third sender has neither and
  // becomes "un correspondant". The silent cases include thanks, a STOP that also asks a question,
  // a sender that is not a number and a message carrying a code, even when they contain words that
  // would otherwise call for an announcement.
  const std::vector<Cas> cas{
      {A, "Combien ça coûte ?", "Piste chaude. Awa vient de répondre. Combien ça coûte ?"},
      {B, "Je veux être remboursé", "Message urgent de 05 05 05 05 05. Je veux être remboursé"},
      {"+2250708091011", "Voyez https://x.ci/a et rappelez-moi",
       "Piste chaude. un correspondant vient de répondre. Voyez un lien et rappelez-moi"},
      {A, "Merci", ""},
      {A, "STOP combien ?", ""},
      {"OrangeMoney", "Urgent : combien ?", ""},
      {A, "Info dernier appel : combien ?", ""},
      {"+2250101010101", "Urgent, combien ?", ""},
      {A, "Votre code est 123456, urgent ?", ""},
  };
  for (const auto& c : cas) {
    // The moment given is 22 hours after the campaign message was sent, so the text counts as a
    // reply to it.
    Classement r = annoncer_entrant(c.msisdn, c.corps, apres);
    EXPECT_EQ(r.annonce, !c.phrase.empty()) << c.corps;
    EXPECT_EQ(r.json().contains("annonce"), !c.phrase.empty()) << c.corps;
    if (!c.phrase.empty()) {
      // Waiting here leaves the folder empty for the next announced case, which then reads its own
      // call.
      EXPECT_EQ(attendre_appel(), avec_voix(c.phrase)) << c.corps;
    }
  }
}

TEST_F(Parole, UneRafaleDeReponsesChaudesNeFaitParlerQuUneVoixALaFois) {
  liste_de_voix_du_systeme();
  set_param("annonce_vocale", "1");
  contact(A, "Awa");
  campagne_envoyee(A, 0);
  // Each speech lasts 0.2 s, far longer than filing a message, so the replies pile up and overflow
  // the queue.
  std::ofstream(dossier_.chemin() / "duree") << "0.2";
  const Instant apres = *parse_iso("2024-05-02T08:00:00+00:00");
  constexpr int RAFALE = 300;
  for (int i = 0; i < RAFALE; ++i) {
    // The number at the end of each text lets the spoken phrases be checked for order and repeats.
    ASSERT_TRUE(annoncer_entrant(A, "Combien ça coûte ? " + std::to_string(i), apres).annonce) << i;
  }
  // dites.txt is complete only when the queue has nothing left to say.
  detail::file_annonces().attendre_silence();

  EXPECT_FALSE(fs::exists(dossier_.chemin() / "chevauchements")) << "deux paroles en même temps";
  const std::string debut = "Piste chaude. Awa vient de répondre. Combien ça coûte ? ";
  static const std::regex resume(R"(^(\d+) nouvelles? réponses? chaudes?$)");
  std::ifstream f(dossier_.chemin() / "dites.txt");
  // How many summaries come, and where, depends on the speed of the machine. The test therefore
  // checks rules that hold for any split, not a fixed list.
  std::vector<int> une_a_une;
  int resumees = 0, resumes = 0, a_la_suite = 0;
  for (std::string l; std::getline(f, l);) {
    std::smatch m;
    if (std::regex_match(l, m, resume)) {
      const int n = std::stoi(m[1]);
      // The pattern accepts singular and plural in any mix; this comparison requires the exact
      // wording for that number.
      EXPECT_EQ(l, phrase_resume(static_cast<std::size_t>(n)));
      resumees += n;
      ++resumes;
      a_la_suite = 0;
    } else {
      ASSERT_TRUE(l.starts_with(debut)) << l;
      une_a_une.push_back(std::stoi(l.substr(debut.size())));
      // Celle qui parlait quand la file s'est remplie, puis la file : jamais plus.
      EXPECT_LE(++a_la_suite, static_cast<int>(FILE_ANNONCES_MAX) + 1) << l;
    }
  }
  EXPECT_GE(resumes, 1) << "la rafale doit avoir débordé de la file";
  // Sorted and without equal neighbours: the numbers strictly increase, so no reply is spoken out
  // of order or twice.
  EXPECT_TRUE(std::is_sorted(une_a_une.begin(), une_a_une.end()));
  EXPECT_EQ(std::adjacent_find(une_a_une.begin(), une_a_une.end()), une_a_une.end());
  // Each reply is either spoken or counted in a summary: 6 spoken and summaries totalling 294, for
  // instance, make 300.
  EXPECT_EQ(static_cast<int>(une_a_une.size()) + resumees, RAFALE)
      << "aucune réponse perdue sans bruit";
}

TEST_F(Parole, AnnoncesCoupees) {
  liste_de_voix_du_systeme();
  for (std::string reglage : {"", "0"}) {  // absent, puis coupé
    if (!reglage.empty()) set_param("annonce_vocale", reglage);
    Classement r = annoncer_entrant(A, "Combien ça coûte ?");
    // The message is still classified as personal and hot; the setting holds back only the
    // announcement. A has neither contact nor campaign in this test.
    EXPECT_EQ(r.categorie, "perso");
    EXPECT_EQ(r.chaleur, "chaud");
    EXPECT_FALSE(r.annonce) << reglage;
  }
}

}  // namespace
}  // namespace orva::radar
