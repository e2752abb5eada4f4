// Réception d'un SMS : rangé, STOP reconnu et inscrit, réponse, remise au radar (même en échec).
#include "core/reception.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/base.h"
#include "core/desabonnes.h"
#include "tests/support/dossier_temporaire.h"

namespace orva {
namespace {

class Reception : public test::AvecBase {};

// Follows each message through to its stored row, the reply, the list of unsubscribed numbers and
// the callback.
TEST_F(Reception, RangeDesabonneEtRemetAuRadar) {
  set_param("reponse_stop", "C'est noté.");
  struct Cas {
    std::string expediteur, texte, msisdn;
    ActionReception action;
    std::string reponse;
  };
  // ORANGE is a sender name that gives no number, so it is kept as it stands instead of being
  // refused.
  const std::vector<Cas> cas = {
      {"0707070707", "Bonjour, combien ?", "+2250707070707", ActionReception::aucune, ""},
      {"0505050505", "STOP", "+2250505050505", ActionReception::desabonnement, "C'est noté."},
      {"0101010101", "Vous envoyez trop", "+2250101010101", ActionReception::desabonnement,
       "C'est noté."},  // douteuse : inscrite comme un STOP
      {"ORANGE", "Votre solde", "ORANGE", ActionReception::aucune, ""},
  };
  for (const auto& c : cas) {
    std::vector<std::string> remis;
    const SmsRecu recu =
        recevoir_sms(0, c.expediteur, c.texte, [&](std::string_view m, std::string_view t) {
          remis.push_back(std::string(m) + "|" + std::string(t));
        });
    EXPECT_EQ(recu.msisdn, c.msisdn) << c.texte;
    EXPECT_EQ(recu.action, c.action) << c.texte;
    EXPECT_EQ(recu.reponse, c.reponse) << c.texte;
    // The callback runs exactly once per message, even for a STOP, and receives the normalised
    // number with the text unchanged.
    EXPECT_EQ(remis, std::vector<std::string>{c.msisdn + "|" + c.texte}) << c.texte;
    EXPECT_EQ(est_desabonne(c.msisdn), c.action == ActionReception::desabonnement) << c.texte;
    // Exactly one row must match. traite is 1 when the message led to an unsubscription and 0
    // otherwise, so ordinary messages stay marked as not handled.
    EXPECT_EQ(entier("SELECT COUNT(*) FROM entrants WHERE msisdn = ? AND corps = ? AND traite = ? "
                     "AND action = ?",
                     {c.msisdn, c.texte, c.action == ActionReception::aucune ? 0 : 1,
                      std::string(texte_action(c.action))}),
              1)
        << c.texte;
  }
}

TEST_F(Reception, UneRemiseEnEchecNeRefusePasLeMessage) {
  // The callback throws, yet recevoir_sms must return normally: an exception leaving it would fail
  // the test here.
  const SmsRecu recu = recevoir_sms(0, "0707070707", "Bonjour",
                                    [](auto, auto) { throw std::runtime_error("voix absente"); });
  EXPECT_EQ(recu.action, ActionReception::aucune);
  // The row survives the failed callback, so the message is not lost.
  EXPECT_EQ(entier("SELECT COUNT(*) FROM entrants"), 1);
}

}  // namespace
}  // namespace orva
