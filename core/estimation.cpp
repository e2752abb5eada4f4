#include "core/estimation.h"

#include <algorithm>

#include "core/desabonnes.h"
#include "core/stockage.h"

namespace orva {

namespace {

// Les cibles et les numéros déjà servis se lisent comme à la préparation de la file.
constexpr std::string_view SQL_CIBLES_LISTE =
    "SELECT c.msisdn, c.prenom, c.nom, c.entreprise, c.ville FROM contacts c "
    "JOIN liste_contacts lc ON lc.contact_id = c.id "
    "WHERE lc.liste_id = ? AND c.opt_in = 1 ORDER BY c.id";
constexpr std::string_view SQL_CIBLES_TOUS =
    "SELECT msisdn, prenom, nom, entreprise, ville FROM contacts WHERE opt_in = 1 ORDER BY id";
constexpr std::string_view SQL_DEJA_SERVIS =
    "SELECT DISTINCT msisdn FROM messages WHERE campagne_id = ? AND statut <> 'en_attente'";

bool octet_de_tete(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// Ajoute à `vus` (dans l'ordre) chaque caractère du texte qui, seul, demanderait l'Unicode.
void relever_unicode(const std::string& texte, std::unordered_set<std::string>& connus,
                     std::vector<std::string>& vus) {
  for (std::size_t i = 0; i < texte.size();) {
    std::size_t j = i + 1;
    while (j < texte.size() && !octet_de_tete(texte[j])) ++j;
    // Les ASCII se jugent d'un coup d'œil au segmenteur comme les autres : tabulation, accent
    // grave et caractères de contrôle passent aussi en Unicode.
    std::string c = texte.substr(i, j - i);
    if (!connus.count(c)) {
      connus.insert(c);
      if (segmenter(c).unicode) vus.push_back(c);
    }
    i = j;
  }
}

}  // namespace

nlohmann::ordered_json Estimation::json() const {
  nlohmann::ordered_json j;
  j["destinataires"] = destinataires;
  j["ignores"] = ignores;
  j["sms_total"] = sms_total;
  j["unicode"] = unicode;
  j["sms_max"] = sms_max;
  j["caracteres_unicode"] = caracteres_unicode;
  j["unicode_sans_accents"] = unicode_sans_accents;
  return j;
}

Estimation estimer_messages(std::string_view corps, const std::vector<ContactTexte>& cibles,
                            const std::unordered_set<std::string>& ecartes,
                            const ContexteMessage& contexte, bool ajouter_stop) {
  Estimation e;
  std::unordered_set<std::string> connus;
  for (const auto& contact : cibles) {
    if (ecartes.count(contact.msisdn)) {
      ++e.ignores;
      continue;
    }
    const std::string texte = composer_message(corps, contact, contexte, ajouter_stop);
    const Segments s = segmenter(texte);
    ++e.destinataires;
    e.sms_total += s.parts;
    e.sms_max = std::max(e.sms_max, s.parts);
    if (!s.unicode) continue;
    ++e.unicode;
    relever_unicode(texte, connus, e.caracteres_unicode);
    if (segmenter(sans_accents(texte)).unicode) ++e.unicode_sans_accents;
  }
  return e;
}

Estimation estimer_campagne(const ProjetCampagne& projet, Instant maintenant) {
  ContexteMessage contexte = contexte_message(maintenant);
  if (projet.sans_accents) contexte.auto_sans_accents = *projet.sans_accents;

  std::vector<ContactTexte> cibles;
  std::unordered_set<std::string> ecartes;
  {
    auto con = db();
    const auto lignes = projet.liste_id ? con->lignes(SQL_CIBLES_LISTE, {*projet.liste_id})
                                        : con->lignes(SQL_CIBLES_TOUS);
    cibles.reserve(lignes.size());
    for (const auto& l : lignes) cibles.push_back(ContactTexte::de(l));
    ecartes = registre_desabonnes(*con);
    if (projet.campagne_id)
      for (const auto& l : con->lignes(SQL_DEJA_SERVIS, {*projet.campagne_id}))
        ecartes.insert(l.texte("msisdn"));
  }
  return estimer_messages(projet.corps, cibles, ecartes, contexte, projet.ajouter_stop);
}

}  // namespace orva
