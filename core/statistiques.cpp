#include "core/statistiques.h"
#include "core/contacts.h"

#include <array>
#include <string_view>

#include "core/socle/stockage.h"

namespace orva {

double pourcentage(std::int64_t a, std::int64_t b) {
  if (b <= 0) return 0.0;
  // Calcul en entiers sur le rapport exact : une moitié est une vraie moitié, pas l'arrondi
  // binaire d'un double (12,25 -> 12,2 ; 0,05 -> 0,0).
  const std::int64_t n = a * 1000;
  std::int64_t q = n / b;
  const std::int64_t r = n % b;
  if (2 * r > b || (2 * r == b && q % 2 != 0)) ++q;
  return static_cast<double>(q) / 10.0;
}

namespace {

constexpr std::array<std::string_view, 6> STATUTS = {"en_attente", "en_cours", "envoye",
                                                     "livre",      "echec",    "bloque"};

constexpr std::string_view SQL_PAR_STATUT =
    "SELECT statut, COUNT(*) AS n, COALESCE(SUM(parts), 0) AS parts FROM messages "
    "WHERE campagne_id = ? GROUP BY statut";

}  // namespace

nlohmann::ordered_json stats_campagne(std::int64_t campagne_id) {
  nlohmann::ordered_json s = nlohmann::ordered_json::object();
  for (auto statut : STATUTS) s[std::string(statut)] = 0;
  std::int64_t total = 0, parts = 0;
  {
    auto con = db();
    for (const Ligne& l : con->lignes(SQL_PAR_STATUT, {campagne_id})) {
      const std::string statut = l.texte("statut");
      const std::int64_t n = l.entier("n");
      if (s.contains(statut)) s[statut] = n;
      total += n;
      parts += l.entier("parts");
    }
  }
  const std::int64_t livre = s["livre"].get<std::int64_t>();
  const std::int64_t traites =
      s["envoye"].get<std::int64_t>() + livre + s["echec"].get<std::int64_t>();
  s["total"] = total;
  s["parts"] = parts;
  s["traites"] = traites;
  s["progression"] = pourcentage(traites, total);
  s["taux_livraison"] = pourcentage(livre, traites);
  return s;
}

namespace {

// Par les campagnes actives (index des statuts de campagne), puis leurs messages dans l'index
// (campagne, statut) : seuls les messages comptés sont lus.
constexpr std::string_view SQL_EN_FILE =
    "SELECT COUNT(*) FROM campagnes c JOIN messages m ON m.campagne_id = c.id "
    "WHERE c.statut = 'active' AND m.statut IN ('en_attente', 'en_cours')";

struct Compte {
  std::string_view cle;
  std::string_view sql;
  bool du_jour;  // la requête attend la date UTC du jour
};

// Un horodatage tombe aujourd'hui quand ses dix premiers caractères sont la date du jour.
constexpr std::array<Compte, 10> COMPTES = {{
    {"contacts", "SELECT COUNT(*) FROM contacts", false},
    {"joignables", "SELECT COUNT(*) FROM contacts WHERE " ORVA_SQL_JOIGNABLE, false},
    {"listes", "SELECT COUNT(*) FROM listes", false},
    {"desabonnes", "SELECT COUNT(*) FROM desabonnes", false},
    {"campagnes_actives", "SELECT COUNT(*) FROM campagnes WHERE statut = 'active'", false},
    {"en_file", SQL_EN_FILE, false},
    {"envoyes_jour", "SELECT COUNT(*) FROM messages WHERE substr(envoye_le, 1, 10) = ?", true},
    {"livres_jour", "SELECT COUNT(*) FROM messages WHERE substr(livre_le, 1, 10) = ?", true},
    {"echecs_jour",
     "SELECT COUNT(*) FROM messages WHERE statut = 'echec' AND substr(cree_le, 1, 10) = ?", true},
    {"passerelles", "SELECT COUNT(*) FROM passerelles WHERE actif = 1", false},
}};

}  // namespace

std::int64_t messages_en_file(Connexion& con) { return con.entier(SQL_EN_FILE); }

nlohmann::ordered_json tableau_de_bord(Instant maintenant) {
  const std::string aujourdhui = iso(maintenant.utc).substr(0, 10);
  nlohmann::ordered_json t = nlohmann::ordered_json::object();
  auto con = db();
  for (const auto& c : COMPTES)
    t[std::string(c.cle)] = con->entier(c.sql, c.du_jour ? Params{aujourdhui} : Params{});
  return t;
}

}  // namespace orva
