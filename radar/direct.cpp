#include "radar/direct.h"
#include "radar/direct_details.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <future>
#include <numeric>
#include <unordered_map>
#include <vector>

#include "core/socle/horloge.h"
#include "core/statuts.h"
#include "core/texte.h"
#include "radar/classement.h"
#include "radar/lecture.h"
#include "radar/villes.h"

namespace orva::radar {

namespace {

using nlohmann::ordered_json;

constexpr std::size_t APERCU_REPONSE = 180;

using detail::arrondi;
using detail::colonne_texte;

// Place les événements sur la carte : la ville du contact quand on la reconnaît, sinon la
// ville de départ, calculée une fois et seulement si l'on en a besoin (elle compte les
// villes de tous les contacts).
class Placement {
 public:
  explicit Placement(Connexion& con) : con_(con) {}

  std::string_view ville(std::string_view texte) {
    auto it = connues_.find(texte);
    if (it == connues_.end()) it = connues_.emplace(std::string(texte), localiser(texte)).first;
    if (it->second) return *it->second;
    if (!siege_) siege_ = siege(con_);
    return *siege_;
  }

 private:
  Connexion& con_;
  detail::TableTexte<std::optional<std::string_view>> connues_;
  std::optional<std::string> siege_;
};

}  // namespace

std::string detail::plus_jours(std::string_view iso_, std::int64_t jours) {
  const auto t = parse_iso(iso_);
  if (!t) return std::string(iso_);
  return iso(t->utc + std::chrono::days(jours));
}

// ---------------------------------------------------------------- en direct

// Le message et le contact peuvent avoir disparu : l'événement reste, sur la ville de départ.
constexpr std::string_view SQL_EVENEMENTS_DEPUIS =
    "SELECT e.id, e.type, e.cree_le, c.ville, c.entreprise FROM evenements e "
    "LEFT JOIN messages m ON m.id = e.message_id "
    "LEFT JOIN contacts c INDEXED BY idx_contacts_radar ON c.msisdn = m.msisdn "
    "WHERE e.id > ? AND e.type IN ('envoye', 'livre', 'echec') ORDER BY e.id LIMIT ?";

ordered_json EvenementDirect::json() const {
  ordered_json e;
  e["id"] = id;
  e["type"] = type;
  e["le"] = le;
  e["ville"] = ville;
  e["nom"] = nom;
  return e;
}

std::vector<EvenementDirect> evenements_depuis(std::int64_t depuis, std::int64_t limite) {
  auto con = db();
  Placement placement(*con);
  std::vector<EvenementDirect> v;
  // Jamais plus que le plafond : la page rappelle sans cesse, et une limite négative
  // voudrait dire « tout » pour la base.
  limite = std::clamp<std::int64_t>(limite, 0, EVENEMENTS_DIRECT_MAX);
  for (const auto& l : con->lignes(SQL_EVENEMENTS_DEPUIS, {depuis, limite}))
    v.push_back({l.entier("id"), l.texte("type"), l.texte("cree_le"),
                 std::string(placement.ville(l.texte("ville"))),
                 utf8_propre(l.texte("entreprise"))});
  return v;
}

// ---------------------------------------------------------------- rejeu

// Dans l'ordre des envois ; l'index des envois (par campagne, ou par date) donne cet ordre.
constexpr std::string_view SQL_REJEU_CAMPAGNE =
    "SELECT m.msisdn, m.statut, m.envoye_le, m.livre_le, c.ville, c.entreprise "
    "FROM messages m JOIN campagnes k ON k.id = m.campagne_id "
    "LEFT JOIN contacts c INDEXED BY idx_contacts_radar ON c.msisdn = m.msisdn "
    "WHERE m.campagne_id = ? AND m.envoye_le IS NOT NULL ORDER BY m.envoye_le, m.id";
constexpr std::string_view SQL_REJEU_TOUT =
    "SELECT m.msisdn, m.statut, m.envoye_le, m.livre_le, c.ville, c.entreprise "
    "FROM messages m JOIN campagnes k ON k.id = m.campagne_id "
    "LEFT JOIN contacts c INDEXED BY idx_contacts_radar ON c.msisdn = m.msisdn "
    "WHERE m.envoye_le IS NOT NULL ORDER BY m.envoye_le, m.id";

namespace {

struct Brut {
  std::string quand;
  char k;
  std::string_view v;
  std::string n;
  std::optional<std::string> x;
};

}  // namespace

Rejeu rejeu(std::optional<std::int64_t> campagne_id, double duree_cible_s) {
  auto con = db();
  // Chaque message cherche son contact dans l'index du carnet : avec le cache de 2 Mio, ses
  // pages étaient relues du fichier à chaque recherche ou presque.
  con->agrandir_cache(16384);
  Placement placement(*con);
  const bool une_campagne = campagne_id && *campagne_id != 0;

  std::vector<Brut> bruts;
  std::unordered_map<std::string, std::string> premier_envoi;
  std::string dernier_envoi;
  std::int64_t total = 0;
  // Les réponses ne comptent que s'il y a eu un envoi : leur classement part dès le premier,
  // sur une autre connexion dans un autre fil, pendant la lecture des envois. En cas d'erreur
  // ici, la destruction du futur attend la fin de l'autre fil.
  std::future<std::vector<EntrantClasse>> reponses;
  detail::parcourir(
      *con, une_campagne ? SQL_REJEU_CAMPAGNE : SQL_REJEU_TOUT,
      une_campagne ? Params{*campagne_id} : Params{}, [&](sqlite3_stmt* s) {
        if (!reponses.valid())
          reponses =
              std::async(std::launch::async, [] { return entrants_classes(ENTRANTS_REJEU); });
        const std::string_view envoye = colonne_texte(s, 2);
        const std::string_view v = placement.ville(colonne_texte(s, 4));
        std::string n = utf8_propre(colonne_texte(s, 5));
        bruts.push_back({std::string(envoye), 'e', v, n, std::nullopt});
        ++total;
        // Livré puis déclaré en échec : c'est la livraison qui s'est vue.
        if (sqlite3_column_type(s, 3) != SQLITE_NULL)
          bruts.push_back({std::string(colonne_texte(s, 3)), 'l', v, std::move(n), std::nullopt});
        else if (colonne_texte(s, 1) == texte(StatutMessage::echec))
          bruts.push_back({std::string(envoye), 'x', v, std::move(n), std::nullopt});
        premier_envoi.try_emplace(std::string(colonne_texte(s, 0)), envoye);
        dernier_envoi = envoye;
      });

  if (total > 0) {
    const std::string limite = detail::plus_jours(dernier_envoi, JOURS_REPONSE);
    for (const EntrantClasse& e : reponses.get()) {
      const bool stop = e.classement.categorie == "stop";
      if (!stop && e.classement.categorie != "prospect") continue;
      auto p = premier_envoi.find(e.msisdn);
      if (p == premier_envoi.end() || e.recu_le < p->second || e.recu_le > limite) continue;
      std::optional<std::string> x;
      if (stop)
        x = "STOP";
      else if (!e.corps.empty())
        x = couper_caracteres(e.corps, APERCU_REPONSE);
      bruts.push_back({e.recu_le, stop ? 's' : 'r', placement.ville(e.ville), e.nom, std::move(x)});
    }
  }
  if (bruts.empty()) return Rejeu{};
  // On trie les rangs, pas les événements : moins de textes à déplacer.
  std::vector<std::size_t> ordre(bruts.size());
  std::iota(ordre.begin(), ordre.end(), std::size_t{0});
  std::stable_sort(ordre.begin(), ordre.end(),
                   [&](std::size_t a, std::size_t b) { return bruts[a].quand < bruts[b].quand; });

  // Horloge comprimée : chaque silence compte pour au plus TROU_MAX_S secondes, une nuit
  // sans envoi ne vide pas l'écran pendant tout le rejeu.
  std::vector<std::int64_t> positions;
  positions.reserve(bruts.size());
  std::int64_t cumul = 0;
  std::optional<Instant> precedent = parse_iso(bruts[ordre.front()].quand);
  for (std::size_t i : ordre) {
    const auto t = parse_iso(bruts[i].quand);
    if (t && precedent)
      cumul += std::clamp<std::int64_t>((t->utc - precedent->utc).count(), 0, TROU_MAX_S);
    if (t) precedent = t;
    positions.push_back(cumul);
  }
  const double echelle = cumul == 0 ? 0.0 : duree_cible_s / static_cast<double>(cumul);

  Rejeu j;
  j.evenements.reserve(bruts.size());
  for (std::size_t r = 0; r < ordre.size(); ++r) {
    // Chaque rang ne sert qu'une fois : ses textes passent tels quels dans l'événement.
    Brut& b = bruts[ordre[r]];
    j.evenements.push_back({arrondi(static_cast<double>(positions[r]) * echelle, 2), b.k,
                            std::string(b.v), std::move(b.n), std::move(b.quand), std::move(b.x)});
  }
  j.duree = arrondi(static_cast<double>(cumul) * echelle, 1);
  j.debut = j.evenements.front().le;
  j.fin = j.evenements.back().le;
  j.total = total;
  return j;
}

ordered_json Rejeu::json() const {
  // Des dizaines de milliers d'objets : chacun reçoit ses clés dans l'ordre, sans recherche.
  ordered_json liste = ordered_json::array();
  liste.get_ref<ordered_json::array_t&>().reserve(evenements.size());
  for (const EvenementRejeu& e : evenements) {
    ordered_json o = ordered_json::object();
    auto& champs = o.get_ref<ordered_json::object_t&>();
    champs.reserve(6);
    champs.emplace_back("t", e.t);
    champs.emplace_back("k", std::string(1, e.k));
    champs.emplace_back("v", e.v);
    champs.emplace_back("n", e.n);
    champs.emplace_back("h", e.le.substr(0, 16));
    if (e.x) champs.emplace_back("x", *e.x);
    liste.get_ref<ordered_json::array_t&>().push_back(std::move(o));
  }
  ordered_json j = detail::objet(5);
  j["evenements"] = std::move(liste);
  j["duree"] = duree;
  j["debut"] = debut ? ordered_json(*debut) : ordered_json(nullptr);
  j["fin"] = fin ? ordered_json(*fin) : ordered_json(nullptr);
  j["total"] = total;
  return j;
}

}  // namespace orva::radar
