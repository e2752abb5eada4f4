#include "console/serveur/session.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace orva {

std::string hmac_sha256_hex(const std::string& cle, const std::string& donnees) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_sha256(), cle.data(), static_cast<int>(cle.size()),
       reinterpret_cast<const unsigned char*>(donnees.data()), donnees.size(), mac, &n);
  static constexpr char hex[] = "0123456789abcdef";
  std::string r;
  for (unsigned i = 0; i < n; ++i) {
    r += hex[mac[i] >> 4];
    r += hex[mac[i] & 15];
  }
  return r;
}

std::string octets_aleatoires(std::size_t n) {
  std::string o(n, '\0');
  if (n && RAND_bytes(reinterpret_cast<unsigned char*>(o.data()), static_cast<int>(n)) != 1)
    throw std::runtime_error("Source aléatoire indisponible");
  return o;
}

std::string hex_aleatoire(std::size_t n_octets) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string r;
  for (unsigned char c : octets_aleatoires(n_octets)) {
    r += hex[c >> 4];
    r += hex[c & 15];
  }
  return r;
}

bool egal_temps_constant(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string base64url(const std::string& octets) {
  static constexpr char t[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string r;
  std::size_t i = 0;
  for (; i + 2 < octets.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(octets[i]) << 16) |
                 (static_cast<unsigned char>(octets[i + 1]) << 8) | static_cast<unsigned char>(octets[i + 2]);
    r += t[v >> 18];
    r += t[(v >> 12) & 63];
    r += t[(v >> 6) & 63];
    r += t[v & 63];
  }
  if (octets.size() - i == 1) {
    unsigned v = static_cast<unsigned char>(octets[i]) << 16;
    r += t[v >> 18];
    r += t[(v >> 12) & 63];
  } else if (octets.size() - i == 2) {
    unsigned v = (static_cast<unsigned char>(octets[i]) << 16) | (static_cast<unsigned char>(octets[i + 1]) << 8);
    r += t[v >> 18];
    r += t[(v >> 12) & 63];
    r += t[(v >> 6) & 63];
  }
  return r;
}

bool base64url_decoder(const std::string& texte, std::string& octets) {
  octets.clear();
  unsigned v = 0;
  int bits = 0;
  for (char c : texte) {
    int x;
    if (c >= 'A' && c <= 'Z') x = c - 'A';
    else if (c >= 'a' && c <= 'z') x = c - 'a' + 26;
    else if (c >= '0' && c <= '9') x = c - '0' + 52;
    else if (c == '-') x = 62;
    else if (c == '_') x = 63;
    else return false;
    v = (v << 6) | static_cast<unsigned>(x);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      octets += static_cast<char>((v >> bits) & 0xFF);
    }
  }
  return true;
}

std::string encoder_session(const Session& s, const std::string& cle, std::int64_t maintenant) {
  nlohmann::json j = nlohmann::json::object();
  if (s.ouvert) j["ouvert"] = true;
  if (s.permanente) {
    j["_permanent"] = true;
    j["_expire"] = maintenant + DUREE_CONNEXION;
  }
  if (!s.flashes.empty()) {
    nlohmann::json f = nlohmann::json::array();
    for (const auto& [categorie, message] : s.flashes) f.push_back({categorie, message});
    j["_flashes"] = f;
  }
  std::string charge = base64url(j.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
  return charge + "." + hmac_sha256_hex(cle, charge);
}

Session decoder_session(const std::string& valeur, const std::string& cle, std::int64_t maintenant) {
  Session s;
  auto point = valeur.rfind('.');
  if (point == std::string::npos) return s;
  std::string charge = valeur.substr(0, point);
  if (!egal_temps_constant(hmac_sha256_hex(cle, charge), valeur.substr(point + 1))) return s;
  std::string texte;
  if (!base64url_decoder(charge, texte)) return s;
  auto j = nlohmann::json::parse(texte, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return s;
  // Une connexion permanente périmée (cookie rejoué après 12 heures) ne vaut plus rien.
  if (j.value("_permanent", false)) {
    auto expire = j.find("_expire");
    if (expire == j.end() || !expire->is_number_integer() || expire->get<std::int64_t>() < maintenant)
      return s;
    s.permanente = true;
  }
  s.ouvert = j.value("ouvert", false) == true;
  auto f = j.find("_flashes");
  if (f != j.end() && f->is_array()) {
    for (const auto& e : *f)
      if (e.is_array() && e.size() == 2 && e[0].is_string() && e[1].is_string())
        s.flashes.emplace_back(e[0].get<std::string>(), e[1].get<std::string>());
  }
  return s;
}

std::string cookie(const std::string& entete, const std::string& nom) {
  std::size_t i = 0;
  while (i < entete.size()) {
    std::size_t fin = entete.find(';', i);
    if (fin == std::string::npos) fin = entete.size();
    std::string paire = entete.substr(i, fin - i);
    auto d = paire.find_first_not_of(' ');
    if (d != std::string::npos) paire = paire.substr(d);
    auto egal = paire.find('=');
    if (egal != std::string::npos && paire.substr(0, egal) == nom) {
      std::string v = paire.substr(egal + 1);
      while (!v.empty() && v.back() == ' ') v.pop_back();
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      return v;
    }
    i = fin + 1;
  }
  return "";
}

}  // namespace orva
