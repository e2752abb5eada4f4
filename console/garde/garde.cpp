#include "console/garde/garde.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <vector>

#include "console/pages/rendu.h"
#include "core/stockage.h"

namespace orva {

namespace {

constexpr int ITERATIONS_PIN = 600000;
constexpr std::size_t TAILLE_SEL = 16;

std::string en_hex(const unsigned char* o, std::size_t n) {
  static constexpr char h[] = "0123456789abcdef";
  std::string r;
  for (std::size_t i = 0; i < n; ++i) {
    r += h[o[i] >> 4];
    r += h[o[i] & 15];
  }
  return r;
}

bool de_hex(const std::string& s, std::vector<unsigned char>& o) {
  if (s.size() % 2) return false;
  o.clear();
  for (std::size_t i = 0; i < s.size(); i += 2) {
    auto v = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    int a = v(s[i]), b = v(s[i + 1]);
    if (a < 0 || b < 0) return false;
    o.push_back(static_cast<unsigned char>(a * 16 + b));
  }
  return true;
}

std::vector<unsigned char> pbkdf2(const std::string& pin, const std::vector<unsigned char>& sel, int iterations) {
  std::vector<unsigned char> sortie(32);
  PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()), sel.data(), static_cast<int>(sel.size()),
                    iterations, EVP_sha256(), static_cast<int>(sortie.size()), sortie.data());
  return sortie;
}

std::string rogne(const std::string& s) {
  const char* blancs = " \t\r\n\f\v";
  auto d = s.find_first_not_of(blancs);
  if (d == std::string::npos) return "";
  return s.substr(d, s.find_last_not_of(blancs) - d + 1);
}

// Partie « hôte[:port] » d'une origine telle que "https://exemple.ci:8443".
std::optional<std::string> emplacement(const std::string& origine) {
  auto schema = origine.find("://");
  if (schema == std::string::npos) return std::nullopt;
  std::string reste = origine.substr(schema + 3);
  auto fin = reste.find_first_of("/?#");
  if (fin != std::string::npos) reste = reste.substr(0, fin);
  if (reste.empty()) return std::nullopt;
  return reste;
}

}  // namespace

std::string hacher_pin(const std::string& pin) {
  std::vector<unsigned char> sel(TAILLE_SEL);
  if (RAND_bytes(sel.data(), static_cast<int>(sel.size())) != 1)
    throw std::runtime_error("Source aléatoire indisponible");
  auto h = pbkdf2(pin, sel, ITERATIONS_PIN);
  return "pbkdf2_sha256$" + std::to_string(ITERATIONS_PIN) + "$" + en_hex(sel.data(), sel.size()) + "$" +
         en_hex(h.data(), h.size());
}

bool verifier_pin(const std::string& candidat, const std::string& stocke) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (true) {
    auto d = stocke.find('$', i);
    parts.push_back(stocke.substr(i, d == std::string::npos ? std::string::npos : d - i));
    if (d == std::string::npos) break;
    i = d + 1;
  }
  if (parts.size() != 4 || parts[0] != "pbkdf2_sha256") return false;
  char* fin = nullptr;
  long iterations = std::strtol(parts[1].c_str(), &fin, 10);
  if (*fin || iterations < 1 || iterations > 100000000) return false;
  std::vector<unsigned char> sel, attendu;
  if (!de_hex(parts[2], sel) || !de_hex(parts[3], attendu) || attendu.empty()) return false;
  auto h = pbkdf2(candidat, sel, static_cast<int>(iterations));
  h.resize(attendu.size());
  return CRYPTO_memcmp(h.data(), attendu.data(), attendu.size()) == 0;
}

void enregistrer_pin(const std::string& saisi) {
  std::string pin = rogne(saisi);
  set_param("pin_console", pin.empty() ? std::string() : hacher_pin(pin));
}

bool est_requete_machine(const std::string& chemin) {
  for (const char* p : _API_MACHINE)
    if (chemin.rfind(p, 0) == 0) return true;
  return false;
}

bool _requete_intersite(const Requete& r) {
  const std::string origine = r.entete("Origin");
  if (!origine.empty()) {
    auto lieu = emplacement(origine);  // "null" (origine opaque) n'a pas d'emplacement
    return !lieu || *lieu != r.entete("Host");
  }
  return r.entete("Sec-Fetch-Site") == "cross-site";
}

std::string _suite_locale(const std::string& suite) {
  if (suite.empty() || suite[0] != '/') return "/";
  if (suite.rfind("//", 0) == 0 || suite.rfind("/\\", 0) == 0) return "/";
  return suite;
}

std::optional<Reponse> _garde(Requete& r, const Routes::Correspondance& c) {
  const bool machine = est_requete_machine(r.chemin);
  const bool lecture = r.methode == "GET" || r.methode == "HEAD" || r.methode == "OPTIONS";
  if (!lecture && !machine && _requete_intersite(r)) return Reponse::erreur(403);
  if (machine || !c.route || c.route->nom == "static" || c.route->nom == "connexion") return std::nullopt;
  if (param("pin_console").empty()) return std::nullopt;
  if (r.session->ouvert) return std::nullopt;
  return Reponse::redirection("/connexion?suite=" + encoder_url(r.chemin));
}

void routes_connexion(Routes& routes) {
  routes.ajouter("/connexion", {"GET", "POST"}, [](Requete& r) {
    const std::string stocke = param("pin_console");
    if (stocke.empty()) return Reponse::redirection("/");
    if (r.methode == "POST") {
      if (verifier_pin(r.champ("pin"), stocke)) {
        r.session->ouvert = true;
        r.session->permanente = true;
        r.session->modifiee = true;
        return Reponse::redirection(_suite_locale(r.arg("suite")));
      }
      r.session->flash("Code incorrect.", "erreur");
    }
    return rendre(r, "connexion.html", {{"cible", r.cible}});
  }, "connexion");
  routes.get("/deconnexion", [](Requete& r) {
    r.session->vider();
    return Reponse::redirection("/connexion");
  });
}

}  // namespace orva
