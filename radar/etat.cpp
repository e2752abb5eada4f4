#include "radar/etat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <unordered_map>
#include <unordered_set>

#include "core/campagnes.h"
#include "core/contacts.h"
#include "core/numeros.h"
#include "core/statistiques.h"
#include "core/statuts.h"
#include "core/texte.h"
#include "radar/annonces.h"
#include "radar/classement.h"
#include "radar/lecture.h"
#include "radar/pistes.h"
#include "radar/villes.h"

namespace orva::radar {

namespace {

using nlohmann::ordered_json;
using namespace std::chrono;

constexpr int JOURS_HISTORIQUE = 45;
constexpr std::size_t TAILLE_FIL = 40;
constexpr std::size_t APERCU_BRUIT = 110;

using detail::arrondi;
using detail::colonne_texte;

// ---------------------------------------------------------------- chiffres clés

// Les messages livrés et ceux déjà traités (livrés, envoyés, en échec) viennent des comptes par
// campagne et statut que la base tient, sans recompter les messages.
constexpr std::string_view SQL_CHIFFRES =
    "SELECT (SELECT COUNT(*) FROM campagnes WHERE statut = 'active') AS campagnes_actives, "
    "       (SELECT COALESCE(MAX(id), 0) FROM evenements) AS dernier_evenement, "
    "       (SELECT COALESCE(MAX(id), 0) FROM entrants) AS dernier_entrant, "
    "       (SELECT COALESCE(SUM(messages), 0) FROM compteurs_campagne "
    "        WHERE statut = 'livre') AS livres, "
    "       (SELECT COALESCE(SUM(messages), 0) FROM compteurs_campagne "
    "        WHERE statut IN ('envoye', 'echec')) AS envoyes";

// ---------------------------------------------------------------- téléphone

constexpr std::string_view SQL_PASSERELLE =
    "SELECT nom, appareil, batterie, derniere_vue, envoyes_jour, quota_jour FROM passerelles "
    "WHERE actif = 1 ORDER BY derniere_vue DESC, id LIMIT 1";
constexpr std::string_view SQL_DEBIT_HEURE = "SELECT COUNT(*) FROM messages WHERE envoye_le >= ?";

TelephoneRadar passerelle(Connexion& con, std::int64_t delai_vivante, Instant maintenant) {
  TelephoneRadar t;
  auto p = con.ligne(SQL_PASSERELLE);
  if (!p) return t;
  const std::string vue = p->texte("derniere_vue");
  const auto instant = parse_iso(vue);
  if (instant) t.age_s = (maintenant.utc - instant->utc).count();
  t.presente = true;
  t.nom = utf8_propre(p->texte("nom"));
  t.appareil = utf8_propre(p->texte("appareil"));
  t.batterie = p->entier("batterie", -1);
  t.vivante = t.age_s.has_value() && *t.age_s <= delai_vivante;
  if (!vue.empty()) t.derniere_vue = utf8_propre(vue);
  t.envoyes_jour = p->entier("envoyes_jour");
  t.quota_jour = p->entier("quota_jour");
  t.debit_heure = con.entier(SQL_DEBIT_HEURE, {iso(maintenant.utc - hours(1))});
  return t;
}

// ---------------------------------------------------------------- carte

// Une orthographe de ville telle que les contacts l'emploient.
struct Orthographe {
  std::string ville;
  std::int64_t contacts = 0;
  std::int64_t joignables = 0;
  std::int64_t livres = 0;
};

// Les comptes par orthographe que la base tient à chaque changement d'un contact ou d'un message
// livré, dans l'ordre du texte (octet par octet, comme un GROUP BY ville) : une ligne par
// orthographe au lieu de tout le carnet et de tous les livrés rapprochés par numéro.
constexpr std::string_view SQL_VILLES_CONTACTS =
    "SELECT ville, contacts, joignables, livres FROM villes_contacts WHERE contacts > 0 "
    "ORDER BY ville";

std::vector<Orthographe> orthographes(Connexion& con) {
  std::vector<Orthographe> v;
  detail::parcourir(con, SQL_VILLES_CONTACTS, {}, [&](sqlite3_stmt* s) {
    v.push_back({std::string(colonne_texte(s, 0)), sqlite3_column_int64(s, 1),
                 sqlite3_column_int64(s, 2), sqlite3_column_int64(s, 3)});
  });
  return v;
}

std::vector<detail::VilleFrequente> plus_frequentes(const std::vector<Orthographe>& v) {
  std::vector<detail::VilleFrequente> f;
  for (const auto& o : v)
    if (!o.ville.empty()) f.push_back({o.ville, o.contacts});
  std::stable_sort(f.begin(), f.end(),
                   [](const auto& a, const auto& b) { return a.contacts > b.contacts; });
  return f;
}

CarteRadar carte(const std::vector<Orthographe>& orthographes, const std::string& cle_siege) {
  struct Releve {
    const Ville* ville;
    std::string nom;
    std::int64_t nom_contacts = 0;
    std::int64_t contacts = 0, livres = 0, joignables = 0;
  };
  std::vector<Releve> releves;
  CarteRadar c;
  for (const auto& o : orthographes) {
    auto cle = localiser(o.ville);
    if (!cle) {
      c.inconnues_contacts += o.contacts;
      c.inconnues_livres += o.livres;
      continue;
    }
    auto it = std::find_if(releves.begin(), releves.end(),
                           [&](const Releve& r) { return r.ville->cle == *cle; });
    if (it == releves.end()) {
      releves.push_back({ville_ci(*cle), o.ville, o.contacts});
      it = releves.end() - 1;
    } else if (o.contacts > it->nom_contacts) {
      it->nom = o.ville;
      it->nom_contacts = o.contacts;
    }
    it->contacts += o.contacts;
    it->livres += o.livres;
    it->joignables += o.joignables;
  }
  std::stable_sort(releves.begin(), releves.end(),
                   [](const Releve& a, const Releve& b) { return a.contacts > b.contacts; });

  for (const auto& r : releves)
    c.villes.push_back({r.ville->cle, utf8_propre(r.nom), r.contacts, r.livres, r.joignables,
                        r.ville->lat, r.ville->lon, dans_abidjan(r.ville->cle)});
  if (const Ville* s = ville_ci(cle_siege)) c.siege = *s;
  c.siege_cle = cle_siege;
  c.siege_abidjan = dans_abidjan(cle_siege);
  return c;
}

// ---------------------------------------------------------------- historique et campagnes

// Les messages datés de chaque campagne et de chaque jour, tenus par la base (activite_jour) :
// quelques lignes par campagne au lieu de chaque envoi. Un intervalle de jours sur la clé des
// dix premiers caractères retient les mêmes messages que l'intervalle de dates sur envoye_le.
// Seules les campagnes qui ont au moins un message envoyé sont montrées.
constexpr std::string_view SQL_CAMPAGNES_ENVOI =
    "SELECT c.id, c.nom, c.statut, "
    "  (SELECT TOTAL(envoyes) FROM activite_jour WHERE campagne_id = c.id AND jour < ?1) "
    "  + (SELECT TOTAL(envoyes) FROM activite_jour WHERE campagne_id = c.id AND jour >= ?2) "
    "    AS hors_periode, "
    "  c.priorite >= ?3 AS service "
    "FROM campagnes c "
    "WHERE EXISTS (SELECT 1 FROM activite_jour WHERE campagne_id = c.id AND envoyes > 0) "
    "ORDER BY c.id DESC";
// Les jours de la période, toutes campagnes : les livraisons comptent toutes, les envois
// seulement pour les campagnes montrées.
constexpr std::string_view SQL_JOURS_PERIODE =
    "SELECT campagne_id, jour, envoyes, livres FROM activite_jour INDEXED BY idx_activite_jour "
    "WHERE jour >= ?1 AND jour < ?2";

struct Envois {
  std::vector<JourRadar> historique;
  std::vector<CampagneRadar> campagnes;
};

Envois envois(Connexion& con, Instant maintenant) {
  // Début de chacun des jours de la période, puis demain.
  const sys_days premier_jour = floor<days>(maintenant.utc) - days(JOURS_HISTORIQUE - 1);
  std::vector<std::string> bornes;
  for (int i = 0; i <= JOURS_HISTORIQUE; ++i)
    bornes.push_back(iso(sys_seconds(premier_jour + days(i))).substr(0, 10));
  std::vector<std::int64_t> envoyes(JOURS_HISTORIQUE, 0), livres(JOURS_HISTORIQUE, 0);
  Envois e;
  std::vector<CampagneRadar>& campagnes = e.campagnes;
  std::unordered_map<std::int64_t, std::size_t> rang_campagne;
  const Params params = {bornes.front(), bornes.back(), PRIORITE_SERVICE};
  detail::parcourir(con, SQL_CAMPAGNES_ENVOI, params, [&](sqlite3_stmt* s) {
    const std::int64_t id = sqlite3_column_int64(s, 0);
    rang_campagne.emplace(id, campagnes.size());
    campagnes.push_back({id, utf8_propre(colonne_texte(s, 1)),
                         statut_campagne_en_base(colonne_texte(s, 2)), sqlite3_column_int64(s, 3),
                         sqlite3_column_int64(s, 4) != 0});
  });
  detail::parcourir(con, SQL_JOURS_PERIODE, {bornes.front(), bornes.back()}, [&](sqlite3_stmt* s) {
    // Le jour i va de bornes[i] (compris) à bornes[i + 1] (exclu), comme l'intervalle de dates.
    const std::string_view jour = colonne_texte(s, 1);
    const auto apres =
        std::upper_bound(bornes.begin(), bornes.end(), jour,
                         [](std::string_view j, const std::string& b) { return j < b; });
    const auto i = static_cast<std::size_t>(apres - bornes.begin() - 1);
    livres.at(i) += sqlite3_column_int64(s, 3);
    const auto c = rang_campagne.find(sqlite3_column_int64(s, 0));
    if (c == rang_campagne.end()) return;
    const std::int64_t n = sqlite3_column_int64(s, 2);
    envoyes.at(i) += n;
    campagnes[c->second].envoyes += n;
  });
  for (int i = 0; i < JOURS_HISTORIQUE; ++i)
    e.historique.push_back({bornes[i], envoyes[i], livres[i]});
  return e;
}

// ---------------------------------------------------------------- délai de réponse

// Pour chaque premier message prospect d'un numéro : le dernier envoi marketing qui le
// précède (ou tombe à la même seconde). Une requête pour tous, par l'index des numéros.
constexpr std::string_view SQL_ENVOIS_AVANT_REPONSE =
    "SELECT r.value ->> 0 AS msisdn, r.value ->> 1 AS recu_le, "
    "       (SELECT MAX(m.envoye_le) FROM messages m JOIN campagnes c ON c.id = m.campagne_id "
    "        WHERE m.msisdn = r.value ->> 0 AND c.priorite < 10 "
    "          AND m.envoye_le <= r.value ->> 1) AS envoye_le "
    "FROM json_each(?) r";

std::optional<std::int64_t> delai_reponse(Connexion& con, const std::vector<EntrantClasse>& fil) {
  // Le fil va du plus récent au plus ancien : on le remonte pour garder le premier.
  std::unordered_set<std::string_view> vus;
  nlohmann::json premiers = nlohmann::json::array();
  for (auto it = fil.rbegin(); it != fil.rend(); ++it)
    if (it->classement.categorie == "prospect" && vus.insert(it->msisdn).second)
      premiers.push_back({it->msisdn, it->recu_le});
  if (premiers.empty()) return std::nullopt;
  std::vector<double> delais;
  for (const auto& l : con.lignes(SQL_ENVOIS_AVANT_REPONSE, {premiers.dump()})) {
    const auto recu = parse_iso(l.texte("recu_le"));
    const auto envoye = parse_iso(l.texte("envoye_le"));
    if (recu && envoye)
      delais.push_back(static_cast<double>((recu->utc - envoye->utc).count()) / 60.0);
  }
  return detail::mediane_minutes(std::move(delais));
}

// ---------------------------------------------------------------- bruit

std::vector<BruitRadar> bruit(const std::vector<EntrantClasse>& fil) {
  struct Entree {
    const EntrantClasse* dernier;
    std::int64_t nb = 0;
  };
  std::vector<Entree> v;
  std::unordered_map<std::string_view, std::size_t> rang;
  for (const auto& e : fil) {
    if (e.classement.categorie != "service") continue;
    auto [it, nouveau] = rang.try_emplace(e.msisdn, v.size());
    if (nouveau) v.push_back({&e});
    ++v[it->second].nb;
  }
  std::stable_sort(v.begin(), v.end(),
                   [](const Entree& a, const Entree& b) { return a.nb > b.nb; });
  std::vector<BruitRadar> b;
  for (const auto& e : v) {
    const EntrantClasse& d = *e.dernier;
    b.push_back({d.numero.empty() ? d.msisdn : d.numero, e.nb, d.recu_le, d.classement.raison,
                 couper_caracteres(d.corps, APERCU_BRUIT), d.classement.sensible});
  }
  return b;
}

// ---------------------------------------------------------------- réglages

constexpr std::string_view SQL_REGLAGES_ETAT =
    "SELECT cle, valeur FROM parametres "
    "WHERE cle IN ('societe_ville', 'societe_nom', 'pays', 'annonce_vocale')";

// ---------------------------------------------------------------- second fil

// Les messages reçus et leur classement, le délai de réponse, les désabonnements douteux et
// l'historique des envois se lisent sur une autre connexion, dans un autre fil, pendant que
// celui-ci lit les chiffres, la carte et le téléphone : l'appel dure le plus long des deux au
// lieu de leur somme.
// Aucune transaction de lecture ne tient ensemble les chiffres d'un même appel (chaque requête
// lit la base telle qu'elle est à son tour) : les lire sur deux connexions ne change rien.
struct Lectures {
  std::vector<EntrantClasse> fil;
  std::optional<std::int64_t> delai;
  detail::Signature signature;
  std::vector<StopDouteux> stop_douteux;
  Envois envois;
};

Lectures lire_entrants_et_envois(Instant maintenant) {
  auto con = db();
  Lectures l;
  l.fil = entrants_classes(*con, 400);
  // Tout de suite après le fil : le délai relit les messages des mêmes numéros, dont les
  // pages sont encore dans le cache.
  l.delai = delai_reponse(*con, l.fil);
  l.signature = detail::signature(*con);
  l.stop_douteux = stop_douteux(*con);
  l.envois = envois(*con, maintenant);
  return l;
}

}  // namespace

namespace detail {

std::optional<std::int64_t> mediane_minutes(std::vector<double> delais) {
  if (delais.empty()) return std::nullopt;
  std::sort(delais.begin(), delais.end());
  // nearbyint suit le mode d'arrondi courant : au plus proche, moitiés vers le pair.
  return static_cast<std::int64_t>(std::nearbyint(delais[delais.size() / 2]));
}

}  // namespace detail

EtatRadar etat(std::int64_t delai_vivante, Instant maintenant) {
  // En cas d'erreur ici, la destruction du futur attend la fin de l'autre fil.
  auto en_parallele = std::async(std::launch::async, lire_entrants_et_envois, maintenant);
  auto con = db();
  const auto chiffres = con->ligne(SQL_CHIFFRES);
  const auto villes = orthographes(*con);
  EtatRadar etat;
  ChiffresRadar& kpi = etat.kpi;
  for (const auto& o : villes) {
    kpi.contacts += o.contacts;
    kpi.joignables += o.joignables;
  }
  std::string societe_ville, societe, pays = "CI", annonce = "0";
  for (const auto& l : con->lignes(SQL_REGLAGES_ETAT)) {
    const std::string cle = l.texte("cle");
    std::string& valeur = cle == "societe_ville" ? societe_ville
                          : cle == "societe_nom" ? societe
                          : cle == "pays"        ? pays
                                                 : annonce;
    valeur = l.texte("valeur");
  }
  const std::string cle_siege = detail::siege_parmi(societe_ville, plus_frequentes(villes));

  kpi.livres = chiffres->entier("livres");
  kpi.traites = kpi.livres + chiffres->entier("envoyes");
  kpi.taux_livraison =
      kpi.traites == 0 ? 0.0 : arrondi(static_cast<double>(kpi.livres) * 100.0 / kpi.traites, 1);
  // La règle de la file est celle du tableau de bord : les deux pages donnent le même chiffre.
  kpi.en_file = messages_en_file(*con);
  kpi.campagnes_actives = chiffres->entier("campagnes_actives");
  kpi.dernier_evenement = chiffres->entier("dernier_evenement");
  kpi.dernier_entrant = chiffres->entier("dernier_entrant");

  auto lu_ailleurs = en_parallele.get();
  const auto& fil = lu_ailleurs.fil;
  std::unordered_set<std::string_view> prospects;
  for (const auto& e : fil) {
    const std::string& c = e.classement.categorie;
    auto part = std::find_if(etat.repartition.begin(), etat.repartition.end(),
                             [&](const PartCategorie& p) { return p.categorie == c; });
    if (part == etat.repartition.end())
      etat.repartition.push_back({c, 1});
    else
      ++part->nb;
    if (c == "prospect") prospects.insert(e.msisdn);
    if (c == "stop") ++kpi.vrais_stop;
    if (c == "service") ++kpi.bruit;
  }
  etat.pistes = detail::cartes(lu_ailleurs.signature, fil);
  for (const auto& p : etat.pistes) {
    if (p.repondu) continue;
    ++kpi.a_traiter;
    if (p.chaleur == "urgent" || p.chaleur == "chaud") ++kpi.chaudes;
  }
  kpi.entrants = fil.size();
  kpi.reponses_prospects = prospects.size();
  kpi.delai_reponse_min = lu_ailleurs.delai;

  etat.passerelle = passerelle(*con, delai_vivante, maintenant);
  etat.carte = carte(villes, cle_siege);
  etat.historique = std::move(lu_ailleurs.envois.historique);
  etat.fil.assign(fil.begin(),
                  fil.begin() + static_cast<std::ptrdiff_t>(std::min(fil.size(), TAILLE_FIL)));
  etat.bruit = bruit(fil);
  etat.stop_douteux = std::move(lu_ailleurs.stop_douteux);
  etat.campagnes = std::move(lu_ailleurs.envois.campagnes);
  etat.voix = {voix_serveur_possible(), annonce == "1"};
  etat.societe = utf8_propre(societe);
  etat.pays = pays;
  etat.horodatage = iso(maintenant.utc);
  return etat;
}

// ---------------------------------------------------------------- JSON de la page

namespace {

ordered_json point(const Ville& v) { return ordered_json::array({v.lat, v.lon}); }

}  // namespace

ordered_json ChiffresRadar::json() const {
  ordered_json kpi;
  kpi["contacts"] = contacts;
  kpi["joignables"] = joignables;
  kpi["livres"] = livres;
  kpi["traites"] = traites;
  kpi["taux_livraison"] = taux_livraison;
  kpi["en_file"] = en_file;
  kpi["campagnes_actives"] = campagnes_actives;
  kpi["dernier_evenement"] = dernier_evenement;
  kpi["dernier_entrant"] = dernier_entrant;
  kpi["entrants"] = entrants;
  kpi["reponses_prospects"] = reponses_prospects;
  kpi["a_traiter"] = a_traiter;
  kpi["chaudes"] = chaudes;
  kpi["vrais_stop"] = vrais_stop;
  kpi["bruit"] = bruit;
  kpi["delai_reponse_min"] = ou_nul(delai_reponse_min);
  return kpi;
}

ordered_json TelephoneRadar::json() const {
  ordered_json j;
  j["presente"] = presente;
  if (!presente) return j;
  j["nom"] = nom;
  j["appareil"] = appareil;
  j["batterie"] = batterie;
  j["vivante"] = vivante;
  j["derniere_vue"] = ou_nul(derniere_vue);
  j["age_s"] = ou_nul(age_s);
  j["envoyes_jour"] = envoyes_jour;
  j["quota_jour"] = quota_jour;
  j["debit_heure"] = debit_heure;
  j["debit_max"] = debit_max;
  return j;
}

ordered_json CarteRadar::json() const {
  ordered_json liste = ordered_json::array();
  for (const auto& r : villes) {
    ordered_json v;
    v["cle"] = r.cle;
    v["nom"] = r.nom;
    v["contacts"] = r.contacts;
    v["livres"] = r.livres;
    v["joignables"] = r.joignables;
    v["lat"] = r.lat;
    v["lon"] = r.lon;
    v["abidjan"] = r.abidjan;
    liste.push_back(std::move(v));
  }
  ordered_json j = detail::objet(8);
  j["villes"] = std::move(liste);
  j["inconnues"] = {{"contacts", inconnues_contacts}, {"livres", inconnues_livres}};
  ordered_json contour = ordered_json::array();
  for (const auto& p : CONTOUR_CI) contour.push_back(ordered_json::array({p.lon, p.lat}));
  j["contour"] = std::move(contour);
  j["cadre_abidjan"] = {{"lat_min", CADRE_ABIDJAN.lat_min},
                        {"lat_max", CADRE_ABIDJAN.lat_max},
                        {"lon_min", CADRE_ABIDJAN.lon_min},
                        {"lon_max", CADRE_ABIDJAN.lon_max}};
  j["siege"] = siege ? point(*siege) : ordered_json(nullptr);
  j["siege_cle"] = siege_cle;
  j["siege_abidjan"] = siege_abidjan;
  j["abidjan"] = point(*ville_ci(SIEGE_DEFAUT));
  return j;
}

ordered_json EtatRadar::json() const {
  ordered_json j = detail::objet(14);
  j["kpi"] = kpi.json();
  j["passerelle"] = passerelle.json();
  j["carte"] = carte.json();
  ordered_json jours = ordered_json::array();
  for (const auto& h : historique) {
    ordered_json jour;
    jour["jour"] = h.jour;
    jour["envoyes"] = h.envoyes;
    jour["livres"] = h.livres;
    jours.push_back(std::move(jour));
  }
  j["historique"] = std::move(jours);
  j["pistes"] = radar::json(pistes);
  j["fil"] = radar::json(fil);
  ordered_json parts = ordered_json::object();
  for (const auto& p : repartition) parts[p.categorie] = p.nb;
  j["repartition"] = std::move(parts);
  ordered_json b = ordered_json::array();
  for (const auto& e : bruit) {
    ordered_json o;
    o["expediteur"] = e.expediteur;
    o["nb"] = e.nb;
    o["dernier_le"] = e.dernier_le;
    o["raison"] = e.raison;
    o["apercu"] = e.apercu;
    o["masque"] = e.masque;
    b.push_back(std::move(o));
  }
  j["bruit"] = std::move(b);
  j["stop_douteux"] = radar::json(stop_douteux);
  ordered_json c = ordered_json::array();
  for (const auto& e : campagnes) {
    ordered_json o;
    o["id"] = e.id;
    o["nom"] = e.nom;
    o["statut"] = texte(e.statut);
    o["envoyes"] = e.envoyes;
    o["service"] = e.service;
    c.push_back(std::move(o));
  }
  j["campagnes"] = std::move(c);
  j["voix"] = {{"serveur_possible", voix.serveur_possible}, {"active", voix.active}};
  j["societe"] = societe;
  j["pays"] = pays;
  j["horodatage"] = horodatage;
  return j;
}

}  // namespace orva::radar
