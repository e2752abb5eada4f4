// Coffre de la clé de l'agrégateur : chiffrée au repos, clé locale réservée au propriétaire.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "core/base.h"
#include "core/socle/coffre.h"
#include "core/socle/coffre_details.h"
#include "core/socle/dossiers.h"
#include "core/socle/stockage.h"
#include "tests/support/dossier_temporaire.h"

namespace orva {
namespace {

// These tests read and write the stored value through param() and set_param(), so they need the
// inherited fixture; CoffreBrut passes its key directly and does without.
class Coffre : public test::AvecBase {};

TEST_F(Coffre, CleChiffreeEtRelue) {
  EXPECT_FALSE(cle_api_presente());
  EXPECT_EQ(lire_cle_api(), "");
  enregistrer_cle_api("TL-cle-tres-secrete-éà");
  EXPECT_TRUE(cle_api_presente());
  EXPECT_EQ(lire_cle_api(), "TL-cle-tres-secrete-éà");

  // Reads the stored text directly, without decryption, to check what is really kept.
  const std::string stocke = param("api_cle");
  EXPECT_TRUE(stocke.starts_with("v1:")) << stocke;
  EXPECT_EQ(stocke.find("secrete"), std::string::npos);
  const auto premier = stocke;
  enregistrer_cle_api("TL-cle-tres-secrete-éà");
  EXPECT_NE(param("api_cle"), premier) << "un nonce neuf à chaque écriture";

  struct stat s {};
  ASSERT_EQ(::stat(detail::chemin_cle_coffre().c_str(), &s), 0);
  // The mask removes the file type bits that st_mode also holds, leaving only the permissions.
  EXPECT_EQ(s.st_mode & 0777, 0600);
  EXPECT_EQ(detail::chemin_cle_coffre().parent_path(), chemin_base().parent_path());

  // Saving an empty key is how the key is erased.
  enregistrer_cle_api("");
  EXPECT_FALSE(cle_api_presente());
  EXPECT_EQ(lire_cle_api(), "");
}

TEST_F(Coffre, ValeurAlterreeOuCleLocalePerdue) {
  enregistrer_cle_api("cle");
  std::string stocke = param("api_cle");
  struct Cas {
    std::string valeur;
  } cas[] = {
      {stocke.substr(0, stocke.size() - 2) + (stocke.ends_with("00") ? "11" : "00")},
      {"v1:zz:zz"},
      {"v2:" + stocke.substr(3)},
      {"cle-en-clair"},
      {"v1:"},
      {"v1:00:"},
  };
  for (const auto& c : cas) {
    set_param("api_cle", c.valeur);
    EXPECT_EQ(lire_cle_api(), "") << c.valeur;
  }
  set_param("api_cle", stocke);
  // The failed reads left the local key intact: the original value still decrypts.
  EXPECT_EQ(lire_cle_api(), "cle");
  std::filesystem::remove(detail::chemin_cle_coffre());
  EXPECT_EQ(lire_cle_api(), "") << "sans la clé locale, rien ne se déchiffre";
  EXPECT_FALSE(std::filesystem::exists(detail::chemin_cle_coffre())) << "lire ne crée pas de clé";
}

TEST(CoffreBrut, AllerRetour) {
  const std::string cle(32, 'k');
  for (const std::string& clair : {std::string(), std::string("a"), std::string(1000, 'x')}) {
    EXPECT_EQ(detail::dechiffrer_coffre(detail::chiffrer_coffre(clair, cle), cle), clair);
    // A wrong key of the right length gives an empty string, not an exception.
    EXPECT_EQ(detail::dechiffrer_coffre(detail::chiffrer_coffre(clair, cle), std::string(32, 'j')),
              "");
  }
  // A key of the wrong length, 6 characters here instead of 32, is a caller's error and throws.
  EXPECT_THROW(detail::chiffrer_coffre("a", "courte"), std::invalid_argument);
}

}  // namespace
}  // namespace orva
