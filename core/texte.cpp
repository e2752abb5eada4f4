#include "core/texte.h"

namespace orva {

const std::u32string_view GSM7 = U"";
const std::u32string_view GSM7_EXT = U"";
bool est_gsm7(char32_t) { return false; }
bool est_gsm7_ext(char32_t) { return false; }
nlohmann::ordered_json Segments::json() const { return {}; }
Segments segmenter(std::string_view) { return {}; }
std::string sans_accents(std::string_view texte) { return std::string(texte); }
const std::array<Variable, 10> VARIABLES{};
nlohmann::ordered_json IdentiteEntreprise::json() const { return {}; }
IdentiteEntreprise identite_entreprise() { return {}; }
ContactTexte ContactTexte::de(const Ligne&) { return {}; }
ContactTexte ContactTexte::de(const nlohmann::json&) { return {}; }
ContactTexte ContactTexte::de(const nlohmann::ordered_json&) { return {}; }
ContexteMessage contexte_message(Instant) { return {}; }
ContexteMessage contexte_message(IdentiteEntreprise, std::string_view, bool, Instant) { return {}; }
std::string personnaliser(std::string_view m, const ContactTexte&) { return std::string(m); }
std::string personnaliser(std::string_view m, const ContactTexte&, const IdentiteEntreprise&, Instant) { return std::string(m); }
std::string personnaliser(std::string_view m, const ContactTexte&, const ContexteMessage&) { return std::string(m); }
std::string personnaliser(std::string_view m, const Ligne&) { return std::string(m); }
std::vector<std::string> variables_inconnues(std::string_view) { return {}; }
std::vector<std::string> identite_incomplete(std::string_view) { return {}; }
std::vector<std::string> identite_incomplete(std::string_view, const IdentiteEntreprise&) { return {}; }
std::string composer_message(std::string_view m, const ContactTexte&, bool) { return std::string(m); }
std::string composer_message(std::string_view m, const Ligne&, bool) { return std::string(m); }
std::string composer_message(std::string_view m, const ContactTexte&, const ContexteMessage&, bool) { return std::string(m); }
std::string composer_message(std::string_view m, const Ligne&, const ContexteMessage&, bool) { return std::string(m); }
std::string nom_expediteur() { return {}; }
bool signature_absente(std::string_view) { return false; }
bool signature_absente(std::string_view, std::string_view) { return false; }
std::string forme_comparaison(std::string_view t) { return std::string(t); }

}  // namespace orva
