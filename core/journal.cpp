/*
 * Turns rows of the evenements, entrants and desabonnes tables into structs, and those structs
 * into JSON. The two latest-entry readers run one limited query each, newest id first. The
 * register page instead sorts the search text into one of three filters, counts the matches, then
 * fetches one page with the same filter, so total and rows answer the same question.
 */
#include "core/journal.h"
#include "core/base.h"
#include "core/contacts.h"
#include "core/numeros.h"
#include "core/pagination.h"

namespace orva {

namespace {

// The LEFT JOIN keeps events that have no message; their msisdn is then null. In SQLite a negative
// LIMIT means no limit.
constexpr std::string_view SQL_EVENEMENTS =
    "SELECT e.*, m.msisdn AS msisdn FROM evenements e LEFT JOIN messages m ON m.id = e.message_id "
    "ORDER BY e.id DESC LIMIT ?";
constexpr std::string_view SQL_ENTRANTS = "SELECT * FROM entrants ORDER BY id DESC LIMIT ?";
// ?1 : forme E.164 d'un numéro complet (la clé du registre répond) ; ?2 : ses chiffres entre deux
// % pour un numéro partiel ; ?3 : le texte entre deux % pour le motif et l'origine. Tous NULL :
// tout le registre. L'ordre suit idx_desabonnes_date, sans trier le registre.
constexpr std::string_view SQL_FILTRE_DESABONNES =
    " FROM desabonnes WHERE (?1 IS NULL OR msisdn = ?1) AND (?2 IS NULL OR msisdn LIKE ?2)"
    " AND (?3 IS NULL OR motif LIKE ?3 OR origine LIKE ?3)";
const std::string SQL_COMPTER_DESABONNES =
    std::string("SELECT COUNT(*)") + std::string(SQL_FILTRE_DESABONNES);
// rowid settles the order of entries sharing a cree_le, so that successive pages don't repeat or
// skip one of them.
const std::string SQL_PAGE_DESABONNES = std::string("SELECT *") +
                                        std::string(SQL_FILTRE_DESABONNES) +
                                        " ORDER BY cree_le DESC, rowid DESC LIMIT ?4 OFFSET ?5";

}  // namespace

// Values are matched to fields by position, so this list must follow the declaration order of the
// struct.
Evenement Evenement::de(const Ligne& l) {
  return {l.entier("id"),
          l.entier_ou_nul("message_id"),
          l.entier_ou_nul("campagne_id"),
          l.texte("type"),
          l.texte("detail"),
          l.texte("cree_le"),
          l.texte_ou_nul("msisdn")};
}

nlohmann::ordered_json Evenement::json() const {
  nlohmann::ordered_json j;
  j["id"] = id;
  j["message_id"] = ou_nul(message_id);
  j["campagne_id"] = ou_nul(campagne_id);
  j["type"] = type;
  j["detail"] = detail;
  j["cree_le"] = cree_le;
  j["msisdn"] = ou_nul(msisdn);
  return j;
}

Entrant Entrant::de(const Ligne& l) {
  return {l.entier("id"),     l.texte("msisdn"), l.texte("corps"),
          l.entier("traite"), l.texte("action"), l.texte("recu_le")};
}

nlohmann::ordered_json Entrant::json() const {
  nlohmann::ordered_json j;
  j["id"] = id;
  j["msisdn"] = msisdn;
  j["corps"] = corps;
  j["traite"] = traite;
  j["action"] = action;
  j["recu_le"] = recu_le;
  return j;
}

Desabonne Desabonne::de(const Ligne& l) {
  return {l.texte("msisdn"), l.texte("motif"), l.texte("origine"), l.texte("cree_le")};
}

nlohmann::ordered_json Desabonne::json() const {
  nlohmann::ordered_json j;
  j["msisdn"] = msisdn;
  j["motif"] = motif;
  j["origine"] = origine;
  j["cree_le"] = cree_le;
  return j;
}

std::vector<Evenement> derniers_evenements(int n) {
  return lire_enregistrements<Evenement>(SQL_EVENEMENTS, {n});
}
std::vector<Entrant> derniers_entrants(int n) {
  return lire_enregistrements<Entrant>(SQL_ENTRANTS, {n});
}
PageRegistre page_registre(const RechercheRegistre& recherche) {
  Param e164 = nullptr;
  Param chiffres = nullptr;
  Param texte = nullptr;
  // At most one of the three parameters gets a value; the others stay null, which switches their
  // clause off. A digit text that doesn't normalise to a valid number is searched as a fragment.
  if (detail::texte_de_chiffres(recherche.q)) {
    const Numero n = normaliser_numero(recherche.q);
    if (n.valide()) {
      e164 = n.e164;
    } else {
      chiffres = detail::motif_chiffres(recherche.q);
    }
  } else if (!recherche.q.empty()) {
    texte = "%" + recherche.q + "%";
  }
  PageRegistre r;
  r.page = page_bornee(recherche.page, DESABONNES_PAR_PAGE);
  auto con = db();
  r.total = con->entier(SQL_COMPTER_DESABONNES, {e164, chiffres, texte});
  r.pages = nombre_de_pages(r.total, DESABONNES_PAR_PAGE);
  // Page 3 skips (3 - 1) * 50 = 100 rows. A page past the last one gives an empty list, with total
  // and pages still filled in.
  for (const auto& l : con->lignes(SQL_PAGE_DESABONNES, {e164, chiffres, texte, DESABONNES_PAR_PAGE,
                                                         (r.page - 1) * DESABONNES_PAR_PAGE}))
    r.desabonnes.push_back(Desabonne::de(l));
  return r;
}

}  // namespace orva
