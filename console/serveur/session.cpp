/*
 * Turns a Session into cookie text and back: JSON, then base64url, a dot, and the HMAC in hex of
 * the encoded part. decoder_session undoes the steps of encoder_session in reverse and checks the
 * HMAC before it decodes or parses anything, so both need the same key. cookie only cuts the raw
 * value out of the header, in the form decoder_session takes.
 */
#include "console/serveur/session.h"

#include "core/socle/secret.h"

namespace orva {

std::string encoder_session(const Session& s, const std::string& cle, std::int64_t maintenant) {
  nlohmann::json j = nlohmann::json::object();
  if (s.ouvert) j["ouvert"] = true;
  if (s.permanente) {
    j["_permanent"] = true;
    // Each encoding restarts the term: at maintenant = 1000 this stores 44200, which
    // decoder_session still accepts at 44200 and refuses from 44201.
    j["_expire"] = maintenant + DUREE_CONNEXION;
  }
  if (!s.flashes.empty()) {
    nlohmann::json f = nlohmann::json::array();
    for (const auto& [categorie, message] : s.flashes) f.push_back({categorie, message});
    j["_flashes"] = f;
  }
  if (!s.saisie.empty()) j["_saisie"] = s.saisie;
  if (!s.import.empty()) j["_import"] = s.import;
  // With replace, invalid UTF-8 in a flash or an entry becomes U+FFFD; the default handler would
  // throw.
  std::string charge = base64url(j.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
  return charge + "." + hmac_sha256_hex(cle, charge);
}

Session decoder_session(const std::string& valeur, const std::string& cle,
                        std::int64_t maintenant) {
  Session s;
  // The hex signature holds no dot, so the last one is the separator.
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
    if (expire == j.end() || !expire->is_number_integer() ||
        expire->get<std::int64_t>() < maintenant)
      return s;
    s.permanente = true;
  }
  s.ouvert = j.value("ouvert", false) == true;
  if (auto saisie = j.find("_saisie"); saisie != j.end() && saisie->is_string())
    s.saisie = saisie->get<std::string>();
  if (auto import = j.find("_import"); import != j.end() && import->is_string())
    s.import = import->get<std::string>();
  auto f = j.find("_flashes");
  if (f != j.end() && f->is_array()) {
    // A malformed entry is skipped and the others are kept.
    for (const auto& e : *f)
      if (e.is_array() && e.size() == 2 && e[0].is_string() && e[1].is_string())
        s.flashes.emplace_back(e[0].get<std::string>(), e[1].get<std::string>());
  }
  return s;
}

// The first pair with exactly this name wins; an absent name and an empty value both give "".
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
      // The size test keeps a lone quote from counting as both ends.
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      return v;
    }
    i = fin + 1;
  }
  return "";
}

}  // namespace orva
