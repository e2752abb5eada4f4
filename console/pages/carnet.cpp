#include "console/pages/carnet.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "console/pages/rendu.h"
#include "core/base.h"
#include "core/bornes.h"
#include "core/campagnes.h"
#include "core/contacts.h"
#include "core/csv.h"
#include "core/desabonnes.h"
#include "core/journal.h"
#include "core/numeros.h"
#include "core/passerelles.h"
#include "core/socle/stockage.h"
#include "core/statistiques.h"
#include "core/texte.h"

namespace orva {

namespace {

// Code SQLite d'une contrainte refusée (clé étrangère comprise), quel que soit le code étendu.
bool contrainte_refusee(const ErreurBase& e) { return (e.code() & 0xff) == SQLITE_CONSTRAINT; }

// Découpe en lignes comme le ferait un lecteur de texte : \r\n, \n ou \r.
std::vector<std::string_view> lignes_de(std::string_view texte) {
  std::vector<std::string_view> r;
  std::size_t debut = 0;
  for (std::size_t i = 0; i < texte.size(); ++i) {
    if (texte[i] != '\n' && texte[i] != '\r') continue;
    r.push_back(texte.substr(debut, i - debut));
    if (texte[i] == '\r' && i + 1 < texte.size() && texte[i + 1] == '\n') ++i;
    debut = i + 1;
  }
  if (debut < texte.size()) r.push_back(texte.substr(debut));
  return r;
}

}  // namespace

Lignes decouper_collage(std::string_view texte) {
  Lignes rangees;
  for (std::string_view ligne : lignes_de(texte)) {
    char separateur = '\0';
    for (char c : {';', ',', '\t'})
      if (ligne.find(c) != std::string_view::npos) {
        separateur = c;
        break;
      }
    Cellules cellules;
    if (separateur == '\0') {
      cellules.emplace_back(sans_blancs_autour(ligne));
    } else {
      std::size_t debut = 0;
      while (true) {
        std::size_t fin = ligne.find(separateur, debut);
        cellules.emplace_back(sans_blancs_autour(
            ligne.substr(debut, fin == std::string_view::npos ? fin : fin - debut)));
        if (fin == std::string_view::npos) break;
        debut = fin + 1;
      }
    }
    rangees.push_back(std::move(cellules));
  }
  return rangees;
}

// ---------------------------------------------------------------- contacts

IssueSaisie saisir_contact(std::string_view msisdn,
                           const std::vector<std::pair<std::string, std::string>>& champs,
                           std::optional<std::int64_t> liste_id) {
  IssueSaisie issue;
  for (const auto& [cle, valeur] : champs)
    if (const LongueurMax* borne = borne_de(CHAMPS_CONTACT, cle))
      if ((issue.refus = texte_trop_long(valeur, *borne))) {
        issue.champ_refuse = cle;
        return issue;
      }
  const Numero numero = normaliser_numero(msisdn);
  if (!numero.valide()) return issue;
  issue.valide = true;
  issue.e164 = numero.e164;
  issue.operateur = numero.operateur;
  issue.fixe = numero.fixe();
  ChampsContact valeurs;
  for (const auto& [cle, valeur] : champs) valeurs[cle] = valeur;
  std::tie(issue.contact_id, issue.cree) = upsert_contact(numero, valeurs, "saisie");
  if (liste_id) {
    // Le contact reste enregistré même si la liste a disparu entre-temps.
    try {
      ajouter_a_liste(*liste_id, {issue.contact_id});
    } catch (const ErreurBase& e) {
      if (!contrainte_refusee(e)) throw;
      issue.liste_refusee = true;
    }
  }
  return issue;
}

// ---------------------------------------------------------------- import

IssueImport importer_depuis_page(const DemandeImport& demande) {
  IssueImport issue;
  issue.liste_id = demande.liste_id;
  const std::string_view nouvelle = sans_blancs_autour(demande.nouvelle_liste);
  if (auto e = texte_trop_long(nouvelle, NOM_LISTE)) {
    issue.erreur = *e + " Rien n'a été importé.";
    issue.liste_id.reset();
    return issue;
  }
  if (nouvelle.empty() && issue.liste_id && !liste_existe(*issue.liste_id)) {
    issue.erreur =
        "La liste choisie n'existe plus : rien n'a été importé. Choisissez une autre liste.";
    issue.liste_id.reset();
    return issue;
  }

  Lignes rangees;
  std::vector<std::int64_t> numeros;  // ligne de chaque rangée telle que l'utilisateur la voit
  if (demande.nom_fichier && !demande.nom_fichier->empty()) {
    try {
      FichierNumerote lu = lire_fichier_numerote(*demande.nom_fichier, demande.contenu_fichier);
      rangees = std::move(lu.lignes);
      numeros = std::move(lu.numeros);
    } catch (const std::exception& e) {
      issue.erreur = std::string("Lecture impossible : ") + e.what();
      return issue;
    }
  }
  numeros.resize(rangees.size());
  const std::string_view colle = sans_blancs_autour(demande.colle);
  if (!colle.empty()) {
    // Les lignes du collage se comptent dans la zone de texte, lignes vides de tête comprises.
    const std::string_view avant =
        demande.colle.substr(0, static_cast<std::size_t>(colle.data() - demande.colle.data()));
    std::int64_t decalage = 0;
    for (std::size_t i = 0; i < avant.size(); ++i)
      if (avant[i] == '\n' || (avant[i] == '\r' && (i + 1 >= avant.size() || avant[i + 1] != '\n')))
        ++decalage;
    Lignes collees = decouper_collage(colle);
    for (std::size_t i = 0; i < collees.size(); ++i)
      numeros.push_back(decalage + static_cast<std::int64_t>(i) + 1);
    rangees.insert(rangees.end(), std::make_move_iterator(collees.begin()),
                   std::make_move_iterator(collees.end()));
  }
  if (rangees.empty()) {
    issue.erreur = "Rien à importer : choisissez un fichier ou collez des numéros.";
    if (!nouvelle.empty()) issue.liste_id.reset();
    return issue;
  }

  // La nouvelle liste n'existe qu'une fois les lignes lues : un fichier refusé n'en laisse pas.
  std::optional<ListeCreee> creee;
  if (!nouvelle.empty()) {
    creee = creer_ou_reprendre_liste(nouvelle, "Créée à l'import");
    issue.liste_id = creee->id;
  }

  const std::string source = demande.nom_fichier && !demande.nom_fichier->empty()
                                 ? std::string(*demande.nom_fichier)
                                 : std::string("collage");
  RapportImport rapport =
      importer_lignes(rangees, source, issue.liste_id, ModeImport::mettre_a_jour, numeros);
  // Aucune ligne n'est entrée dans la liste que cet import venait de créer : elle ne sert à rien.
  if (creee && creee->nouvelle && rapport.ids.empty()) {
    supprimer_liste(creee->id);
    issue.liste_id.reset();
    issue.liste_retiree = std::string(nouvelle);
  }
  nlohmann::ordered_json detail = rapport.json();
  detail.erase("details");
  detail.erase("ids");
  journal("import", detail.dump());
  issue.rapport = std::move(rapport);
  return issue;
}

std::string message_import(const RapportImport& r) {
  return "Import terminé : " + std::to_string(r.crees) + " nouveau(x), " +
         std::to_string(r.existants) + " déjà connu(s), " + std::to_string(r.doublons) +
         " doublon(s), " + std::to_string(r.corriges) + " numéro(s) corrigé(s), " +
         std::to_string(r.invalides) + " illisible(s), " + std::to_string(r.desabonnes) +
         " désabonné(s) ignoré(s).";
}

std::optional<std::string> message_trop_longs(const RapportImport& r) {
  if (r.trop_longs == 0) return std::nullopt;
  std::string m = std::to_string(r.trop_longs) + " ligne(s) refusée(s) pour un champ trop long";
  for (const auto& d : r.details)
    if (d.starts_with("Ligne ")) return m + ", par exemple : " + d;
  return m + ".";
}

// ---------------------------------------------------------------- registre

std::optional<std::string> ajouter_desabonnes(std::string_view numeros) {
  std::string texte(numeros);
  std::replace(texte.begin(), texte.end(), ',', '\n');
  std::vector<std::string_view> lignes;
  for (std::string_view ligne : lignes_de(texte)) {
    ligne = sans_blancs_autour(ligne);
    if (ligne.empty()) continue;
    // Le registre garde le texte tel quel quand il ne se lit pas comme un numéro.
    if (auto e = texte_trop_long(ligne, NUMERO_SAISI))
      return *e + " (« " + couper_caracteres(ligne, 20) + "… ») Rien n'a été ajouté au registre.";
    lignes.push_back(ligne);
  }
  for (std::string_view ligne : lignes) desabonner(ligne, "Ajout manuel", "console");
  return std::nullopt;
}

}  // namespace orva
