/*
 * Follows a notification from its request to its delivery status. enfiler_notification checks the
 * number and text, places the message in one shared campaign, created on first use and put back to
 * active, and logs an event; reserver_messages then hands it to a gateway, and etat_notification
 * reports what became of it. The tests pass their own instants, so no result depends on the real
 * clock. Rows are often written or read with direct SQL to set up a state or to check what was
 * really stored.
 */
#include "core/notifications.h"

#include <gtest/gtest.h>

#include <string>

#include "core/base.h"
#include "core/envoi.h"
#include "core/socle/horloge.h"
#include "core/socle/stockage.h"
#include "core/texte.h"
#include "tests/support/dossier_temporaire.h"

namespace orva {
namespace {

// A Wednesday at noon, used wherever the hour does not matter.
const Instant MIDI = *parse_iso("2024-05-15T12:00:00+00:00");
const std::string NUMERO = "+2250707070707";

// Repeats a string, not a byte: "é" takes two bytes in UTF-8, so 1000 repetitions make 1000
// characters but 2000 bytes.
std::string repeter(std::string_view motif, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += motif;
  return r;
}

class Notifications : public test::AvecBase {
 protected:
  static std::int64_t compter(const std::string& sql, const Params& p = {}) {
    auto con = db();
    return con->entier(sql, p);
  }
  // Dereferences the result without testing it, so the query must return at least one row.
  static Ligne ligne(const std::string& sql, const Params& p = {}) {
    auto con = db();
    return *con->ligne(sql, p);
  }
  // Writes to the register directly, without normalising anything: the number must already be in
  // international form to be found by the code under test.
  static void desabonner_numero(const std::string& e164) {
    auto con = db();
    con->executer(
        "INSERT INTO desabonnes (msisdn, motif, origine, cree_le) VALUES (?, 'STOP', 'sms', ?)",
        {e164, iso(MIDI)});
  }
};

// The first notification has to create the campaign; the second, with another number, source and
// STOP setting, has to reuse it.
TEST_F(Notifications, PremiereNotificationCreeLaCampagne) {
  auto r = enfiler_notification(NUMERO, "Votre commande est prête", "", false, MIDI);
  ASSERT_TRUE(r.accepte) << r.refus;
  auto camp = ligne("SELECT * FROM campagnes WHERE nom = ?", {CAMPAGNE_NOTIFICATIONS});
  // Ce que valent ses réglages se voit aux moments où elle est servie (ServieAuxBonsMoments).
  EXPECT_EQ(camp.texte("statut"), "active");
  EXPECT_EQ(camp.texte("cree_le"), iso(MIDI));

  // The message keeps the number itself and has no contact, so a notification can go to someone
  // who is not in the contacts.
  auto m = ligne("SELECT * FROM messages WHERE id = ?", {r.id});
  EXPECT_EQ(m.entier("campagne_id"), camp.entier("id"));
  EXPECT_TRUE(m.nul("contact_id"));
  EXPECT_EQ(m.texte("msisdn"), NUMERO);
  EXPECT_EQ(m.texte("corps"), "Votre commande est prête");
  // Compared with segmenter() rather than a fixed figure, so the test asks that both agree and
  // does not repeat the splitting rules.
  EXPECT_EQ(m.entier("parts"), segmenter("Votre commande est prête").parts);
  EXPECT_EQ(m.texte("statut"), "en_attente");
  EXPECT_EQ(m.texte("cree_le"), iso(MIDI));

  // Only one notification has been queued so far, so filtering by type is enough. Further down, a
  // second event exists and the query has to use message_id.
  auto e = ligne("SELECT * FROM evenements WHERE type = 'notification'");
  EXPECT_EQ(e.entier("message_id"), r.id);
  EXPECT_EQ(e.entier("campagne_id"), camp.entier("id"));
  // An empty source is logged as "API"; the second notification below gives "Radar" and sees it in
  // the same place.
  EXPECT_EQ(e.texte("detail"), "API → 07 07 07 07 07");

  // The number is given in local form, and the event shows it in the same grouping as one given in
  // international form.
  auto r2 = enfiler_notification("0707070708", "Deuxième", "Radar", true, MIDI);
  ASSERT_TRUE(r2.accepte) << r2.refus;
  EXPECT_EQ(compter("SELECT COUNT(*) FROM campagnes"), 1);
  EXPECT_EQ(ligne("SELECT campagne_id FROM messages WHERE id = ?", {r2.id}).entier("campagne_id"),
            camp.entier("id"));
  EXPECT_EQ(ligne("SELECT detail FROM evenements WHERE message_id = ?", {r2.id}).texte("detail"),
            "Radar → 07 07 07 07 08");
}

TEST_F(Notifications, CampagneRemiseActive) {
  // The first call creates the campaign and gives its id; each later call must return this same
  // id.
  const auto cid = campagne_notifications(MIDI);
  // Whatever status the campaign was left in, even cancelled or draft, asking for it makes it
  // active again without creating another. "active" itself checks that nothing changes when there
  // is nothing to repair.
  for (std::string statut : {"terminee", "pause", "annulee", "brouillon", "active"}) {
    {
      auto con = db();
      con->executer("UPDATE campagnes SET statut = ? WHERE id = ?", {statut, cid});
    }
    EXPECT_EQ(campagne_notifications(MIDI), cid) << statut;
    EXPECT_EQ(ligne("SELECT statut FROM campagnes WHERE id = ?", {cid}).texte("statut"), "active")
        << statut;
  }
  // Une notification réveille aussi une campagne terminée.
  {
    auto con = db();
    con->executer("UPDATE campagnes SET statut = 'terminee' WHERE id = ?", {cid});
  }
  // Same repair, this time through the queueing call: a message placed in a finished campaign
  // would otherwise wait there.
  ASSERT_TRUE(enfiler_notification(NUMERO, "Bonjour", "", false, MIDI).accepte);
  EXPECT_EQ(ligne("SELECT statut FROM campagnes WHERE id = ?", {cid}).texte("statut"), "active");
  EXPECT_EQ(compter("SELECT COUNT(*) FROM campagnes"), 1);
}

// When several reasons apply, only the first is reported. The order is invalid number, landline,
// text, then the register: "12" with an empty text reports the number, and an unsubscribed number
// with a blank text reports the text.
TEST_F(Notifications, RefusDansLOrdre) {
  desabonner_numero("+2250505050505");
  // refus is the exact message expected. The refused number is quoted as it was typed, blanks
  // included, while the register is searched with the normalised number, so both spellings of 05
  // 05 05 05 05 are recognised.
  struct Cas {
    std::string numero, texte;
    bool respecter_stop;
    std::string refus;  // "" = acceptée
  } cas[] = {
      {"12", "Bonjour", false, "Numéro invalide : « 12 »"},
      {"  abc ", "Bonjour", false, "Numéro invalide : «   abc  »"},
      {"", "Bonjour", false, "Numéro invalide : «  »"},
      {"12", "", true, "Numéro invalide : « 12 »"},  // le numéro d'abord
      {NUMERO, "", false, "Message vide."},
      {NUMERO, " \t\n\xC2\xA0 ", false, "Message vide."},
      {NUMERO, repeter("a", 1000), false, ""},
      {NUMERO, repeter("a", 1001), false, "Message trop long (1 000 caractères maximum)."},
      {NUMERO, "  " + repeter("a", 1000) + "  ", false, ""},  // blancs retirés avant de compter
      {NUMERO, repeter("é", 1000), false, ""},                // des caractères, pas des octets
      {NUMERO, repeter("é", 1001), false, "Message trop long (1 000 caractères maximum)."},
      {"0505050505", "Promo", true, "Ce numéro s'est désabonné."},
      {"+225 05 05 05 05 05", "Promo", true, "Ce numéro s'est désabonné."},
      {"0505050505", "Promo", false, ""},          // registre non consulté
      {"0505050505", " ", true, "Message vide."},  // le texte avant le registre
      // Une ligne fixe ne reçoit pas de SMS : refusée avant le texte et le registre.
      {"27 22 44 55 66", "Bonjour", false, "Numéro fixe : il ne reçoit pas de SMS."},
      {"+225 25 22 44 55 66", "Bonjour", true, "Numéro fixe : il ne reçoit pas de SMS."},
      {"2122445566", "", false, "Numéro fixe : il ne reçoit pas de SMS."},
      {"+33612345678", "Bonjour", false, ""},  // étranger : son plan n'est pas connu
      {"08 08 08 08", "Bonjour", false, ""},   // ancien mobile corrigé
  };
  for (const auto& c : cas) {
    // Counted again for each case, because the accepted ones before it have added their messages.
    const auto avant = compter("SELECT COUNT(*) FROM messages");
    const auto r = enfiler_notification(c.numero, c.texte, "", c.respecter_stop, MIDI);
    const std::string cle = c.numero + " / " + c.texte.substr(0, 20);
    EXPECT_EQ(r.refus, c.refus) << cle;
    EXPECT_EQ(r.accepte, c.refus.empty()) << cle;
    if (c.refus.empty()) {
      EXPECT_GT(r.id, 0) << cle;
      EXPECT_EQ(compter("SELECT COUNT(*) FROM messages"), avant + 1) << cle;
    } else {
      // A refusal gives id 0 and leaves no message behind.
      EXPECT_EQ(r.id, 0) << cle;
      EXPECT_EQ(compter("SELECT COUNT(*) FROM messages"), avant) << cle;
    }
  }
}

TEST_F(Notifications, TexteGardeTelQuel) {
  // These three settings could each alter a text: accents removed, a STOP mention added, a company
  // name used. None may touch a notification.
  set_param("auto_sans_accents", "1");
  set_param("mention_stop", "STOP au 7007");
  set_param("societe_nom", "Boutique Élise");
  // {prenom} must stay as written, since no contact supplies a value. Only the blanks around the
  // text are removed, and the parts are counted on what remains.
  const std::string texte = "Bonjour {prenom}, votre reçu : 12 500 F. À bientôt !";
  auto r = enfiler_notification(NUMERO, "  " + texte + "\n", "", false, MIDI);
  ASSERT_TRUE(r.accepte) << r.refus;
  auto m = ligne("SELECT corps, parts FROM messages WHERE id = ?", {r.id});
  EXPECT_EQ(m.texte("corps"), texte);
  EXPECT_EQ(m.entier("parts"), segmenter(texte).parts);
}

TEST_F(Notifications, ServieLaNuitEtLeDimanche) {
  auto r = enfiler_notification(NUMERO, "Bonjour", "", false, MIDI);
  ASSERT_TRUE(r.accepte);
  // The gateway is inserted by hand, because reserver_messages needs its id to assign the
  // messages.
  std::int64_t passerelle;
  {
    auto con = db();
    con->executer("INSERT INTO passerelles (nom, jeton, cree_le) VALUES ('Tel', 'j', ?)",
                  {iso(MIDI)});
    passerelle = con->dernier_id();
  }
  // 23:59:30 : hors de la fenêtre 00:00–23:59 ; minuit d'un dimanche : servie.
  EXPECT_TRUE(reserver_messages(passerelle, 5, *parse_iso("2024-05-18T23:59:30+00:00")).empty());
  // Thirty seconds later it is Sunday 00:00:00 and the same message is handed out: the empty batch
  // before it had not used it up.
  auto lot = reserver_messages(passerelle, 5, *parse_iso("2024-05-19T00:00:00+00:00"));
  ASSERT_EQ(lot.size(), 1u);
  EXPECT_EQ(lot[0].entier("id"), r.id);
}

// La campagne des notifications sert jour et nuit, dimanche compris, jusqu'à 23:59:00 ; deux
// envois se suivent à 2 s au moins ; elle passe devant une campagne ordinaire.
TEST_F(Notifications, ServieAuxBonsMoments) {
  // servie says whether the notification must win the single place in the batch. When it is false,
  // the place must go to the ordinary campaign, so a batch is never expected to be empty.
  struct Cas {
    const char* moment;
    const char* dernier_envoi;  // envoi rapporté de la campagne, ou nullptr
    bool servie;
  };
  const Cas cas[] = {
      {"2024-05-15T12:00:00+00:00", nullptr, true},   // mercredi midi
      {"2024-05-15T03:30:00+00:00", nullptr, true},   // en pleine nuit
      {"2024-05-19T00:00:00+00:00", nullptr, true},   // minuit d'un dimanche
      {"2024-05-19T14:00:00+00:00", nullptr, true},   // dimanche après-midi
      {"2024-05-18T00:00:00+00:00", nullptr, true},   // première seconde du jour
      {"2024-05-18T23:59:00+00:00", nullptr, true},   // première seconde de l'heure de fin
      {"2024-05-18T23:59:01+00:00", nullptr, false},  // après l'heure de fin
      {"2024-05-18T23:59:59+00:00", nullptr, false},
      {"2024-05-15T12:00:01+00:00", "2024-05-15T12:00:00+00:00", false},  // 1 s après un envoi
      {"2024-05-15T12:00:02+00:00", "2024-05-15T12:00:00+00:00", true},   // 2 s après
  };
  std::int64_t passerelle, ordinaire;
  {
    // Quotas of 100000 for the gateway and the ordinary campaign, with no delay for the latter,
    // keep those limits from deciding a case.
    auto con = db();
    con->executer(
        "INSERT INTO passerelles (nom, jeton, quota_jour, cree_le) VALUES ('Tel', 'j', 100000, ?)",
        {iso(MIDI)});
    passerelle = con->dernier_id();
    // Une campagne ordinaire plus ancienne, ouverte à toute heure : elle ne passe qu'après.
    con->executer(
        "INSERT INTO campagnes (nom, corps, statut, quota_horaire, delai_min, fenetre_debut, "
        "fenetre_fin, "
        "jours_ouvres, cree_le) VALUES ('Promo', 'Bonjour', 'active', 100000, 0, '00:00', '', 0, "
        "?)",
        {iso(MIDI)});
    ordinaire = con->dernier_id();
  }
  // Created after the ordinary campaign, so being served first cannot come from being older.
  const auto cid = campagne_notifications(MIDI);
  for (const auto& k : cas) {
    {
      auto con = db();
      // Removes the messages reserved or marked as sent by the previous case, which would
      // otherwise count as recent sends.
      con->executer("DELETE FROM messages");
      con->executer(
          "INSERT INTO messages (campagne_id, msisdn, corps, parts, cree_le) VALUES (?, ?, "
          "'Promo', 1, ?)",
          {ordinaire, "+2250101010101", iso(MIDI)});
      // A message already sent by the notification campaign stands for its last send. At 12:00:01,
      // one second later, the new one must wait; at 12:00:02 it may go.
      if (k.dernier_envoi)
        con->executer(
            "INSERT INTO messages (campagne_id, msisdn, corps, parts, statut, envoye_le, cree_le) "
            "VALUES (?, ?, 'Avant', 1, 'envoye', ?, ?)",
            {cid, NUMERO, k.dernier_envoi, iso(MIDI)});
    }
    const auto moment = *parse_iso(k.moment);
    auto r = enfiler_notification(NUMERO, "Votre code : 4821", "", false, moment);
    ASSERT_TRUE(r.accepte) << k.moment;
    // Un lot d'un message : la notification, ou la campagne ordinaire quand elle n'est pas servie.
    auto lot = reserver_messages(passerelle, 1, moment);
    ASSERT_EQ(lot.size(), 1u) << k.moment;
    // Compares two booleans, so the case also fails if the notification is served when it should
    // not be.
    EXPECT_EQ(lot[0].entier("id") == r.id, k.servie) << k.moment;
  }
}

TEST_F(Notifications, EtatDUnMessage) {
  // An unknown id gives an empty result, not an error.
  EXPECT_FALSE(etat_notification(424242).has_value());
  auto r = enfiler_notification(NUMERO, "Bonjour", "", false, MIDI);
  ASSERT_TRUE(r.accepte);
  // The delivery is reported without any earlier "sent" report. The state below must then show the
  // delivery time for the sending too, and still 0 attempts.
  enregistrer_statut(r.id, "livre", "", "2024-05-15T12:01:00+00:00", MIDI);
  auto etat = etat_notification(r.id);
  ASSERT_TRUE(etat.has_value());
  // An ordered JSON compared as text: the names, the order of the fields and the types of their
  // values all have to match.
  const nlohmann::ordered_json attendu = {
      {"id", r.id},
      {"msisdn", NUMERO},
      {"statut", "livre"},
      {"tentatives", 0},
      {"erreur", ""},
      {"cree_le", iso(MIDI)},
      {"envoye_le", "2024-05-15T12:01:00+00:00"},
      {"livre_le", "2024-05-15T12:01:00+00:00"},
  };
  EXPECT_EQ(etat->json().dump(), attendu.dump());
}

}  // namespace
}  // namespace orva
