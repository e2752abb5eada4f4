#include "core/fiches.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "core/socle/stockage.h"
#include "core/texte.h"

namespace orva {

const std::array<std::string_view, 11> CHAMPS_FICHE = {"nom",      "quoi",    "cible",  "benefices",
                                                       "douleurs", "preuves", "verbes", "objets",
                                                       "mots",     "corvees", "cta"};
const std::array<std::string_view, 8> CHAMPS_LISTE = {"cible",  "benefices", "douleurs", "preuves",
                                                      "verbes", "objets",    "mots",     "corvees"};

bool est_champ_liste(std::string_view champ) {
  return std::find(CHAMPS_LISTE.begin(), CHAMPS_LISTE.end(), champ) != CHAMPS_LISTE.end();
}

namespace {

constexpr std::string_view SQL_LISTER =
    "SELECT id, nom, donnees FROM fiches_produits ORDER BY nom COLLATE NOCASE, id";
constexpr std::string_view SQL_CHARGER =
    "SELECT id, nom, donnees FROM fiches_produits WHERE id = ?";
constexpr std::string_view SQL_MODIFIER =
    "UPDATE fiches_produits SET nom = ?, donnees = ? WHERE id = ?";
constexpr std::string_view SQL_CREER =
    "INSERT INTO fiches_produits (nom, donnees, cree_le) VALUES (?, ?, ?)";
constexpr std::string_view SQL_SUPPRIMER = "DELETE FROM fiches_produits WHERE id = ?";

// Ce que l'on colle dans une liste vient souvent d'une liste à puces : « - », « • », tabulations.
std::string_view sans_puces(std::string_view s) {
  constexpr std::string_view PUCE = "\xE2\x80\xA2";  // •
  bool change = true;
  while (change && !s.empty()) {
    change = false;
    if (s.front() == ' ' || s.front() == '-' || s.front() == '\t') {
      s.remove_prefix(1);
      change = true;
    } else if (s.starts_with(PUCE)) {
      s.remove_prefix(PUCE.size());
      change = true;
    }
    if (s.empty()) break;
    if (s.back() == ' ' || s.back() == '-' || s.back() == '\t') {
      s.remove_suffix(1);
      change = true;
    } else if (s.ends_with(PUCE)) {
      s.remove_suffix(PUCE.size());
      change = true;
    }
  }
  return s;
}

nlohmann::ordered_json elements_liste(std::string_view texte) {
  auto liste = nlohmann::ordered_json::array();
  std::size_t debut = 0;
  while (debut <= texte.size()) {
    std::size_t fin = texte.find_first_of("\r\n", debut);
    if (fin == std::string_view::npos) fin = texte.size();
    std::string_view element = sans_puces(texte.substr(debut, fin - debut));
    if (!element.empty()) liste.push_back(std::string(element));
    debut = fin + 1;
  }
  return liste;
}

// Une ligne de la table devient une fiche : id, puis les champs enregistrés, puis le nom de
// la ligne, qui l'emporte sur celui du JSON. Un JSON abîmé donne une fiche vide plutôt
// qu'une liste de fiches illisible.
Fiche fiche_de(const Ligne& ligne) {
  Fiche fiche = Fiche::object();
  fiche["id"] = ligne.entier("id");
  auto donnees = Fiche::parse(ligne.texte("donnees"), nullptr, false);
  if (donnees.is_object())
    for (auto& [cle, valeur] : donnees.items())
      if (cle != "id") fiche[cle] = valeur;
  fiche["nom"] = ligne.texte("nom");
  return fiche;
}

}  // namespace

Fiche fiche_depuis_formulaire(const std::multimap<std::string, std::string>& formulaire) {
  Fiche fiche = Fiche::object();
  for (std::string_view champ : CHAMPS_FICHE) {
    auto it = formulaire.find(std::string(champ));
    std::string_view texte =
        it == formulaire.end() ? std::string_view() : sans_blancs_autour(it->second);
    if (est_champ_liste(champ))
      fiche[champ] = elements_liste(texte);
    else
      fiche[champ] = std::string(texte);
  }
  return fiche;
}

std::vector<Fiche> fiches_lister() {
  std::vector<Fiche> fiches;
  auto con = db();
  for (const auto& ligne : con->lignes(SQL_LISTER)) fiches.push_back(fiche_de(ligne));
  return fiches;
}

std::optional<Fiche> fiche_charger(std::int64_t fid) {
  auto con = db();
  auto ligne = con->ligne(SQL_CHARGER, {fid});
  if (!ligne) return std::nullopt;
  return fiche_de(*ligne);
}

std::optional<Fiche> fiche_charger(std::string_view fid) {
  fid = sans_blancs_autour(fid);
  if (!fid.empty() && fid.front() == '+') fid.remove_prefix(1);
  std::int64_t id = 0;
  auto [fin, erreur] = std::from_chars(fid.data(), fid.data() + fid.size(), id);
  if (fid.empty() || erreur != std::errc() || fin != fid.data() + fid.size()) return std::nullopt;
  return fiche_charger(id);
}

std::int64_t fiche_enregistrer(const Fiche& fiche, std::optional<std::int64_t> fid,
                               Instant maintenant) {
  std::string nom;
  if (fiche.is_object() && fiche.contains("nom") && fiche["nom"].is_string())
    nom = std::string(sans_blancs_autour(fiche["nom"].get_ref<const std::string&>()));
  if (nom.empty()) throw std::invalid_argument("Donnez un nom au produit ou service.");

  nlohmann::ordered_json donnees = nlohmann::ordered_json::object();
  for (std::string_view champ : CHAMPS_FICHE) {
    auto it = fiche.find(champ);
    if (it != fiche.end()) donnees[champ] = *it;
  }
  // Les accents restent lisibles dans la base ; un octet invalide est remplacé, pas refusé.
  const std::string json =
      donnees.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);

  auto con = db();
  if (fid) {
    con->executer(SQL_MODIFIER, {nom, json, *fid});
    return *fid;
  }
  con->executer(SQL_CREER, {nom, json, iso(maintenant)});
  return con->dernier_id();
}

void fiche_supprimer(std::int64_t fid) {
  auto con = db();
  con->executer(SQL_SUPPRIMER, {fid});
}

}  // namespace orva
