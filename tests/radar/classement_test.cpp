/*
 * Checks how an incoming SMS gets its category, heat level and reason, and how that result is
 * joined to the rows read from the database. The first half feeds tables of inputs to functions
 * that need no stored data, ending with classer, which judges a sender and a text under a
 * Contexte. The second half writes campaigns, messages, contacts and opt-outs, then reads them
 * back through contextes_des_numeros, derniers_envois and entrants_classes. Dates are ISO strings
 * with one format and one offset, so text order is time order, and several cases sit exactly on a
 * boundary second.
 */
#include "radar/classement.h"
#include "radar/classement_details.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base.h"
#include "core/socle/stockage.h"
#include "tests/support/dossier_temporaire.h"

namespace orva::radar {
namespace {

// These are in the stored international form. The display tests expect the same numbers as five
// pairs of digits without the +225 prefix.
const std::string A = "+2250707070707";
const std::string B = "+2250505050505";
const std::string C = "+2250101010101";

// The three flags are positional: prospect, client, contact. Everything else in the Contexte keeps
// its default, so the interne case further down has to be built by hand.
Contexte au_moment(bool prospect, bool client, bool contact_ = false) {
  Contexte c;
  c.prospect = prospect;
  c.client = client;
  c.contact = contact_;
  return c;
}

// ------------------------------------------------------------------ texte et chaleur

TEST(Classement, NormaliserTexte) {
  struct Cas {
    std::string entree, attendu;
  };
  // Case and accents go, straight and curly apostrophes become spaces, runs of blanks shrink to
  // one and the ends are trimmed. The question mark stays. Text made only of blanks ends up empty.
  const std::vector<Cas> cas{
      {"  L’Été  d'Abidjan\n", "l ete d abidjan"},
      {"D'ACCORD", "d accord"},
      {"", ""},
      {"\t \n", ""},
      {"Ça coûte combien ?", "ca coute combien ?"},
  };
  // The loops use EXPECT and print the input, so one bad row neither hides the following ones nor
  // leaves you guessing which row failed.
  for (const auto& c : cas) EXPECT_EQ(detail::normaliser_texte(c.entree), c.attendu) << c.entree;
}

// The word "code" needs digits near it, on either side: four are enough, two are not. It must also
// stand alone, which is why "encode 1234" and "1234code" do not match. Some texts are sensitive
// without that word: a password, a balance, an amount received, or two groups of digits joined by
// a dash.
TEST(Classement, TextesSensibles) {
  struct Cas {
    std::string entree;
    bool attendu;
  };
  // The two rows built with 'x' bracket the allowed gap between "code" and the digits. The space
  // plus 39 letters makes 40 characters and matches; the space plus 41 makes 42 and does not.
  // Invalid bytes inside the gap do not prevent a match.
  const std::vector<Cas> cas{
      {"Votre code est 123456", true},
      {"CODE : 4821", true},
      {"123456 est votre code", true},
      {"Utilisez 9876 comme code d'accès", true},
      {"Code : 12", false},
      {"encode 1234", false},
      {"1234code", false},
      {"Ref 123-456", true},
      {"Votre mot de passe a changé", true},
      {"Votre solde est de 5000F", true},
      {"Les soldes d'été commencent", false},
      {"Transfert de 5000 FCFA effectué", true},
      {"Vous avez reçu 5000 FCFA", true},
      {"Reçu 10.000 F de KOUASSI", true},
      {"reçu 2 500 f", true},
      {"Votre OTP : 4455", true},
      {"otpx", false},
      {"Code de validation envoyé", true},
      {"code de confirmation", true},
      {"Bonjour, ça va ?", false},
      {"", false},
      {"code\n123456", false},  // une distance ne franchit pas de saut de ligne
      {"code  123456\n", true},
      {"code " + std::string(41, 'x') + "123456", false},
      {"code " + std::string(39, 'x') + "123456", true},
      {"code \xff\xfe 123456", true},
      {"😀😀😀", false},
  };
  for (const auto& c : cas) EXPECT_EQ(est_sensible(c.entree), c.attendu) << c.entree;
}

// Many texts match several rules, and those rows pin the priority. "Je veux mon argent, qui
// êtes-vous ?" is urgent before it is an unknown sender, "Qui êtes-vous ?" is an unknown sender
// before it is a question, and "Bonjour, vous êtes où ?" is a question before it is a greeting.
// Reordering the rules breaks these rows first.
TEST(Classement, ReglesDeChaleur) {
  struct Cas {
    std::string corps, categorie, niveau, raison;
  };
  const std::string URGENT = "Mécontent ou pressé : à rappeler en priorité";
  const std::string INCONNU = "Ne vous a pas reconnu : présentez-vous";
  const std::string QUESTION = "Pose une question ou propose un rendez-vous";
  // Ten digits, spaced or not, or an e-mail address count as contact details; the row with eight
  // digits does not. When the text also asks for a call, the question reason wins.
  const std::string COORD = "Laisse ses coordonnées";
  // A yes is hot only from a prospect: the same "Oui" from a contact stays lukewarm. Length
  // matters too, since "ok merci" counts as a yes while the seven-word sentence starting with "Ok
  // merci" does not.
  const std::string OUI = "Répond oui à votre offre";
  const std::string SALUT = "Ouvre la conversation";
  // This is also the fallback reason. Empty text, emoji, invalid bytes and a thousand letters all
  // land here, so it does not prove that the sender thanked anyone.
  const std::string ACCUSE = "Accusé de réception ou remerciement";
  // Used for texts that resemble a stop request without being a clear one. It outranks the
  // question rule, as "Trop de messages, c'est normal ?" shows, but yields to the urgent one. A
  // bus that stops somewhere, or "Ne vous arrêtez pas", must not trigger it.
  const std::string STOP_DOUTEUX =
      "Demande peut-être l'arrêt de vos messages : voir les désabonnements douteux";
  const std::vector<Cas> cas{
      {"Je veux mon argent, qui êtes-vous ?", "perso", "urgent", URGENT},
      {"Je veux être remboursé", "client", "urgent", URGENT},
      {"Qui êtes-vous ?", "prospect", "tiede", INCONNU},
      {"C'est qui ?", "contact", "tiede", INCONNU},
      {"Combien ça coûte ?", "prospect", "chaud", QUESTION},
      {"Bonjour, vous êtes où ?", "perso", "chaud", QUESTION},
      {"Appelez-moi au 07 07 07 07 07", "perso", "chaud", QUESTION},
      {"Passez demain", "contact", "chaud", QUESTION},
      {"0707070707", "perso", "chaud", COORD},
      {"Mon numéro 07 07 07 07 07 merci", "perso", "chaud", COORD},
      {"Mon numéro 07070707", "perso", "tiede", ACCUSE},
      {"Écrivez à awa@exemple.ci", "perso", "chaud", COORD},
      {"Oui", "prospect", "chaud", OUI},
      {"Oui", "contact", "tiede", ACCUSE},
      {"D'accord", "prospect", "chaud", OUI},
      {"ok merci", "prospect", "chaud", OUI},
      {"Pourquoi pas", "prospect", "chaud", OUI},
      {"Ok merci beaucoup pour le message hier", "prospect", "tiede", ACCUSE},
      {"Bonjour monsieur", "perso", "tiede", SALUT},
      {"Bjr patron", "prospect", "tiede", SALUT},
      {"Bonjour, merci", "perso", "tiede", ACCUSE},
      {"Merci", "perso", "tiede", ACCUSE},
      {"", "contact", "tiede", ACCUSE},
      {"😀😀😀", "perso", "tiede", ACCUSE},
      {"\xff\xfe\xfd", "perso", "tiede", ACCUSE},
      {std::string(1000, 'a'), "prospect", "tiede", ACCUSE},
      // Proches d'une demande d'arrêt : le numéro est au registre, la raison le dit.
      {"Vous envoyez trop", "prospect", "tiede", STOP_DOUTEUX},
      {"Arrêtez", "contact", "tiede", STOP_DOUTEUX},
      {"Trop de messages, c'est normal ?", "perso", "tiede", STOP_DOUTEUX},
      {"Vous me fatiguez avec vos sms", "prospect", "urgent", URGENT},
      {"Le car s'arrête à Cocody ?", "prospect", "chaud", QUESTION},
      {"Ne vous arrêtez pas, vos promos sont top", "prospect", "tiede", ACCUSE},
  };
  for (const auto& c : cas) {
    // Both halves are checked because a level alone does not tell which rule fired: "chaud" can
    // come from a question, from contact details or from a yes.
    auto [niveau, raison] = chaleur(c.corps, c.categorie);
    EXPECT_EQ(niveau, c.niveau) << c.corps << " / " << c.categorie;
    EXPECT_EQ(raison, c.raison) << c.corps << " / " << c.categorie;
  }
}

// The rows fix which step wins when several apply. An unreachable sender comes before a stop
// request, so "STOP" from a short code is service. A stop comes before masking a code, and masking
// comes before the relationship with the sender. Among relationships, prospect beats client and
// contact, then client beats contact, and perso is what remains.
TEST(Classement, EtapesDuClassement) {
  struct Cas {
    std::string msisdn, corps;
    Contexte contexte;
    std::string categorie, chaleur, raison;
    bool sensible;
  };
  Contexte interne;
  interne.interne = true;
  const std::string NON_JOIGNABLE = "Expéditeur non joignable (code court ou nom)";
  // The last field, sensible, does not depend on the category: a text holding a code keeps the
  // flag even when an earlier step has already decided on "service" or "stop".
  const std::vector<Cas> cas{
      {"OrangeMoney", "STOP", {}, "service", "froid", NON_JOIGNABLE, false},
      {"1234", "STOP", {}, "service", "froid", NON_JOIGNABLE, false},
      {"", "Bonjour", {}, "service", "froid", NON_JOIGNABLE, false},
      {"\xff\xfe", "Bonjour", {}, "service", "froid", NON_JOIGNABLE, false},
      {"1234", "Votre code 123456", {}, "service", "froid", NON_JOIGNABLE, true},
      {A,
       "Info dernier appel 10:32",
       {},
       "service",
       "froid",
       "Message automatique de l'opérateur",
       false},
      {A, "L'abonné que vous avez essayé de joindre est disponible", au_moment(true, false),
       "service", "froid", "Message automatique de l'opérateur", false},
      {A, "STOP", {}, "stop", "froid", "Ne veut plus recevoir vos messages", false},
      // Une demande d'arrêt en toutes lettres n'est pas un remerciement.
      {A, "Arrêtez de m'envoyer vos messages", au_moment(true, false), "stop", "froid",
       "Ne veut plus recevoir vos messages", false},
      {A, "stp enlève mon num", {}, "stop", "froid", "Ne veut plus recevoir vos messages", false},
      {"OrangeMoney",
       "Arrêtez de m'envoyer vos messages",
       {},
       "service",
       "froid",
       NON_JOIGNABLE,
       false},
      {A, "STOP code 123456", au_moment(true, false), "stop", "froid",
       "Ne veut plus recevoir vos messages", true},
      {A, "test", interne, "interne", "froid", "Test ou message de votre propre ligne", false},
      {A, "Votre code est 123456", au_moment(true, false), "service", "froid",
       "Contient un code ou un montant : masqué", true},
      {A, "Oui", au_moment(true, true, true), "prospect", "chaud", "Répond oui à votre offre",
       false},
      {A, "Je veux être remboursé", au_moment(false, true, true), "client", "urgent",
       "Mécontent ou pressé : à rappeler en priorité", false},
      {A, "Oui", au_moment(false, false, true), "contact", "tiede",
       "Accusé de réception ou remerciement", false},
      {A, "Merci", {}, "perso", "tiede", "Accusé de réception ou remerciement", false},
      {A, "", {}, "perso", "tiede", "Accusé de réception ou remerciement", false},
      {A, "\xc3\x28\xa0\xa1", {}, "perso", "tiede", "Accusé de réception ou remerciement", false},
      {A,
       std::string(1000, 'x'),
       {},
       "perso",
       "tiede",
       "Accusé de réception ou remerciement",
       false},
  };
  for (const auto& c : cas) {
    Classement r = classer(c.msisdn, c.corps, c.contexte);
    EXPECT_EQ(r.categorie, c.categorie) << c.msisdn << " : " << c.corps;
    // The expected label is looked up from the expected category, so this checks that the two
    // agree, not the wording. Literal labels are compared in the next two tests.
    EXPECT_EQ(r.libelle, libelle_categorie(c.categorie)) << c.corps;
    EXPECT_EQ(r.chaleur, c.chaleur) << c.msisdn << " : " << c.corps;
    EXPECT_EQ(r.raison, c.raison) << c.msisdn << " : " << c.corps;
    EXPECT_EQ(r.sensible, c.sensible) << c.msisdn << " : " << c.corps;
  }
}

// Having "libelle" before "chaleur" rules out alphabetical order, so a JSON type that sorts its
// keys would fail here.
TEST(Classement, EnregistrementDansLOrdreDesCles) {
  auto j = classer(A, "Oui", au_moment(true, false)).json();
  std::vector<std::string> cles;
  for (auto it = j.begin(); it != j.end(); ++it) cles.push_back(it.key());
  EXPECT_EQ(cles,
            (std::vector<std::string>{"categorie", "libelle", "chaleur", "raison", "sensible"}));
  EXPECT_EQ(j["libelle"], "Prospect — a répondu à une campagne");
}

TEST(Classement, TablesConstantes) {
  EXPECT_EQ(CATEGORIES.size(), 7u);
  EXPECT_EQ(libelle_categorie("service"), "Opérateur, banque ou code");
  // An unknown category gives an empty label instead of an error.
  EXPECT_EQ(libelle_categorie("inconnue"), "");
  EXPECT_TRUE(est_humain("perso"));
  EXPECT_FALSE(est_humain("interne"));
  // A smaller rank is more pressing, from 0 for "urgent" to 3 for "froid". at() throws on a
  // missing level, so a removed entry fails the test instead of reading as 0.
  EXPECT_EQ(detail::ORDRE_CHALEUR.at("urgent"), 0);
  EXPECT_EQ(detail::ORDRE_CHALEUR.at("froid"), 3);
}

// The company name wins over the person's name. Otherwise first and last names are joined, with no
// stray space when one is missing, and the number is the last resort.
TEST(Classement, NomAffiche) {
  struct Cas {
    std::string prenom, nom, entreprise, attendu;
  };
  const std::vector<Cas> cas{
      {"Awa", "Koné", "Boutique Awa", "Boutique Awa"},
      {"Awa", "Koné", "", "Awa Koné"},
      {"", "Koné", "", "Koné"},
      {"Awa", "", "", "Awa"},
      {"", "", "", "07 07 07 07 07"},
  };
  for (const auto& c : cas) {
    Contexte f;
    // Set even for the row without any name: being a saved contact is not enough to avoid falling
    // back to the number.
    f.contact = true;
    f.prenom = c.prenom;
    f.nom = c.nom;
    f.entreprise = c.entreprise;
    EXPECT_EQ(nom_affiche(A, f), c.attendu) << c.attendu;
  }
  // A sender that is not a phone number is shown unchanged.
  EXPECT_EQ(nom_affiche("OrangeMoney", Contexte{}), "OrangeMoney");
}

// The flags are worked out for the moment a message arrived, not for today. The bounds are
// inclusive: at 09:59:59 the sender is nobody yet, at 10:00:00, equal to prospect_depuis, already
// a prospect. On 3 May at 08:00:00 both flags are true.
TEST(Classement, ContexteAuMoment) {
  Contexte f;
  f.prospect_depuis = "2024-05-02T10:00:00+00:00";
  f.client_depuis = "2024-05-03T08:00:00+00:00";
  struct Cas {
    std::string recu_le;
    bool prospect, client;
  };
  const std::vector<Cas> cas{
      {"2024-05-02T09:59:59+00:00", false, false},
      {"2024-05-02T10:00:00+00:00", true, false},
      {"2024-05-03T08:00:00+00:00", true, true},
  };
  for (const auto& c : cas) {
    auto m = contexte_au_moment(f, c.recu_le);
    EXPECT_EQ(m.prospect, c.prospect) << c.recu_le;
    EXPECT_EQ(m.client, c.client) << c.recu_le;
  }
  EXPECT_FALSE(f.prospect);  // l'original ne change pas
  // Without a start date the flag stays false, however late the message is.
  EXPECT_FALSE(contexte_au_moment(Contexte{}, "2030-01-01T00:00:00+00:00").prospect);
}

// ------------------------------------------------------------------ avec la base

class RadarBase : public test::AvecBase {
 protected:
  // The priority decides what a send means in these tests: 0 and 1 are marketing and make the
  // recipient a prospect, 10 and 12 are direct messages and make a client.
  std::int64_t campagne(const std::string& nom, int priorite) {
    auto con = db();
    con->executer("INSERT INTO campagnes (nom, corps, priorite, cree_le) VALUES (?, 'x', ?, ?)",
                  {nom, priorite, "2024-01-01T00:00:00+00:00"});
    return con->dernier_id();
  }
  // envoye_le and cree_le are separate because they feed different results: the first dates the
  // start of a relationship, the second dates a direct reply. The status defaults to "envoye" even
  // when envoye_le is empty, so the absence of a send date can be tested by itself.
  void message(std::int64_t cid, const std::string& msisdn, std::optional<std::string> envoye_le,
               const std::string& cree_le = "2024-01-01T00:00:00+00:00",
               const std::string& statut = "envoye") {
    db()->executer(
        "INSERT INTO messages (campagne_id, msisdn, corps, statut, envoye_le, cree_le) "
        "VALUES (?, ?, 'x', ?, ?, ?)",
        {cid, msisdn, statut, envoye_le, cree_le});
  }
  std::int64_t entrant(const std::string& msisdn, const std::string& corps,
                       const std::string& recu_le, int traite = 0, const std::string& action = "") {
    auto con = db();
    con->executer(
        "INSERT INTO entrants (msisdn, corps, traite, action, recu_le) VALUES (?, ?, ?, ?, ?)",
        {msisdn, corps, traite, action, recu_le});
    return con->dernier_id();
  }
  // Here prenom comes right after the number and ville comes last, unlike the contact helper of
  // BaseRadar. Check the order before moving a call from one to the other.
  void contact(const std::string& msisdn, const std::string& prenom, const std::string& nom = "",
               const std::string& entreprise = "", const std::string& ville = "") {
    db()->executer(
        "INSERT INTO contacts (msisdn, prenom, nom, entreprise, ville, cree_le) "
        "VALUES (?, ?, ?, ?, ?, '2024-01-01T00:00:00+00:00')",
        {msisdn, prenom, nom, entreprise, ville});
  }
  void desabonne(const std::string& msisdn) {
    db()->executer(
        "INSERT INTO desabonnes (msisdn, motif, origine, cree_le) "
        "VALUES (?, 'STOP reçu par SMS', 'sms', '2024-01-01T00:00:00+00:00')",
        {msisdn});
  }
};

// The setting is free text. Local and international spellings both come out in the international
// form, and anything that is not a number gives an empty string.
TEST_F(RadarBase, NumeroSociete) {
  struct Cas {
    std::string reglage, attendu;
  };
  const std::vector<Cas> cas{
      {"07 07 07 07 07", A},
      {"+225 05 05 05 05 05", B},
      {"pas un numéro", ""},
      {"", ""},
      {"'; DROP TABLE contacts; --", ""},
  };
  for (const auto& c : cas) {
    set_param("societe_telephone", c.reglage);
    EXPECT_EQ(numero_societe(), c.attendu) << c.reglage;
    // The overload that takes a connection must agree with the one that does not.
    EXPECT_EQ(numero_societe(*db()), c.attendu) << c.reglage;
  }
}

TEST_F(RadarBase, ContextesDesNumeros) {
  contact(A, "Awa", "Koné", "", "Bouaké");
  auto promo = campagne("Promo Tabaski", 0);
  auto rentree = campagne("Rentrée", 1);
  auto notif = campagne("Notifications", 10);
  // The sends are inserted out of date order on purpose. The earliest marketing send must win, so
  // the 2 May "Promo Tabaski" is expected even though this 3 May row goes in first.
  message(rentree, A, "2024-05-03T10:00:00+00:00");
  message(promo, A, "2024-05-02T10:00:00+00:00");
  message(promo, A, "2024-05-04T10:00:00+00:00");
  message(promo, A, std::nullopt);  // jamais parti : ne compte pas
  // A direct send sets client_depuis and leaves the prospect date and the campaign name alone.
  message(notif, A, "2024-05-05T10:00:00+00:00");
  message(promo, B, std::nullopt);
  desabonne(B);
  // This is the number C in local spelling, which is what makes C internal below.
  set_param("societe_telephone", "01 01 01 01 01");

  auto con = db();
  // Five numbers go in and four entries come out, because A is given twice. A sender without any
  // data still gets an entry, an empty one, so callers can look up every number they asked for.
  auto fiches = contextes_des_numeros(*con, {A, B, C, A, "OrangeMoney"});
  ASSERT_EQ(fiches.size(), 4u);
  const auto& a = fiches.at(A);
  EXPECT_TRUE(a.contact);
  EXPECT_EQ(a.prenom, "Awa");
  EXPECT_EQ(a.nom, "Koné");
  EXPECT_EQ(a.ville, "Bouaké");
  // value_or("?") makes a missing value fail as a readable mismatch, where dereferencing an empty
  // optional would be undefined behaviour.
  EXPECT_EQ(a.prospect_depuis.value_or("?"), "2024-05-02T10:00:00+00:00");
  EXPECT_EQ(a.campagne.value_or("?"), "Promo Tabaski");
  EXPECT_EQ(a.client_depuis.value_or("?"), "2024-05-05T10:00:00+00:00");
  EXPECT_FALSE(a.desabonne);
  EXPECT_FALSE(a.interne);

  const auto& b = fiches.at(B);
  EXPECT_FALSE(b.contact);
  EXPECT_FALSE(b.prospect_depuis);
  EXPECT_TRUE(b.desabonne);

  EXPECT_TRUE(fiches.at(C).interne);
  EXPECT_TRUE(fiches.at("OrangeMoney").vide());
  EXPECT_TRUE(contextes_des_numeros(*con, {}).empty());
}

// Both sends carry the same second. The campaign created first is expected, although its message
// was inserted last, so the result must not follow the insertion order of messages.
TEST_F(RadarBase, ContexteEgaliteDeTemps) {
  auto premiere = campagne("Première", 0);
  auto seconde = campagne("Seconde", 0);
  message(seconde, A, "2024-05-02T10:00:00+00:00");
  message(premiere, A, "2024-05-02T10:00:00+00:00");
  auto fiches = contextes_des_numeros(*db(), {A});
  EXPECT_EQ(fiches.at(A).campagne.value_or("?"), "Première");
}

// Only direct messages that are not blocked count, dated by cree_le. A has two and keeps the later
// one, still waiting and inserted first. B has only a blocked message and C only a marketing one,
// so neither appears.
TEST_F(RadarBase, DerniersEnvoisDirects) {
  auto promo = campagne("Promo", 0);
  auto notif = campagne("Notifications", 10);
  message(notif, A, std::nullopt, "2024-05-02T10:00:00+00:00", "en_attente");
  message(notif, A, std::nullopt, "2024-05-01T10:00:00+00:00", "envoye");
  message(notif, B, std::nullopt, "2024-05-06T10:00:00+00:00", "bloque");
  message(promo, C, "2024-05-07T10:00:00+00:00", "2024-05-07T10:00:00+00:00");
  auto derniers = detail::derniers_envois(*db(), {A, B, C});
  // The size is checked before derniers[A], since operator[] on a map would add a missing key and
  // hide its absence.
  EXPECT_EQ(derniers.size(), 1u);
  EXPECT_EQ(derniers[A], "2024-05-02T10:00:00+00:00");
  EXPECT_TRUE(detail::derniers_envois(*db(), {}).empty());
}

// A message counts as answered when a direct reply was created strictly after it. The latest valid
// one here is the queued message of 4 May, so messages of 1 and 3 May are answered and that of 5
// May is not. The marketing send of 6 May and the blocked message of 7 May must not change this.
TEST_F(RadarBase, RepondueSelonLaDerniereReponseDirecte) {
  auto service_ancien = campagne("Service A", 10);
  auto service_recent = campagne("Service B", 12);
  auto promo = campagne("Promo", 0);
  message(service_ancien, A, std::nullopt, "2024-05-04T10:00:00+00:00", "en_attente");
  message(service_recent, A, "2024-05-02T10:00:00+00:00", "2024-05-02T10:00:00+00:00");
  message(promo, A, "2024-05-06T10:00:00+00:00", "2024-05-06T10:00:00+00:00");
  message(service_recent, A, std::nullopt, "2024-05-07T10:00:00+00:00", "bloque");
  struct Cas {
    std::string recu_le;
    bool repondu;
  };
  const std::vector<Cas> cas{
      {"2024-05-01T10:00:00+00:00", true},
      {"2024-05-03T10:00:00+00:00", true},
      {"2024-05-04T10:00:00+00:00", false},  // même seconde : pas après
      {"2024-05-05T10:00:00+00:00", false},
  };
  for (const auto& c : cas) entrant(A, "Merci", c.recu_le);
  auto liste = entrants_classes();
  ASSERT_EQ(liste.size(), cas.size());
  for (std::size_t i = 0; i < cas.size(); ++i) {
    // The list comes back newest first while the table runs oldest first, so the index is
    // mirrored: with four rows, i = 0 reads liste[3].
    const auto& e = liste[cas.size() - 1 - i];
    EXPECT_EQ(e.recu_le, cas[i].recu_le);
    EXPECT_EQ(e.repondu, cas[i].repondu) << cas[i].recu_le;
    // The first dated direct send is on 2 May, so only the message of 1 May is still "perso". The
    // marketing send of 6 May is too late to make any of these a prospect.
    EXPECT_EQ(e.classement.categorie,
              cas[i].recu_le < "2024-05-02T10:00:00+00:00" ? "perso" : "client")
        << cas[i].recu_le;
  }
  EXPECT_EQ(detail::derniers_envois(*db(), {A})[A], "2024-05-04T10:00:00+00:00");
}

TEST_F(RadarBase, ListeClassee) {
  contact(B, "Koffi", "", "Garage Koffi", "Yamoussoukro");
  auto promo = campagne("Promo", 0);
  auto notif = campagne("Notifications", 10);
  message(promo, A, "2024-05-02T10:00:00+00:00");
  set_param("societe_telephone", "0101010101");

  // One second before the campaign is sent, "Oui" is a lukewarm personal message. The next row, in
  // the same second as the send, is a hot prospect.
  auto avant = entrant(A, "Oui", "2024-05-02T09:59:59+00:00");
  auto pile = entrant(A, "Oui", "2024-05-02T10:00:00+00:00");
  auto code = entrant(B, "Votre code est 123456", "2024-05-02T11:00:00+00:00");
  auto moi = entrant(C, "test", "2024-05-02T12:00:00+00:00", 1, "Traité depuis le Radar");
  auto orange = entrant("OrangeMoney", "STOP", "2024-05-02T13:00:00+00:00");
  auto brut = entrant(B, "Merci \xff\xfe beaucoup", "2024-05-02T14:00:00+00:00");
  // Réponse directe mise en file après la réponse de B à 11:00 : elle la marque répondue.
  message(notif, B, std::nullopt, "2024-05-02T11:30:00+00:00", "en_attente");
  // Une campagne marketing plus tardive ne compte jamais comme réponse.
  message(promo, A, "2024-05-09T10:00:00+00:00", "2024-05-09T10:00:00+00:00");

  auto liste = entrants_classes();
  ASSERT_EQ(liste.size(), 6u);
  std::vector<std::int64_t> ids;
  for (const auto& e : liste) ids.push_back(e.id);
  // Newest first, which here is also the reverse of the insertion order.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{brut, orange, moi, code, pile, avant}));

  struct Cas {
    std::size_t rang;
    std::string categorie, chaleur;
    bool repondu;
  };
  const std::vector<Cas> cas{
      {0, "contact", "tiede", false},  {1, "service", "froid", false},
      {2, "interne", "froid", false},  {3, "service", "froid", true},
      {4, "prospect", "chaud", false}, {5, "perso", "tiede", false},
  };
  for (const auto& c : cas) {
    const auto& e = liste[c.rang];
    EXPECT_EQ(e.classement.categorie, c.categorie) << e.id;
    EXPECT_EQ(e.classement.chaleur, c.chaleur) << e.id;
    EXPECT_EQ(e.repondu, c.repondu) << e.id;
  }

  const auto& e_code = liste[3];
  EXPECT_TRUE(e_code.classement.sensible);
  // The text of a sensitive message is emptied in the list itself, so a page built from it has
  // nothing to hide. The sender's name, town and number remain.
  EXPECT_EQ(e_code.corps, "");
  EXPECT_EQ(e_code.nom, "Garage Koffi");
  EXPECT_EQ(e_code.ville, "Yamoussoukro");
  EXPECT_EQ(e_code.numero, "05 05 05 05 05");

  const auto& e_pile = liste[4];
  EXPECT_EQ(e_pile.campagne, "Promo");
  EXPECT_EQ(e_pile.corps, "Oui");
  EXPECT_EQ(e_pile.nom, "07 07 07 07 07");

  EXPECT_TRUE(liste[2].traite);
  EXPECT_EQ(liste[2].action, "Traité depuis le Radar");
  EXPECT_EQ(liste[1].msisdn, "OrangeMoney");
  // A sender name has no local spelling, so numero repeats it.
  EXPECT_EQ(liste[1].numero, "OrangeMoney");

  // Des octets douteux d'un téléphone ne cassent pas le JSON des pages.
  auto j = json(liste);
  // dump() throws on invalid UTF-8 by default, so this would fail if the raw bytes of the last
  // message reached the JSON.
  EXPECT_NO_THROW((void)j.dump());
  // Each invalid byte becomes its own U+FFFD, so two bytes give two replacement characters and the
  // text around them is kept.
  EXPECT_EQ(liste[0].corps, "Merci \xEF\xBF\xBD\xEF\xBF\xBD beaucoup");

  std::vector<std::string> cles;
  // The fields of the classification sit at the same level as those of the message, after them,
  // and not in a nested object.
  for (auto it = j[0].begin(); it != j[0].end(); ++it) cles.push_back(it.key());
  EXPECT_EQ(cles,
            (std::vector<std::string>{"id", "msisdn", "numero", "nom", "ville", "campagne", "corps",
                                      "recu_le", "traite", "action", "repondu", "desabonne",
                                      "categorie", "libelle", "chaleur", "raison", "sensible"}));
}

TEST_F(RadarBase, LimiteEtDepuisId) {
  std::vector<std::int64_t> ids;
  // The index is glued after "10:00:0", so it must stay a single digit: an index of 10 would give
  // a malformed time and upset the sort.
  for (int i = 0; i < 5; ++i)
    ids.push_back(entrant(A, "Merci " + std::to_string(i),
                          "2024-05-02T10:00:0" + std::to_string(i) + "+00:00"));
  struct Cas {
    std::int64_t limite, depuis_id;
    std::vector<std::int64_t> attendu;
  };
  // depuis_id is exclusive: starting from ids[2] returns ids[4] and ids[3], and starting from the
  // newest returns nothing. The limit keeps the newest rows. Zero and negative limits both give an
  // empty list, never an unbounded one.
  const std::vector<Cas> cas{
      {400, 0, {ids[4], ids[3], ids[2], ids[1], ids[0]}},
      {2, 0, {ids[4], ids[3]}},
      {50, ids[2], {ids[4], ids[3]}},
      {50, ids[4], {}},
      {0, 0, {}},
      {-1, 0, {}},
  };
  for (const auto& c : cas) {
    std::vector<std::int64_t> obtenu;
    for (const auto& e : entrants_classes(c.limite, c.depuis_id)) obtenu.push_back(e.id);
    EXPECT_EQ(obtenu, c.attendu) << c.limite << " / " << c.depuis_id;
  }
}

// Nothing about the classification is frozen on arrival: it is worked out again at each read. A
// contact or an opt-out added later therefore applies to older messages, unlike the prospect and
// client flags, which depend on the date of reception.
TEST_F(RadarBase, UnContactCreeApresCoupChangeLeClassement) {
  entrant(A, "Merci", "2024-05-02T10:00:00+00:00");
  EXPECT_EQ(entrants_classes().at(0).classement.categorie, "perso");
  contact(A, "Awa");
  auto e = entrants_classes().at(0);
  EXPECT_EQ(e.classement.categorie, "contact");
  EXPECT_EQ(e.nom, "Awa");
  desabonne(A);
  EXPECT_TRUE(entrants_classes().at(0).desabonne);
}

}  // namespace
}  // namespace orva::radar
