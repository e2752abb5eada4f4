/*
 * Feeds the stored settings into the message functions of core/texte. Each public function reads
 * the settings afresh through lire_reglages, derives the company identity, the sender name or the
 * whole context from that one snapshot, then calls the overload that takes values. Nothing is kept
 * between calls, so a changed setting takes effect at the next one.
 */
#include "core/reglages_message.h"

#include "core/base.h"

namespace orva {

namespace {

constexpr std::string_view SQL_REGLAGES_MESSAGE =
    "SELECT cle, valeur FROM parametres WHERE cle IN "
    "('societe_nom', 'signature_sms', 'societe_telephone', 'societe_site', 'mention_stop', "
    "'auto_sans_accents')";

struct ReglagesMessage {
  std::string societe_nom, signature_sms, societe_telephone, societe_site;
  // The defaults hold only when the row is absent: a row present with an empty value replaces
  // them, so an emptied mention_stop stays empty.
  std::string mention_stop = "STOP: repondez STOP";
  std::string auto_sans_accents = "0";
};

// Les réglages du texte des messages, en une seule requête.
ReglagesMessage lire_reglages() {
  ReglagesMessage r;
  auto con = db();
  for (const auto& ligne : con->lignes(SQL_REGLAGES_MESSAGE)) {
    const std::string cle = ligne.texte("cle");
    std::string valeur = ligne.texte("valeur");
    if (cle == "societe_nom")
      r.societe_nom = std::move(valeur);
    else if (cle == "signature_sms")
      r.signature_sms = std::move(valeur);
    else if (cle == "societe_telephone")
      r.societe_telephone = std::move(valeur);
    else if (cle == "societe_site")
      r.societe_site = std::move(valeur);
    else if (cle == "mention_stop")
      r.mention_stop = std::move(valeur);
    else if (cle == "auto_sans_accents")
      r.auto_sans_accents = std::move(valeur);
  }
  return r;
}

IdentiteEntreprise identite_de(const ReglagesMessage& r) {
  IdentiteEntreprise id;
  id.societe = sans_blancs_autour(r.societe_nom);
  // Name first, signature as fallback; expediteur_de uses the opposite order. With societe_nom
  // "Alpha Services" and signature_sms "ALPHA", the identity says "Alpha Services" and the sender
  // is "ALPHA".
  if (id.societe.empty()) id.societe = sans_blancs_autour(r.signature_sms);
  id.telephone = sans_blancs_autour(r.societe_telephone);
  id.site = sans_blancs_autour(r.societe_site);
  return id;
}

std::string expediteur_de(const ReglagesMessage& r) {
  std::string_view nom = sans_blancs_autour(r.signature_sms);
  if (nom.empty()) nom = sans_blancs_autour(r.societe_nom);
  return std::string(nom);
}

}  // namespace

IdentiteEntreprise identite_entreprise() { return identite_de(lire_reglages()); }

std::string nom_expediteur() { return expediteur_de(lire_reglages()); }

ContexteMessage contexte_message(Instant maintenant) {
  const ReglagesMessage r = lire_reglages();
  // Accent removal is on for the exact value "1" only; other text, even " 1", leaves it off.
  return contexte_message(identite_de(r), r.mention_stop, r.auto_sans_accents == "1", maintenant);
}

std::string personnaliser(std::string_view modele, const ContactTexte& contact) {
  return personnaliser(modele, contact, identite_entreprise());
}

std::string personnaliser(std::string_view modele, const Ligne& contact) {
  return personnaliser(modele, ContactTexte::de(contact));
}

std::vector<std::string> identite_incomplete(std::string_view modele) {
  return identite_incomplete(modele, identite_entreprise());
}

std::string composer_message(std::string_view modele, const ContactTexte& contact,
                             bool ajouter_stop) {
  // One query per message: a loop over many contacts can call contexte_message once and pass the
  // result to the overload that takes a context.
  return composer_message(modele, contact, contexte_message(), ajouter_stop);
}

std::string composer_message(std::string_view modele, const Ligne& contact, bool ajouter_stop) {
  return composer_message(modele, ContactTexte::de(contact), contexte_message(), ajouter_stop);
}

bool signature_absente(std::string_view modele) {
  // Sender name and identity come from the same read, so a setting changed meanwhile cannot mix
  // old and new values in the comparison.
  const ReglagesMessage r = lire_reglages();
  return signature_absente(modele, expediteur_de(r), identite_de(r));
}

}  // namespace orva
