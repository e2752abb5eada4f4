// Estimation avant envoi : chaque destinataire compté sur son propre message.
#include "core/estimation.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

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
#include "core/reglages_message.h"
#include "core/socle/dossiers.h"
#include "tests/support/base_precedente.h"
#include "tests/support/dossier_temporaire.h"

namespace orva {
namespace {

// 100 caractères ASCII : un message GSM-7 d'un segment, mais deux dès qu'il passe en Unicode
// (au-delà de 70 caractères).
const std::string CORPS = "Bonjour {prenom}, " + std::string(82, 'x');

ContactTexte contact(std::string prenom, std::string msisdn) {
  ContactTexte c;
  c.prenom = std::move(prenom);
  c.msisdn = std::move(msisdn);
  return c;
}

// The table fills this by position: the first six members go in, the others are what
// estimer_messages must return.
struct Cas {
  std::string nom;
  std::string corps;
  std::vector<ContactTexte> cibles;
  std::unordered_set<std::string> ecartes;
  bool sans_accents;
  bool ajouter_stop;
  std::int64_t destinataires, ignores, sms_total, unicode, sms_max;
  std::vector<std::string> caracteres;
  // Messages that stay Unicode even once accents are removed: 0 when ï and ô are the cause, 4 when
  // an emoji sits in the shared body.
  std::int64_t unicode_sans_accents;
};

TEST(Estimation, TableDesMessages) {
  const std::vector<ContactTexte> clients = {
      contact("Aïcha", "+2250700000001"), contact("Kévin", "+2250700000002"),
      contact("Éloïse", "+2250700000003"), contact("Jérôme", "+2250700000004")};
  const std::vector<Cas> cas = {
      {"ASCII",
       CORPS,
       {contact("Kone", "+1"), contact("Awa", "+2")},
       {},
       false,
       false,
       2,
       0,
       2,
       0,
       1,
       {},
       0},
      // é et É sont dans l'alphabet GSM ; ï et ô ne le sont pas.
      {"prénoms accentués", CORPS, clients, {}, false, false, 4, 0, 7, 3, 2, {"ï", "ô"}, 0},
      {"réglage des accents", CORPS, clients, {}, true, false, 4, 0, 4, 0, 1, {}, 0},
      {"désabonnés écartés",
       CORPS,
       clients,
       {"+2250700000001", "+2250700000004"},
       false,
       false,
       2,
       2,
       3,
       1,
       2,
       {"ï"},
       0},
      {"émoji : les accents retirés n'y font rien",
       "Promo 🙂 {prenom}",
       clients,
       {},
       false,
       false,
       4,
       0,
       4,
       4,
       1,
       {"🙂", "ï", "ô"},
       4},
      // 145 caractères + " STOP: repondez STOP" = 165 : deux segments de 153.
      {"mention STOP",
       std::string(145, 'a'),
       {contact("A", "+1")},
       {},
       false,
       true,
       1,
       0,
       2,
       0,
       2,
       {},
       0},
      {"sans mention STOP",
       std::string(145, 'a'),
       {contact("A", "+1")},
       {},
       false,
       false,
       1,
       0,
       1,
       0,
       1,
       {},
       0},
      {"liste vide", CORPS, {}, {}, false, false, 0, 0, 0, 0, 0, {}, 0},
  };
  const Instant moment = *parse_iso("2026-12-15T12:00:00Z");
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    const auto contexte =
        contexte_message({"Boutique", "", ""}, "STOP: repondez STOP", c.sans_accents, moment);
    const Estimation e = estimer_messages(c.corps, c.cibles, c.ecartes, contexte, c.ajouter_stop);
    EXPECT_EQ(e.destinataires, c.destinataires);
    EXPECT_EQ(e.ignores, c.ignores);
    EXPECT_EQ(e.sms_total, c.sms_total);
    EXPECT_EQ(e.unicode, c.unicode);
    EXPECT_EQ(e.sms_max, c.sms_max);
    EXPECT_EQ(e.caracteres_unicode, c.caracteres);
    EXPECT_EQ(e.unicode_sans_accents, c.unicode_sans_accents);
  }
}

// Adds nothing to AvecBase; GoogleTest wants one fixture class per suite, and Estimation already
// uses plain TEST.
class EstimationBase : public test::AvecBase {};

// L'estimation annonce exactement ce que la préparation met en file, désabonnés et déjà
// servis compris.
TEST_F(EstimationBase, ConcordeAvecLaFilePreparee) {
  const auto liste = creer_liste("Clients");
  importer_lignes({{"numero", "prenom"},
                   {"0700000001", "Aïcha"},
                   {"0700000002", "Kévin"},
                   {"0700000003", "Éloïse"},
                   {"0700000004", "Awa"},
                   {"0700000005", "Jérôme"}},
                  "test", liste);
  // Inscrit au registre sans que sa fiche ait suivi : seule la préparation peut l'écarter.
  executer(
      "INSERT INTO desabonnes (msisdn, cree_le) SELECT msisdn, '2026-01-01' FROM contacts "
      "WHERE prenom = 'Awa'");

  NouvelleCampagne n;
  n.nom = "Promo";
  n.corps = CORPS;
  n.liste_id = liste;
  n.ajouter_stop = true;
  const auto cid = inserer_campagne(n);
  preparer_campagne(cid);

  const Estimation e = estimer_campagne({liste, CORPS, true, std::nullopt, std::nullopt});
  EXPECT_EQ(e.destinataires, entier("SELECT COUNT(*) FROM messages WHERE campagne_id = ?", {cid}));
  EXPECT_EQ(e.sms_total, entier("SELECT SUM(parts) FROM messages WHERE campagne_id = ?", {cid}));
  EXPECT_EQ(e.sms_max, entier("SELECT MAX(parts) FROM messages WHERE campagne_id = ?", {cid}));
  EXPECT_EQ(e.destinataires, 4);
  EXPECT_EQ(e.ignores, 1);
  EXPECT_EQ(e.unicode, 3);
  EXPECT_EQ(e.caracteres_unicode, (std::vector<std::string>{"ï", "ô"}));

  // Le réglage des accents s'applique, et le projet peut le forcer dans les deux sens.
  executer("INSERT OR REPLACE INTO parametres (cle, valeur) VALUES ('auto_sans_accents', '1')");
  EXPECT_EQ(estimer_campagne({liste, CORPS, true, std::nullopt, std::nullopt}).unicode, 0);
  EXPECT_EQ(estimer_campagne({liste, CORPS, true, false, std::nullopt}).unicode, 3);
  EXPECT_EQ(estimer_campagne({liste, CORPS, true, true, std::nullopt}).sms_total, 4);

  // Un message déjà parti n'est pas compté une seconde fois pour cette campagne.
  executer(
      "UPDATE messages SET statut = 'envoye' WHERE id = (SELECT MIN(id) FROM messages "
      "WHERE campagne_id = ?)",
      {cid});
  const Estimation apres = estimer_campagne({liste, CORPS, true, false, cid});
  EXPECT_EQ(apres.destinataires, 3);
  EXPECT_EQ(apres.ignores, 2);
}

// Les lignes fixes du pays actif ne comptent ni parmi les destinataires ni dans les SMS
// facturés : l'estimation les écarte comme la préparation, et dit combien.
TEST_F(EstimationBase, LignesFixesEcarteesCommeALaPreparation) {
  struct Cas {
    std::string nom;
    std::vector<std::string> numeros;
    std::int64_t destinataires;
    std::int64_t fixes;
  };
  const std::vector<Cas> cas = {
      {"le fixe de l'exemple parmi deux mobiles",
       {"07 07 07 07 07", "27 22 44 55 66", "05 05 05 05 05"},
       2,
       1},
      {"trois fixes (Orange, MTN, Moov) et un mobile",
       {"27 22 44 55 66", "25 22 44 55 66", "21 22 44 55 66", "01 01 01 01 01"},
       1,
       3},
      {"rien que des fixes", {"2722445566", "+225 21 22 44 55 66"}, 0, 2},
      {"mobiles, ancien numéro et numéro étranger",
       {"0707070707", "08 08 08 08", "+33612345678"},
       3,
       0},
  };
  for (const auto& k : cas) {
    for (const char* table : {"messages", "campagnes", "liste_contacts", "listes", "contacts"})
      executer(std::string("DELETE FROM ") + table);
    const auto liste = creer_liste("Clients");
    Lignes lignes{{"numero", "prenom"}};
    for (const auto& n : k.numeros) lignes.push_back({n, "Aïcha"});
    importer_lignes(lignes, "test", liste);
    NouvelleCampagne n;
    n.nom = "Promo";
    n.corps = CORPS;
    n.liste_id = liste;
    const auto cid = inserer_campagne(n);
    preparer_campagne(cid);
    for (const std::optional<std::int64_t> cible :
         {std::optional<std::int64_t>(liste), std::optional<std::int64_t>()}) {
      const std::string quoi = k.nom + (cible ? " (liste)" : " (tout le carnet)");
      const Estimation e = estimer_campagne({cible, CORPS, false, std::nullopt, std::nullopt});
      EXPECT_EQ(e.destinataires, k.destinataires) << quoi;
      EXPECT_EQ(e.destinataires,
                entier("SELECT COUNT(*) FROM messages WHERE campagne_id = ?", {cid}))
          << quoi;
      // Deux SMS par message (Unicode à cause du ï) : seuls les mobiles sont facturés.
      EXPECT_EQ(e.sms_total, 2 * k.destinataires) << quoi;
      EXPECT_EQ(e.fixes, k.fixes) << quoi;
      EXPECT_EQ(e.ignores, 0) << quoi;
      EXPECT_EQ(e.json()["fixes"], k.fixes) << quoi;
    }
  }
}

// Une campagne enregistrée : file vide, ce que son démarrage y mettrait (son texte composé pour
// chaque cible) ; file prête, cette file telle quelle, même si le texte lu a changé depuis. Les
// lignes fixes écartées sont dites dans les deux cas.
TEST_F(EstimationBase, CampagneEnregistreeSaFileOuCeQueLeDemarrageYMettrait) {
  const auto liste = creer_liste("Clients");
  importer_lignes(
      {{"numero", "prenom"}, {"0700000001", "Awa"}, {"0700000002", "Kévin"}, {"2722445566", "B"}},
      "test", liste);
  NouvelleCampagne n;
  n.nom = "Promo";
  n.corps = "Bonjour {prenom}";
  n.liste_id = liste;
  const auto cid = inserer_campagne(n);
  Campagne c = *lire_campagne(cid);
  const std::string long_texte = "Bonjour {prenom} " + std::string(200, 'x');  // 2 segments
  struct Cas {
    const char* nom;
    bool preparee;
    std::int64_t en_attente;
    std::int64_t sms_total;
  } cas[] = {
      {"file vide : le texte de la campagne", false, 0, 4},
      {"file prête : les messages en file", true, 2, 2},
  };
  for (const auto& k : cas) {
    if (k.preparee) preparer_campagne(cid);
    c.corps = long_texte;
    const Estimation e = estimer_campagne_enregistree(c, k.en_attente);
    EXPECT_EQ(e.destinataires, 2) << k.nom;
    EXPECT_EQ(e.sms_total, k.sms_total) << k.nom;
    EXPECT_EQ(e.fixes, 1) << k.nom;
  }
}

// Recompte à part, sans rien de ce que l'estimation optimise : chaque cible lue entière, dans
// l'ordre d'envoi, son message composé et compté un par un.
Estimation recompter_projet(const ProjetCampagne& p, Instant maintenant) {
  ContexteMessage contexte = contexte_message(maintenant);
  if (p.sans_accents) contexte.auto_sans_accents = *p.sans_accents;
  auto con = db();
  const auto cibles = p.liste_id
                          ? con->lignes(
                                "SELECT c.* FROM contacts c JOIN liste_contacts lc ON "
                                "lc.contact_id = c.id WHERE lc.liste_id = ? AND c.opt_in = 1 "
                                "ORDER BY c.id",
                                {*p.liste_id})
                          : con->lignes("SELECT * FROM contacts WHERE opt_in = 1 ORDER BY id");
  std::vector<std::string> textes;
  std::int64_t ignores = 0, fixes = 0;
  for (const auto& c : cibles) {
    const std::string msisdn = c.texte("msisdn");
    if (c.entier_ou_nul("fixe") == std::optional<std::int64_t>(1)) {
      ++fixes;
    } else if (con->entier("SELECT COUNT(*) FROM desabonnes WHERE msisdn = ?", {msisdn}) > 0 ||
               (p.campagne_id &&
                con->entier("SELECT COUNT(*) FROM messages WHERE campagne_id = ? AND msisdn = ? "
                            "AND statut <> 'en_attente'",
                            {*p.campagne_id, msisdn}) > 0)) {
      ++ignores;
    } else {
      textes.push_back(composer_message(p.corps, ContactTexte::de(c), contexte, p.ajouter_stop));
    }
  }
  Estimation e = estimer_textes(textes);
  e.ignores = ignores;
  e.fixes = fixes;
  return e;
}

// La file telle qu'elle est, message par message.
Estimation recompter_file(std::int64_t cid) {
  std::vector<std::string> textes;
  auto con = db();
  for (const auto& l : con->lignes(
           "SELECT corps FROM messages WHERE campagne_id = ? AND statut = 'en_attente' ORDER BY id",
           {cid}))
    textes.push_back(l.texte("corps"));
  return estimer_textes(textes);
}

void attendre_egales(const Estimation& e, const Estimation& attendu, const std::string& quoi) {
  EXPECT_EQ(e.json().dump(), attendu.json().dump()) << quoi;
}

// Un carnet qui exerce chaque écart : accents et emoji dans les champs, prénoms répétés, lignes
// fixes, contact sans accord, numéro au registre dont la fiche n'a pas suivi, liste partielle.
class EstimationCarnet : public test::AvecBase {
 protected:
  void SetUp() override {
    test::AvecBase::SetUp();
    liste = creer_liste("Clients");
    importer_lignes({{"numero", "prenom", "nom", "entreprise", "ville"},
                     {"0700000001", "Aïcha", "Koné", "Café Ivoire", "Abidjan"},
                     {"0700000002", "Kévin", "Yao", "", "Bouaké"},
                     {"2722445566", "Standard", "", "Banque", "Abidjan"},
                     {"0700000003", "Aïcha", "Traoré", "Café Ivoire", "Yamoussoukro"},
                     {"0700000004", "Awa", "Bamba", "Œuvres 🎉", "Korhogo"}},
                    "test", liste);
    importer_lignes({{"numero", "prenom", "nom", "entreprise", "ville"},
                     {"0700000005", "Jérôme", "N’Guessan", "", "San-Pédro"},
                     {"0700000006", "Awa", "Bamba", "Œuvres 🎉", "Korhogo"},
                     {"0700000007", "Ôlga", "Diallo", "", "Man"},
                     {"2522445566", "Accueil", "", "", "Daloa"}},
                    "test");
    executer("UPDATE contacts SET opt_in = 0 WHERE msisdn = '+2250700000007'");
    executer(
        "INSERT INTO desabonnes (msisdn, cree_le) VALUES ('+2250700000002', '2026-01-01'), "
        "('+2250700000006', '2026-01-01'), ('+2250799999999', '2026-01-01')");
  }
  std::int64_t liste = 0;
};

// L'estimation d'un projet est celle du recompte message par message, quels que soient le
// texte, les champs qu'il utilise, la cible et les écarts.
TEST_F(EstimationCarnet, ProjetCommeLeRecompte) {
  const Instant moment = *parse_iso("2026-12-15T12:00:00Z");
  // Une campagne déjà partie vers deux numéros : ils sont écartés quand le projet la nomme.
  NouvelleCampagne n;
  n.nom = "Déjà partie";
  n.corps = "Bonjour {prenom}";
  const auto partie = inserer_campagne(n);
  preparer_campagne(partie);
  executer(
      "UPDATE messages SET statut = 'envoye' WHERE campagne_id = ? AND msisdn IN "
      "('+2250700000001', '+2250700000005')",
      {partie});

  struct Cas {
    std::string nom;
    std::string corps;
    bool sur_liste;
    std::optional<bool> sans_accents;
    bool ajouter_stop;
    bool servis;
  };
  const std::string long_fixe = "Soldes " + std::string(150, 'x');
  const std::vector<Cas> cas = {
      {"texte fixe", "Soldes -20% ce week-end !", false, std::nullopt, true, false},
      {"texte fixe sur la liste", "Soldes -20% ce week-end !", true, std::nullopt, false, false},
      {"texte fixe de deux segments", long_fixe, false, std::nullopt, true, false},
      {"texte fixe accentué", "Noël : café offert à Yopougon, ça dure !", false, false, true,
       false},
      {"texte fixe accentué sans accents", "Noël : café offert à Yopougon, ça dure !", false, true,
       true, false},
      {"texte fixe et emoji", "Fête 🎉 ce soir", true, std::nullopt, true, false},
      {"texte fixe, numéros servis", "Soldes -20% ce week-end !", false, std::nullopt, true, true},
      {"un champ", "Bonjour {prenom}, " + std::string(82, 'x'), false, false, true, false},
      {"un champ sans accents", "Bonjour {prenom}, " + std::string(82, 'x'), false, true, true,
       false},
      {"un champ sur la liste, servis", "Bonjour {prenom}", true, std::nullopt, false, true},
      {"plusieurs champs", "{prenom} {nom} de {entreprise} à {ville}", false, false, true, false},
      {"plusieurs champs sur la liste", "{prenom} {nom} ({entreprise})", true, false, false, false},
      {"numéro de chaque contact", "Votre ligne {numero} : {prenom}", false, false, true, true},
      {"entreprise et variables fixes", "{entreprise} le {date} : {societe}", false, false, true,
       false},
  };
  for (const auto& k : cas) {
    const ProjetCampagne p{k.sur_liste ? std::optional<std::int64_t>(liste) : std::nullopt, k.corps,
                           k.ajouter_stop, k.sans_accents,
                           k.servis ? std::optional<std::int64_t>(partie) : std::nullopt};
    const Estimation attendu = recompter_projet(p, moment);
    attendre_egales(estimer_campagne(p, moment), attendu, k.nom);
    // Le recompte lui-même voit bien les écarts du carnet.
    EXPECT_GT(attendu.ignores, 0) << k.nom;
    EXPECT_GT(attendu.fixes, 0) << k.nom;
  }
  // Une cible sans destinataire : rien n'est composé, aucun segment annoncé.
  executer(
      "DELETE FROM liste_contacts WHERE contact_id NOT IN (SELECT id FROM contacts WHERE "
      "fixe = 1 OR msisdn = '+2250700000002')");
  for (const std::string corps : {"Soldes", "Bonjour {prenom}"}) {
    const ProjetCampagne p{liste, corps, true, std::nullopt, std::nullopt};
    const Estimation e = estimer_campagne(p, moment);
    attendre_egales(e, recompter_projet(p, moment), "liste sans destinataire : " + corps);
    EXPECT_EQ(e.destinataires, 0) << corps;
    EXPECT_EQ(e.sms_max, 0) << corps;
  }
}

// Un texte sans champ du contact sur une liste se compte par les comptes que la base tient de
// la liste : après chaque changement de ses membres, de leur accord ou de leur ligne, c'est
// l'estimation du recompte (registre et numéros servis compris), page de la campagne comprise.
TEST_F(EstimationCarnet, ListeSuiviePasAPasCommeLeRecompte) {
  const Instant moment = *parse_iso("2026-12-15T12:00:00Z");
  const auto id_de = [](const char* msisdn) {
    return test::sql::entier("SELECT id FROM contacts WHERE msisdn = ?", {std::string(msisdn)});
  };
  struct Etape {
    const char* nom;
    std::function<void()> faire;
  };
  const Etape etapes[] = {
      {"liste du carnet", [] {}},
      {"membre désabonné par STOP", [] { desabonner("+2250700000003"); }},
      {"de nouveau joignable", [] { retirer_desabonne("+2250700000003"); }},
      {"ligne fixe reconnue chez un membre",
       [&] { executer("UPDATE contacts SET fixe = 1 WHERE id = ?", {id_de("+2250700000004")}); }},
      {"contact sans accord ajouté", [&] { ajouter_a_liste(liste, {id_de("+2250700000007")}); }},
      {"membre au registre supprimé", [&] { supprimer_contact(id_de("+2250700000002")); }},
      {"ligne fixe supprimée", [&] { supprimer_contact(id_de("+2252722445566")); }},
      {"import dans la liste",
       [&] {
         importer_lignes({{"numero"}, {"0700000008"}, {"0700000005"}, {"2722445577"}}, "test",
                         liste);
       }},
      {"numéro du registre dont la fiche n'a pas suivi",
       [] {
         executer(
             "INSERT INTO desabonnes (msisdn, cree_le) VALUES ('+2250700000008', '2026-01-01')");
       }},
      {"membre retiré", [&] { retirer_de_liste(liste, id_de("+2250700000001")); }},
  };
  NouvelleCampagne n;
  n.nom = "Sur la liste";
  n.corps = "Soldes -20% ce week-end !";
  n.liste_id = liste;
  const auto cid = inserer_campagne(n);
  // Déjà partie vers deux membres : écartés quand le projet la nomme.
  preparer_campagne(cid);
  executer(
      "UPDATE messages SET statut = 'envoye' WHERE campagne_id = ? AND msisdn IN "
      "('+2250700000001', '+2250700000004')",
      {cid});
  for (const auto& etape : etapes) {
    etape.faire();
    for (const std::optional<std::int64_t> servis :
         {std::optional<std::int64_t>(), std::optional<std::int64_t>(cid)}) {
      const std::string quoi = std::string(etape.nom) + (servis ? ", servis" : "");
      const ProjetCampagne p{liste, n.corps, true, std::nullopt, servis};
      const Estimation attendu = recompter_projet(p, moment);
      attendre_egales(estimer_campagne(p, moment), attendu, quoi);
      EXPECT_EQ(nombre_destinataires(liste), attendu.destinataires + attendu.ignores) << quoi;
      EXPECT_EQ(nombre_fixes(liste), attendu.fixes) << quoi;
    }
    const Campagne c = *lire_campagne(cid);
    attendre_egales(
        estimer_campagne_enregistree(c, 0, moment),
        recompter_projet({liste, n.corps, c.ajouter_stop != 0, std::nullopt, cid}, moment),
        std::string(etape.nom) + " (campagne enregistrée)");
  }
}

// La file d'une campagne enregistrée est celle du recompte de ses messages en attente, qu'elle
// sorte d'une préparation intacte, entamée par l'envoi, bloquée en partie par un désabonnement,
// ou qu'elle ait repris des messages plus anciens que sa préparation.
TEST_F(EstimationCarnet, FileCommeLeRecompte) {
  struct Cas {
    std::string nom;
    std::string corps;
    bool sans_accents;
  };
  const std::vector<Cas> cas = {
      {"texte fixe", "Soldes -20% ce week-end !", false},
      {"texte fixe en Unicode", "Fête 🎉 à Noël, ôtez vos œillères", false},
      {"texte fixe sans accents", "Fête à Noël, ôtez vos œillères", true},
      {"un champ", "Bonjour {prenom} !", false},
      {"plusieurs champs", "{prenom} {nom} de {entreprise}", false},
      {"un champ, tabulation et emoji", "Bonjour\t{prenom} ☎ {ville}", false},
  };
  for (const auto& k : cas) {
    executer("INSERT OR REPLACE INTO parametres (cle, valeur) VALUES ('auto_sans_accents', ?)",
             {std::string(k.sans_accents ? "1" : "0")});
    NouvelleCampagne n;
    n.nom = k.nom;
    n.corps = k.corps;
    const auto cid = inserer_campagne(n);
    const auto verifier = [&](const std::string& etape) {
      attendre_egales(estimer_file(cid), recompter_file(cid), k.nom + ", " + etape);
    };
    preparer_campagne(cid);
    verifier("préparée");
    executer(
        "UPDATE messages SET statut = 'envoye' WHERE id = (SELECT min(id) FROM messages WHERE "
        "campagne_id = ?)",
        {cid});
    verifier("entamée");
    {
      auto con = db();
      bloquer_file_du_numero(*con, "+2250700000004", "Contact désabonné");
    }
    verifier("un numéro bloqué");
    // Repréparée, la file garde à part ce qui a échoué avant : relancé, ce message plus ancien
    // que la préparation rejoint la file, avec son propre texte.
    executer(
        "UPDATE messages SET statut = 'echec', corps = 'Ancien texte çà ☎' WHERE campagne_id = ? "
        "AND statut = 'envoye'",
        {cid});
    preparer_campagne(cid);
    verifier("repréparée");
    relancer_echecs(cid);
    verifier("un ancien message relancé");
    executer("UPDATE messages SET statut = 'envoye' WHERE campagne_id = ?", {cid});
    verifier("vide");
    EXPECT_EQ(estimer_file(cid).destinataires, 0) << k.nom;
  }
}

// Plus de messages distincts que l'estimation n'en garde (un prénom par contact) : elle cesse de
// les chercher parmi ceux déjà vus, et les chiffres restent ceux du recompte, y compris les
// caractères Unicode qui n'apparaissent qu'ensuite et les messages qui reviennent.
TEST(Estimation, MessagesTousDistincts) {
  const ContexteMessage contexte = contexte_message({"Boutique", "", ""}, "STOP au 36015", false,
                                                    *parse_iso("2026-12-15T12:00:00Z"));
  const std::string corps = "Bonjour {prenom}, -20% ce week-end !";
  std::vector<ContactTexte> cibles;
  std::vector<std::string> textes;
  for (int i = 0; i < 60'000; ++i) {
    // Les premiers en GSM-7, puis des accents et un emoji qui n'arrivent qu'après, puis des
    // prénoms déjà vus.
    std::string prenom = i < 55'000   ? "Awa" + std::to_string(i)
                         : i < 58'000 ? "Aïcha" + std::to_string(i)
                         : i < 59'000 ? "Kô 🎉" + std::to_string(i)
                                      : "Awa" + std::to_string(i % 100);
    cibles.push_back(contact(prenom, "+225070" + std::to_string(1'000'000 + i)));
    textes.push_back(composer_message(corps, cibles.back(), contexte, true));
  }
  const Estimation e = estimer_messages(corps, cibles, {}, contexte, true);
  attendre_egales(e, estimer_textes(textes), "60 000 prénoms");
  EXPECT_EQ(e.caracteres_unicode, (std::vector<std::string>{"ï", "ô", "🎉"}));
}

// La première forme de la table des files préparées (intervalle et texte commun seulement) est
// refaite vide au démarrage : ses files sont relues, puis notées à la préparation suivante.
TEST_F(EstimationCarnet, PremiereFormeDesFilesPrepareesRefaite) {
  NouvelleCampagne n;
  n.nom = "Promo";
  n.corps = "Bonjour {prenom}";
  const auto cid = inserer_campagne(n);
  preparer_campagne(cid);
  executer("DROP TABLE files_preparees");
  executer(
      "CREATE TABLE files_preparees (campagne_id INTEGER PRIMARY KEY, premier_id INTEGER NOT "
      "NULL, dernier_id INTEGER NOT NULL, texte_commun TEXT)");
  executer("INSERT INTO files_preparees VALUES (?, 1, 1000, NULL)", {cid});
  init_db();
  EXPECT_EQ(entier("SELECT COUNT(*) FROM files_preparees"), 0);
  attendre_egales(estimer_file(cid), recompter_file(cid), "relue");
  preparer_campagne(cid);
  EXPECT_EQ(entier("SELECT COUNT(*) FROM files_preparees f WHERE campagne_id = ? AND messages = "
                   "(SELECT COUNT(*) FROM messages WHERE campagne_id = f.campagne_id AND statut = "
                   "'en_attente')",
                   {cid}),
            1);
  attendre_egales(estimer_file(cid), recompter_file(cid), "notée");
}

// La file d'une campagne dont tous les messages diffèrent, relue de la base.
TEST_F(EstimationCarnet, FileDeMessagesTousDistincts) {
  NouvelleCampagne n;
  n.nom = "Grande file";
  n.corps = "x";
  const auto cid = inserer_campagne(n);
  executer(
      "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < 59999) "
      "INSERT INTO messages (campagne_id, msisdn, corps, parts, cree_le) "
      "SELECT ?, '+225' || (1000000 + i), CASE WHEN i < 55000 THEN 'Bonjour Awa' || i "
      "WHEN i < 58000 THEN 'Bonjour Aïcha' || i WHEN i < 59000 THEN 'Fête 🎉 ' || i "
      "ELSE 'Bonjour Awa' || (i % 100) END, 1, '2026-12-15T12:00:00Z' FROM k",
      {cid});
  const Estimation e = estimer_file(cid);
  attendre_egales(e, recompter_file(cid), "60 000 messages en file");
  EXPECT_EQ(e.caracteres_unicode, (std::vector<std::string>{"ï", "ê", "🎉"}));
}

// Une base écrite par la version du 5 janvier 2027 reçoit la table des files préparées, vide :
// ses files sont relues message par message, et la préparation suivante y est notée.
TEST(EstimationMiseAJour, BaseDeLaVersionPrecedente) {
  test::DossierTemporaire dossier;
  fixer_dossiers(dossier.chemin());
  ASSERT_EQ(test::ecrire_base_precedente(), "");
  init_db();
  EXPECT_EQ(test::sql::entier("SELECT COUNT(*) FROM files_preparees"), 0);
  std::vector<std::int64_t> campagnes;
  {
    auto con = db();
    for (const auto& l : con->lignes("SELECT DISTINCT campagne_id FROM messages WHERE statut = "
                                     "'en_attente' ORDER BY campagne_id"))
      campagnes.push_back(l.entier("campagne_id"));
  }
  ASSERT_FALSE(campagnes.empty());
  for (const auto cid : campagnes) {
    const std::string quoi = "campagne " + std::to_string(cid);
    attendre_egales(estimer_file(cid), recompter_file(cid), quoi);
    preparer_campagne(cid);
    EXPECT_EQ(
        test::sql::entier("SELECT COUNT(*) FROM files_preparees WHERE campagne_id = ?", {cid}), 1)
        << quoi;
    attendre_egales(estimer_file(cid), recompter_file(cid), quoi + " repréparée");
  }
}

}  // namespace
}  // namespace orva

namespace orva {
namespace {

// ---------------------------------------------------------------- fin estimée

// Mardi 15 décembre 2026 à midi ; fenêtre 08:00–19:00 hors dimanche ; quota
// horaire 50 ; un téléphone en ligne (quota 500, 10 déjà pris aujourd'hui) qui
// envoie un SMS toutes les 8 s (pauses de 4 à 12 s).
EtatAttente etat_fin() {
  // Members not set here keep their defaults, and the times expected in the table rest on them.
  EtatAttente e;
  TelephoneAttente tel;
  tel.en_ligne = true;
  // Must be the date of the starting moment, otherwise envoyes_jour is taken for another day's
  // count and ignored.
  tel.jour = "2026-12-15";
  tel.envoyes_jour = 10;
  e.telephones.push_back(tel);
  e.en_attente = 10;
  return e;
}

struct CasFin {
  std::string nom;
  std::function<void(EtatAttente&)> changer;
  std::string maintenant;
  std::string fin;  // vide : ne peut pas finir
};

TEST(EstimationFin, TableDesCas) {
  const std::string midi = "2026-12-15T12:00:00Z";
  auto rien = [](EtatAttente&) {};
  const std::vector<CasFin> cas = {
      {"dix messages au rythme du téléphone", rien, midi, "2026-12-15T12:01:20+00:00"},
      {"file vide : maintenant", [](EtatAttente& e) { e.en_attente = 0; }, midi,
       "2026-12-15T12:00:00+00:00"},
      {"quota horaire : 50 par heure", [](EtatAttente& e) { e.en_attente = 120; }, midi,
       "2026-12-15T14:02:40+00:00"},
      {"quota horaire déjà atteint", [](EtatAttente& e) { e.envoyes_heure = 50; }, midi,
       "2026-12-15T13:01:20+00:00"},
      {"fenêtre qui ferme : la fin le lendemain à l'ouverture", rien, "2026-12-15T18:59:00Z",
       "2026-12-16T08:00:16+00:00"},
      {"samedi soir : le dimanche est sauté", [](EtatAttente& e) { e.en_attente = 3; },
       "2026-12-19T18:59:50Z", "2026-12-21T08:00:08+00:00"},
      {"dimanche permis",
       [](EtatAttente& e) {
         e.en_attente = 3;
         e.fenetre.jours_ouvres = false;
       },
       "2026-12-19T18:59:50Z", "2026-12-20T08:00:08+00:00"},
      {"planifiée demain 10:00",
       [](EtatAttente& e) { e.planifie_a = parse_iso("2026-12-16T10:00:00Z"); }, midi,
       "2026-12-16T10:01:20+00:00"},
      {"planification passée",
       [](EtatAttente& e) { e.planifie_a = parse_iso("2026-12-14T10:00:00Z"); }, midi,
       "2026-12-15T12:01:20+00:00"},
      {"quota du téléphone : la suite demain",
       [](EtatAttente& e) {
         e.telephones[0].envoyes_jour = 490;
         e.en_attente = 30;
       },
       midi, "2026-12-16T08:02:40+00:00"},
      {"compteur d'un autre jour : quota entier",
       [](EtatAttente& e) {
         e.telephones[0].envoyes_jour = 500;
         e.telephones[0].jour = "2026-12-14";
       },
       midi, "2026-12-15T12:01:20+00:00"},
      {"quota global : la suite demain", [](EtatAttente& e) { e.envoyes_aujourdhui = 995; }, midi,
       "2026-12-16T08:00:40+00:00"},
      {"deux téléphones vont deux fois plus vite",
       [](EtatAttente& e) { e.telephones.push_back(e.telephones[0]); }, midi,
       "2026-12-15T12:00:40+00:00"},
      {"téléphone hors ligne ne compte pas",
       [](EtatAttente& e) {
         e.telephones.push_back(e.telephones[0]);
         e.telephones[1].en_ligne = false;
       },
       midi, "2026-12-15T12:01:20+00:00"},
      {"bornes inversées : la plus grande sert",
       [](EtatAttente& e) {
         e.delai_min = 10;
         e.delai_max = 5;
       },
       midi, "2026-12-15T12:01:40+00:00"},
      {"pauses nulles : celles par défaut",
       [](EtatAttente& e) {
         e.delai_min = 0;
         e.delai_max = 0;
       },
       midi, "2026-12-15T12:01:20+00:00"},
      {"heure illisible : ouverte toute la journée",
       [](EtatAttente& e) { e.fenetre.fin = "24:00"; }, "2026-12-15T22:00:00Z",
       "2026-12-15T22:01:20+00:00"},
      {"agrégateur : 5 messages par passe de 5 × 4 s + 30 s",
       [](EtatAttente& e) {
         e.canal = Canal::api;
         e.agregateur_configure = true;
         e.telephones.clear();
       },
       midi, "2026-12-15T12:01:40+00:00"},
      {"agrégateur : ni planification ni quota horaire",
       [](EtatAttente& e) {
         e.canal = Canal::api;
         e.agregateur_configure = true;
         e.planifie_a = parse_iso("2026-12-16T10:00:00Z");
         e.quota_horaire = 0;
       },
       midi, "2026-12-15T12:01:40+00:00"},
      {"agrégateur non configuré", [](EtatAttente& e) { e.canal = Canal::api; }, midi, ""},
      {"aucun téléphone en ligne", [](EtatAttente& e) { e.telephones[0].en_ligne = false; }, midi,
       ""},
      {"téléphone désactivé", [](EtatAttente& e) { e.telephones[0].actif = false; }, midi, ""},
      {"quota horaire à 0", [](EtatAttente& e) { e.quota_horaire = 0; }, midi, ""},
      {"fenêtre jamais ouverte",
       [](EtatAttente& e) {
         e.fenetre.debut = "20:00";
         e.fenetre.fin = "06:00";
       },
       midi, ""},
      {"quota du téléphone à 0", [](EtatAttente& e) { e.telephones[0].quota_jour = 0; }, midi, ""},
      {"plus de cinq ans d'envoi",
       [](EtatAttente& e) {
         e.quota_horaire = 1;
         e.en_attente = 100'000;
       },
       midi, ""},
  };
  for (const auto& c : cas) {
    EtatAttente e = etat_fin();
    c.changer(e);
    const auto fin = estimer_fin(e, *parse_iso(c.maintenant));
    EXPECT_EQ(fin ? iso(*fin) : "", c.fin) << c.nom;
  }
}

// Les messages déjà composés de la file comptent comme ceux d'un projet.
TEST(EstimationFin, TextesComposes) {
  // These texts are already rendered, so no contact or context is passed. 200 characters exceed
  // 160 and take two segments, giving 1 + 1 + 2 = 4.
  const Estimation e = estimer_textes({"Bonjour Aïcha", "Bonjour Awa", std::string(200, 'a')});
  EXPECT_EQ(e.destinataires, 3);
  EXPECT_EQ(e.sms_total, 4);
  EXPECT_EQ(e.unicode, 1);
  EXPECT_EQ(e.sms_max, 2);
  EXPECT_EQ(e.caracteres_unicode, (std::vector<std::string>{"ï"}));
  EXPECT_EQ(e.unicode_sans_accents, 0);
}

}  // namespace
}  // namespace orva
