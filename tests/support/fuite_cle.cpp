/*
 * Slides a six-character window over the key and over its base64 form, and looks for each piece in
 * the text, with both sides in capitals.
 */
#include "tests/support/fuite_cle.h"

#include <openssl/evp.h>

#include <cctype>

namespace orva::test {

std::string base64(std::string_view octets) {
  // Four characters per started group of three bytes, plus the null that EVP_EncodeBlock adds: 4
  // bytes need 8 + 1. The resize below drops that null.
  std::string r(4 * ((octets.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(r.data()),
                                reinterpret_cast<const unsigned char*>(octets.data()),
                                static_cast<int>(octets.size()));
  r.resize(static_cast<std::size_t>(n));
  return r;
}

std::string en_capitales(std::string t) {
  for (auto& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return t;
}

std::string morceau_de(const std::string& texte, const std::string& cle) {
  const std::string t = en_capitales(texte);
  // A form shorter than six characters has no window and cannot match.
  for (const std::string& forme : {cle, base64(cle)})
    for (std::size_t i = 0; i + 6 <= forme.size(); ++i) {
      const std::string m = en_capitales(forme.substr(i, 6));
      if (t.find(m) != std::string::npos) return m;
    }
  return "";
}

}  // namespace orva::test
