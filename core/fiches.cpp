#include "core/fiches.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "core/socle/stockage.h"
#include "core/texte.h"

namespace orva {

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
  // Each pass removes at most one mark from each end, and the loop goes on until a pass removes
  // nothing. "- • prix -" becomes "prix"; a hyphen inside, as in "sur-mesure", stays.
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
    // The front may have used up the last character, and back() on an empty view is undefined.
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

std::vector<std::string> elements_liste(std::string_view texte) {
  std::vector<std::string> liste;
  std::size_t debut = 0;
  while (debut <= texte.size()) {
    std::size_t fin = texte.find_first_of("\r\n", debut);
    if (fin == std::string_view::npos) fin = texte.size();
    std::string_view element = sans_puces(texte.substr(debut, fin - debut));
    if (!element.empty()) liste.emplace_back(element);
    debut = fin + 1;
  }
  return liste;
}

// Une ligne de la table devient une fiche : le nom de la ligne l'emporte sur celui du JSON.
// Le JSON vient de la base : un champ d'une autre forme que la sienne se lit au mieux (une
// liste écrite comme un seul texte reste un élément, pas une suite de lettres ; ce qui n'est
// pas un texte ne compte pas), et un JSON abîmé donne une fiche vide plutôt qu'une liste de
// fiches illisible.
Fiche fiche_de(const Ligne& ligne) {
  Fiche fiche;
  fiche.id = ligne.entier("id");
  const auto donnees = nlohmann::ordered_json::parse(ligne.texte("donnees"), nullptr, false);
  if (donnees.is_object())
    for (const auto& c : MEMBRES_FICHE) {
      auto it = donnees.find(c.nom);
      if (it == donnees.end()) continue;
      if (c.texte) {
        if (it->is_string()) fiche.*c.texte = it->get<std::string>();
      } else if (it->is_array()) {
        for (const auto& e : *it)
          if (e.is_string()) (fiche.*c.liste).push_back(e.get<std::string>());
      } else if (it->is_string()) {
        (fiche.*c.liste).push_back(it->get<std::string>());
      }
    }
  fiche.nom = ligne.texte("nom");
  return fiche;
}

}  // namespace

nlohmann::ordered_json Fiche::json() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  if (id) j["id"] = *id;
  for (const auto& c : MEMBRES_FICHE) {
    if (c.texte)
      j[c.nom] = this->*c.texte;
    else
      j[c.nom] = this->*c.liste;
  }
  return j;
}

Fiche fiche_depuis_formulaire(const std::multimap<std::string, std::string>& formulaire) {
  Fiche fiche;
  for (const auto& c : MEMBRES_FICHE) {
    auto it = formulaire.find(std::string(c.nom));
    std::string_view texte =
        it == formulaire.end() ? std::string_view() : sans_blancs_autour(it->second);
    if (c.liste)
      fiche.*c.liste = elements_liste(texte);
    else
      fiche.*c.texte = std::string(texte);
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
  // from_chars refuses a leading plus, so "+12" is reduced to "12" first.
  if (!fid.empty() && fid.front() == '+') fid.remove_prefix(1);
  std::int64_t id = 0;
  auto [fin, erreur] = std::from_chars(fid.data(), fid.data() + fid.size(), id);
  // The whole text must be a number: "12abc" stops early and yields nothing, as does a value too
  // large for 64 bits.
  if (fid.empty() || erreur != std::errc() || fin != fid.data() + fid.size()) return std::nullopt;
  return fiche_charger(id);
}

std::int64_t fiche_enregistrer(const Fiche& fiche, std::optional<std::int64_t> fid,
                               Instant maintenant) {
  const std::string nom(sans_blancs_autour(fiche.nom));
  if (nom.empty()) throw std::invalid_argument("Donnez un nom au produit ou service.");

  // La colonne garde les champs sous leur nom, sans l'identifiant : c'est celui de la ligne.
  nlohmann::ordered_json donnees = fiche.json();
  donnees.erase("id");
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
