// Comptes tenus par la base : toujours égaux à un recompte des messages, après chaque opération
// qui change un message ; heure glissante de la réservation à la minute près ; mise à jour d'une
// base écrite par la version précédente.
#include "core/compteurs.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/base.h"
#include "core/campagnes.h"
#include "core/contacts.h"
#include "core/desabonnes.h"
#include "core/envoi.h"
#include "core/notifications.h"
#include "core/socle/dossiers.h"
#include "core/socle/horloge.h"
#include "core/socle/stockage.h"
#include "core/statistiques.h"
#include "tests/support/base_precedente.h"
#include "tests/support/dossier_temporaire.h"

namespace orva {
namespace {

using namespace std::chrono;

// Un mercredi, en pleine fenêtre d'envoi par défaut.
const Instant MIDI = *parse_iso("2024-05-15T12:00:00+00:00");

// The result of parse_iso is dereferenced without a test, so the text must be a valid instant; the
// calls here use the Z ending.
Instant a(std::string_view texte) { return *parse_iso(texte); }

// Les lignes d'une requête, une par ligne de texte : un écart se lit dans le message d'échec.
std::string lignes(const std::string& sql) {
  auto con = db();
  std::string r;
  con->preparer(sql).parcourir({}, [&](const Ligne& l) {
    // Values are joined as JSON, so text keeps its quotes and numbers have none: a campaign 1 with
    // 3 sent messages of 4 parts gives 1 "envoye" 3 4. A count stored as text would therefore
    // differ from the same count as a number.
    for (std::size_t i = 0; i < l.taille(); ++i) r += (i ? " " : "") + valeur_json(l[i]).dump();
    r += "\n";
    return true;
  });
  return r;
}

// Les comptes tenus et le recompte des messages, dans le même ordre ; une ligne à zéro (tous
// les messages d'un statut en sont sortis) vaut une ligne absente.
struct Comparaison {
  const char* nom;
  const char* tenus;
  // Must return the same columns as tenus, with the same types and sort order, because the two
  // results are compared as plain text.
  const char* recompte;
};
// Minute and day keys are prefixes of the ISO text: 2024-05-15T12:00:10+00:00 gives
// 2024-05-15T12:00 with 16 characters and 2024-05-15 with 10. The conditions differ on purpose
// between tables: envois_jour wants the status envoye or livre, while activite_jour looks at the
// dates alone. There, a message sent one day and delivered the next adds one to envoyes on the
// first day and one to livres on the second.
constexpr Comparaison COMPARAISONS[] = {
    {"compteurs_campagne",
     "SELECT campagne_id, statut, messages, parts FROM compteurs_campagne "
     "WHERE messages <> 0 OR parts <> 0 ORDER BY 1, 2",
     "SELECT campagne_id, statut, COUNT(*), SUM(parts) FROM messages GROUP BY 1, 2 ORDER BY 1, 2"},
    {"envois_minute",
     "SELECT campagne_id, minute, envoyes FROM envois_minute WHERE envoyes <> 0 ORDER BY 1, 2",
     "SELECT campagne_id, substr(envoye_le, 1, 16), COUNT(*) FROM messages "
     "WHERE statut IN ('envoye', 'livre') AND envoye_le IS NOT NULL GROUP BY 1, 2 ORDER BY 1, 2"},
    {"compteurs_contacts", "SELECT compte, n FROM compteurs_contacts ORDER BY 1",
     "SELECT 'contacts', COUNT(*) FROM contacts UNION ALL "
     "SELECT 'fixes', COUNT(*) FROM contacts WHERE opt_in = 1 AND fixe = 1 UNION ALL "
     "SELECT 'joignables', COUNT(*) FROM contacts WHERE opt_in = 1 AND fixe IS NOT 1"},
    {"envois_jour", "SELECT jour, envoyes FROM envois_jour WHERE envoyes <> 0 ORDER BY 1",
     "SELECT substr(envoye_le, 1, 10), COUNT(*) FROM messages "
     "WHERE statut IN ('envoye', 'livre') AND envoye_le IS NOT NULL GROUP BY 1 ORDER BY 1"},
    // Une orthographe que plus aucun contact n'emploie n'a plus de ligne, même à zéro.
    {"villes_contacts",
     "SELECT ville, contacts, joignables, livres FROM villes_contacts ORDER BY 1",
     "SELECT COALESCE(c.ville, ''), COUNT(DISTINCT c.id), "
     "  COUNT(DISTINCT CASE WHEN c.opt_in = 1 AND c.fixe IS NOT 1 THEN c.id END), COUNT(m.id) "
     "FROM contacts c LEFT JOIN messages m ON m.msisdn = c.msisdn AND m.statut = 'livre' "
     "GROUP BY 1 ORDER BY 1"},
    {"activite_jour",
     "SELECT campagne_id, jour, envoyes, livres FROM activite_jour "
     "WHERE envoyes <> 0 OR livres <> 0 ORDER BY 1, 2",
     "SELECT campagne_id, jour, SUM(e), SUM(l) FROM ("
     "  SELECT campagne_id, substr(envoye_le, 1, 10) AS jour, 1 AS e, 0 AS l FROM messages "
     "  WHERE envoye_le IS NOT NULL UNION ALL "
     "  SELECT campagne_id, substr(livre_le, 1, 10), 0, 1 FROM messages WHERE livre_le IS NOT NULL"
     ") GROUP BY 1, 2 ORDER BY 1, 2"},
};

// EXPECT rather than ASSERT, so a gap in one table does not hide the state of the others.
void verifier_comptes(const std::string& apres) {
  for (const auto& c : COMPARAISONS)
    EXPECT_EQ(lignes(c.tenus), lignes(c.recompte)) << c.nom << " après : " << apres;
}

// The helpers write rows with direct SQL, without going through the functions of core. The counts
// therefore have to follow from the database itself, whoever writes.
class Compteurs : public test::AvecBase {
 public:
  std::int64_t campagne(const std::string& nom, std::int64_t quota_horaire = 50,
                        std::int64_t delai_min = 4, std::int64_t priorite = 0) {
    auto con = db();
    con->executer(
        "INSERT INTO campagnes (nom, corps, statut, quota_horaire, delai_min, priorite, cree_le) "
        "VALUES (?, 'Bonjour {prenom}', 'active', ?, ?, ?, ?)",
        {nom, quota_horaire, delai_min, priorite, iso(MIDI)});
    // Read on the connection that made the insert: SQLite keeps the last row id per connection.
    return con->dernier_id();
  }

  // opt_in is 1 and fixe is 0, so the contact starts among the joignables. Without a town it is
  // counted under the empty town, which has its own row in villes_contacts.
  static void contact(const std::string& msisdn, const std::string& prenom,
                      const std::string& ville = "") {
    executer(
        "INSERT INTO contacts (msisdn, prenom, ville, opt_in, fixe, cree_le) "
        "VALUES (?, ?, ?, 1, 0, ?)",
        {msisdn, prenom, ville, iso(MIDI)});
  }

  static std::int64_t passerelle() {
    auto con = db();
    con->executer(
        "INSERT INTO passerelles (nom, jeton, quota_jour, cree_le) VALUES ('Tel', 'j', 500, ?)",
        {iso(MIDI)});
    return con->dernier_id();
  }

  // Messages déjà envoyés d'une campagne, tous à `envoye_le`, et `en_file` qui attendent.
  static void envois(std::int64_t cid, int envoyes, const std::string& envoye_le, int en_file) {
    auto con = db();
    auto ins = con->preparer(
        "INSERT INTO messages (campagne_id, msisdn, corps, statut, envoye_le, cree_le) "
        "VALUES (?, ?, 'x', ?, ?, ?)");
    // The first rows are sent and the rest wait with a null date: envois(cid, 3, date, 5) writes
    // eight messages, 0 to 2 as envoye and 3 to 7 as en_attente. Numbers run from +2250707100000,
    // distinct within one call but the same from one call to the next. No contact is created for
    // them.
    for (int i = 0; i < envoyes + en_file; ++i)
      ins.executer({cid, "+2250707" + std::to_string(100000 + i),
                    i < envoyes ? "envoye" : "en_attente",
                    i < envoyes ? Param(envoye_le) : Param(nullptr), iso(MIDI)});
  }
};

// Keeps the order of the rows, since the test below picks reserved messages by their index.
std::vector<std::int64_t> ids(const std::vector<Ligne>& l) {
  std::vector<std::int64_t> r;
  for (const auto& x : l) r.push_back(x.entier("id"));
  return r;
}

TEST_F(Compteurs, EgauxAuRecompteApresChaqueOperation) {
  // Un prénom long fait un message de deux parties : les parties comptent à part.
  contact("+2250707000001", "Awa", "Cocody");
  // "Bonjour " and 170 letters make 178 characters, more than the 160 that fit in a single SMS.
  contact("+2250707000002", std::string(170, 'e'), "Cocody");
  contact("+2250707000003", "Koffi", "Bouaké");
  contact("+2250707000004", "Marie", "Bouaké");
  contact("+2250707000005", "Ibrahim");
  contact("+2250707000006", "Yao");
  const std::int64_t c1 = campagne("Première", 50, 0, 1);
  const std::int64_t c2 = campagne("Seconde");
  const std::int64_t tel = passerelle();
  // Shared by the operations through capture by reference: a reservation fills it, and the reports
  // that follow read it.
  std::vector<std::int64_t> reserves;

  struct Operation {
    const char* nom;
    std::function<void()> faire;
  };
  // The order matters, as each operation works on what the earlier ones left in the same database.
  // The first one changes nothing: it checks the counts after the bare inserts of contacts, before
  // any message exists.
  const Operation operations[] = {
      {"contacts ajoutés", [] { verifier_comptes("contacts ajoutés"); }},
      {"préparation", [&] { preparer_campagne(c1); }},
      {"préparation d'une seconde campagne", [&] { preparer_campagne(c2); }},
      {"réservation", [&] { reserves = ids(reserver_messages(tel, 4, MIDI)); }},
      {"comptes rendus envoye, livre, echec",
       [&] {
         // A failed ASSERT leaves this lambda, not the whole test; it keeps the indexes below from
         // running past a short vector.
         ASSERT_EQ(reserves.size(), 4u);
         enregistrer_rapport(tel,
                             {{reserves[0], StatutMessage::envoye, ""},
                              {reserves[1], StatutMessage::livre, ""},
                              {reserves[2], StatutMessage::echec, "Pas de réseau"}},
                             a("2024-05-15T12:00:10Z"));
       }},
      {"livre après envoye, une minute plus tard",
       [&] {
         // The message goes from envoye to livre, and both statuses count in envois_minute and
         // envois_jour. It must stay counted once there, while livres gains one in activite_jour
         // and in the contact's town.
         enregistrer_rapport(tel, {{reserves[0], StatutMessage::livre, ""}},
                             a("2024-05-15T12:01:10Z"));
       }},
      {"statut posé par l'API avec son horodatage",
       [&] {
         // The status carries 11:59:00 but arrives at 12:02:00. Whichever date is stored in
         // envoye_le, the counted minute has to be that one.
         enregistrer_statut(reserves[3], StatutMessage::envoye, "", "2024-05-15T11:59:00Z",
                            a("2024-05-15T12:02:00Z"));
       }},
      {"réservation puis remise en file des réservations anciennes",
       [&] {
         reserves = ids(reserver_messages(tel, 2, a("2024-05-15T12:03:00Z")));
         // With nothing reserved, the release below would have nothing to put back and the step
         // would prove nothing.
         ASSERT_FALSE(reserves.empty());
         // The clock given here is 57 minutes after the reservation, so those messages are old
         // enough to return to the queue.
         liberer_messages_bloques(10, a("2024-05-15T13:00:00Z"));
       }},
      {"désabonnement qui bloque la file", [&] { desabonner("+2250707000006"); }},
      {"relance des échecs", [&] { relancer_echecs(c1); }},
      {"import de contacts, dont une ligne fixe",
       [] {
         // Three different effects in one import: a new mobile number, a new landline that must
         // count in fixes and not in joignables, and a number already in the address book.
         importer_lignes({{"telephone", "prenom"},
                          {"0707000010", "Aya"},
                          {"2720000011", "Hôtel"},
                          {"0707000001", "Awa"}});
       }},
      {"ville d'un contact changée depuis sa fiche",
       [] {
         // The contact leaves Cocody, where +2250707000002 still lives: that row must go down by
         // one and stay, while Yopougon appears.
         modifier_contact(entier("SELECT id FROM contacts WHERE msisdn = '+2250707000001'"),
                          "+2250707000001", {{"ville", "Yopougon"}});
       }},
      {"numéro d'un contact changé depuis sa fiche",
       [] {
         // The last contact of Cocody leaves, so its row must disappear. The number changes too,
         // and delivered messages are tied to a town through the number.
         modifier_contact(entier("SELECT id FROM contacts WHERE msisdn = '+2250707000002'"),
                          "+2250707000020", {{"ville", "Bouaké"}});
       }},
      {"ligne fixe reconnue après coup",
       [] { executer("UPDATE contacts SET fixe = 1 WHERE msisdn = '+2250707000005'"); }},
      {"désabonnement retiré", [] { retirer_desabonne("+2250707000006"); }},
      {"contact supprimé",
       [&] {
         // The recount starts from contacts, so the town must also lose the delivered messages of
         // the deleted number.
         supprimer_contact(entier("SELECT id FROM contacts WHERE msisdn = '+2250707000004'"));
       }},
      {"annulation", [&] { annuler_campagne(c2, MIDI); }},
      {"message de service", [&] { enfiler_notification("+2250707000009", "Code 1234"); }},
      {"suppression d'un message",
       [&] {
         executer(
             "DELETE FROM messages WHERE id = (SELECT MAX(id) FROM messages WHERE "
             "campagne_id = ?)",
             {c1});
       }},
      // Ce qu'aucune opération ne fait aujourd'hui, mais qu'une écriture directe ferait.
      {"date d'envoi réécrite",
       [&] {
         // Moves a sent message to another minute of the same day: one minute must lose it and
         // another gain it, with the day's total unchanged.
         executer(
             "UPDATE messages SET envoye_le = '2024-05-15T10:00:00+00:00' WHERE id = "
             "(SELECT MIN(id) FROM messages WHERE statut IN ('envoye', 'livre'))");
       }},
      {"date de livraison réécrite",
       [&] {
         // Of the six tables compared, activite_jour alone reads livre_le; its delivery must move
         // to the day before.
         executer(
             "UPDATE messages SET livre_le = '2024-05-14T10:00:00+00:00' WHERE id = "
             "(SELECT MIN(id) FROM messages WHERE livre_le IS NOT NULL)");
       }},
      {"parties changées",
       [&] {
         // The number of messages stays the same: the sum of parts must move by the difference
         // alone.
         executer("UPDATE messages SET parts = 3 WHERE id = (SELECT MIN(id) FROM messages)");
       }},
      {"message changé de campagne",
       [&] {
         // The old campaign must lose the message and the new one gain it, in statuses, minutes
         // and days. envois_jour has no campaign column, so its total must not move.
         executer(
             "UPDATE messages SET campagne_id = ? WHERE id = (SELECT MAX(id) FROM messages "
             "WHERE campagne_id = ? AND statut IN ('envoye', 'livre'))",
             {c2, c1});
       }},
      {"correction du texte", [&] { corriger_texte_campagne(c1, "Première", "Salut {prenom}"); }},
      {"suppression d'une campagne", [&] { supprimer_campagne(c1); }},
  };
  // Checking after every operation names the first one that breaks a count. A gap that lasts is
  // reported again by the operations that follow.
  for (const auto& op : operations) {
    op.faire();
    verifier_comptes(op.nom);
  }
  // La campagne supprimée n'a plus aucune ligne, même à zéro.
  EXPECT_EQ(entier("SELECT COUNT(*) FROM compteurs_campagne WHERE campagne_id = ?", {c1}), 0);
  // Counted directly because verifier_comptes leaves out zero rows in these two tables and would
  // not see one left behind.
  EXPECT_EQ(entier("SELECT COUNT(*) FROM envois_minute WHERE campagne_id = ?", {c1}), 0);
  // Les chiffres de la campagne restante viennent des comptes.
  const StatsCampagne s = stats_campagne(c2);
  EXPECT_EQ(s.total, entier("SELECT COUNT(*) FROM messages WHERE campagne_id = ?", {c2}));
  EXPECT_EQ(s.parts, entier("SELECT SUM(parts) FROM messages WHERE campagne_id = ?", {c2}));
  EXPECT_EQ(s.bloque, entier("SELECT COUNT(*) FROM messages WHERE campagne_id = ? AND statut = "
                             "'bloque'",
                             {c2}));
}

// Trois envois à 11:00:30 remplissent un quota de trois par heure. Leur minute compte entière :
// la place ne revient qu'à 12:01:00, jamais avant l'heure pleine.
TEST_F(Compteurs, QuotaHoraireALaMinutePres) {
  struct Cas {
    const char* maintenant;
    std::size_t attendu;
  };
  // At 12:00:59 the window still starts at minute 11:00, which holds three sends: 3 - 3 leaves no
  // place. At 12:01:00 it starts at 11:01 and holds none, so three places are free. A window exact
  // to the second would already have opened around 12:00:30.
  const Cas cas[] = {
      {"2024-05-15T11:59:59Z", 0}, {"2024-05-15T12:00:30Z", 0}, {"2024-05-15T12:00:31Z", 0},
      {"2024-05-15T12:00:59Z", 0}, {"2024-05-15T12:01:00Z", 3},
  };
  const std::int64_t tel = passerelle();
  for (const auto& c : cas) {
    // Pauses the campaigns of the earlier cases, whose waiting messages could otherwise be
    // reserved in this one.
    executer("UPDATE campagnes SET statut = 'pause'");
    const std::int64_t cid = campagne(c.maintenant, 3, 0);
    // Five messages wait and ten are asked for below, so a result of three can come only from the
    // hourly quota.
    envois(cid, 3, "2024-05-15T11:00:30+00:00", 5);
    EXPECT_EQ(reserver_messages(tel, 10, a(c.maintenant)).size(), c.attendu) << c.maintenant;
  }
}

TEST(HeureGlissante, PremiereMinuteEtFinDuCompte) {
  struct Cas {
    const char* instant;
    const char* debut;  // debut_heure_glissante(instant)
    const char* fin;    // fin_du_compte_horaire(instant)
  };
  // The seconds are dropped before the calculation: the start is 60 minutes earlier and the end 61
  // minutes later, as 12:00:59 gives 11:00 and 13:01. The last case crosses midnight, so the date
  // has to change with the hour.
  const Cas cas[] = {
      {"2024-05-15T12:00:00Z", "2024-05-15T11:00", "2024-05-15T13:01:00+00:00"},
      {"2024-05-15T12:00:59Z", "2024-05-15T11:00", "2024-05-15T13:01:00+00:00"},
      {"2024-05-16T00:30:15Z", "2024-05-15T23:30", "2024-05-16T01:31:00+00:00"},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(debut_heure_glissante(a(c.instant)), c.debut) << c.instant;
    EXPECT_EQ(iso(fin_du_compte_horaire(a(c.instant).utc)), c.fin) << c.instant;
  }
}

// L'élagage retire les minutes de plus de deux heures, et seulement elles : la réservation ne
// lit jamais plus d'une heure en arrière.
TEST_F(Compteurs, ElagageGardeLesDeuxDernieresHeures) {
  const std::int64_t cid = campagne("c");
  // Two hours before MIDI is 10:00. The send at 09:59:59 falls in minute 09:59 and goes; the one
  // at exactly 10:00 is on the limit and stays.
  for (const char* quand : {"2024-05-15T09:59:59+00:00", "2024-05-15T10:00:00+00:00",
                            "2024-05-15T11:30:00+00:00", "2024-05-15T12:00:00+00:00"})
    envois(cid, 1, quand, 0);
  EXPECT_EQ(elaguer_envois_minute(MIDI), 1);
  // verifier_comptes would not fit here: the message of 09:59 still exists, so a recount would
  // find the minute that was just removed.
  EXPECT_EQ(lignes("SELECT minute FROM envois_minute ORDER BY minute"),
            "\"2024-05-15T10:00\"\n\"2024-05-15T11:30\"\n\"2024-05-15T12:00\"\n");
  EXPECT_EQ(elaguer_envois_minute(MIDI), 0);
  // Un message d'une minute élaguée qui sort du compte ne laisse pas de compte négatif.
  executer("DELETE FROM messages WHERE envoye_le = '2024-05-15T09:59:59+00:00'");
  EXPECT_EQ(entier("SELECT COUNT(*) FROM envois_minute WHERE envoyes < 0"), 0);
}

// Une base écrite par la version du 5 janvier 2027 reçoit ses comptes, remplis de ses messages,
// au démarrage ; rien de ce qu'elle tenait n'est perdu.
TEST(MiseAJour, BaseDeLaVersionPrecedenteRecoitSesComptes) {
  // A plain TEST, without the AvecBase fixture: the old database has to be written before init_db
  // runs on it.
  test::DossierTemporaire dossier;
  fixer_dossiers(dossier.chemin());
  ASSERT_EQ(test::ecrire_base_precedente(), "");
  const char* TABLES[] = {"contacts",   "campagnes",   "messages", "evenements",
                          "desabonnes", "passerelles", "listes",   "liste_contacts"};
  // Counts through SQLite directly, with a connection opened and closed on each call. A table that
  // cannot be read gives -1, which no real count equals, so the comparison after the update would
  // fail.
  auto compter = [](const char* table) {
    sqlite3* brut = nullptr;
    sqlite3_open(chemin_base().string().c_str(), &brut);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(brut, (std::string("SELECT COUNT(*) FROM ") + table).c_str(), -1, &s,
                       nullptr);
    const std::int64_t n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    // The statement is finalized first, because sqlite3_close refuses to close a connection that
    // still has one.
    sqlite3_finalize(s);
    sqlite3_close(brut);
    return n;
  };
  std::vector<std::int64_t> avant;
  for (const char* t : TABLES) avant.push_back(compter(t));
  // Full rows and not just their number: a value changed by the update, or a column added to
  // messages, would show.
  const std::string messages_avant = lignes("SELECT * FROM messages ORDER BY id");

  init_db();
  for (std::size_t i = 0; i < std::size(TABLES); ++i)
    EXPECT_EQ(test::sql::entier(std::string("SELECT COUNT(*) FROM ") + TABLES[i]), avant[i])
        << TABLES[i];
  EXPECT_EQ(lignes("SELECT * FROM messages ORDER BY id"), messages_avant);
  // Equality with the recount would also hold if both sides were empty; these checks make sure
  // there was something to count.
  EXPECT_GT(test::sql::entier("SELECT COUNT(*) FROM compteurs_campagne"), 0);
  EXPECT_GT(test::sql::entier("SELECT COUNT(*) FROM envois_minute"), 0);
  // Les comptes du radar : des livrés rattachés à leur ville, des jours d'envoi et de livraison.
  EXPECT_GT(test::sql::entier("SELECT SUM(livres) FROM villes_contacts WHERE ville <> ''"), 0);
  EXPECT_GT(test::sql::entier("SELECT SUM(envoyes) FROM activite_jour"), 0);
  EXPECT_GT(test::sql::entier("SELECT SUM(livres) FROM activite_jour"), 0);
  verifier_comptes("la mise à jour");
  init_db();  // déjà là : rien n'est compté deux fois
  verifier_comptes("une seconde ouverture");
}

}  // namespace
}  // namespace orva
