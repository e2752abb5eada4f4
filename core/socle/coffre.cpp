/*
 * Keeps one secret encrypted in the settings, under a 32-byte local key stored in a file next to
 * the database. Saving creates that local key on first need, encrypts with a fresh nonce and
 * stores a single text; reading splits the text, checks its tag and returns the clear value.
 * Encryption failures throw, while a value that cannot be decrypted comes back as an empty string.
 * The key file and the stored text only work together: losing either one loses the secret.
 */
#include "core/socle/coffre.h"
#include "core/socle/coffre_details.h"

#include <openssl/evp.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "core/base.h"
#include "core/socle/dossiers.h"
#include "core/socle/fils.h"
#include "core/socle/plateforme.h"
#include "core/socle/secret.h"
#include "core/socle/stockage.h"

namespace orva {

namespace {

constexpr const char* REGLAGE_CLE = "api_cle";
// Marks the layout of the stored text. dechiffrer_coffre skips it with a literal 3, so a prefix of
// another length needs that number changed too.
constexpr const char* PREFIXE = "v1:";
constexpr std::size_t TAILLE_CLE = 32;
constexpr std::size_t TAILLE_NONCE = 12;
constexpr std::size_t TAILLE_ETIQUETTE = 16;

// Deux requêtes qui créeraient chacune la clé locale se l'écraseraient l'une l'autre.
Verrou mutex_cle_locale;

struct LibereContexte {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Contexte = std::unique_ptr<EVP_CIPHER_CTX, LibereContexte>;

std::string lire_fichier(const std::filesystem::path& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  if (!f) return {};
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Clé locale : lue si elle existe, créée sinon (seulement quand on doit chiffrer).
std::string cle_locale(bool creer) {
  // The lock covers the read and the write together, so a second caller finds the key the first
  // one wrote instead of generating another.
  VerrouPris verrou(mutex_cle_locale);
  auto chemin = detail::chemin_cle_coffre();
  std::string cle = lire_fichier(chemin);
  // A missing file or one of the wrong size counts as no key. With creer set it is then replaced,
  // and values encrypted under a former key no longer decrypt.
  if (cle.size() == TAILLE_CLE) return cle;
  if (!creer) return {};
  cle = octets_aleatoires(TAILLE_CLE);
  ecrire_fichier_prive(chemin, cle);
  return cle;
}

}  // namespace

std::filesystem::path detail::chemin_cle_coffre() {
  return chemin_base().parent_path() / "cle_coffre.secret";
}

std::string detail::chiffrer_coffre(const std::string& clair, const std::string& cle32) {
  if (cle32.size() != TAILLE_CLE) throw std::invalid_argument("Clé de coffre invalide.");
  std::string nonce = octets_aleatoires(TAILLE_NONCE);
  Contexte ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw std::runtime_error("Chiffrement indisponible.");
  auto u = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  // One buffer holds the ciphertext, which in GCM is as long as the clear text, then the tag: 40
  // bytes in give 56 out.
  std::string chiffre(clair.size() + TAILLE_ETIQUETTE, '\0');
  auto* sortie = reinterpret_cast<unsigned char*>(chiffre.data());
  int n = 0, fin = 0;
  // The order matters: cipher, nonce length, then key and nonce. The tag can be read only after
  // the final step.
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, TAILLE_NONCE, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, u(cle32), u(nonce)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), sortie, &n, u(clair), static_cast<int>(clair.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), sortie + n, &fin) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TAILLE_ETIQUETTE, sortie + n + fin) != 1)
    throw std::runtime_error("Chiffrement impossible.");
  chiffre.resize(static_cast<std::size_t>(n + fin) + TAILLE_ETIQUETTE);
  return PREFIXE + en_hex(nonce) + ":" + en_hex(chiffre);
}

std::string detail::dechiffrer_coffre(const std::string& stocke, const std::string& cle32) {
  if (cle32.size() != TAILLE_CLE) return {};
  std::string_view s(stocke);
  if (!s.starts_with(PREFIXE)) return {};
  s.remove_prefix(3);
  auto sep = s.find(':');
  if (sep == std::string_view::npos) return {};
  std::string nonce, chiffre;
  if (!depuis_hex(s.substr(0, sep), nonce) || !depuis_hex(s.substr(sep + 1), chiffre)) return {};
  if (nonce.size() != TAILLE_NONCE || chiffre.size() < TAILLE_ETIQUETTE) return {};
  std::string etiquette = chiffre.substr(chiffre.size() - TAILLE_ETIQUETTE);
  chiffre.resize(chiffre.size() - TAILLE_ETIQUETTE);

  Contexte ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return {};
  auto u = [](const std::string& t) { return reinterpret_cast<const unsigned char*>(t.data()); };
  std::string clair(chiffre.size() + 1, '\0');
  auto* sortie = reinterpret_cast<unsigned char*>(clair.data());
  int n = 0, fin = 0;
  // What the update step writes stays unverified until the final step compares the tag, which must
  // be set before it.
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, TAILLE_NONCE, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, u(cle32), u(nonce)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), sortie, &n, u(chiffre), static_cast<int>(chiffre.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TAILLE_ETIQUETTE,
                          const_cast<char*>(etiquette.data())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), sortie + n, &fin) != 1)
    return {};  // étiquette fausse : clé locale changée ou valeur altérée
  clair.resize(static_cast<std::size_t>(n + fin));
  return clair;
}

void enregistrer_cle_api(const std::string& cle) {
  if (cle.empty()) {
    // Stored empty rather than encrypted, because cle_api_presente takes any non-empty text for a
    // key.
    set_param(REGLAGE_CLE, std::string());
    return;
  }
  set_param(REGLAGE_CLE, detail::chiffrer_coffre(cle, cle_locale(true)));
}

std::string lire_cle_api() {
  std::string stocke = param(REGLAGE_CLE);
  if (stocke.empty()) return {};
  // Reading does not create a local key, since a new one could not open an existing value.
  return detail::dechiffrer_coffre(stocke, cle_locale(false));
}

bool cle_api_presente() { return !param(REGLAGE_CLE).empty(); }

}  // namespace orva
