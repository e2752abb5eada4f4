#include "core/journal.h"
#include "core/base.h"

namespace orva {

namespace {

constexpr std::string_view SQL_EVENEMENTS =
    "SELECT e.*, m.msisdn AS msisdn FROM evenements e LEFT JOIN messages m ON m.id = e.message_id "
    "ORDER BY e.id DESC LIMIT ?";
constexpr std::string_view SQL_ENTRANTS = "SELECT * FROM entrants ORDER BY id DESC LIMIT ?";
constexpr std::string_view SQL_DESABONNES =
    "SELECT * FROM desabonnes ORDER BY cree_le DESC, rowid DESC";

template <class T>
nlohmann::ordered_json ou_nul(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json();
}

}  // namespace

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
std::vector<Desabonne> registre_complet() {
  return lire_enregistrements<Desabonne>(SQL_DESABONNES);
}

}  // namespace orva
