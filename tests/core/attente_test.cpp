// Pourquoi une campagne attend : une table de cas sur une horloge fixée.
#include "core/attente.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace orva {
namespace {

using namespace std::chrono;

// The parsed result is dereferenced without a test, so a literal given here must be a date
// parse_iso can read. The cases write them in UTC with a final Z.
Instant t(std::string_view texte) { return *parse_iso(texte); }

// Mardi 15 décembre 2026 à midi, une campagne prête : fenêtre 08:00–19:00 hors dimanche,
// dix messages en file, un téléphone en ligne qui a de la marge.
EtatAttente etat_pret() {
  // Fields not set below keep the defaults of EtatAttente, and the table leans on them: the
  // expected texts show an hourly quota of 50, a global daily quota of 1000 and the window
  // 08:00–19:00, and the campaign counts as started without its statut being touched.
  EtatAttente e;
  e.en_attente = 10;
  TelephoneAttente tel;
  tel.en_ligne = true;
  // The day to which envoyes_jour belongs. With 500 sent and this date the phone is exhausted at
  // midday. With the same 500 dated 2026-12-14 it is ready again, so the two fields must be read
  // together.
  tel.jour = "2026-12-15";
  tel.envoyes_jour = 10;
  // Rows at 08:00:00 and 19:00:00 keep this time, which is then in the future or seven hours old,
  // and still expect prete: en_ligne decides whether a phone counts, not the age of this value.
  tel.derniere_vue = t("2026-12-15T11:59:30Z");
  e.telephones.push_back(tel);
  return e;
}

// One row: a change applied to a ready state, the moment of the question, and the three members of
// the answer. prochaine is compared in the form iso gives, with +00:00, whereas maintenant is
// input and is written with Z.
struct Cas {
  std::string nom;
  std::function<void(EtatAttente&)> changer;
  std::string maintenant;
  RaisonAttente raison;
  std::string prochaine;  // vide : aucune
  std::string texte;
};

// Rows change as little as possible from the ready state, so a failure points to one rule. Some
// also fix which reason wins: on the API channel at 07:00, with no aggregator configured, the
// closed window is reported before the missing configuration.
TEST(Attente, TableDesRaisons) {
  const std::string midi = "2026-12-15T12:00:00Z";
  // When sending is possible, prochaine is the moment asked about and not an empty value, hence
  // this expected text beside midi.
  const std::string maintenant_iso = "2026-12-15T12:00:00+00:00";
  const std::string lendemain_8h = "2026-12-16T08:00:00+00:00";
  auto rien = [](EtatAttente&) {};
  const std::vector<Cas> cas = {
      {"prete", rien, midi, RaisonAttente::prete, maintenant_iso, "Envoi possible maintenant"},
      {"brouillon", [](EtatAttente& e) { e.statut = StatutCampagne::brouillon; }, midi,
       RaisonAttente::brouillon, "", "Brouillon : la campagne n'est pas démarrée"},
      {"pause", [](EtatAttente& e) { e.statut = StatutCampagne::pause; }, midi,
       RaisonAttente::pause, "", "En pause : reprenez la campagne pour continuer"},
      {"terminee", [](EtatAttente& e) { e.statut = StatutCampagne::terminee; }, midi,
       RaisonAttente::close, "", "Campagne terminée"},
      {"annulee", [](EtatAttente& e) { e.statut = StatutCampagne::annulee; }, midi,
       RaisonAttente::close, "", "Campagne annulée"},
      {"file vide", [](EtatAttente& e) { e.en_attente = 0; }, midi, RaisonAttente::rien_a_envoyer,
       "", "Plus rien à envoyer"},
      {"file vide, messages chez les téléphones",
       [](EtatAttente& e) {
         // The reason stays rien_a_envoyer as for an empty file, but the 3 messages still in
         // progress change the text, which tells that reports are awaited.
         e.en_attente = 0;
         e.en_cours = 3;
       },
       midi, RaisonAttente::rien_a_envoyer, "",
       "Plus rien en file : 3 message(s) en cours d'envoi, en attente des comptes rendus"},
      // Fenêtre : bornes incluses, à la seconde.
      {"fenêtre ouverte à 08:00:00", rien, "2026-12-15T08:00:00Z", RaisonAttente::prete,
       "2026-12-15T08:00:00+00:00", "Envoi possible maintenant"},
      {"fenêtre fermée à 07:59:59", rien, "2026-12-15T07:59:59Z", RaisonAttente::fenetre_fermee,
       "2026-12-15T08:00:00+00:00", "Hors fenêtre 08:00–19:00 : ouverture le 15/12/2026 à 08:00"},
      {"fenêtre ouverte à 19:00:00", rien, "2026-12-15T19:00:00Z", RaisonAttente::prete,
       "2026-12-15T19:00:00+00:00", "Envoi possible maintenant"},
      {"fenêtre fermée à 19:00:01", rien, "2026-12-15T19:00:01Z", RaisonAttente::fenetre_fermee,
       lendemain_8h, "Hors fenêtre 08:00–19:00 : ouverture le 16/12/2026 à 08:00"},
      {"samedi soir : reprise lundi", rien, "2026-12-19T20:00:00Z", RaisonAttente::fenetre_fermee,
       "2026-12-21T08:00:00+00:00", "Hors fenêtre 08:00–19:00 : ouverture le 21/12/2026 à 08:00"},
      {"dimanche", rien, "2026-12-20T12:00:00Z", RaisonAttente::fenetre_fermee,
       "2026-12-21T08:00:00+00:00", "Dimanche : envoi suspendu : ouverture le 21/12/2026 à 08:00"},
      {"dimanche sans jours ouvrés", [](EtatAttente& e) { e.fenetre.jours_ouvres = false; },
       "2026-12-20T07:00:00Z", RaisonAttente::fenetre_fermee, "2026-12-20T08:00:00+00:00",
       "Hors fenêtre 08:00–19:00 : ouverture le 20/12/2026 à 08:00"},
      {"fenêtre qui ne s'ouvre jamais",
       [](EtatAttente& e) {
         // With the end before the start, no time of day is both at or after 20:00 and at or
         // before 06:00. There is no opening to announce, so prochaine stays empty and the text
         // says so.
         e.fenetre.debut = "20:00";
         e.fenetre.fin = "06:00";
       },
       midi, RaisonAttente::fenetre_fermee, "",
       "Hors fenêtre 20:00–06:00 : la fenêtre ne s'ouvre jamais"},
      // Planification.
      {"planifiée demain 10:00", [](EtatAttente& e) { e.planifie_a = t("2026-12-16T10:00:00Z"); },
       midi, RaisonAttente::planifiee, "2026-12-16T10:00:00+00:00",
       "Planifiée pour le 16/12/2026 à 10:00"},
      {"planifiée avant l'ouverture",
       [](EtatAttente& e) { e.planifie_a = t("2026-12-16T06:00:00Z"); }, midi,
       RaisonAttente::planifiee, lendemain_8h,
       "Planifiée pour le 16/12/2026 à 06:00 (fenêtre d'envoi : reprise le 16/12/2026 à 08:00)"},
      {"planification passée", [](EtatAttente& e) { e.planifie_a = t("2026-12-15T11:00:00Z"); },
       midi, RaisonAttente::prete, maintenant_iso, "Envoi possible maintenant"},
      // Quota horaire : un envoi compte avec toute sa minute et libère sa place une heure après
      // la fin de celle-ci, comme la réservation le compte.
      {"quota horaire atteint",
       [](EtatAttente& e) {
         // The oldest send, at 11:30:00, counts for its whole minute, which ends at 11:31:00. One
         // hour later gives 12:31:00, the next slot.
         e.envoyes_heure = 50;
         e.plus_ancien_envoi_heure = t("2026-12-15T11:30:00Z");
       },
       midi, RaisonAttente::quota_horaire, "2026-12-15T12:31:00+00:00",
       "Quota horaire atteint (50/50) : prochain créneau le 15/12/2026 à 12:31"},
      {"quota horaire atteint à l'heure pleine",
       [](EtatAttente& e) {
         // Asked at 12:30:00, exactly one hour after the oldest send. A count over a plain sliding
         // hour would already free the place; counting by whole minutes holds it until 12:31:00.
         e.envoyes_heure = 50;
         e.plus_ancien_envoi_heure = t("2026-12-15T11:30:00Z");
       },
       "2026-12-15T12:30:00Z", RaisonAttente::quota_horaire, "2026-12-15T12:31:00+00:00",
       "Quota horaire atteint (50/50) : prochain créneau le 15/12/2026 à 12:31"},
      {"quota horaire atteint en fin de minute",
       [](EtatAttente& e) {
         // The other end of the same minute: a send at 11:30:59 also frees its place at 12:31:00,
         // here only one second after the question.
         e.envoyes_heure = 50;
         e.plus_ancien_envoi_heure = t("2026-12-15T11:30:59Z");
       },
       "2026-12-15T12:30:59Z", RaisonAttente::quota_horaire, "2026-12-15T12:31:00+00:00",
       "Quota horaire atteint (50/50) : prochain créneau le 15/12/2026 à 12:31"},
      {"une place libre", [](EtatAttente& e) { e.envoyes_heure = 49; }, midi, RaisonAttente::prete,
       maintenant_iso, "Envoi possible maintenant"},
      {"créneau après la fermeture",
       [](EtatAttente& e) {
         // The place comes free at 19:31:00, after closing time, so the announced slot moves to
         // the next opening, 08:00 the next day. The reason remains the quota, although the window
         // is what sets the time.
         e.envoyes_heure = 50;
         e.plus_ancien_envoi_heure = t("2026-12-15T18:30:00Z");
       },
       "2026-12-15T18:45:00Z", RaisonAttente::quota_horaire, lendemain_8h,
       "Quota horaire atteint (50/50) : prochain créneau le 16/12/2026 à 08:00"},
      {"quota horaire à 0", [](EtatAttente& e) { e.quota_horaire = 0; }, midi,
       RaisonAttente::quota_horaire, "", "Quota horaire à 0 : aucun envoi possible"},
      // Téléphones.
      {"aucun téléphone en ligne",
       [](EtatAttente& e) {
         // An offline phone gives no next time, but its last sighting, 11:40, goes into the text.
         // A disabled phone does not even give that: its row expects the text for a phone that was
         // never seen.
         e.telephones[0].en_ligne = false;
         e.telephones[0].derniere_vue = t("2026-12-15T11:40:00Z");
       },
       midi, RaisonAttente::aucun_telephone, "",
       "Aucun téléphone en ligne (dernier vu le 15/12/2026 à 11:40)"},
      {"aucun téléphone appairé", [](EtatAttente& e) { e.telephones.clear(); }, midi,
       RaisonAttente::aucun_telephone, "", "Aucun téléphone en ligne (aucun n'a encore été vu)"},
      {"téléphone en ligne mais désactivé", [](EtatAttente& e) { e.telephones[0].actif = false; },
       midi, RaisonAttente::aucun_telephone, "",
       "Aucun téléphone en ligne (aucun n'a encore été vu)"},
      {"quota des téléphones épuisé", [](EtatAttente& e) { e.telephones[0].envoyes_jour = 500; },
       midi, RaisonAttente::quota_telephones, lendemain_8h,
       "Quota journalier des téléphones épuisé : reprise le 16/12/2026 à 08:00"},
      {"compteur d'hier : le téléphone repart",
       [](EtatAttente& e) {
         // The same count that exhausts the phone in the row above; only the date below makes the
         // difference.
         e.telephones[0].envoyes_jour = 500;
         e.telephones[0].jour = "2026-12-14";
       },
       midi, RaisonAttente::prete, maintenant_iso, "Envoi possible maintenant"},
      {"quota global atteint", [](EtatAttente& e) { e.envoyes_aujourdhui = 1000; }, midi,
       RaisonAttente::quota_global, lendemain_8h,
       "Quota journalier global atteint (1000/1000) : reprise le 16/12/2026 à 08:00"},
      {"quota global atteint un samedi", [](EtatAttente& e) { e.envoyes_aujourdhui = 1000; },
       "2026-12-19T12:00:00Z", RaisonAttente::quota_global, "2026-12-21T08:00:00+00:00",
       "Quota journalier global atteint (1000/1000) : reprise le 21/12/2026 à 08:00"},
      {"quota global vide", [](EtatAttente& e) { e.quota_global = 0; }, midi,
       RaisonAttente::quota_global, lendemain_8h,
       "Quota journalier global atteint (0/0) : reprise le 16/12/2026 à 08:00"},
      // Canal API : seules la fenêtre et la configuration de l'agrégateur comptent.
      {"agrégateur non configuré", [](EtatAttente& e) { e.canal = Canal::api; }, midi,
       RaisonAttente::agregateur_absent, "",
       "Agrégateur non configuré : renseignez son adresse et sa clé dans les paramètres"},
      {"agrégateur configuré, sans téléphone",
       [](EtatAttente& e) {
         // No phone and an hourly count already at 50 would each stop the SMS channel. Here both
         // are passed over and the campaign is ready.
         e.canal = Canal::api;
         e.agregateur_configure = true;
         e.telephones.clear();
         e.envoyes_heure = 50;
       },
       midi, RaisonAttente::prete, maintenant_iso, "Envoi possible maintenant"},
      {"canal API hors fenêtre", [](EtatAttente& e) { e.canal = Canal::api; },
       "2026-12-15T07:00:00Z", RaisonAttente::fenetre_fermee, "2026-12-15T08:00:00+00:00",
       "Hors fenêtre 08:00–19:00 : ouverture le 15/12/2026 à 08:00"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // A new state for each row, so that a change made by one cannot reach the next.
    EtatAttente e = etat_pret();
    c.changer(e);
    const Attente a = raison_attente(e, t(c.maintenant));
    EXPECT_EQ(a.raison, c.raison);
    // A missing next time becomes an empty string, so a row with an empty prochaine also fails
    // when a time is returned where none is expected.
    EXPECT_EQ(a.prochaine ? iso(*a.prochaine) : "", c.prochaine);
    EXPECT_EQ(a.texte, c.texte);
  }
}

// La prochaine ouverture est ouverte selon la règle de la fenêtre, et la seconde d'avant ne
// l'est pas (sauf si c'est maintenant) : parcours d'une semaine pour plusieurs fenêtres.
TEST(Attente, ProchaineOuvertureSuitLaFenetre) {
  // The members are the working-day flag, the start and the end. As both bounds are included,
  // 7:30–7:30 is open for a single second, the narrowest target for the search.
  const std::vector<FenetreEnvoi> fenetres = {
      {true, "08:00", "19:00"},  {false, "00:00", "23:59"}, {true, "7:30", "7:30"},
      {false, "20:00", "06:00"}, {true, "24:00", "10:00"},
  };
  for (const auto& f : fenetres) {
    SCOPED_TRACE(f.debut + "–" + f.fin);
    // From Monday to the following Monday, the latter excluded. The step of 2233 seconds divides
    // neither the hour nor the day, so the 271 moments tried fall on varied minutes and seconds,
    // Sunday included.
    for (sys_seconds m = t("2026-12-14T00:00:00Z").utc; m < t("2026-12-21T00:00:00Z").utc;
         m += minutes(37) + seconds(13)) {
      const Instant maintenant{m, 0};
      const auto o = prochaine_ouverture(f, maintenant);
      if (!o) {
        // Only the reversed window may have no opening. If a moment were returned for it, the
        // check below that the window is open then would fail instead.
        EXPECT_EQ(f.debut, "20:00");
        continue;
      }
      EXPECT_GE(o->utc, m);
      EXPECT_TRUE(fenetre_ouverte(f, *o).first) << iso(*o);
      // When the answer is the present moment, the second before may well be open too: at 09:00:00
      // in 08:00–19:00, 08:59:59 is. Only a later answer has to sit exactly on the edge of an
      // opening.
      if (o->utc > m) {
        EXPECT_FALSE(fenetre_ouverte(f, Instant{o->utc - seconds(1), 0}).first) << iso(*o);
      }
    }
  }
}

}  // namespace
}  // namespace orva
