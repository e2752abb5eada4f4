#include "core/statistiques.h"
#include "core/contacts.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "core/socle/stockage.h"

namespace orva {

// Percentage to one decimal, with exact halves going to the even tenth. 2 out of 3 gives q = 666
// and r = 2, rounded up to 66.7; 49 out of 400 gives 122 and an exact half, kept at 12.2. A zero
// total yields 0.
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

std::string nombre_fr(std::int64_t n) {
  const bool negatif = n < 0;
  std::string chiffres = std::to_string(n);
  if (negatif) chiffres.erase(0, 1);
  std::string r;
  for (std::size_t i = 0; i < chiffres.size(); ++i) {
    if (i > 0 && (chiffres.size() - i) % 3 == 0) r += "\u00a0";
    r += chiffres[i];
  }
  return negatif ? "-" + r : r;
}

std::string pourcent_fr(double valeur, SignePourcent signe) {
  const std::int64_t dixiemes = std::llround(valeur * 10);
  std::string r = nombre_fr(dixiemes / 10);
  if (dixiemes % 10 != 0) r += "," + std::to_string(std::abs(dixiemes % 10));
  return signe == SignePourcent::avec ? r + "\u00a0%" : r;
}

namespace {

// Les statuts de message comptés un à un, dans l'ordre de leur JSON.
struct CompteStatut {
  StatutMessage statut;
  std::int64_t StatsCampagne::*champ;
};
constexpr std::array<CompteStatut, 6> STATUTS = {{
    {StatutMessage::en_attente, &StatsCampagne::en_attente},
    {StatutMessage::en_cours, &StatsCampagne::en_cours},
    {StatutMessage::envoye, &StatsCampagne::envoye},
    {StatutMessage::livre, &StatsCampagne::livre},
    {StatutMessage::echec, &StatsCampagne::echec},
    {StatutMessage::bloque, &StatsCampagne::bloque},
}};

// Les comptes que la base tient par campagne et statut (compteurs_campagne) : quelques lignes,
// quelle que soit la taille de la campagne.
constexpr std::string_view SQL_PAR_STATUT =
    "SELECT statut, messages AS n, parts FROM compteurs_campagne WHERE campagne_id = ?";

}  // namespace

std::int64_t StatsCampagne::par_statut(StatutMessage statut) const {
  for (const auto& s : STATUTS)
    if (s.statut == statut) return this->*s.champ;
  return 0;
}

nlohmann::ordered_json StatsCampagne::json() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const auto& s : STATUTS) j[std::string(texte(s.statut))] = this->*s.champ;
  j["total"] = total;
  j["parts"] = parts;
  j["traites"] = traites;
  j["progression"] = progression;
  j["taux_livraison"] = taux_livraison;
  return j;
}

StatsCampagne stats_campagne(std::int64_t campagne_id) {
  StatsCampagne s;
  {
    auto con = db();
    for (const Ligne& l : con->lignes(SQL_PAR_STATUT, {campagne_id})) {
      // Un statut inconnu ne compte que dans le total.
      const std::optional<StatutMessage> statut = lire_statut_message(l.texte("statut"));
      const std::int64_t n = l.entier("n");
      for (const auto& c : STATUTS)
        if (c.statut == statut) s.*c.champ = n;
      s.total += n;
      s.parts += l.entier("parts");
    }
  }
  s.traites = s.envoye + s.livre + s.echec;
  s.progression = pourcentage(s.traites, s.total);
  s.taux_livraison = pourcentage(s.livre, s.traites);
  return s;
}

namespace {

// Par les campagnes actives (index des statuts de campagne), puis leurs comptes par statut :
// deux lignes par campagne, au lieu de chaque message en file.
constexpr std::string_view SQL_EN_FILE =
    "SELECT COALESCE(SUM(k.messages), 0) FROM campagnes c "
    "JOIN compteurs_campagne k ON k.campagne_id = c.id "
    "WHERE c.statut = 'active' AND k.statut IN ('en_attente', 'en_cours')";

struct Compte {
  std::string_view cle;
  std::int64_t TableauDeBord::*champ;
  std::string_view sql;
  bool du_jour;  // la requête attend les dates UTC du jour et du lendemain
};

// Un horodatage tombe aujourd'hui quand il est entre la date du jour (comprise) et celle du
// lendemain (exclue) : la même chose que ses dix premiers caractères égaux à la date du jour,
// mais l'index de la colonne y répond au lieu de relire tous les messages.
constexpr std::array<Compte, 10> COMPTES = {{
    {"contacts", &TableauDeBord::contacts,
     "SELECT n FROM compteurs_contacts WHERE compte = 'contacts'", false},
    {"joignables", &TableauDeBord::joignables,
     "SELECT n FROM compteurs_contacts WHERE compte = 'joignables'", false},
    {"listes", &TableauDeBord::listes, "SELECT COUNT(*) FROM listes", false},
    {"desabonnes", &TableauDeBord::desabonnes, "SELECT COUNT(*) FROM desabonnes", false},
    {"campagnes_actives", &TableauDeBord::campagnes_actives,
     "SELECT COUNT(*) FROM campagnes WHERE statut = 'active'", false},
    {"en_file", &TableauDeBord::en_file, SQL_EN_FILE, false},
    {"envoyes_jour", &TableauDeBord::envoyes_jour,
     "SELECT COUNT(*) FROM messages WHERE envoye_le >= ? AND envoye_le < ?", true},
    {"livres_jour", &TableauDeBord::livres_jour,
     "SELECT COUNT(*) FROM messages WHERE livre_le >= ? AND livre_le < ?", true},
    {"echecs_jour", &TableauDeBord::echecs_jour,
     "SELECT COUNT(*) FROM messages WHERE statut = 'echec' AND cree_le >= ? AND cree_le < ?", true},
    {"passerelles", &TableauDeBord::passerelles, "SELECT COUNT(*) FROM passerelles WHERE actif = 1",
     false},
}};

}  // namespace

std::int64_t messages_en_file(Connexion& con) { return con.entier(SQL_EN_FILE); }

nlohmann::ordered_json TableauDeBord::json() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const auto& c : COMPTES) j[std::string(c.cle)] = this->*c.champ;
  return j;
}

std::vector<std::string_view> requetes_tableau_de_bord() {
  std::vector<std::string_view> r;
  for (const auto& c : COMPTES) r.push_back(c.sql);
  return r;
}

TableauDeBord tableau_de_bord(Instant maintenant) {
  const auto minuit = std::chrono::floor<std::chrono::days>(maintenant.utc);
  const std::string aujourdhui = date_utc(minuit);
  const std::string demain = date_utc(minuit + std::chrono::days{1});
  TableauDeBord t;
  auto con = db();
  for (const auto& c : COMPTES)
    t.*c.champ = con->entier(c.sql, c.du_jour ? Params{aujourdhui, demain} : Params{});
  return t;
}

}  // namespace orva
