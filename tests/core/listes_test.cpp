// Listes vues par les pages : effectifs, ordre, suppression sans perte de contacts.
#include "core/listes.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/base.h"
#include "core/campagnes.h"
#include "core/contacts.h"
#include "core/desabonnes.h"
#include "core/numeros.h"
#include "core/socle/dossiers.h"
#include "tests/support/base_precedente.h"
#include "tests/support/dossier_temporaire.h"

namespace orva {
namespace {

using test::AvecBase;

class Listes : public AvecBase {};

// Lists are created in the order Z, A, M and must come back as A, M, Z, so creation order cannot
// pass for sorting by name. Each count must follow its own list through the sort.
TEST_F(Listes, EffectifsParListeTriesParNom) {
  const std::int64_t zebres = creer_liste("Zèbres", "les derniers");
  const std::int64_t abeilles = creer_liste("Abeilles");
  const std::int64_t vide = creer_liste("Moyens");
  std::vector<std::int64_t> contacts;
  // upsert_contact returns a pair whose first element is the contact's id; the ids are kept in the
  // order of the numbers.
  for (const char* n : {"0505050505", "0707070707", "0101010101"})
    contacts.push_back(upsert_contact(normaliser_numero(n)).first);
  ajouter_a_liste(zebres, contacts);
  ajouter_a_liste(abeilles, {contacts[0]});

  const auto listes = listes_avec_effectifs();
  // Stops the test here if the size is wrong, because the loop below indexes three elements
  // directly.
  ASSERT_EQ(listes.size(), 3u);
  struct Attendu {
    std::int64_t id;
    const char* nom;
    std::int64_t n;
  };
  // "Moyens" has no member and must still be listed, with 0, rather than vanish for lack of
  // memberships.
  const Attendu attendus[] = {
      {abeilles, "Abeilles", 1}, {vide, "Moyens", 0}, {zebres, "Zèbres", 3}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(listes[i].id, attendus[i].id) << attendus[i].nom;
    EXPECT_EQ(listes[i].nom, attendus[i].nom);
    EXPECT_EQ(listes[i].n, attendus[i].n) << attendus[i].nom;
  }
  // Index 2 is "Zèbres" once sorted. It is the one list created with a description.
  EXPECT_EQ(listes[2].description, "les derniers");
  EXPECT_FALSE(listes[2].cree_le.empty());
}

// Deletes a list and checks that its contact survives. Upserting the same number must give back
// the same id, where a lost contact would have been created again.
TEST_F(Listes, SuppressionGardeLesContacts) {
  const std::int64_t liste = creer_liste("Clients");
  const std::int64_t contact = upsert_contact(normaliser_numero("0505050505")).first;
  ajouter_a_liste(liste, {contact});
  EXPECT_TRUE(liste_existe(liste));
  supprimer_liste(liste);
  EXPECT_FALSE(liste_existe(liste));
  EXPECT_TRUE(listes_avec_effectifs().empty());
  // Le contact reste, sans appartenance : une liste recréée sous le même nom est vide.
  EXPECT_EQ(upsert_contact(normaliser_numero("0505050505")).first, contact);
  // If the new list receives the id of the deleted one, memberships left behind would show up here
  // as members.
  EXPECT_TRUE(membres_liste(creer_liste("Clients")).empty());
}

// Le compte tenu par la base suit chaque façon de changer une appartenance, l'accord ou la
// ligne fixe d'un membre : après chaque opération, chaque liste montre ce qu'un comptage des
// appartenances donne, et ce qu'on attend ; ses joignables et ses lignes fixes, ce qu'un
// recomptage de ses membres donne.
TEST_F(Listes, EffectifsTenusAJourParChaqueOperation) {
  // Starting state of each case. contacts[0] belongs to a and b, contacts[1] and contacts[2] to a
  // only, and contacts[3] to no list, so an operation on contacts[0] has to correct two lists at
  // once.
  struct Fixture {
    std::int64_t a = 0, b = 0, c = 0;  // 3 membres, 1 membre, aucun
    std::vector<std::int64_t> contacts;
  };
  // One operation and the member counts expected after it. The expected counts cover members only;
  // reachable contacts and landlines are compared with a recount in the loop.
  struct Cas {
    const char* nom;
    std::function<void(const Fixture&)> faire;
    std::map<char, std::int64_t> attendu;  // liste → membres ; absente : liste supprimée
  };
  // Cases do not build on each other: each starts again from a = 3, b = 1, c = 0, and the first
  // one checks that state untouched.
  const Cas cas[] = {
      {"rien", [](const Fixture&) {}, {{'a', 3}, {'b', 1}, {'c', 0}}},
      {"membre déjà présent ajouté",
       [](const Fixture& f) {
         // Both contacts are already in a, so the count must stay at 3: an addition that creates
         // no new membership must not be counted.
         ajouter_a_liste(f.a, {f.contacts[0], f.contacts[1]});
       },
       {{'a', 3}, {'b', 1}, {'c', 0}}},
      {"ajout en nombre à la liste vide",
       [](const Fixture& f) { ajouter_a_liste(f.c, f.contacts); },
       {{'a', 3}, {'b', 1}, {'c', 4}}},
      {"retrait d'un membre",
       [](const Fixture& f) { retirer_de_liste(f.a, f.contacts[1]); },
       {{'a', 2}, {'b', 1}, {'c', 0}}},
      {"retrait d'un contact qui n'est pas membre",
       [](const Fixture& f) { retirer_de_liste(f.c, f.contacts[0]); },
       {{'a', 3}, {'b', 1}, {'c', 0}}},
      {"contact supprimé (cascade)",
       [](const Fixture& f) { supprimer_contact(f.contacts[0]); },
       {{'a', 2}, {'b', 0}, {'c', 0}}},
      {"liste supprimée (cascade)",
       [](const Fixture& f) { supprimer_liste(f.a); },
       {{'b', 1}, {'c', 0}}},
      {"appartenance déplacée d'une liste à l'autre",
       [](const Fixture& f) {
         // Plain SQL goes around the list functions, so only what the database does by itself can
         // keep the counts right. The single member of b moves to c: b drops to 0 and c rises to
         // 1.
         test::sql::executer("UPDATE liste_contacts SET liste_id = ? WHERE liste_id = ?",
                             {f.c, f.b});
       },
       {{'a', 3}, {'b', 0}, {'c', 1}}},
      {"identifiant d'une liste supprimée repris",
       [](const Fixture& f) {
         // The id is taken again on purpose. A count left behind by the deleted list would give
         // the new one 3 members instead of 0.
         supprimer_liste(f.a);
         test::sql::executer("INSERT INTO listes (id, nom, cree_le) VALUES (?, 'Reprise', 'x')",
                             {f.a});
       },
       {{'a', 0}, {'b', 1}, {'c', 0}}},
      {"membre désabonné par une réponse STOP",
       [](const Fixture&) { desabonner("+2250505050505"); },
       {{'a', 3}, {'b', 1}, {'c', 0}}},
      {"désabonné puis de nouveau joignable",
       [](const Fixture&) {
         // Membership does not change, but the reachable count goes down and must come back up by
         // the same amount, in the one list that holds this contact.
         desabonner("+2250707070707");
         retirer_desabonne("+2250707070707");
       },
       {{'a', 3}, {'b', 1}, {'c', 0}}},
      {"ligne fixe reconnue chez un membre",
       [](const Fixture& f) {
         // contacts[0] is in a and b, so both lists must move one member from the reachable count
         // to the landline count, while the member count stays put.
         test::sql::executer("UPDATE contacts SET fixe = 1 WHERE id = ?", {f.contacts[0]});
       },
       {{'a', 3}, {'b', 1}, {'c', 0}}},
      {"ligne fixe désabonnée puis supprimée",
       [](const Fixture& f) {
         // Each step touches the same contact, so each must be subtracted once only. The landline
         // count requires consent: unsubscribing already takes the contact out of it, and the
         // deletion must not take it out a second time.
         test::sql::executer("UPDATE contacts SET fixe = 1 WHERE id = ?", {f.contacts[0]});
         desabonner("+2250505050505");
         supprimer_contact(f.contacts[0]);
       },
       {{'a', 2}, {'b', 0}, {'c', 0}}},
      {"contact désabonné supprimé",
       [](const Fixture& f) {
         // Same rule for a mobile: it left the reachable count when it unsubscribed, so deleting
         // it may lower only the member count.
         desabonner("+2250707070707");
         supprimer_contact(f.contacts[1]);
       },
       {{'a', 2}, {'b', 1}, {'c', 0}}},
      {"accord et ligne fixe inchangés par une modification",
       [](const Fixture& f) {
         // opt_in and fixe are set to the values they should already have. SQLite fires an UPDATE
         // OF trigger as soon as the column is named in SET, even if the value is the same, so the
         // count must depend on a real change.
         test::sql::executer(
             "UPDATE contacts SET opt_in = 1, fixe = 0, prenom = 'Awa' WHERE id = ?",
             {f.contacts[2]});
       },
       {{'a', 3}, {'b', 1}, {'c', 0}}},
      {"import dans une liste : nouveaux, connu, ligne fixe, désabonné",
       [](const Fixture& f) {
         // Unsubscribed before the import, so the number is already in the register when its row
         // is read. Four rows follow the header, and list c must end with 3 members.
         desabonner("+2250707070708");
         importer_lignes(
             {{"numero"}, {"0707070708"}, {"0505050505"}, {"27 22 44 55 66"}, {"0101010102"}},
             "test", f.c);
       },
       {{'a', 3}, {'b', 1}, {'c', 3}}},
      {"appartenance passée à un autre contact",
       [](const Fixture& f) {
         // The membership in b passes from a reachable contact to one without consent. The list
         // and its member count do not change, yet its reachable count must fall from 1 to 0,
         // which watching liste_id alone would miss.
         test::sql::executer("UPDATE contacts SET opt_in = 0 WHERE id = ?", {f.contacts[3]});
         test::sql::executer(
             "UPDATE liste_contacts SET contact_id = ? WHERE liste_id = ? AND contact_id = ?",
             {f.contacts[3], f.b, f.contacts[0]});
       },
       {{'a', 3}, {'b', 1}, {'c', 0}}},
  };
  for (const auto& c : cas) {
    // Empties the three tables so that no list, contact or STOP from the previous case remains.
    // The ids are read again below, as the new rows may have different ones.
    test::sql::executer("DELETE FROM listes");
    test::sql::executer("DELETE FROM contacts");
    test::sql::executer("DELETE FROM desabonnes");
    Fixture f;
    f.a = creer_liste("A");
    f.b = creer_liste("B");
    f.c = creer_liste("C");
    for (const char* n : {"0505050505", "0707070707", "0101010101", "0505050506"})
      f.contacts.push_back(upsert_contact(normaliser_numero(n)).first);
    ajouter_a_liste(f.a, {f.contacts[0], f.contacts[1], f.contacts[2]});
    ajouter_a_liste(f.b, {f.contacts[0]});
    c.faire(f);
    // Turns ids back into the letters used by the table. A deleted list is not returned by
    // listes_avec_effectifs, so its letter is missing from vus, just as it is from attendu.
    const std::map<char, std::int64_t> ids = {{'a', f.a}, {'b', f.b}, {'c', f.c}};
    std::map<char, std::int64_t> vus;
    for (const Liste& l : listes_avec_effectifs()) {
      for (const auto& [cle, id] : ids)
        if (id == l.id) vus[cle] = l.n;
      // Compares the stored count with a count of the memberships themselves, so an error in the
      // stored value shows even if the expected table were wrong too.
      EXPECT_EQ(l.n,
                test::sql::entier("SELECT COUNT(*) FROM liste_contacts WHERE liste_id = ?", {l.id}))
          << c.nom << " : liste " << l.nom;
      // Reads the stored reachable and landline counts next to the same figures recomputed from
      // the members, in one query. ORVA_SQL_JOIGNABLE is joined to the neighbouring string
      // literals, so it has to remain a literal.
      const auto comptes = db()->ligne(
          "SELECT joignables, fixes, "
          "(SELECT COUNT(*) FROM liste_contacts lc JOIN contacts k ON k.id = lc.contact_id "
          "WHERE lc.liste_id = e.liste_id AND " ORVA_SQL_JOIGNABLE
          ") AS joignables_recomptes, "
          "(SELECT COUNT(*) FROM liste_contacts lc JOIN contacts k ON k.id = lc.contact_id "
          "WHERE lc.liste_id = e.liste_id AND k.opt_in = 1 AND k.fixe IS 1) AS fixes_recomptes "
          "FROM effectifs_listes e WHERE liste_id = ?",
          {l.id});
      // A list may have no row in effectifs_listes, as when it has never had a member. That is
      // accepted only if the list shows 0.
      if (!comptes) {
        EXPECT_EQ(l.n, 0) << c.nom << " : liste " << l.nom;
        continue;
      }
      EXPECT_EQ(comptes->entier("joignables"), comptes->entier("joignables_recomptes"))
          << c.nom << " : liste " << l.nom;
      EXPECT_EQ(comptes->entier("fixes"), comptes->entier("fixes_recomptes"))
          << c.nom << " : liste " << l.nom;
      // The functions that callers use must agree with the recount too, not just the stored
      // columns.
      EXPECT_EQ(nombre_destinataires(l.id), comptes->entier("joignables_recomptes")) << c.nom;
      EXPECT_EQ(nombre_fixes(l.id), comptes->entier("fixes_recomptes")) << c.nom;
    }
    // Comparing whole maps also checks which lists exist: one too many or one missing fails as
    // surely as a wrong count.
    EXPECT_EQ(vus, c.attendu) << c.nom;
  }
}

// Une base écrite par la version du 5 janvier 2027, sans compte des membres, ou avec sa première
// forme (membres seulement, tenue par ses déclencheurs) : la mise à jour au démarrage le remplit
// de ses appartenances et de l'accord de ses membres, sans rien perdre, et le tient ensuite.
TEST(ListesMiseAJour, BaseDeLaVersionPrecedenteRecoitSesEffectifs) {
  // La première forme du compte, telle qu'une base de développement l'a gardée.
  const std::string premiere_forme = R"sql(
CREATE TABLE effectifs_listes (liste_id INTEGER PRIMARY KEY, n INTEGER NOT NULL DEFAULT 0);
INSERT INTO effectifs_listes VALUES (1, 5);
CREATE TRIGGER effectifs_listes_ajout AFTER INSERT ON liste_contacts BEGIN
  INSERT INTO effectifs_listes (liste_id, n) VALUES (new.liste_id, 1)
    ON CONFLICT(liste_id) DO UPDATE SET n = n + 1;
END;
CREATE TRIGGER effectifs_listes_retrait AFTER DELETE ON liste_contacts BEGIN
  UPDATE effectifs_listes SET n = n - 1 WHERE liste_id = old.liste_id;
END;
CREATE TRIGGER effectifs_listes_changement AFTER UPDATE OF liste_id ON liste_contacts
WHEN old.liste_id IS NOT new.liste_id BEGIN
  UPDATE effectifs_listes SET n = n - 1 WHERE liste_id = old.liste_id;
  INSERT INTO effectifs_listes (liste_id, n) VALUES (new.liste_id, 1)
    ON CONFLICT(liste_id) DO UPDATE SET n = n + 1;
END;
CREATE TRIGGER effectifs_listes_suppression AFTER DELETE ON listes BEGIN
  DELETE FROM effectifs_listes WHERE liste_id = old.id;
END;
)sql";
  // Runs the whole upgrade twice, once from a base without any count and once from a base with the
  // first form, whose row (1, 5) is already filled. Both must end in the same state.
  for (const bool avec_premiere_forme : {false, true}) {
    const std::string quoi = avec_premiere_forme ? "première forme du compte" : "sans compte";
    test::DossierTemporaire dossier;
    // The folders must point to this round's temporary directory before init_db runs, so that it
    // upgrades the old base and not another one.
    fixer_dossiers(dossier.chemin());
    // An empty string means the old base was written; anything else is shown as the error and ends
    // the test, since nothing below would make sense.
    ASSERT_EQ(test::ecrire_base_precedente(avec_premiere_forme ? premiere_forme : ""), "") << quoi;
    init_db();
    EXPECT_EQ(test::sql::entier("SELECT COUNT(*) FROM liste_contacts"), 5) << quoi;
    EXPECT_EQ(test::sql::entier("SELECT COUNT(*) FROM contacts"), 5) << quoi;
    auto listes = listes_avec_effectifs();
    ASSERT_EQ(listes.size(), 1u) << quoi;
    const std::int64_t id = listes[0].id;
    EXPECT_EQ(listes[0].nom, "Clients") << quoi;
    // In the second round the old table already said 5. An upgrade that added its own count on top
    // would give 10.
    EXPECT_EQ(listes[0].n, 5) << quoi;
    // Trois mobiles avec accord, une ligne fixe avec accord, un mobile sans accord.
    EXPECT_EQ(nombre_destinataires(id), 3) << quoi;
    EXPECT_EQ(nombre_fixes(id), 1) << quoi;
    // Un second démarrage ne recompte pas par-dessus le compte déjà tenu.
    init_db();
    EXPECT_EQ(listes_avec_effectifs()[0].n, 5) << quoi;
    EXPECT_EQ(nombre_destinataires(id), 3) << quoi;
    // Les nouveaux déclencheurs tiennent le compte : un membre désabonné, la ligne fixe
    // supprimée, un membre retiré.
    desabonner("+2250710000001");
    // One of the three reachable members unsubscribes: 3 becomes 2, and the member count does not
    // move.
    EXPECT_EQ(nombre_destinataires(id), 2) << quoi;
    // Contact 4 is the landline of the old base: deleting it brings the landlines to 0 and the
    // members from 5 to 4.
    supprimer_contact(4);
    EXPECT_EQ(nombre_fixes(id), 0) << quoi;
    // Contact 2 is one of the reachable mobiles: its removal takes the members from 4 to 3 and the
    // reachable ones from 2 to 1.
    retirer_de_liste(id, 2);
    EXPECT_EQ(listes_avec_effectifs()[0].n, 3) << quoi;
    EXPECT_EQ(nombre_destinataires(id), 1) << quoi;
    // The triggers of the first form share this name prefix. Exactly 6 means that they were
    // replaced, and not left to count alongside the new ones.
    EXPECT_EQ(test::sql::entier("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND "
                                "name LIKE 'effectifs_listes%'"),
              6)
        << quoi;
  }
}

}  // namespace
}  // namespace orva
