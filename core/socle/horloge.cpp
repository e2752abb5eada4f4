/*
 * Converts between instants held to the second and their text forms. Reading keeps both the UTC
 * time and the offset it was written with, so that writing can give back the original local time.
 * For example, 2024-03-01T10:30+02:00 becomes 08:30 UTC with an offset of 7200, and iso prints it
 * as 2024-03-01T10:30:00+02:00. Both text outputs, iso and formater, get their calendar fields
 * from the same UTC conversion, so the machine's time zone plays no part.
 */
#include "core/socle/horloge.h"

#include <cctype>
#include <ctime>

#include "core/socle/utf8.h"

namespace orva {

using namespace std::chrono;

Instant now() { return Instant{floor<seconds>(system_clock::now()), 0}; }

namespace {

// Le calendrier d'un instant lu en UTC (gmtime n'est pas sûr entre fils).
std::tm calendrier_utc(sys_seconds t) {
  const std::time_t tt = system_clock::to_time_t(t);
  std::tm tm{};
#ifdef _WIN32
  // The two platform functions take their arguments in opposite orders: destination first here,
  // source first in the POSIX one.
  gmtime_s(&tm, &tt);
#else
  gmtime_r(&tt, &tm);
#endif
  return tm;
}

}  // namespace

std::string iso(sys_seconds t) {
  const std::tm tm = calendrier_utc(t);
  char tampon[64];
  std::snprintf(tampon, sizeof tampon, "%04d-%02d-%02dT%02d:%02d:%02d+00:00", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return tampon;
}

std::string iso(const Instant& t) {
  if (t.decalage == 0) return iso(t.utc);
  std::string s = iso(t.local());
  // The sign is set aside so that the divisions work on a positive number: -12600 gives 3 hours
  // and 30 minutes, written -03:30.
  int d = t.decalage < 0 ? -t.decalage : t.decalage;
  char tampon[24];
  std::snprintf(tampon, sizeof tampon, "%c%02d:%02d", t.decalage < 0 ? '-' : '+', d / 3600,
                (d % 3600) / 60);
  // The last six characters are the +00:00 that the UTC version always appends.
  s.replace(s.size() - 6, 6, tampon);
  return s;
}

std::string date_utc(sys_seconds t) { return iso(t).substr(0, 10); }

std::string now_iso() { return iso(now()); }

namespace {

// Lit exactement n chiffres à la position i.
bool chiffres(std::string_view s, std::size_t& i, int n, int& valeur) {
  // The position moves only on success; on failure valeur may already have been overwritten.
  if (i + n > s.size()) return false;
  valeur = 0;
  for (int k = 0; k < n; ++k) {
    unsigned char c = s[i + k];
    if (!std::isdigit(c)) return false;
    valeur = valeur * 10 + (c - '0');
  }
  i += n;
  return true;
}

}  // namespace

std::optional<Instant> parse_iso(std::string_view s) {
  s = sans_blancs_ascii(s);
  if (s.empty()) return std::nullopt;
  std::size_t i = 0;
  int a, mo, j, h = 0, mi = 0, se = 0;
  if (!chiffres(s, i, 4, a)) return std::nullopt;
  if (i >= s.size() || s[i] != '-') return std::nullopt;
  ++i;
  if (!chiffres(s, i, 2, mo)) return std::nullopt;
  if (i >= s.size() || s[i] != '-') return std::nullopt;
  ++i;
  if (!chiffres(s, i, 2, j)) return std::nullopt;
  year_month_day ymd{year{a}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(j)}};
  // Rejects dates that do not exist, such as 30 February.
  if (!ymd.ok()) return std::nullopt;
  int decalage = 0;
  if (i < s.size()) {
    if (s[i] != 'T' && s[i] != ' ') return std::nullopt;
    ++i;
    if (!chiffres(s, i, 2, h)) return std::nullopt;
    if (i < s.size() && s[i] == ':') {
      ++i;
      if (!chiffres(s, i, 2, mi)) return std::nullopt;
      if (i < s.size() && s[i] == ':') {
        ++i;
        if (!chiffres(s, i, 2, se)) return std::nullopt;
        if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
          // Les fractions de seconde sont lues puis oubliées : le système vit à la seconde.
          ++i;
          std::size_t debut = i;
          while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
          if (i == debut) return std::nullopt;
        }
      }
    } else {
      // An hour must come with its minutes: 2024-03-01T10 is refused, 2024-03-01T10:30 is
      // accepted.
      return std::nullopt;
    }
    if (h > 23 || mi > 59 || se > 59) return std::nullopt;
    if (i < s.size()) {
      if (s[i] == 'Z' || s[i] == 'z') {
        ++i;
      } else if (s[i] == '+' || s[i] == '-') {
        int signe = s[i] == '-' ? -1 : 1;
        ++i;
        int dh, dm = 0;
        if (!chiffres(s, i, 2, dh)) return std::nullopt;
        // The colon is optional and so are the minutes: +02:00, +0200 and +02 all give 7200.
        if (i < s.size() && s[i] == ':') ++i;
        if (i < s.size() && !chiffres(s, i, 2, dm)) return std::nullopt;
        if (dh > 23 || dm > 59) return std::nullopt;
        decalage = signe * (dh * 3600 + dm * 60);
      } else {
        return std::nullopt;
      }
    }
    // Leftover text after a valid time makes the whole input unreadable.
    if (i != s.size()) return std::nullopt;
  }
  sys_seconds local = sys_days{ymd} + hours{h} + minutes{mi} + seconds{se};
  // An offset east of UTC is ahead of it, hence the subtraction.
  return Instant{local - seconds{decalage}, decalage};
}

std::string formater(const Instant& t, std::string_view motif) {
  const std::tm tm = calendrier_utc(t.local());
  char tampon[256];
  std::string m(motif);
  // strftime returns 0 when the result does not fit in the buffer, whose content is then
  // unspecified; using n yields an empty string.
  std::size_t n = std::strftime(tampon, sizeof tampon, m.c_str(), &tm);
  return std::string(tampon, n);
}

}  // namespace orva
