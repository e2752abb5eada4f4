#include "core/csv.h"

namespace orva {

bool MotifNombre::operator()(std::string_view) const { return false; }
std::string cellule_sure(std::string_view t) { return std::string(t); }
Valeur cellule_sure(const Valeur& v) { return v; }
nlohmann::ordered_json cellule_sure(const nlohmann::ordered_json& v) { return v; }
std::string _sans_neutralisation(std::string_view t) { return std::string(t); }
std::string exporter_csv(const std::vector<std::vector<std::string>>&, const std::vector<std::string>&) { return {}; }
std::string exporter_csv(const std::vector<Ligne>&, const std::vector<std::string>&) { return {}; }
std::string exporter_csv(const std::vector<nlohmann::ordered_json>&, const std::vector<std::string>&) { return {}; }
std::string exporter_csv(const nlohmann::ordered_json&, const std::vector<std::string>&) { return {}; }
std::string champ_csv(std::string_view v) { return std::string(v); }
std::string csv_telechargement(std::string_view csv) { return "\xEF\xBB\xBF" + std::string(csv); }

}  // namespace orva
