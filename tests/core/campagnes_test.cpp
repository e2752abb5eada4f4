// Campagnes : préparation de la file et fenêtre d'envoi.
#include "core/campagnes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base.h"
#include "core/campagnes_details.h"
#include "core/contacts.h"
#include "core/desabonnes.h"
#include "core/numeros.h"
#include "core/reglages_message.h"
#include "tests/support/dossier_temporaire.h"

namespace orva {
namespace {

using test::AvecBase;
using namespace std::chrono;

// Base for the tests that need a database. The helpers write rows straight into the tables, which
// lets a test set up states that the ordinary functions would not produce, and they take a
// connection from db() on each call.
class CampagnesBase : public AvecBase {
 protected:
  // 0 until peupler first runs. Later calls then add to the same list instead of creating another.
  std::int64_t liste_ = 0;
  // Identifiers in import order, accumulated over the calls, so contacts_[0] is the first contact
  // created by peupler.
  std::vector<std::int64_t> contacts_;

  // n contacts dans une liste, numéros 07 00 00 00 01, 07 00 00 00 02...
  void peupler(int n, int premier = 1) {
    if (!liste_) liste_ = creer_liste("Clients");
    // The first row names the columns; the contacts follow it.
    Lignes lignes{{"numero", "prenom"}};
    // premier sets where the numbers start: peupler(1, 500) adds only 0700000500, which does not
    // collide with the hundred numbers made before it.
    for (int i = premier; i < premier + n; ++i) {
      std::string s = std::to_string(i);
      // The number is padded to eight digits after 07: 12 gives 0700000012 and the first name P12.
      // i must therefore have at most eight digits, or the subtraction on an unsigned size would
      // wrap.
      lignes.push_back({"07" + std::string(8 - s.size(), '0') + s, "P" + s});
    }
    auto r = importer_lignes(lignes, "test", liste_);
    contacts_.insert(contacts_.end(), r.ids.begin(), r.ids.end());
  }
  // Columns not named here take the defaults of the schema, so a test changes the window, the STOP
  // mention or the status with an UPDATE afterwards. An empty liste is stored as NULL, which means
  // the whole address book.
  std::int64_t campagne(const std::string& corps, std::optional<std::int64_t> liste) {
    auto con = db();
    con->executer("INSERT INTO campagnes (nom, corps, liste_id, cree_le) VALUES ('C', ?, ?, ?)",
                  {corps, liste, now_iso()});
    return con->dernier_id();
  }
  // Sorted by identifier, that is by order of creation; the tests rely on it when they pick a
  // message by its index.
  std::vector<Ligne> messages(std::int64_t cid) {
    auto con = db();
    return con->lignes("SELECT * FROM messages WHERE campagne_id = ? ORDER BY id", {cid});
  }
  std::int64_t compter(const std::string& sql, const Params& p = {}) {
    auto con = db();
    return con->entier(sql, p);
  }
  void executer(const std::string& sql, const Params& p = {}) {
    auto con = db();
    con->executer(sql, p);
  }
};

TEST_F(CampagnesBase, PreparerComposeEtJournalise) {
  peupler(3);
  const auto cid = campagne("Bonjour {prenom}", liste_);
  auto r = preparer_campagne(cid);
  EXPECT_EQ(r.crees, 3);
  EXPECT_EQ(r.ignores, 0);
  // Compared as text, so the order of the keys counts, and so does the absence of any third count
  // in this case.
  EXPECT_EQ(r.json().dump(), R"({"crees":3,"ignores":0})");
  auto m = messages(cid);
  ASSERT_EQ(m.size(), 3u);
  // The campaign was created without a value for ajouter_stop, so the mention comes from the
  // column's default. It is joined to the body by one space.
  EXPECT_EQ(m[0].texte("corps"), "Bonjour P1 STOP: repondez STOP");
  EXPECT_EQ(m[0].entier("parts"), 1);
  EXPECT_EQ(m[0].texte("msisdn"), "+2250700000001");
  EXPECT_EQ(m[0].entier("contact_id"), contacts_[0]);
  EXPECT_EQ(m[0].texte("statut"), "en_attente");
  EXPECT_EQ(m[0].entier("tentatives"), 0);
  EXPECT_EQ(m[2].entier("contact_id"), contacts_[2]);  // ordre des identifiants

  // The flag is read at preparation, not at sending: a second preparation is needed for the
  // waiting messages to lose the mention.
  executer("UPDATE campagnes SET ajouter_stop = 0 WHERE id = ?", {cid});
  preparer_campagne(cid);
  EXPECT_EQ(messages(cid)[0].texte("corps"), "Bonjour P1");

  auto con = db();
  auto evts = con->lignes(
      "SELECT detail, campagne_id FROM evenements WHERE type = 'campagne_preparee' ORDER BY id");
  // One event per preparation, so two here. The first keeps the wording without fixed lines, as
  // none was set aside.
  ASSERT_EQ(evts.size(), 2u);
  EXPECT_EQ(evts[0].texte("detail"), "3 message(s) en file, 0 ignoré(s)");
  EXPECT_EQ(evts[0].entier("campagne_id"), cid);
}

TEST_F(CampagnesBase, PreparerDeuxFoisDeSuite) {
  peupler(5);
  const auto cid = campagne("Promo", liste_);
  preparer_campagne(cid);
  auto avant = messages(cid);
  auto r = preparer_campagne(cid);
  auto apres = messages(cid);
  // The second run counts the five messages it writes again, not the zero by which the file grows.
  EXPECT_EQ(r.crees, 5);
  ASSERT_EQ(apres.size(), avant.size());
  // Waiting messages are replaced, not updated: the smallest new identifier is above the largest
  // old one. An identifier kept from before a preparation thus no longer leads to a message.
  EXPECT_GT(apres.front().entier("id"), avant.back().entier("id"));  // nouveaux identifiants
}

TEST_F(CampagnesBase, ApresEnvoiPartielSeulsLesRestantsRepartent) {
  peupler(100);
  const auto cid = campagne("Ancien texte", liste_);
  preparer_campagne(cid);
  // The first ten messages are marked as sent by hand, without going through a phone.
  executer(
      "UPDATE messages SET statut = 'envoye' WHERE id IN "
      "(SELECT id FROM messages WHERE campagne_id = ? ORDER BY id LIMIT 10)",
      {cid});
  executer("UPDATE campagnes SET corps = 'Nouveau texte' WHERE id = ?", {cid});
  auto r = preparer_campagne(cid);
  EXPECT_EQ(r.crees, 90);
  // Numbers already served by this campaign count as ignored: 90 rewritten and 10 passed over make
  // up the 100 contacts.
  EXPECT_EQ(r.ignores, 10);
  // What was sent keeps the text it was sent with. The pattern ends in % because the STOP mention
  // follows the body.
  EXPECT_EQ(compter("SELECT COUNT(*) FROM messages WHERE campagne_id = ? AND statut = 'envoye' AND "
                    "corps LIKE 'Ancien texte%'",
                    {cid}),
            10);
  EXPECT_EQ(compter("SELECT COUNT(*) FROM messages WHERE campagne_id = ? AND statut = 'en_attente' "
                    "AND corps LIKE 'Nouveau texte%'",
                    {cid}),
            90);

  // Un contact ajouté à la liste après coup reçoit son message à la préparation suivante.
  peupler(1, 500);
  r = preparer_campagne(cid);
  // The 90 waiting messages are written again and the newcomer is added, which gives 91; the ten
  // served numbers remain ignored.
  EXPECT_EQ(r.crees, 91);
  EXPECT_EQ(r.ignores, 10);
}

TEST_F(CampagnesBase, RegistreOptInEtCible) {
  peupler(4);
  // Désabonné en règle : plus une cible. Inscrit au registre avec opt_in resté à 1 : ignoré.
  desabonner("0700000001");
  // Written directly to the register so that opt_in is left alone. The contact is still selected
  // as a target and must be stopped by the register check.
  executer("INSERT INTO desabonnes (msisdn, cree_le) VALUES ('+2250700000002', ?)", {now_iso()});
  Lignes hors_liste{{"0505050505"}};
  importer_lignes(hors_liste);

  const auto avec_liste = campagne("x", liste_);
  auto r = preparer_campagne(avec_liste);
  // Of four contacts, the first is no longer a target and is not counted at all, the second is
  // ignored, and two remain.
  EXPECT_EQ(r.crees, 2);
  EXPECT_EQ(r.ignores, 1);

  // Sans liste : tous les contacts opt_in = 1, y compris hors liste.
  const auto sans_liste = campagne("x", std::nullopt);
  r = preparer_campagne(sans_liste);
  // The same two contacts plus 0505050505, which belongs to no list.
  EXPECT_EQ(r.crees, 3);
  EXPECT_EQ(r.ignores, 1);

  // Liste supprimée : plus aucun destinataire, la file est vidée.
  executer("DELETE FROM listes");
  r = preparer_campagne(avec_liste);
  // The campaign still holds the identifier of the deleted list. It must then reach nobody, and
  // not fall back to the whole address book as a campaign without a list would.
  EXPECT_EQ(r.crees, 0);
  EXPECT_TRUE(messages(avec_liste).empty());
}

// La file recalculée ici à la manière d'un lecteur pressé : chaque cible lue dans l'ordre des
// identifiants, le registre et les numéros déjà servis en ensembles, chaque texte composé à part.
// C'est ce que la préparation doit rendre, message pour message.
struct FileAttendue {
  // Values are kept as text, numbers included, so that one comparison of vectors covers content
  // and order together.
  std::vector<std::vector<std::string>> messages;  // contact_id, msisdn, corps, parts
  RapportPreparation rapport;
};

// Reads the base without changing it. It has to run once the body, the flags and the served
// messages are in place, since it takes them as they stand.
FileAttendue recalculer_file(std::int64_t cid) {
  auto con = db();
  const auto campagne =
      con->ligne("SELECT corps, liste_id, ajouter_stop FROM campagnes WHERE id = ?", {cid});
  const std::optional<std::int64_t> liste = campagne->entier_ou_nul("liste_id");
  std::set<std::string> registre, servis;
  // The register holds for all campaigns, whereas the numbers served, just below, are those of
  // this campaign alone.
  for (const auto& l : con->lignes("SELECT msisdn FROM desabonnes"))
    registre.insert(l.texte("msisdn"));
  // Whatever has left the waiting state counts as served, failures and messages in progress
  // included. Otherwise a number could receive the campaign twice.
  for (const auto& l : con->lignes(
           "SELECT msisdn FROM messages WHERE campagne_id = ? AND statut <> 'en_attente'", {cid}))
    servis.insert(l.texte("msisdn"));
  // A contact with opt_in at 0 is dropped by the query itself, so it appears in none of the three
  // counts.
  const auto cibles =
      liste ? con->lignes(
                  "SELECT * FROM contacts WHERE opt_in = 1 AND id IN "
                  "(SELECT contact_id FROM liste_contacts WHERE liste_id = ?) ORDER BY id",
                  {*liste})
            : con->lignes("SELECT * FROM contacts WHERE opt_in = 1 ORDER BY id");
  const ContexteMessage contexte = contexte_message();
  FileAttendue f;
  for (const auto& c : cibles) {
    // The order of the tests decides the count: a fixed line that is also in the register goes to
    // fixes, not to ignores. Only the value 1 sets a line aside; 0 and an unknown value go on to
    // the next test.
    if (c.entier("fixe") == 1) {
      ++f.rapport.fixes;
    } else if (registre.count(c.texte("msisdn")) || servis.count(c.texte("msisdn"))) {
      ++f.rapport.ignores;
    } else {
      // The parts are counted on the finished text, after variables, STOP mention and settings
      // have been applied, because each of them can change its length or its alphabet.
      const std::string texte = composer_message(campagne->texte("corps"), ContactTexte::de(c),
                                                 contexte, campagne->entier("ajouter_stop") != 0);
      f.messages.push_back(
          {c.texte("id"), c.texte("msisdn"), texte, std::to_string(segmenter(texte).parts)});
      ++f.rapport.crees;
    }
  }
  return f;
}

TEST_F(CampagnesBase, PreparationEgaleALaFileRecalculee) {
  // Le carnet : variables remplies ou vides, accents, lignes fixes (1, 0 ou inconnue), contacts
  // désabonnés en règle (opt_in = 0) ou seulement inscrits au registre, hors liste.
  struct Contact {
    std::string msisdn, prenom, nom, entreprise, ville;
    // Empty is stored as NULL: whether the line is fixed is not known, and the contact is treated
    // as one that receives messages.
    std::optional<int> fixe;
    int opt_in;
    bool en_liste;
  };
  // What the file must give, before any send: the list has six targets, of which one is fixed and
  // one is in the register, leaving four messages. The whole book has nine targets, two of them
  // fixed and one in the register, leaving six.
  const std::vector<Contact> carnet = {
      {"+2250700000001", "Aïcha", "Koné", "Café Ébène", "Abidjan", std::nullopt, 1, true},
      {"+2250700000002", "", "Traoré", "", "Bouaké", 0, 1, true},
      {"+2252722445566", "Fixe", "Bureau", "Siège", "Plateau", 1, 1, true},
      {"+2250700000004", "  Éloïse ", "", "", "", std::nullopt, 1, true},
      {"+2250700000005", "Désabonné", "Registre", "", "", 0, 1, true},
      {"+2250700000006", "Parti", "Optout", "", "", 0, 0, true},
      {"+2250700000007", "Hors", "Liste", "Marché", "Yamoussoukro", std::nullopt, 1, false},
      {"+33612345678", "Zoé", "Müller", "Crème & Cie", "Paris", 0, 1, true},
      {"+2252522445566", "Autre", "Fixe", "", "", 1, 1, false},
      {"+2250700000010", "Ibrahim", "Diallo", "", "San-Pédro", std::nullopt, 1, false},
  };
  const std::int64_t liste = creer_liste("Fixture");
  for (const auto& c : carnet) {
    // Inserted by hand rather than imported, so that fixe and opt_in hold exactly the values of
    // the table, NULL included.
    executer(
        "INSERT INTO contacts (msisdn, prenom, nom, entreprise, ville, fixe, opt_in, cree_le) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {c.msisdn, c.prenom, c.nom, c.entreprise, c.ville, c.fixe, c.opt_in, now_iso()});
    if (c.en_liste)
      executer(
          "INSERT INTO liste_contacts (liste_id, contact_id) SELECT ?, id FROM contacts "
          "WHERE msisdn = ?",
          {liste, c.msisdn});
  }
  // Three situations: 05 is still a target and must be ignored, 06 is already excluded by opt_in,
  // and the last number matches no contact and must change no count.
  executer(
      "INSERT INTO desabonnes (msisdn, cree_le) VALUES ('+2250700000005', ?), "
      "('+2250700000006', ?), ('+2250799999999', ?)",
      {now_iso(), now_iso(), now_iso()});
  // Un déclencheur par ligne sur les messages, comme en posent les compteurs : la préparation
  // ne compte que ses propres lignes et le laisse faire son travail.
  executer("CREATE TABLE lignes_vues (n INTEGER NOT NULL)");
  // The trigger only updates, so the single row has to exist before the first message is inserted.
  executer("INSERT INTO lignes_vues VALUES (0)");
  executer(
      "CREATE TRIGGER compter_lignes AFTER INSERT ON messages "
      "BEGIN UPDATE lignes_vues SET n = n + 1; END");
  // These two settings fill {societe} and {telephone} in the second case.
  set_param("societe_nom", "Boutique Élan");
  set_param("societe_telephone", "07 07 07 07 07");

  // Longer than the 160 characters of a single GSM message. With "Aïcha " in front the text has
  // 176 characters, and the ï forces UCS-2, where a part of a long message holds 67: three parts,
  // the maximum expected for that case.
  const std::string long_gsm(170, 'a');
  struct Cas {
    std::string nom;
    std::string corps;
    bool liste;
    bool ajouter_stop;
    std::string sans_accents;  // réglage auto_sans_accents
    int servis;                // messages déjà partis avant la préparation comparée (0 : aucun)
    // Written by hand in each case, not recomputed: it proves that the case really reaches the
    // number of parts it is meant to exercise.
    std::int64_t parts_max;    // le plus grand nombre de parts de la file attendue
  };
  const std::vector<Cas> cas = {
      {"variables du contact, liste", "Bonjour {prenom} {nom} de {entreprise} ({ville})", true,
       true, "0", 0, 1},
      {"variables de l'entreprise, tout le carnet", "{societe} vous écrit : appelez le {telephone}",
       false, true, "0", 0, 1},
      {"sans mention STOP", "Bonjour {prenom}, -20% ce week-end", true, false, "0", 0, 1},
      {"accents retirés", "Élodie à Noël : {prenom} {nom}", false, true, "1", 0, 1},
      {"emoji : parts UCS-2", "Fête 🎉 pour {prenom} " + std::string(60, 'x'), true, true, "0", 0,
       2},
      {"texte long : plusieurs parts (trois en UCS-2 : le ï d'Aïcha)", "{prenom} " + long_gsm,
       false, false, "0", 0, 3},
      {"mention déjà écrite", "Promo {prenom}. STOP: repondez STOP", true, true, "0", 0, 1},
      {"repréparation après des envois, liste", "Nouveau texte {prenom}", true, true, "0", 2, 1},
      {"repréparation après des envois, tout le carnet", "Rappel {civilite} {nom} 🎉", false, true,
       "0", 3, 1},
  };
  // Messages and campaigns are cleared for each case, but the address book, the list, the register
  // and the trigger's counter remain.
  for (const auto& k : cas) {
    executer("DELETE FROM messages");
    executer("DELETE FROM campagnes");
    set_param("auto_sans_accents", k.sans_accents);
    // Created with an old text that is replaced further down: messages served in between keep it,
    // and only the new text may appear in the waiting ones.
    const auto cid =
        campagne("Ancien texte {prenom}", k.liste ? std::optional(liste) : std::nullopt);
    executer("UPDATE campagnes SET ajouter_stop = ? WHERE id = ?", {k.ajouter_stop, cid});
    if (k.servis > 0) {
      preparer_campagne(cid);
      // Envoyés, en cours ou en échec : tous ont déjà servi leur numéro.
      const char* statuts[] = {"envoye", "echec", "en_cours"};
      const auto file = messages(cid);
      // Every second message is marked, so that served numbers alternate with numbers still to
      // send. With servis at 3, positions 0, 2 and 4 of a file of six become envoye, echec and
      // en_cours. A larger value would need a longer file.
      for (int i = 0; i < k.servis; ++i)
        executer("UPDATE messages SET statut = ? WHERE id = ?",
                 {statuts[i % 3], file[static_cast<std::size_t>(i) * 2].entier("id")});
    }
    executer("UPDATE campagnes SET corps = ? WHERE id = ?", {k.corps, cid});
    // Computed once for the four runs that follow. It stays valid because a preparation only
    // replaces waiting messages, which this calculation does not look at.
    const FileAttendue attendu = recalculer_file(cid);
    const std::int64_t servis_avant = compter(
        "SELECT COUNT(*) FROM messages WHERE campagne_id = ? AND statut <> 'en_attente'", {cid});

    // Un lot d'une cible, de deux, de trois ou le lot ordinaire : chaque lot reprend après le
    // dernier contact mis en file, qu'un écarté le suive ou non.
    for (const std::int64_t lot :
         {std::int64_t{1}, std::int64_t{2}, std::int64_t{3}, detail::LOT_PREPARATION}) {
      const std::string quoi = k.nom + " (lots de " + std::to_string(lot) + ")";
      // The counter is never reset, so only its growth during this run is compared.
      const std::int64_t vues_avant = compter("SELECT n FROM lignes_vues");
      // The result must not depend on the batch size. With batches of one, a contact that is set
      // aside can fill a whole batch by itself, and the run still has to reach those after it.
      const RapportPreparation r = detail::preparer_campagne_par_lots(cid, lot);

      EXPECT_EQ(r.crees, attendu.rapport.crees) << quoi;
      EXPECT_EQ(r.ignores, attendu.rapport.ignores) << quoi;
      EXPECT_EQ(r.fixes, attendu.rapport.fixes) << quoi;
      // The one registered target is present in both selections, and each served message adds a
      // distinct number: three served give at least four ignored. This keeps a case from passing
      // with nothing to ignore.
      EXPECT_GE(r.ignores, k.servis + 1) << quoi;  // le registre, puis les numéros servis
      EXPECT_GE(r.fixes, 1) << quoi;
      std::vector<std::vector<std::string>> file;
      std::int64_t parts_max = 0;
      std::set<std::string> crees_le;
      auto con = db();
      for (const auto& m : con->lignes("SELECT * FROM messages WHERE campagne_id = ? AND statut = "
                                       "'en_attente' ORDER BY id",
                                       {cid})) {
        file.push_back(
            {m.texte("contact_id"), m.texte("msisdn"), m.texte("corps"), m.texte("parts")});
        parts_max = std::max(parts_max, m.entier("parts"));
        // Gathered to check below that a single creation time is shared by the whole file, however
        // many batches wrote it.
        crees_le.insert(m.texte("cree_le"));
        EXPECT_EQ(m.entier("tentatives"), 0) << quoi;
      }
      // Order counts too: read by message identifier, the file must follow the order of the
      // contacts.
      EXPECT_EQ(file, attendu.messages) << quoi;
      EXPECT_EQ(parts_max, k.parts_max) << quoi;
      EXPECT_EQ(crees_le.size(), 1u) << quoi;
      // Served messages are neither removed nor put back in the queue by any of the four runs.
      EXPECT_EQ(con->entier("SELECT COUNT(*) FROM messages WHERE campagne_id = ? AND statut <> "
                            "'en_attente'",
                            {cid}),
                servis_avant)
          << quoi;
      // The trigger runs once for each inserted message, so its count must equal crees. A total
      // that also took in the trigger's own updates would be larger.
      EXPECT_EQ(con->entier("SELECT n FROM lignes_vues") - vues_avant, r.crees) << quoi;
      const std::string detail = std::to_string(attendu.rapport.crees) + " message(s) en file, " +
                                 std::to_string(attendu.rapport.ignores) + " ignoré(s), " +
                                 std::to_string(attendu.rapport.fixes) +
                                 " numéro(s) fixe(s) écarté(s)";
      // The four runs log their events under the same campaign, so the latest one is the one to
      // read.
      EXPECT_EQ(con->ligne("SELECT detail FROM evenements WHERE type = 'campagne_preparee' AND "
                           "campagne_id = ? ORDER BY id DESC LIMIT 1",
                           {cid})
                    ->texte("detail"),
                detail)
          << quoi;
    }
  }
  // Rien ne reste sur la connexion du fil : ni les fonctions de la préparation, ni ses tables
  // temporaires en mémoire.
  auto con = db();
  // 0 is SQLite's default for this setting. Another value would show that a preparation changed
  // the connection and did not put it back.
  EXPECT_EQ(con->entier("PRAGMA temp_store", {}, -1), 0);
  // An unknown function makes the query fail, which is what is wanted here: the function must have
  // been removed from the connection. The next line asks the same of the temporary table.
  EXPECT_THROW(con->entier("SELECT orva_texte_message('', '', '', '', '')"), ErreurBase);
  EXPECT_THROW(con->entier("SELECT * FROM temp.preparation_servis"), ErreurBase);
}

// Refusée, la préparation laisse la file telle qu'elle était.
TEST_F(CampagnesBase, PreparationRefuseeLaisseLaFile) {
  // The service campaign below has no list and so would target these three contacts. If it were
  // not refused, the file would visibly change.
  peupler(3);
  const auto service = campagne("Service", std::nullopt);
  // The priority is what marks this campaign as the file of service messages; nothing else sets it
  // apart from an ordinary one.
  executer("UPDATE campagnes SET priorite = ? WHERE id = ?", {PRIORITE_SERVICE, service});
  executer(
      "INSERT INTO messages (campagne_id, msisdn, corps, cree_le) "
      "VALUES (?, '+2250700000001', 'Votre code : 1234', ?)",
      {service, now_iso()});
  struct Cas {
    std::string nom;
    std::int64_t cid;
    std::string refus;
  };
  const Cas cas[] = {{"campagne inconnue", 4242, "Campagne introuvable"},
                     {"file des messages de service", service, std::string(REFUS_FILE_SERVICE)}};
  for (const auto& k : cas) {
    try {
      preparer_campagne(k.cid);
      // Reached only if the preparation returned normally. An exception of another type is not
      // caught below and fails the test as well.
      ADD_FAILURE() << k.nom << " : aucune erreur";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), k.refus) << k.nom;
    }
    // Still the one message inserted above: nothing was deleted before the refusal, and nothing
    // was added. The next check asks that no event was logged either.
    EXPECT_EQ(compter("SELECT COUNT(*) FROM messages"), 1) << k.nom;
    EXPECT_EQ(compter("SELECT COUNT(*) FROM evenements WHERE type = 'campagne_preparee'"), 0)
        << k.nom;
  }
}

// The same refusal on an empty base, where there is neither contact nor message.
TEST_F(CampagnesBase, CampagneIntrouvable) {
  try {
    preparer_campagne(4242);
    ADD_FAILURE() << "aucune erreur";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Campagne introuvable");
  }
}

// A moment of March 2024 in UTC, down to the second: a(15, 8, 0, 0) is the 15th at 08:00:00.
Instant a(int jour, int h, int m, int s) {
  return Instant{sys_days{year{2024} / March / jour} + hours{h} + minutes{m} + seconds{s}, 0};
}

// La page d'une campagne montre ses premiers messages dans l'ordre des identifiants, quels que
// soient leurs statuts et les messages d'autres campagnes intercalés : les mêmes que l'ordre
// de toute la campagne.
TEST_F(CampagnesBase, PremiersMessagesDansLOrdre) {
  // Inside this test, a is a campaign identifier and hides the function of the same name above.
  const auto a = campagne("A", std::nullopt);
  const auto b = campagne("B", std::nullopt);
  const char* STATUTS[] = {"en_attente", "en_cours", "envoye", "livre", "echec", "bloque"};
  struct Cas {
    std::string nom;
    int messages;                         // messages de la campagne A
    std::function<int(int)> statut;       // indice dans STATUTS du i-ième message
    std::optional<StatutMessage> filtre;  // filtre de la page
  };
  // As 7 leaves 1 when divided by 6, (i * 7) % 6 runs through the six statuses in turn; the
  // filtered case thus has 250 failures among its 1500 messages. The two cases cut at 700 and 900
  // group the statuses in long runs, where reading status by status would give another order.
  const std::vector<Cas> cas = {
      {"moins que la page, statuts mêlés", 40, [](int i) { return i % 6; }, std::nullopt},
      {"plus que la page, statuts mêlés", 1500, [](int i) { return (i * 7) % 6; }, std::nullopt},
      {"un statut d'abord, puis un autre", 1200, [](int i) { return i < 700 ? 0 : 2; },
       std::nullopt},
      {"les premiers en file en dernier", 1200, [](int i) { return i < 900 ? 3 : 0; },
       std::nullopt},
      {"filtrés sur un statut", 1500, [](int i) { return (i * 7) % 6; }, StatutMessage::echec},
  };
  for (const auto& k : cas) {
    {
      auto con = db();
      con->executer("DELETE FROM messages");
      for (int i = 0; i < k.messages; ++i) {
        con->executer(
            "INSERT INTO messages (campagne_id, msisdn, corps, statut, cree_le) VALUES (?, ?, "
            "'x', ?, '2027-01-01')",
            {a, "+22507" + std::to_string(i), std::string(STATUTS[k.statut(i)])});
        // One message of campaign B follows every third message of A, so the identifiers of A have
        // gaps and the page must not assume they are consecutive.
        if (i % 3 == 0)
          con->executer(
              "INSERT INTO messages (campagne_id, msisdn, corps, cree_le) VALUES (?, '+1', 'y', "
              "'2027-01-01')",
              {b});
      }
    }
    std::vector<std::int64_t> attendus, lus;
    {
      auto con = db();
      // The reference: a plain query sorted by identifier, with the same limit and the same filter
      // as the page.
      const auto lignes =
          k.filtre
              ? con->lignes(
                    "SELECT id FROM messages WHERE campagne_id = ? AND statut = ? "
                    "ORDER BY id LIMIT ?",
                    {a, std::string(texte(*k.filtre)), MESSAGES_AFFICHES})
              : con->lignes("SELECT id FROM messages WHERE campagne_id = ? ORDER BY id LIMIT ?",
                            {a, MESSAGES_AFFICHES});
      for (const auto& l : lignes) attendus.push_back(l.entier("id"));
    }
    for (const auto& m : messages_campagne(a, k.filtre)) lus.push_back(m.id);
    EXPECT_EQ(lus, attendus) << k.nom;
    EXPECT_EQ(lus.size(), std::min<std::size_t>(MESSAGES_AFFICHES, attendus.size())) << k.nom;
  }
}

TEST(Campagnes, FenetreEnvoi) {
  // Le 15 mars 2024 est un vendredi, le 16 un samedi, le 17 un dimanche.
  struct Cas {
    FenetreEnvoi fenetre;
    Instant moment;
    bool ouverte;
    std::string raison;
  };
  // The default window, 08:00–19:00 with Sunday closed, as the first rows show.
  const FenetreEnvoi defaut;
  // One unreadable bound is enough to open the whole day: with 08:00–24:00, 03:00 is open although
  // it comes before 08:00. A bound of one digit is readable: 8:5 means 08:05, so 08:04:59 is
  // closed and 08:05:00 open. The reason quotes the bounds as they were typed, not padded. An open
  // window gives an empty reason.
  const std::vector<Cas> cas = {
      {defaut, a(15, 7, 59, 59), false, "Hors fenêtre 08:00–19:00"},
      {defaut, a(15, 8, 0, 0), true, ""},
      {defaut, a(15, 19, 0, 0), true, ""},
      {defaut, a(15, 19, 0, 1), false, "Hors fenêtre 08:00–19:00"},
      {defaut, a(16, 12, 0, 0), true, ""},  // samedi : jour ouvré
      {defaut, a(17, 12, 0, 0), false, "Dimanche : envoi suspendu"},
      {{false, "08:00", "19:00"}, a(17, 12, 0, 0), true, ""},
      {{false, "08:00", "19:00"}, a(17, 20, 0, 0), false, "Hors fenêtre 08:00–19:00"},
      // À l'envers : jamais ouverte.
      {{true, "20:00", "06:00"}, a(15, 22, 0, 0), false, "Hors fenêtre 20:00–06:00"},
      {{true, "20:00", "06:00"}, a(15, 3, 0, 0), false, "Hors fenêtre 20:00–06:00"},
      // Illisibles : ouverte toute la journée.
      {{true, "08:00", "24:00"}, a(15, 23, 59, 59), true, ""},
      {{true, "08:00", "24:00"}, a(15, 3, 0, 0), true, ""},
      {{true, "8h", "19:00"}, a(15, 3, 0, 0), true, ""},
      {{true, "08:60", "19:00"}, a(15, 3, 0, 0), true, ""},
      {{true, "", ""}, a(15, 3, 0, 0), true, ""},
      {{true, "008:00", "19:00"}, a(15, 3, 0, 0), true, ""},
      // Un ou deux chiffres.
      {{true, "8:5", "9:0"}, a(15, 8, 4, 59), false, "Hors fenêtre 8:5–9:0"},
      {{true, "8:5", "9:0"}, a(15, 8, 5, 0), true, ""},
      // Fenêtre des notifications : fermée pendant les 59 dernières secondes du jour.
      {{true, "00:00", "23:59"}, a(15, 23, 59, 0), true, ""},
      {{true, "00:00", "23:59"}, a(15, 23, 59, 1), false, "Hors fenêtre 00:00–23:59"},
      // L'heure de fin ne vaut pas dimanche.
      {{true, "20:00", "06:00"}, a(17, 22, 0, 0), false, "Dimanche : envoi suspendu"},
  };
  for (const auto& c : cas) {
    auto [ouverte, raison] = fenetre_ouverte(c.fenetre, c.moment);
    const std::string ctx = c.fenetre.debut + "-" + c.fenetre.fin + " @ " + iso(c.moment);
    EXPECT_EQ(ouverte, c.ouverte) << ctx;
    EXPECT_EQ(raison, c.raison) << ctx;
  }
}

// The version that takes a row must read the window from its columns and then apply the same rule
// as the version that takes a FenetreEnvoi.
TEST_F(CampagnesBase, FenetreDepuisLaLigneDeCampagne) {
  const auto cid = campagne("x", std::nullopt);
  executer("UPDATE campagnes SET jours_ouvres = 0, fenetre_debut = '10:00' WHERE id = ?", {cid});
  auto con = db();
  auto ligne = con->ligne("SELECT * FROM campagnes WHERE id = ?", {cid});
  // A Sunday, open because jours_ouvres is 0, and on the very second of the new start time.
  EXPECT_EQ(fenetre_ouverte(*ligne, a(17, 10, 0, 0)), (std::pair<bool, std::string>{true, ""}));
  // Only the start was changed, so the end shown is the default of the column, 19:00.
  EXPECT_EQ(fenetre_ouverte(*ligne, a(17, 9, 0, 0)).second, "Hors fenêtre 10:00–19:00");
  // 07:30 lies within 07:00–08:00; it is the day alone that closes the window, and the reason
  // names it.
  EXPECT_EQ(fenetre_ouverte(FenetreEnvoi{true, "07:00", "08:00"}, a(17, 7, 30, 0)).second,
            "Dimanche : envoi suspendu");
}

}  // namespace
}  // namespace orva

namespace orva {
namespace {

// The expected order is active, paused, draft, then closed, with the most recent first in each
// group. terminee and annulee form one group: the ninth campaign, cancelled, comes before the
// eighth, finished.
TEST_F(CampagnesBase, TableauDeBordDesCampagnesEnCoursDAbord) {
  struct Cas {
    const char* statut;
    int rang;  // place attendue (0 : première)
  };
  // Insérées dans cet ordre : la plus récente d'un même état passe devant.
  // Neuf campagnes pour huit places : la close la plus ancienne ne figure pas (-1).
  const Cas cas[] = {{"terminee", -1}, {"brouillon", 4}, {"active", 1},
                     {"pause", 2},     {"annulee", 7},   {"active", 0},
                     {"brouillon", 3}, {"terminee", 6},  {"annulee", 5}};
  std::vector<std::int64_t> ids;
  for (const auto& c : cas) {
    // The identifiers are stored in the order of the table, so ids[i] goes with cas[i] in the
    // final check.
    ids.push_back(campagne("x", std::nullopt));
    executer("UPDATE campagnes SET statut = ? WHERE id = ?", {c.statut, ids.back()});
  }
  const auto accueil = campagnes_accueil();
  // Fatal, because the ranks up to 7 are then used as indices without a test.
  ASSERT_EQ(accueil.size(), 8u);
  for (std::size_t i = 0; i < std::size(cas); ++i)
    if (cas[i].rang >= 0) {
      EXPECT_EQ(accueil[cas[i].rang].id, ids[i]) << cas[i].statut << " " << i;
    }
}

TEST_F(CampagnesBase, NomDeListeNulQuandLaListeDisparait) {
  peupler(1);
  const std::int64_t avec = campagne("x", liste_);
  const std::int64_t sans = campagne("y", std::nullopt);
  EXPECT_EQ(lire_campagne(avec)->liste_nom, "Clients");
  executer("DELETE FROM listes WHERE id = ?", {liste_});
  for (std::int64_t cid : {avec, sans}) {
    const auto c = lire_campagne(cid);
    ASSERT_TRUE(c) << cid;
    // Two different origins, a deleted list and no list at all, give the same absence of name, and
    // an explicit null in the JSON rather than a missing key.
    EXPECT_FALSE(c->liste_nom) << cid;
    EXPECT_TRUE(c->json()["liste_nom"].is_null()) << cid;
  }
  // The identifier outlives the list. It is what still tells a campaign whose list was deleted
  // from one aimed at the whole address book.
  EXPECT_EQ(lire_campagne(avec)->liste_id, liste_);
  EXPECT_FALSE(lire_campagne(sans)->liste_id);
  // The last campaign created has the highest identifier, so the one after it does not exist: the
  // result is empty and nothing is thrown.
  EXPECT_FALSE(lire_campagne(sans + 1));
}

TEST_F(CampagnesBase, DestinatairesEtContactDExemple) {
  // With an empty address book, the count is 0 and there is no example to show; neither call
  // fails.
  EXPECT_EQ(nombre_destinataires(), 0);
  EXPECT_FALSE(contact_exemple());
  peupler(3);
  const std::int64_t vide = creer_liste("Vide");
  desabonner("+2250700000002", "test", "test");
  // The unsubscribed contact leaves both counts, with and without a list: three minus one.
  EXPECT_EQ(nombre_destinataires(), 2);
  EXPECT_EQ(nombre_destinataires(liste_), 2);
  EXPECT_EQ(nombre_destinataires(vide), 0);
  EXPECT_EQ(contact_exemple(liste_)->prenom, "P1");
  // Une liste vide montre tout de même un contact du carnet dans l'aperçu.
  EXPECT_EQ(contact_exemple(vide)->prenom, "P1");
}

// Une ligne fixe (« Orange (fixe) ») reste au carnet mais ne reçoit pas de SMS : la préparation
// ne la met pas en file et la compte à part, les comptes de destinataires l'écartent, avec ou
// sans liste. Un numéro étranger, que son plan ne décrit pas, reste joignable.
TEST_F(CampagnesBase, LignesFixesNiEnFileNiComptees) {
  struct Cas {
    std::string nom;
    std::string pays;                  // pays actif de l'import
    std::vector<std::string> numeros;  // importés dans cet ordre
    std::vector<std::string> en_file;  // numéros mis en file, dans l'ordre
    std::int64_t fixes;
  };
  // The last numbers of the table test the reading itself: 08 08 08 08, in the old eight-digit
  // form, becomes +2250708080808. With GN active, a number written with +225 is still recognised
  // as a fixed line of its own country.
  const std::vector<Cas> cas = {
      {"le fixe parmi deux mobiles",
       "CI",
       {"07 07 07 07 07", "27 22 44 55 66", "05 05 05 05 05"},
       {"+2250707070707", "+2250505050505"},
       1},
      {"les trois fixes ivoiriens et un mobile",
       "CI",
       {"27 22 44 55 66", "25 22 44 55 66", "21 22 44 55 66", "01 01 01 01 01"},
       {"+2250101010101"},
       3},
      {"rien que des fixes", "CI", {"+225 27 22 44 55 66", "2252522445566"}, {}, 2},
      {"ancien numéro corrigé et numéro étranger restent joignables",
       "CI",
       {"08 08 08 08", "+33 6 12 34 56 78", "27 22 44 55 66"},
       {"+2250708080808", "+33612345678"},
       1},
      {"pays actif GN, fixe ivoirien écrit avec +225",
       "GN",
       {"622 12 34 56", "+225 27 22 44 55 66"},
       {"+224622123456"},
       1},
      {"aucun fixe", "CI", {"07 07 07 07 07"}, {"+2250707070707"}, 0},
  };
  for (const auto& k : cas) {
    // Rows that refer to others are deleted first: messages before campaigns, list members before
    // lists and contacts.
    for (const char* table : {"messages", "campagnes", "liste_contacts", "listes", "contacts"})
      executer(std::string("DELETE FROM ") + table);
    // Must come before the import: a number written without a country code is read according to
    // the active country, as 622 12 34 56 is for GN.
    definir_pays(k.pays);
    const std::int64_t liste = creer_liste("Clients");
    Lignes lignes{{"numero"}};
    for (const auto& n : k.numeros) lignes.push_back({n});
    // Toutes gardées au carnet, lignes fixes comprises.
    EXPECT_EQ(importer_lignes(lignes, "test", liste).crees,
              static_cast<std::int64_t>(k.numeros.size()))
        << k.nom;
    // Every contact of the case is in the list, so both targets must give the same file and the
    // same counts.
    for (const std::optional<std::int64_t> cible :
         {std::optional<std::int64_t>(liste), std::optional<std::int64_t>()}) {
      const std::string quoi = k.nom + (cible ? " (liste)" : " (tout le carnet)");
      const auto cid = campagne("Bonjour {prenom}", cible);
      const RapportPreparation r = preparer_campagne(cid);
      EXPECT_EQ(r.crees, static_cast<std::int64_t>(k.en_file.size())) << quoi;
      // Fixed lines have their own count; they must not also appear among the ignored.
      EXPECT_EQ(r.ignores, 0) << quoi;
      EXPECT_EQ(r.fixes, k.fixes) << quoi;
      std::vector<std::string> numeros;
      for (const auto& m : messages(cid)) numeros.push_back(m.texte("msisdn"));
      EXPECT_EQ(numeros, k.en_file) << quoi;
      // The count announced for a target and the file really prepared must agree, otherwise the
      // user would be told a number of messages that does not match what is queued. The same holds
      // for the fixed lines on the next line.
      EXPECT_EQ(nombre_destinataires(cible), static_cast<std::int64_t>(k.en_file.size())) << quoi;
      EXPECT_EQ(nombre_fixes(cible), k.fixes) << quoi;
    }
  }
  // The cases change the active country, so it is put back to CI at the end.
  definir_pays("CI");
}

TEST_F(CampagnesBase, PreparationJournaliseLesFixesEcartes) {
  const std::int64_t liste = creer_liste("Clients");
  importer_lignes({{"numero"}, {"0707070707"}, {"2722445566"}, {"2522445566"}}, "test", liste);
  const auto cid = campagne("Bonjour", liste);
  preparer_campagne(cid);
  auto con = db();
  // The third part of the text appears because two lines were set aside; a preparation without
  // any, seen further up, logs only the first two.
  EXPECT_EQ(
      con->ligne(
             "SELECT detail FROM evenements WHERE type = 'campagne_preparee' AND campagne_id = ?",
             {cid})
          ->texte("detail"),
      "1 message(s) en file, 0 ignoré(s), 2 numéro(s) fixe(s) écarté(s)");
}

// Des échecs d'une file préparée avant que le carnet ne connaisse les lignes fixes : seuls ceux
// vers un numéro qui reçoit les SMS repartent.
TEST_F(CampagnesBase, RelancerLaisseLesEchecsVersLesFixes) {
  const std::int64_t liste = creer_liste("Clients");
  importer_lignes({{"numero"}, {"0707070707"}, {"2722445566"}, {"+33612345678"}, {"2522445566"}},
                  "test", liste);
  const std::int64_t cid = campagne("x", liste);
  // A preparation would not queue the fixed lines, so the failures are written by hand, one for
  // each of the four contacts, with their three attempts already used.
  for (const auto& l : db()->lignes("SELECT id, msisdn FROM contacts ORDER BY id"))
    executer(
        "INSERT INTO messages (campagne_id, contact_id, msisdn, corps, statut, tentatives, "
        "cree_le) "
        "VALUES (?, ?, ?, 'x', 'echec', 3, ?)",
        {cid, l.entier("id"), l.texte("msisdn"), now_iso()});
  // The returned number counts the messages put back in the queue, not the four failures found.
  EXPECT_EQ(relancer_echecs(cid), 2);
  struct Cas {
    std::string msisdn, statut;
  };
  const Cas cas[] = {{"+2250707070707", "en_attente"},
                     {"+2252722445566", "echec"},
                     {"+33612345678", "en_attente"},
                     {"+2252522445566", "echec"}};
  // Each number has a single message, so a count of 1 for the number and its status proves which
  // one it ended in.
  for (const auto& k : cas)
    EXPECT_EQ(compter("SELECT COUNT(*) FROM messages WHERE msisdn = ? AND statut = ?",
                      {k.msisdn, k.statut}),
              1)
        << k.msisdn;
}

TEST_F(CampagnesBase, AnnulerBloqueLaFileRelancerRouvre) {
  peupler(4);
  const std::int64_t cid = campagne("x", liste_);
  preparer_campagne(cid);
  const auto ms = messages(cid);
  // With the three updates, the four messages stand in four different states; the last one keeps
  // en_attente from the preparation.
  executer("UPDATE messages SET statut = 'en_cours' WHERE id = ?", {ms[0].entier("id")});
  executer("UPDATE messages SET statut = 'envoye' WHERE id = ?", {ms[1].entier("id")});
  executer("UPDATE messages SET statut = 'echec', tentatives = 3, erreur = 'refus' WHERE id = ?",
           {ms[2].entier("id")});
  annuler_campagne(cid);
  EXPECT_EQ(lire_campagne(cid)->statut, StatutCampagne::annulee);
  EXPECT_TRUE(lire_campagne(cid)->termine_le);
  // Cancelling blocks what has not finished, the message in progress as well as the waiting one. A
  // message already sent or failed keeps its status.
  const char* attendus[] = {"bloque", "envoye", "echec", "bloque"};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(messages(cid)[i].texte("statut"), attendus[i]) << i;

  // Only the failure is put back. The two messages blocked by the cancellation stay blocked, so
  // relaunching does not undo it for them.
  EXPECT_EQ(relancer_echecs(cid), 1);
  const auto relance = messages(cid)[2];
  EXPECT_EQ(relance.texte("statut"), "en_attente");
  // The three earlier attempts and the error are wiped, so the message starts again as if it were
  // new.
  EXPECT_EQ(relance.entier("tentatives"), 0);
  EXPECT_EQ(relance.texte("erreur"), "");
  // The relaunch also reopens the campaign: it goes from annulee to active, and its end date is
  // cleared to match.
  EXPECT_EQ(lire_campagne(cid)->statut, StatutCampagne::active);
  EXPECT_FALSE(lire_campagne(cid)->termine_le);
}

}  // namespace
}  // namespace orva
