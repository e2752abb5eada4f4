// Estimation exacte avant envoi : chaque destinataire reçoit son propre message composé, et
// c'est la somme de leurs segments qui sera facturée, pas celle du premier multipliée.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/attente.h"
#include "core/campagnes.h"
#include "core/socle/horloge.h"
#include "core/socle/stockage.h"
#include "core/texte.h"

namespace orva {

struct Estimation {
  std::int64_t destinataires = 0;  // messages qui partiraient
  std::int64_t ignores = 0;        // registre des désabonnés ou déjà servis
  std::int64_t sms_total = 0;      // segments de tous les messages
  std::int64_t unicode = 0;        // messages en Unicode (UCS-2)
  std::int64_t sms_max = 0;        // segments du plus long message
  // Caractères hors alphabet GSM qui font passer des messages en Unicode, dans l'ordre où ils
  // apparaissent pour la première fois.
  std::vector<std::string> caracteres_unicode;
  // Messages qui resteraient en Unicode même accents retirés : 0 quand le retrait des accents
  // suffit à tout ramener en GSM-7.
  std::int64_t unicode_sans_accents = 0;
  // Lignes fixes parmi les cibles : elles ne reçoivent pas de SMS, rien n'est compté pour elles.
  std::int64_t fixes = 0;

  // Clés dans l'ordre : destinataires, ignores, sms_total, unicode, sms_max,
  // caracteres_unicode, unicode_sans_accents, fixes.
  nlohmann::ordered_json json() const;
};

// Sans base : les cibles dans l'ordre d'envoi, les numéros à écarter (registre et déjà servis),
// le contexte de composition (son réglage d'accents compris).
Estimation estimer_messages(std::string_view corps, const std::vector<ContactTexte>& cibles,
                            const std::unordered_set<std::string>& ecartes,
                            const ContexteMessage& contexte, bool ajouter_stop);

// Un projet de campagne tel que le formulaire le décrit.
struct ProjetCampagne {
  std::optional<std::int64_t> liste_id;  // absent : tout le carnet joignable
  std::string corps;
  bool ajouter_stop = false;
  std::optional<bool> sans_accents;  // absent : le réglage auto_sans_accents
  std::optional<std::int64_t>
      campagne_id;  // campagne existante : ses numéros déjà servis sont écartés
};

// Mêmes cibles, mêmes écarts (lignes fixes comprises) et même composition que la préparation
// de la file.
Estimation estimer_campagne(const ProjetCampagne& projet, Instant maintenant = now());

// Ce qui partira d'une campagne enregistrée dont `en_attente` messages sont en file : cette file
// telle quelle, ou, file vide, ce que son démarrage y mettrait (il prépare la file d'abord). Les
// lignes fixes que la file a laissées sont comptées dans les deux cas.
Estimation estimer_campagne_enregistree(const Campagne& campagne, std::int64_t en_attente,
                                        Instant maintenant = now());

// Messages déjà composés (la file d'une campagne) : mêmes comptes, rien n'est écarté.
Estimation estimer_textes(const std::vector<std::string>& textes);
// La file d'attente d'une campagne enregistrée, telle qu'elle partira.
Estimation estimer_file(std::int64_t campagne_id);

// Comptes d'une suite de messages composés, dans l'ordre où ils partiront : un texte déjà vu
// n'est jugé qu'une fois (dans une limite qui borne la mémoire).
class CumulTextes {
 public:
  CumulTextes();
  ~CumulTextes();
  CumulTextes(const CumulTextes&) = delete;
  CumulTextes& operator=(const CumulTextes&) = delete;
  void ajouter(const std::string& texte);
  // Segments déjà calculés : le texte n'est pas recompté.
  void ajouter(const std::string& texte, const Segments& segments);
  const Estimation& estimation() const;

 private:
  struct Etat;
  std::unique_ptr<Etat> etat_;
};

// Table des files préparées (files_preparees), dans la transaction de la mise à jour au
// démarrage. Une base qui ne l'a pas encore la reçoit vide : ses files sont relues.
void installer_estimation(Connexion& con);
// À la fin d'une préparation, dans sa transaction : l'intervalle des identifiants que la file
// vient de recevoir, le texte que tous ses messages portent (absent s'ils diffèrent) et
// l'estimation de la file entière (nulle : inconnue). Tant que la file les tient tous, cette
// estimation est la sienne ; tant qu'elle n'en tient qu'une partie, d'un texte commun, elle se
// tire des comptes de la campagne. Dans les deux cas, sans relire les messages.
void noter_file_preparee(Connexion& con, std::int64_t campagne_id,
                         const std::optional<std::string>& texte_commun, const Estimation* file);

// Fin estimée de l'envoi des `etat.en_attente` messages, la campagne supposée active dès
// maintenant (ou dès sa planification) : débit des téléphones en ligne selon la pause
// moyenne, quota horaire par tranche d'une heure, fenêtre et dimanches, quotas du jour des
// téléphones et quota global (les autres campagnes n'y sont pas comptées). Canal API : la
// fenêtre et le rythme du canal agrégateur (core/envoi_agregateur.h) seulement. Rien quand l'envoi
// ne peut pas finir : aucun téléphone en ligne, quota à 0, agrégateur absent, fenêtre jamais
// ouverte, ou plus de cinq ans d'envoi. File vide : maintenant.
std::optional<Instant> estimer_fin(const EtatAttente& etat, Instant maintenant);

// Au-delà, une fin n'est plus une estimation utile.
inline constexpr int HORIZON_ESTIMATION_JOURS = 5 * 366;

}  // namespace orva
