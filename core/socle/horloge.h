// L'horloge unique du système : UTC, à la seconde.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace orva {

// Un instant UTC à la seconde et le décalage (en secondes) de son écriture d'origine.
struct Instant {
  std::chrono::sys_seconds utc{};
  int decalage = 0;  // secondes à l'est d'UTC, tel que lu ; 0 pour les instants du système

  // Heure locale de l'écriture d'origine (utc + décalage), pour l'affichage.
  std::chrono::sys_seconds local() const { return utc + std::chrono::seconds(decalage); }
  friend bool operator==(const Instant& a, const Instant& b) = default;
};

Instant now();
// YYYY-MM-DDTHH:MM:SS+00:00
std::string now_iso();
std::string iso(const Instant& t);
std::string iso(std::chrono::sys_seconds t);
// YYYY-MM-DD : la date UTC de l'instant (les dix premiers caractères de iso).
std::string date_utc(std::chrono::sys_seconds t);
// Date ou date-heure ISO 8601 ; rien pour un texte vide ou illisible. Sans décalage : UTC.
std::optional<Instant> parse_iso(std::string_view texte);
// Formatage à la strftime (%d %m %Y %H %M %S %y %A...) de l'heure locale de l'instant.
std::string formater(const Instant& t, std::string_view motif);

// Horloge injectable : les règles qui dépendent de « maintenant » la reçoivent en paramètre.
using Horloge = Instant (*)();

}  // namespace orva
