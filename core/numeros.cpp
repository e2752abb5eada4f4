#include "core/numeros.h"

#include <stdexcept>

namespace orva {

const TableOperateurs OPERATEURS{};
const TableOperateurs OPERATEURS_GN{};
const TableOperateurs OPERATEURS_CM{};
const TableOperateurs OPERATEURS_SN{};
const TableOperateurs OPERATEURS_ML{};
const TableOperateurs OPERATEURS_TG{};
const TableOperateurs OPERATEURS_CD{};
const TableMigration MIGRATION_2021{};
const TableMigration MIGRATION_BJ{};
const std::vector<Plan> PLANS{};

nlohmann::ordered_json Plan::json() const { return {}; }
nlohmann::ordered_json Numero::json() const { return {}; }
const Plan* trouver_plan(std::string_view) { return nullptr; }
std::string pays_actif() { return "CI"; }
std::string definir_pays(std::string_view code) { return std::string(code); }
void oublier_pays_actif() {}
const Plan& plan(std::optional<std::string_view>) { throw std::logic_error("à venir"); }
std::optional<Reconnaissance> _plan_par_indicatif(std::string_view) { return std::nullopt; }
Numero normaliser_numero(std::string_view, std::optional<std::string_view>) { return {}; }
Numero normaliser_numero(const std::string&, std::optional<std::string_view>) { return {}; }
Numero normaliser_numero(const char*, std::optional<std::string_view>) { return {}; }
Numero normaliser_numero(const std::optional<std::string>&, std::optional<std::string_view>) { return {}; }
Numero normaliser_numero(std::nullopt_t, std::optional<std::string_view>) { return {}; }
Numero normaliser_numero(const Valeur&, std::optional<std::string_view>) { return {}; }
Numero normaliser_numero(const nlohmann::json&, std::optional<std::string_view>) { return {}; }
Numero normaliser_numero(const nlohmann::ordered_json&, std::optional<std::string_view>) { return {}; }
Numero _normaliser_entier(long long, std::optional<std::string_view>) { return {}; }
Numero _normaliser_reel(double, std::optional<std::string_view>) { return {}; }
std::string afficher_numero(std::string_view e164) { return std::string(e164); }

}  // namespace orva
