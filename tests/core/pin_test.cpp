// Code PIN : empreinte salée et lente, vérification, enregistrement rogné.
#include "core/pin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/base.h"
#include "tests/support/dossier_temporaire.h"

namespace orva {
namespace {

TEST(Pin, HacheEtVerifie) {
  const std::string h = hacher_pin("1234");
  EXPECT_EQ(h.rfind("pbkdf2_sha256$", 0), 0u);
  // Le sel et l'empreinte sont en hexadécimal : « 1234 » peut y paraître par hasard ; ce qui ne
  // doit jamais arriver, c'est qu'un des champs de l'empreinte soit le PIN lui-même.
  for (std::size_t debut = 0, fin; debut <= h.size(); debut = fin + 1) {
    fin = std::min(h.find('$', debut), h.size());
    EXPECT_NE(h.substr(debut, fin - debut), "1234") << h;
  }
  EXPECT_NE(hacher_pin("1234"), h) << "le sel doit changer à chaque empreinte";
  struct Cas {
    const char* candidat;
    bool bon;
  };
  const Cas cas[] = {
      {"1234", true}, {" 1234", false}, {"1234 ", false}, {"12345", false}, {"", false}};
  for (const auto& c : cas)
    EXPECT_EQ(verifier_pin(c.candidat, h), c.bon) << "[" << c.candidat << "]";
  for (const char* abime :
       {"", "1234", "pbkdf2_sha256$x$00$00", "md5$1$00$00", "pbkdf2_sha256$1000$zz$00"})
    EXPECT_FALSE(verifier_pin("1234", abime)) << abime;
}

class PinEnregistre : public test::AvecBase {};

TEST_F(PinEnregistre, RogneALEnregistrementEtVideRetireLePin) {
  enregistrer_pin("  4321  ");
  const std::string stocke = param("pin_console");
  EXPECT_NE(stocke.find("pbkdf2_sha256$"), std::string::npos);
  EXPECT_TRUE(verifier_pin("4321", stocke));
  EXPECT_FALSE(verifier_pin(" 4321", stocke));
  enregistrer_pin("   ");
  EXPECT_EQ(param("pin_console", "absent"), "");
}

}  // namespace
}  // namespace orva
