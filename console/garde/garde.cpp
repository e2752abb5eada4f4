#include "console/garde/garde.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <vector>

#include "console/pages/rendu.h"
#include "core/secret.h"
#include "core/stockage.h"

namespace orva {

namespace {

constexpr int ITERATIONS_PIN = 600000;
constexpr std::size_t TAILLE_SEL = 16;

std::string pbkdf2(const std::string& pin, std::string_view sel, int iterations) {
  std::string sortie(32, '\0');
  PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()), reinterpret_cast<const unsigned char*>(sel.data()),
                    static_cast<int>(sel.size()), iterations, EVP_sha256(), static_cast<int>(sortie.size()),
                    reinterpret_cast<unsigned char*>(sortie.data()));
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
  const std::string sel = octets_aleatoires(TAILLE_SEL);
  return "pbkdf2_sha256$" + std::to_string(ITERATIONS_PIN) + "$" + en_hex(sel) + "$" +
         en_hex(pbkdf2(pin, sel, ITERATIONS_PIN));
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
  std::string sel, attendu;
  if (!depuis_hex(parts[2], sel) || !depuis_hex(parts[3], attendu) || attendu.empty()) return false;
  auto h = pbkdf2(candidat, sel, static_cast<int>(iterations));
  h.resize(attendu.size());
  return egal_temps_constant(h, attendu);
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
