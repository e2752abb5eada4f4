#include "console/garde/garde.h"

#include <algorithm>
#include <vector>

#include "console/serveur/adresses.h"
#include "core/base.h"
#include "core/saisie.h"
#include "core/socle/plateforme.h"
#include "core/socle/stockage.h"
#include "core/socle/utf8.h"

namespace orva {

namespace {

// Partie « hôte[:port] » d'une origine telle que "https://exemple.ci:8443".
std::optional<std::string> emplacement(const std::string& origine) {
  auto schema = origine.find("://");
  if (schema == std::string::npos) return std::nullopt;
  std::string reste = origine.substr(schema + 3);
  // Cuts at the path, query or fragment: "exemple.ci:8443/a?b" gives "exemple.ci:8443".
  auto fin = reste.find_first_of("/?#");
  if (fin != std::string::npos) reste = reste.substr(0, fin);
  if (reste.empty()) return std::nullopt;
  return reste;
}

}  // namespace

bool est_boucle_locale(std::string_view ip) {
  if (ip.rfind("::ffff:", 0) == 0) ip.remove_prefix(7);
  return ip == "::1" || ip.rfind("127.", 0) == 0;
}

namespace {

struct NomsConsole {
  Verrou m;
  std::string hote_option GUARDED_BY(m);
  std::vector<std::string> noms GUARDED_BY(m);
  std::chrono::steady_clock::time_point calcul GUARDED_BY(m);
  bool calcules GUARDED_BY(m) = false;
};

NomsConsole& noms_console() {
  static NomsConsole n;
  return n;
}

void calculer_noms(NomsConsole& n) REQUIRES(n.m) {
  std::vector<std::string> noms;
  for (const auto& a : _adresses_locales()) noms.push_back(a);
  const std::string machine = minuscules_ascii(nom_de_machine());
  if (!machine.empty()) {
    noms.push_back(machine);
    if (machine.find('.') == std::string::npos) noms.push_back(machine + ".local");
  }
  // 0.0.0.0 n'est pas un nom : un site qui le vise atteindrait la console par la boucle locale.
  if (!n.hote_option.empty() && n.hote_option != "0.0.0.0" && n.hote_option != "::")
    noms.push_back(minuscules_ascii(n.hote_option));
  n.noms = std::move(noms);
  n.calcul = std::chrono::steady_clock::now();
  n.calcules = true;
}

}  // namespace

void fixer_hote_console(const std::string& hote_option) {
  auto& n = noms_console();
  VerrouPris l(n.m);
  n.hote_option = hote_option;
  calculer_noms(n);
}

bool _hote_permis(std::string_view entete, int port_local, const std::vector<std::string>& noms) {
  std::string_view nom = entete;
  std::string_view port;
  if (!nom.empty() && nom.front() == '[') {
    const auto fin = nom.find(']');
    if (fin == std::string_view::npos) return false;
    port = nom.substr(fin + 1);
    nom = nom.substr(0, fin + 1);
    if (!port.empty()) {
      if (port.front() != ':') return false;
      port.remove_prefix(1);
    }
  } else if (const auto dp = nom.rfind(':'); dp != std::string_view::npos) {
    port = nom.substr(dp + 1);
    nom = nom.substr(0, dp);
  }
  if (nom.empty() || port.size() > 5 || (port.empty() && entete.back() == ':')) return false;
  if (port.find_first_not_of("0123456789") != std::string_view::npos) return false;
  const std::int64_t p = port.empty() ? 80 : *entier_saisi(port);
  if (p != port_local) return false;
  std::string n = minuscules_ascii(nom);
  if (n.size() > 1 && n.back() == '.') n.pop_back();  // « localhost. » est le même nom
  if (n == "localhost" || n == "[::1]") return true;
  if (n.rfind("127.", 0) == 0 && n.find_first_not_of("0123456789.") == std::string::npos)
    return true;
  return std::find(noms.begin(), noms.end(), n) != noms.end();
}

bool hote_permis(std::string_view entete, int port_local) {
  auto& n = noms_console();
  VerrouPris l(n.m);
  if (!n.calcules) calculer_noms(n);
  if (_hote_permis(entete, port_local, n.noms)) return true;
  // L'adresse Wi-Fi a pu changer depuis le démarrage : un nouveau calcul, pas plus d'un par 30 s.
  if (std::chrono::steady_clock::now() - n.calcul < std::chrono::seconds(30)) return false;
  calculer_noms(n);
  return _hote_permis(entete, port_local, n.noms);
}

// ---------------------------------------------------------------- essais de PIN

namespace {

LimiteParAdresse::Instant secondes(EssaisPin::Instant t) {
  return std::chrono::duration_cast<LimiteParAdresse::Instant>(t.time_since_epoch());
}

}  // namespace

long long EssaisPin::attente(const std::string& ip, Instant maintenant) {
  return limite_.attente(ip, secondes(maintenant));
}

long long EssaisPin::essayer(const std::string& ip, Instant maintenant) {
  return limite_.essayer(ip, secondes(maintenant));
}

void EssaisPin::reussite(const std::string& ip) { limite_.oublier(ip); }

// ---------------------------------------------------------------- garde

bool _requete_intersite(const Requete& r, bool stricte) {
  const std::string hote = r.entete("Host");
  // « null » (origine opaque) ou une adresse illisible n'ont pas d'emplacement : étrangères.
  auto etrangere = [&](const std::string& adresse) {
    auto lieu = emplacement(adresse);
    return !lieu || *lieu != hote;
  };
  const std::string origine = r.entete("Origin");
  const std::string site = r.entete("Sec-Fetch-Site");
  if (!stricte) {
    if (!origine.empty()) return etrangere(origine);
    return site == "cross-site";
  }
  // Un simple lien ou une image suffit à déclencher la route : le moindre signe d'un autre
  // site la refuse. « same-site » en est un : sur la machine, tout autre port est du même site.
  if (!origine.empty() && etrangere(origine)) return true;
  if (!site.empty() && site != "same-origin" && site != "none") return true;
  const std::string referent = r.entete("Referer");
  return !referent.empty() && etrangere(referent);
}

// Filters the address to open after login, which comes from the query string. A path such as
// "/campagnes?p=2" is returned unchanged; whatever could lead to another site becomes "/".
std::string _suite_locale(const std::string& suite) {
  if (suite.empty() || suite[0] != '/') return "/";
  // Les navigateurs retirent tabulations et retours à la ligne et lisent « \ » comme « / » :
  // « /<TAB>/site » deviendrait « //site ». Aucun caractère de contrôle, blanc ni « \ ».
  for (unsigned char c : suite)
    if (c < 0x20 || c == 0x7f || c == ' ' || c == '\\') return "/";
  // Browsers read "//site" as another host under the current scheme.
  if (suite.rfind("//", 0) == 0) return "/";
  return suite;
}

namespace {

Reponse page_simple(int statut, const std::string& titre,
                    const std::vector<std::string>& paragraphes) {
  std::string corps = "<!doctype html><html lang=\"fr\"><meta charset=\"utf-8\"><title>" +
                      echapper_html(titre) +
                      "</title><link rel=\"stylesheet\" href=\"/static/orva.css\"><main "
                      "class=\"carte carte-etroite\"><h1>" +
                      echapper_html(titre) + "</h1>";
  for (const auto& p : paragraphes) corps += "<p>" + echapper_html(p) + "</p>";
  return Reponse::html(corps + "</main></html>", statut);
}

Reponse hote_inconnu() {
  // 421 : la requête vise un autre nom que celui de la console (attaque par rebond DNS).
  Reponse r = Reponse::texte(
      "Adresse inconnue : cette console ne répond qu'à son propre nom (localhost, 127.0.0.1 ou "
      "l'adresse de l'ordinateur sur le réseau local).",
      421);
  return r;
}

Reponse console_locale_seulement() {
  return page_simple(
      403, "Console réservée à l'ordinateur",
      {"Tant qu'aucun code PIN n'est posé, la console ne s'ouvre que sur l'ordinateur où "
       "ORVA SMS tourne.",
       "Sur cet ordinateur, ouvrez http://127.0.0.1 (avec le port de la console), allez dans "
       "Réglages et choisissez un code PIN : la console s'ouvrira alors aussi depuis les autres "
       "appareils, après saisie du code.",
       "Les téléphones passerelles ne sont pas concernés : ils se connectent avec leur jeton."});
}

// One counter for the whole process, so failures add up from one request to the next. It lives in
// memory and starts empty after a restart.
EssaisPin& essais_pin() {
  static EssaisPin e;
  return e;
}

}  // namespace

std::optional<Reponse> _garde(Requete& r, const Routes::Correspondance& c) {
  const Acces acces = c.route ? c.route->acces : Acces::publique;
  // Téléphones et API d'envoi : pas de cookie, leur jeton (que le serveur vérifie ensuite) ou le
  // code d'appairage décide, sous n'importe quel nom (un tunnel local peut les exposer sous un
  // nom public).
  if (acces == Acces::jeton_passerelle || acces == Acces::jeton_api ||
      acces == Acces::code_appairage)
    return std::nullopt;
  if (!hote_permis(r.entete("Host"), r.port_local)) return hote_inconnu();
  const bool lecture = r.methode == "GET" || r.methode == "HEAD" || r.methode == "OPTIONS";
  // OPTIONS ne lance pas le gestionnaire : même sur une route agissante, il ne coûte rien.
  const bool agissante =
      c.route && c.route->lecture == Lecture::agissante && r.methode != "OPTIONS";
  if ((!lecture || agissante) && _requete_intersite(r, agissante)) return Reponse::erreur(403);
  if (acces == Acces::publique) return std::nullopt;
  if (param("pin_console").empty()) {
    // Sans PIN, la console n'est pas un service du Wi-Fi de la boutique.
    if (!est_boucle_locale(r.ip)) return console_locale_seulement();
    return std::nullopt;
  }
  if (r.session->ouvert) return std::nullopt;
  return Reponse::redirection("/connexion?suite=" + encoder_url(r.chemin));
}

void routes_connexion(Routes& routes, PageConnexion page) {
  routes.ajouter(
      "/connexion", {"GET", "POST"},
      [page = std::move(page)](Requete& r) {
        const std::string stocke = param("pin_console");
        if (stocke.empty()) return Reponse::redirection("/");
        if (r.methode == "POST") {
          if (const long long attente =
                  essais_pin().essayer(r.ip, std::chrono::steady_clock::now());
              attente > 0) {
            const long long minutes = (attente + 59) / 60;
            r.session->flash("Trop d'essais : le code PIN pourra être saisi de nouveau dans " +
                                 std::to_string(minutes) + (minutes > 1 ? " minutes." : " minute."),
                             "erreur");
            return page(r, 429);
          }
          if (verifier_pin(r.champ("pin"), stocke)) {
            essais_pin().reussite(r.ip);
            r.session->ouvert = true;
            r.session->permanente = true;
            r.session->modifiee = true;
            return Reponse::redirection(_suite_locale(r.arg("suite")));
          }
          r.session->flash("Code incorrect.", "erreur");
        }
        return page(r, 200);
      },
      "connexion", Acces::publique);
  // Un lien d'un autre site ne ferme pas la session de l'utilisateur.
  routes.get(
      "/deconnexion",
      [](Requete& r) {
        r.session->vider();
        return Reponse::redirection("/connexion");
      },
      "deconnexion", Acces::publique, Lecture::agissante);
}

}  // namespace orva
