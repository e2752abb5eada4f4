// Estimation avant envoi : chaque destinataire compté sur son propre message.
#include "core/estimation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/campagnes.h"
#include "core/contacts.h"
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

struct Cas {
  std::string nom;
  std::string corps;
  std::vector<ContactTexte> cibles;
  std::unordered_set<std::string> ecartes;
  bool sans_accents;
  bool ajouter_stop;
  std::int64_t destinataires, ignores, sms_total, unicode, sms_max;
  std::vector<std::string> caracteres;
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

}  // namespace
}  // namespace orva

namespace orva {
namespace {

// ---------------------------------------------------------------- fin estimée

// Mardi 15 décembre 2026 à midi ; fenêtre 08:00–19:00 hors dimanche ; quota
// horaire 50 ; un téléphone en ligne (quota 500, 10 déjà pris aujourd'hui) qui
// envoie un SMS toutes les 8 s (pauses de 4 à 12 s).
EtatAttente etat_fin() {
  EtatAttente e;
  TelephoneAttente tel;
  tel.en_ligne = true;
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
