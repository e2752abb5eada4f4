// Listes vues par les pages : effectifs, ordre, suppression sans perte de contacts.
#include "core/listes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/contacts.h"
#include "core/numeros.h"
#include "tests/support/dossier_temporaire.h"

namespace orva {
namespace {

using test::AvecBase;

class Listes : public AvecBase {};

TEST_F(Listes, EffectifsParListeTriesParNom) {
  const std::int64_t zebres = creer_liste("Zèbres", "les derniers");
  const std::int64_t abeilles = creer_liste("Abeilles");
  const std::int64_t vide = creer_liste("Moyens");
  std::vector<std::int64_t> contacts;
  for (const char* n : {"0505050505", "0707070707", "0101010101"})
    contacts.push_back(upsert_contact(normaliser_numero(n)).first);
  ajouter_a_liste(zebres, contacts);
  ajouter_a_liste(abeilles, {contacts[0]});

  const auto listes = listes_avec_effectifs();
  ASSERT_EQ(listes.size(), 3u);
  struct Attendu {
    std::int64_t id;
    const char* nom;
    std::int64_t n;
  };
  const Attendu attendus[] = {
      {abeilles, "Abeilles", 1}, {vide, "Moyens", 0}, {zebres, "Zèbres", 3}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(listes[i].id, attendus[i].id) << attendus[i].nom;
    EXPECT_EQ(listes[i].nom, attendus[i].nom);
    EXPECT_EQ(listes[i].n, attendus[i].n) << attendus[i].nom;
  }
  EXPECT_EQ(listes[2].description, "les derniers");
  EXPECT_FALSE(listes[2].cree_le.empty());
}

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
  EXPECT_TRUE(membres_liste(creer_liste("Clients")).empty());
}

}  // namespace
}  // namespace orva
