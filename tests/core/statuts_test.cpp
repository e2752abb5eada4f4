/*
 * Holds the status and channel vocabularies to fixed texts, in both directions: value to text and
 * label, then text back to value. The lire_ functions report an unknown text by an empty result,
 * the _en_base functions throw, and canal_lu and libelle_statut fall back to a default or to the
 * text itself. No database is used.
 */
#include "core/statuts.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace orva {
namespace {

// Les textes sont ceux de la base et des téléphones : cette table les fige.
TEST(Statuts, TexteDeChaqueValeurEtRetour) {
  struct Cas {
    std::string_view texte;
    std::string_view libelle;
  };
  // The rows follow the numeric order of the enum, since each value is cast to an index into this
  // table. Reordering or inserting an enum value therefore requires the same change here.
  const Cas messages[] = {{"en_attente", "En file"}, {"en_cours", "En cours"},
                          {"envoye", "Envoyé"},      {"livre", "Livré (AR)"},
                          {"echec", "Échec"},        {"bloque", "Bloqué"}};
  // The fatal ASSERT stops the test when the sizes differ, before a value without a row could
  // index past the end of the array.
  ASSERT_EQ(std::size(messages), STATUTS_MESSAGE.size());
  for (const auto& t : STATUTS_MESSAGE) {
    const auto& c = messages[static_cast<std::size_t>(t.valeur)];
    EXPECT_EQ(texte(t.valeur), c.texte);
    EXPECT_EQ(libelle(t.valeur), c.libelle) << c.texte;
    EXPECT_EQ(lire_statut_message(c.texte), t.valeur) << c.texte;
  }
  const Cas campagnes[] = {{"brouillon", "Brouillon"},
                           {"active", "Active"},
                           {"pause", "En pause"},
                           {"terminee", "Terminée"},
                           {"annulee", "Annulée"}};
  ASSERT_EQ(std::size(campagnes), STATUTS_CAMPAGNE.size());
  for (const auto& t : STATUTS_CAMPAGNE) {
    const auto& c = campagnes[static_cast<std::size_t>(t.valeur)];
    EXPECT_EQ(texte(t.valeur), c.texte);
    EXPECT_EQ(libelle(t.valeur), c.libelle) << c.texte;
    EXPECT_EQ(lire_statut_campagne(c.texte), t.valeur) << c.texte;
  }
  const std::string_view canaux[] = {"passerelle", "api"};
  ASSERT_EQ(std::size(canaux), CANAUX.size());
  for (const auto& t : CANAUX) {
    EXPECT_EQ(texte(t.valeur), canaux[static_cast<std::size_t>(t.valeur)]);
    EXPECT_EQ(lire_canal(texte(t.valeur)), t.valeur);
  }
  const std::string_view numeros[] = {"ok", "corrige", "international", "invalide"};
  ASSERT_EQ(std::size(numeros), STATUTS_NUMERO.size());
  for (const auto& t : STATUTS_NUMERO) {
    EXPECT_EQ(texte(t.valeur), numeros[static_cast<std::size_t>(t.valeur)]);
    EXPECT_EQ(lire_statut_numero(texte(t.valeur)), t.valeur);
  }
}

// Un texte reçu ne se devine pas : ni capitales, ni blancs, ni libellé, ni texte d'un autre
// vocabulaire.
TEST(Statuts, TextesInconnusRefuses) {
  // The last text, active, is valid for a campaign but must not be read as a message status.
  for (std::string_view t : {"", "LIVRE", " livre", "livre ", "delivre", "Livré (AR)", "active"})
    EXPECT_FALSE(lire_statut_message(t)) << t;
  for (std::string_view t : {"", "Active", "actif", "livre", "en pause"})
    EXPECT_FALSE(lire_statut_campagne(t)) << t;
  for (std::string_view t : {"", "API", "sms", "passerelles"}) EXPECT_FALSE(lire_canal(t)) << t;
  for (std::string_view t : {"", "OK", "corrigé", "valide"})
    EXPECT_FALSE(lire_statut_numero(t)) << t;
}

// Ce que la réservation lit dans la colonne canal : seul « api » désigne l'agrégateur.
TEST(Statuts, CanalLuCommeLaReservation) {
  struct Cas {
    std::string_view texte;
    Canal attendu;
  };
  // Unlike lire_canal, which refuses them, canal_lu turns the empty text, API in capitals and api
  // with a leading blank into passerelle, so a malformed column never selects the aggregator.
  const Cas cas[] = {{"api", Canal::api},         {"passerelle", Canal::passerelle},
                     {"", Canal::passerelle},     {"API", Canal::passerelle},
                     {" api", Canal::passerelle}, {"sms", Canal::passerelle}};
  for (const auto& c : cas) EXPECT_EQ(canal_lu(c.texte), c.attendu) << c.texte;
}

// Les gabarits passent un texte : le libellé des deux vocabulaires, sinon le texte tel quel.
TEST(Statuts, LibelleDUnTexte) {
  struct Cas {
    std::string_view texte;
    std::string_view attendu;
  };
  // ok belongs to the number statuses, outside the two vocabularies searched, and Livre differs by
  // its capital; both come back unchanged.
  const Cas cas[] = {{"livre", "Livré (AR)"},
                     {"en_attente", "En file"},
                     {"pause", "En pause"},
                     {"annulee", "Annulée"},
                     {"ok", "ok"},
                     {"Livre", "Livre"},
                     {"", ""}};
  for (const auto& c : cas) EXPECT_EQ(libelle_statut(c.texte), c.attendu) << c.texte;
}

TEST(Statuts, TexteInconnuEnBaseEstUneErreur) {
  EXPECT_EQ(statut_message_en_base("livre"), StatutMessage::livre);
  EXPECT_EQ(statut_campagne_en_base("pause"), StatutCampagne::pause);
  // A try block is used because the exact message matters as well as the throw; ADD_FAILURE marks
  // the case where nothing is thrown.
  try {
    statut_message_en_base("perdu");
    ADD_FAILURE() << "statut accepté";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Statut de message inconnu en base : « perdu »");
  }
  try {
    statut_campagne_en_base("");
    ADD_FAILURE() << "statut accepté";
  } catch (const std::runtime_error& e) {
    // The empty status leaves the two inner spaces of the quotation marks side by side.
    EXPECT_EQ(std::string(e.what()), "Statut de campagne inconnu en base : «  »");
  }
}

}  // namespace
}  // namespace orva
