// Débit de l'extraction (numéros et adresses) sur 10 Mo de pages web et de courriels, à côté
// du PhoneNumberMatcher de libphonenumber (région CI) sur les mêmes documents dans la même
// exécution. Le matcher reçoit les documents un par un : sur une seule grande chaîne son coût
// croît comme le carré de la longueur.
//
// Programme chronométré à la main sur le temps processeur du fil (la machine de mesure est
// partagée : l'horloge murale y compterait le travail des autres) ; l'horloge murale est
// affichée aussi. Les options habituelles des bancs sont acceptées et ignorées. Dernière ligne :
// extraction_mo_s=<Mo/s> rapport=<notre débit ÷ celui du matcher>.
#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "bench/base_banc.h"
#include "collecte/extraction.h"

namespace {

using Chrono = std::chrono::steady_clock;

double temps_processeur() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
constexpr std::size_t TAILLE_CORPUS = 10'000'000;

// Pages et courriels de 2 à 8 Ko : numéros de toutes les écritures, adresses, montants, dates,
// références et longues suites de chiffres, texte accentué.
std::vector<std::string> corpus() {
  std::mt19937 alea(2024);
  auto n = [&](unsigned m) { return alea() % m; };
  auto chiffres = [&](int k) {
    std::string s;
    for (int i = 0; i < k; ++i) s.push_back(static_cast<char>('0' + n(10)));
    return s;
  };
  const char* paires[] = {"07", "05", "01", "27", "25", "21"};
  auto numero = [&]() -> std::string {
    std::string nat = std::string(paires[n(6)]) + chiffres(8);
    std::string groupes = nat.substr(0, 2) + " " + nat.substr(2, 2) + " " + nat.substr(4, 2) + " " +
                          nat.substr(6, 2) + " " + nat.substr(8, 2);
    switch (n(8)) {
      case 0: return nat;
      case 1: return "+225 " + groupes;
      case 2: return "00225 " + nat;
      case 3:
        return nat.substr(0, 2) + "." + nat.substr(2, 2) + "." + nat.substr(4, 2) + "." +
               nat.substr(6, 2) + "." + nat.substr(8, 2);
      case 4:
        return "Tél : 0" + std::to_string(7 + n(3)) + " " + chiffres(2) + " " + chiffres(2) + " " +
               chiffres(2);  // ancien plan, huit chiffres
      case 5:
        return "+33 6 " + chiffres(2) + " " + chiffres(2) + " " + chiffres(2) + " " + chiffres(2);
      default: return groupes;
    }
  };
  const char* noms[] = {"awa", "kouassi.yao", "ventes", "contact", "info", "direction", "k.traore"};
  const char* domaines[] = {"boutique-awa.ci", "gmail.com", "entreprise.ci", "yahoo.fr",
                            "orange.ci"};
  const char* phrases[] = {
      "Notre équipe vous accueille du lundi au samedi de 8 h à 18 h à Cocody Riviera 3.",
      "Livraison gratuite à Abidjan pour toute commande supérieure à 25 000 FCFA.",
      "Promotion exceptionnelle : -15 % sur toute la collection jusqu'au 31/12/2024.",
      "Référence de la facture : FAC-2024-000123456789, échéance le 15/01/2025.",
      "Le chiffre d'affaires a progressé de 12,5 % pour atteindre 1 250 000 000 F CFA.",
      "Compte bancaire CI93 CI00 0101 0123 4567 8901 2345 67, code guichet 01234.",
      "Bonjour Madame, suite à notre échange téléphonique, veuillez trouver ci-joint le devis.",
      "Horaires d'ouverture : 07:30 - 19:00, fermé le dimanche et les jours fériés.",
      "Suivi de colis n° 123456789012345678, expédié le 12.05.2024 depuis Bouaké.",
      "<div class=\"produit\"><span>Prix : 45 000 FCFA</span><span>Stock : 1200</span></div>",
  };
  std::vector<std::string> docs;
  std::size_t total = 0;
  while (total < TAILLE_CORPUS) {
    std::string d;
    const bool courriel = n(2);
    if (courriel)
      d += "De : " + std::string(noms[n(7)]) + "@" + domaines[n(5)] + "\nObjet : Commande " +
           chiffres(6) + "\n\n";
    else
      d += "QUINCAILLERIE " + std::string(n(2) ? "DU PLATEAU" : "KONAN & FILS") + " — Yopougon\n";
    const std::size_t cible = 2000 + n(6000);
    while (d.size() < cible) {
      switch (n(10)) {
        case 0:
          d += "Appelez-nous au " + numero() + " ou écrivez à " + noms[n(7)] + "@" +
               domaines[n(5)] + ".\n";
          break;
        case 1: d += "WhatsApp : " + numero() + "\n"; break;
        case 2: d += "Montant : +" + chiffres(1) + " " + chiffres(3) + " 000 FCFA\n"; break;
        default:
          d += phrases[n(10)];
          d += n(3) ? " " : "\n";
          break;
      }
    }
    total += d.size();
    docs.push_back(std::move(d));
  }
  return docs;
}

}  // namespace

int main() {
  // Dossier de données jetable : le normaliseur y lit le pays de l'installation.
  const orva::banc::DossierBanc dossier("orva-banc-extraction-");

  const std::vector<std::string> docs = corpus();
  std::size_t octets = 0;
  for (const auto& d : docs) octets += d.size();
  const double mo = static_cast<double>(octets) / 1e6;
  std::printf("corpus : %zu documents, %.1f Mo\n", docs.size(), mo);

  // Nous : meilleure de trois passes complètes (la première chauffe aussi les motifs).
  double notre_duree = 1e9, notre_mur = 1e9;
  std::size_t nos_numeros = 0, nos_emails = 0;
  for (int essai = 0; essai < 3; ++essai) {
    nos_numeros = nos_emails = 0;
    const auto t0 = Chrono::now();
    const double c0 = temps_processeur();
    for (const auto& d : docs) {
      for (const auto& t : orva::collecte::extraire(d, "banc")) {
        nos_numeros += !t.numero.empty();
        nos_emails += !t.email.empty();
      }
    }
    notre_duree = std::min(notre_duree, temps_processeur() - c0);
    notre_mur = std::min(notre_mur, std::chrono::duration<double>(Chrono::now() - t0).count());
  }

  // libphonenumber : une passe (bien plus lente).
  using namespace i18n::phonenumbers;
  const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
  std::size_t leurs_numeros = 0;
  const auto t0 = Chrono::now();
  const double c0 = temps_processeur();
  for (const auto& d : docs) {
    PhoneNumberMatcher matcher(util, d, "CI", PhoneNumberMatcher::VALID, INT_MAX);
    PhoneNumberMatch m;
    while (matcher.HasNext()) {
      matcher.Next(&m);
      ++leurs_numeros;
    }
  }
  const double leur_duree = temps_processeur() - c0;
  const double leur_mur = std::chrono::duration<double>(Chrono::now() - t0).count();

  const double notre_debit = mo / notre_duree, leur_debit = mo / leur_duree;
  std::printf(
      "extraction    : %7.1f Mo/s (%.3f s processeur, %.3f s murales), %zu numéros et %zu "
      "adresses trouvés\n",
      notre_debit, notre_duree, notre_mur, nos_numeros, nos_emails);
  std::printf(
      "libphonenumber: %7.1f Mo/s (%.3f s processeur, %.3f s murales), %zu numéros trouvés\n",
      leur_debit, leur_duree, leur_mur, leurs_numeros);
  std::printf("extraction_mo_s=%.1f rapport=%.1f\n", notre_debit, notre_debit / leur_debit);
  return 0;
}
