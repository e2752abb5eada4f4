/*
 * Asks a language model, reached through an HTTP gateway, for slogans and turns its free text into
 * scored, sorted proposals. generer_ia completes the product sheet, then runs one or two passes:
 * consigne writes the request, appeler sends it, depouiller cleans and filters the lines that come
 * back. reglages gathers address, key and model and is read afresh on each use, so nothing is kept
 * between calls except the last probe result. That result sits in one mutex-guarded object shared
 * by the threads. Gateway failures leave appeler as PasseurIndisponible, which generer_ia lets
 * through to its caller.
 */
#include "slogans/slogans_ia.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/saisie.h"
#include "core/socle/client_http.h"
#include "core/socle/fils.h"
#include "core/socle/plateforme.h"
#include "core/texte.h"
#include "slogans/slogans_details.h"
#include "slogans/slogans_ia_details.h"

namespace orva::slogans {

namespace detail {

// consigne replaces {n} and {tel}; a genre whose text has no {tel} simply ignores the number. The
// "slogan" entry must stay first, because consigne falls back on index 0 when no genre matches.
const std::array<ConsigneGenre, 5> CONSIGNES_GENRE = {{
    {"slogan",
     "Ecris {n} slogans de 3 a 8 mots, du genre qu'on met sur une affiche ou une carte de visite. "
     "Pas de numero de telephone."},
    {"sms",
     "Ecris {n} accroches SMS tres courtes, une ou deux phrases maximum, qui tiennent dans un seul "
     "SMS. Chacune se termine par le telephone {tel}."},
    {"social",
     "Ecris {n} posts courts pour WhatsApp ou Facebook : deux ou trois phrases, puis un appel a "
     "l'action avec le telephone {tel}."},
    {"argument",
     "Ecris {n} arguments de vente a dire en face a face, deux phrases chacun : la douleur du "
     "client, puis ce que le produit change."},
    {"pitch",
     "Ecris {n} presentations de dix secondes, deux phrases, a dire quand on demande ce que fait "
     "l'entreprise."},
}};

// The demand for a bare list matters to depouiller, which treats each line as a candidate and can
// only recognise a preamble by its opening words.
const std::string_view SYSTEME =
    "Tu es concepteur-redacteur publicitaire pour {societe}. Tu ecris pour une clientele "
    "d'Afrique de l'Ouest : phrases courtes, mots concrets, aucun jargon d'agence. Tu reponds "
    "uniquement par la liste demandee : pas de preambule, pas de commentaire, pas d'explication "
    "de ton raisonnement, et tu ne comptes jamais les caracteres.";

}  // namespace detail

namespace {

constexpr std::string_view SANS_CLE =
    "Aucune cle pour le gateway : lancez-le, ou renseignez ~/.orva_technologie/ia.json (url, cle, "
    "modele).";
// Les fichiers de réglages tiennent en quelques lignes ; au-delà, ce n'en est pas un.
constexpr std::uintmax_t FICHIER_REGLAGES_MAX = 1024 * 1024;
// The probe judges by status alone, so the body only needs a ceiling.
constexpr std::size_t SONDE_MAX = 64 * 1024;

// The search resumes after the inserted text, so a value that itself contains the placeholder is
// not expanded again and cannot loop forever.
std::string remplacer_tout(std::string texte, std::string_view quoi, std::string_view par) {
  // An empty pattern is found at every position, so the loop would insert without end.
  if (quoi.empty()) return texte;
  for (std::size_t i = texte.find(quoi); i != std::string::npos;
       i = texte.find(quoi, i + par.size()))
    texte.replace(i, quoi.size(), par);
  return texte;
}

std::string sans_barre_finale(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// An unset variable gives a null pointer, from which a std::string must not be built. Unset and
// empty are thus the same to reglages, which moves on to the next source.
std::string variable(const char* nom) {
  const char* v = std::getenv(nom);
  return v ? v : "";
}

// Un objet JSON lu d'un fichier, ou rien : fichier absent, illisible, trop gros, pas du JSON
// ou pas un objet comptent comme pas de fichier.
std::optional<nlohmann::json> lire_objet(const std::filesystem::path& chemin) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(chemin, ec)) return std::nullopt;
  const auto taille = std::filesystem::file_size(chemin, ec);
  // With an error code file_size does not throw, so ec has to be tested before the size is
  // believed and used for the allocation.
  if (ec || taille > FICHIER_REGLAGES_MAX) return std::nullopt;
  std::ifstream f(chemin, std::ios::binary);
  if (!f) return std::nullopt;
  std::string contenu(static_cast<std::size_t>(taille), '\0');
  f.read(contenu.data(), static_cast<std::streamsize>(contenu.size()));
  // If the file shrank after it was measured, the unread tail would still be NUL characters and
  // the JSON would be refused.
  contenu.resize(static_cast<std::size_t>(f.gcount()));
  // Exceptions are off: a syntax error gives a discarded value, which is not an object and so
  // falls under the next test.
  auto j = nlohmann::json::parse(contenu, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  return j;
}

// A missing key and a value of another type both read as empty, so a malformed file or model
// answer never throws here.
std::string texte_de(const nlohmann::json& objet, const char* cle) {
  auto it = objet.find(cle);
  return it != objet.end() && it->is_string() ? it->get<std::string>() : "";
}

// Keeps the first value found: the order of the calls in reglages is therefore the order of
// priority.
void completer_si_vide(std::string& valeur, std::string autre) {
  if (valeur.empty()) valeur = std::move(autre);
}

// L'identifiant de configuration vient d'un fichier : ce doit être un simple nom de fichier,
// pas un chemin qui mènerait ailleurs que dans le dossier de la passerelle.
bool nom_de_fichier_simple(std::string_view nom) {
  // The explicit length of 4 makes the NUL character part of the forbidden set; without it the
  // literal would end before it.
  return !nom.empty() && nom != "." && nom != ".." &&
         nom.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

// L'adresse telle qu'on peut la montrer : sans identifiants éventuels (user:motdepasse@).
std::string adresse_affichee(std::string_view url) {
  const std::size_t schema = url.find("://");
  const std::size_t debut = schema == std::string_view::npos ? 0 : schema + 3;
  const std::size_t fin = std::min(url.find('/', debut), url.size());
  const std::size_t arobase = url.substr(debut, fin - debut).rfind('@');
  if (arobase == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, debut)) + std::string(url.substr(debut + arobase + 1));
}

// The general format drops useless zeros: 1500 ms gives "1.5" and 30000 ms gives "30".
std::string secondes(std::chrono::milliseconds delai) {
  return fmt::format("{:g}", static_cast<double>(delai.count()) / 1000.0);
}

std::string joindre(const std::vector<std::string>& liste, std::string_view sep) {
  std::string r;
  for (const auto& e : liste) {
    if (!r.empty()) r += sep;
    r += e;
  }
  return r;
}

// Ce qu'un statut d'erreur de la passerelle veut dire pour l'utilisateur, du plus précis au
// plus général ; `jusqu_a` inclus.
struct SensStatut {
  long de, jusqu_a;
  std::string_view sens;
};
constexpr std::array<SensStatut, 10> SENS_DES_STATUTS = {{
    {401, 401, "cle refusee, verifiez la cle du gateway"},
    {403, 403, "acces refuse, verifiez la cle du gateway"},
    {404, 404, "adresse inconnue, verifiez l'adresse du gateway"},
    {408, 408, "le modele a mis trop de temps a repondre"},
    {413, 413, "demande trop longue pour le gateway"},
    {429, 429, "trop de demandes, reessayez dans un moment"},
    {504, 504, "le modele a mis trop de temps a repondre"},
    {300, 399, "redirection non suivie, verifiez l'adresse du gateway"},
    {400, 499, "demande refusee par le gateway"},
    {500, 599, "panne du gateway ou du modele, reessayez plus tard"},
}};

// The first matching row wins, so single codes must stay above the ranges: 504 gives the timeout
// message, while 502 runs down to the 500-599 row.
std::string_view sens_du_statut(long statut) {
  for (const auto& s : SENS_DES_STATUTS)
    if (statut >= s.de && statut <= s.jusqu_a) return s.sens;
  // Reached by statuses outside 300 to 599.
  return "reponse inattendue";
}

// Ce que la sonde a vu en dernier, partagé par tous les fils.
struct Sonde {
  Verrou verrou;
  // Empty until the first probe and again after oublier_sonde; reponse means something only when
  // this is set.
  std::optional<std::chrono::steady_clock::time_point> quand GUARDED_BY(verrou);
  bool reponse GUARDED_BY(verrou) = false;
};
// A local static is built once, on first use, even when several threads arrive together.
Sonde& sonde() {
  static Sonde s;
  return s;
}

}  // namespace

// Sources in order of priority: environment, settings file, gateway configuration, then defaults.
// The key may still be empty on return, and callers have to test it, as disponible and appeler do.
Reglages reglages() {
  Reglages r;
  r.url = sans_barre_finale(variable("ORVA_IA_URL"));
  r.cle = variable("ORVA_IA_CLE");
  r.modele = variable("ORVA_IA_MODELE");
  const std::filesystem::path maison = dossier_personnel();

  if ((r.url.empty() || r.cle.empty()) && !maison.empty()) {
    // Le modèle du fichier ne sert donc que si l'environnement n'a pas déjà adresse et clé.
    if (auto f = lire_objet(maison / FICHIER_REGLAGES)) {
      completer_si_vide(r.url, sans_barre_finale(texte_de(*f, "url")));
      completer_si_vide(r.cle, texte_de(*f, "cle"));
      completer_si_vide(r.modele, texte_de(*f, "modele"));
    }
  }

  // Second fallback, in two steps: _meta.json names the applied configuration, and the file of
  // that name holds the address and key.
  if ((r.url.empty() || r.cle.empty()) && !maison.empty()) {
    const std::filesystem::path ccr = maison / CONFIG_CCR;
    if (auto meta = lire_objet(ccr / "_meta.json")) {
      const std::string id = texte_de(*meta, "appliedId");
      if (nom_de_fichier_simple(id)) {
        if (auto conf = lire_objet(ccr / (id + ".json"))) {
          std::string url = sans_barre_finale(texte_de(*conf, "inferenceGatewayBaseUrl"));
          std::string cle = texte_de(*conf, "inferenceGatewayApiKey");
          // A configuration with only one of the two is ignored as a whole. A complete one still
          // fills only what is missing, and it never supplies the model.
          if (!url.empty() && !cle.empty()) {
            completer_si_vide(r.url, std::move(url));
            completer_si_vide(r.cle, std::move(cle));
          }
        }
      }
    }
  }

  // Address and model have defaults, the key has none: an empty key is how the rest of the code
  // knows that nothing was configured.
  completer_si_vide(r.url, std::string(URL_DEFAUT));
  completer_si_vide(r.modele, std::string(MODELE_DEFAUT));
  return r;
}

namespace detail {

// Time comes in as a parameter, so the expiry of the cache can be exercised without waiting.
bool disponible(std::chrono::steady_clock::time_point maintenant) {
  Sonde& s = sonde();
  // Le verrou est tenu pendant la sonde : les pages affichées en même temps attendent son
  // résultat au lieu d'interroger chacune la passerelle.
  VerrouPris garde(s.verrou);
  // Refusals are cached as well as successes. A thread that waited for the lock may carry a time
  // older than the stored one; the difference is then negative, still below the limit, and the
  // fresh result is used.
  if (s.quand && maintenant - *s.quand < CACHE_SONDE) return s.reponse;
  bool reponse = false;
  const Reglages r = reglages();
  // Without a key appeler would refuse anyway, so no request is made. The false answer is cached
  // too: a key added later is noticed once the cache expires or after oublier_sonde.
  if (!r.cle.empty()) {
    RequeteHttp q = RequeteHttp::get(r.url + "/health");
    q.delai_connexion = DELAI_SONDE;
    q.delai_total = DELAI_SONDE;
    q.redirections_max = 0;
    q.corps_max = SONDE_MAX;
    const ReponseHttp rep = requete_http(q);
    reponse = rep.ok && rep.statut == 200;
  }
  // The stamp is the time received on entry, so the duration of the probe counts as part of the
  // cache period.
  s.quand = maintenant;
  s.reponse = reponse;
  return reponse;
}

// Clearing the time is what forces the next call to disponible to probe again, for instance after
// a change of settings.
void oublier_sonde() {
  Sonde& s = sonde();
  VerrouPris garde(s.verrou);
  s.quand.reset();
  s.reponse = false;
}

// A name made only of blanks counts as none, and the model is then told it writes for a local
// business.
std::string systeme(std::string_view societe) {
  const std::string_view nom = sans_blancs_autour(societe);
  return remplacer_tout(std::string(SYSTEME), "{societe}",
                        nom.empty() ? "une entreprise locale" : nom);
}

// Builds the user message: product facts first, then the genre's instruction, the prohibitions,
// the optional keyword and finally the answer format. That format, one numbered proposal per line,
// is the one depouiller takes apart.
std::string consigne(const Fiche& f, std::string_view genre, int n, std::string_view mot_cle,
                     std::string_view tel) {
  const std::string_view numero = sans_blancs_autour(tel);
  // Without a number this text takes the place of {tel}, so the sentence asking to end with the
  // telephone still tells the model how to close.
  const std::string tel_texte = numero.empty()
                                    ? "(pas de telephone : terminer par « Repondez a ce SMS »)"
                                    : std::string(numero);
  std::string_view modele = CONSIGNES_GENRE[0].consigne;
  for (const auto& c : CONSIGNES_GENRE)
    if (c.genre == genre) modele = c.consigne;
  // The count goes in before the telephone, so the text supplied by the user is never searched for
  // {n}.
  std::string consigne_genre = remplacer_tout(std::string(modele), "{n}", std::to_string(n));
  consigne_genre = remplacer_tout(std::move(consigne_genre), "{tel}", tel_texte);

  // Pains and chores share one line of the request; the copy leaves the sheet untouched.
  std::vector<std::string> disparait = f.douleurs;
  disparait.insert(disparait.end(), f.corvees.begin(), f.corvees.end());

  std::vector<std::string> lignes = {
      "Produit : " + f.nom + ", " + f.quoi + ".",
      "A qui on parle : " + joindre(f.cible, ", ") + ".",
      "Ce que ca apporte : " + joindre(f.benefices, " ; ") + ".",
      "Ce que ca fait disparaitre : " + joindre(disparait, ", ") + ".",
      "Preuves utilisables : " + joindre(f.preuves, ", ") + ".",
      "Telephone : " + tel_texte,
      "",
      consigne_genre,
      "",
      "Chaque proposition est differente des autres : angle different, pas seulement un synonyme. "
      "Interdits : « solution », « innovant », « leader », « performant », « revolutionnaire ».",
  };
  // This only asks for the word; depouiller enforces it by rejecting lines that lack it.
  const std::string_view mot = sans_blancs_autour(mot_cle);
  if (!mot.empty())
    lignes.push_back("Chaque proposition contient le mot « " + std::string(mot) + " ».");
  lignes.push_back("");
  lignes.push_back("Format de reponse : " + std::to_string(n) + " lignes numerotees de 1 a " +
                   std::to_string(n) + ", une proposition par ligne, rien d'autre.");
  std::string r;
  // The first line is never empty, so testing r is enough to place the separators, and the later
  // empty entries come out as blank lines.
  for (const auto& l : lignes) r += (r.empty() ? "" : "\n") + l;
  return r;
}

// Returns the model's raw text or throws PasseurIndisponible. The checks go from the outside in:
// no response, error status, truncated body, unreadable JSON; each has its own message, and a
// later check relies on the earlier ones.
std::string appeler(std::string_view texte, std::string_view modele, int plafond,
                    std::string_view societe, std::chrono::milliseconds delai) {
  const Reglages r = reglages();
  if (r.cle.empty()) throw PasseurIndisponible(std::string(SANS_CLE));

  nlohmann::ordered_json corps;
  // An empty argument means the configured model.
  corps["model"] = modele.empty() ? r.modele : std::string(modele);
  corps["max_tokens"] = plafond;
  corps["temperature"] = 0.9;
  corps["system"] = systeme(societe);
  corps["messages"] =
      nlohmann::ordered_json::array({{{"role", "user"}, {"content", std::string(texte)}}});

  // By default dump throws on invalid UTF-8; the replace handler writes U+FFFD instead, so a stray
  // byte in a product sheet does not block the request.
  RequeteHttp q = RequeteHttp::post_json(
      r.url + "/v1/messages",
      corps.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  q.entetes = {{"x-api-key", r.cle}, {"anthropic-version", "2023-06-01"}};
  q.delai_total = delai;
  // Une passerelle locale accepte ou refuse la connexion tout de suite.
  q.delai_connexion = std::min<std::chrono::milliseconds>(delai, std::chrono::seconds(10));
  // Une redirection emporterait la clé (en-tête x-api-key) vers une autre adresse.
  q.redirections_max = 0;
  q.corps_max = REPONSE_MAX;
  const ReponseHttp rep = requete_http(q);

  if (!rep.ok) {
    // If the request never left, the likely cause is a stopped gateway; if it did, the gateway
    // took it and gave no usable response. The user needs different advice in each case.
    if (!rep.envoyee)
      throw PasseurIndisponible("Gateway injoignable sur " + adresse_affichee(r.url) + " (" +
                                rep.erreur + "). Est-il demarre ?");
    throw PasseurIndisponible("Gateway muet apres " + secondes(delai) + " s (" + rep.erreur + ").");
  }
  if (!rep.succes()) {
    // Le corps d'une erreur n'est jamais montré : une passerelle y recopie volontiers la clé
    // reçue, et pas forcément telle quelle (échappée en JSON, en capitales, coupée, en base64),
    // ce qu'aucun masquage ne rattrape à coup sûr. Le statut suffit pour savoir quoi faire.
    throw PasseurIndisponible("Le gateway a repondu " + std::to_string(rep.statut) + " : " +
                              std::string(sens_du_statut(rep.statut)) + ".");
  }
  // Tested before parsing, otherwise a cut body would be reported as invalid JSON and hide the
  // real cause.
  if (rep.tronque)
    throw PasseurIndisponible("Le gateway a renvoye une reponse de plus de 4 Mio : ignoree.");
  const auto reponse = nlohmann::json::parse(rep.corps, nullptr, false);
  if (!reponse.is_object())
    throw PasseurIndisponible("Le gateway a renvoye une reponse illisible (pas un objet JSON).");

  std::string resultat;
  auto contenu = reponse.find("content");
  // An object without a content array is not an error: the empty text yields no proposals, and
  // generer_ia can still make its second pass.
  if (contenu == reponse.end() || !contenu->is_array()) return resultat;
  for (const auto& bloc : *contenu) {
    // Blocks of other types are skipped. Texts are joined without a separator, so a line split
    // across two blocks stays whole.
    if (!bloc.is_object() || texte_de(bloc, "type") != "text") continue;
    resultat += texte_de(bloc, "text");
  }
  return resultat;
}

namespace {

// ASCII digits only: numero_nu narrows these characters to char, which would mangle digits of
// other scripts.
bool chiffre(char32_t c) { return c >= '0' && c <= '9'; }

// Les fins de ligne que reconnaît str.splitlines.
bool fin_de_ligne(char32_t c) {
  switch (c) {
    case '\n':
    case '\r':
    case 0x0B:
    case 0x0C:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x85:
    case 0x2028:
    case 0x2029: return true;
    default: return false;
  }
}

// Inner empty lines are kept and a final line ending adds none: "a\r\nb\n" gives "a" and "b", the
// pair \r\n counting as one ending.
std::vector<std::u32string> couper_lignes(const std::u32string& t) {
  std::vector<std::u32string> lignes;
  std::size_t debut = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (!fin_de_ligne(t[i])) continue;
    lignes.push_back(t.substr(debut, i - debut));
    if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
    debut = i + 1;
  }
  if (debut < t.size()) lignes.push_back(t.substr(debut));
  return lignes;
}

// Numéro nu en tête de ligne : blancs, un ou deux chiffres, blancs, puis autre chose qu'un
// blanc. Rend le numéro (ou -1) et la position du texte qui le suit.
int numero_nu(const std::u32string& l, std::size_t& suite) {
  std::size_t i = 0;
  while (i < l.size() && blanc(l[i])) ++i;
  std::size_t j = i;
  while (j < l.size() && j - i < 2 && chiffre(l[j])) ++j;
  if (j == i) return -1;
  std::size_t k = j;
  while (k < l.size() && blanc(l[k])) ++k;
  // A blank and some text must follow. "12 mots" gives 12 with the text at position 3; "7j/7" and
  // "123 mots" give -1, the latter because the third digit comes where a blank is required.
  if (k == j || k >= l.size()) return -1;
  suite = k;
  // Un ou deux chiffres ASCII : recopiés tels quels pour la lecture des entiers.
  const std::string chiffres(l.begin() + static_cast<std::ptrdiff_t>(i),
                             l.begin() + static_cast<std::ptrdiff_t>(j));
  return static_cast<int>(*entier_saisi(chiffres));
}

bool preambule(const std::string& ligne) {
  static constexpr std::array<std::string_view, 10> MOTS = {
      "voici",     "ci-dessous", "bien sur", "d'accord",    "accroche",
      "accroches", "slogan",     "slogans",  "proposition", "propositions"};
  // Sans accents ni casse : « Bien sûr » et « D’accord » sont aussi des préambules.
  const std::u32string f = decoder(forme(ligne));
  // The opening must be a whole word: "Slogans :" matches "slogans", while "accrochez" does not
  // match "accroche" because a letter follows. A shorter line simply compares unequal, and the
  // next character is read only if there is one.
  for (auto mot : MOTS) {
    const std::u32string m = decoder(mot);
    if (f.compare(0, m.size(), m) == 0 && (f.size() == m.size() || !est_mot(f[m.size()])))
      return true;
  }
  return false;
}

}  // namespace

std::string nettoyer(std::string_view ligne) {
  // The order of the steps matters: "**1.** « Vendez mieux »" loses its asterisks first, which
  // exposes "1." as a list mark, and only then its quotes and outer blanks.
  const std::u32string source = decoder(ligne);
  // 1. Gras et code : *, __ et `.
  std::u32string t;
  t.reserve(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    const char32_t c = source[i];
    if (c == '*' || c == '`') continue;
    // Only pairs of underscores are emphasis; a single one may belong to a word and stays.
    if (c == '_' && i + 1 < source.size() && source[i + 1] == '_') {
      ++i;
      continue;
    }
    t.push_back(c);
  }
  // 2. Une marque de liste : « 1. », « 12) », « 3 - », « 4: », ou une puce - * •.
  std::size_t i = 0;
  while (i < t.size() && blanc(t[i])) ++i;
  std::size_t fin_marque = std::u32string::npos;
  std::size_t j = i;
  while (j < t.size() && j - i < 2 && chiffre(t[j])) ++j;
  // Digits count as a mark only when one of . ) - : follows, blanks allowed between. "3 plats"
  // keeps its 3 here and is left to sans_numerotation; "2024 - " is untouched, since a digit
  // follows the first two.
  if (j > i) {
    std::size_t k = j;
    while (k < t.size() && blanc(t[k])) ++k;
    if (k < t.size() && std::u32string_view(U".)-:").find(t[k]) != std::u32string_view::npos)
      fin_marque = k + 1;
  } else if (i < t.size() && (t[i] == '-' || t[i] == '*' || t[i] == U'•')) {
    fin_marque = i + 1;
  }
  if (fin_marque != std::u32string::npos) {
    while (fin_marque < t.size() && blanc(t[fin_marque])) ++fin_marque;
    t.erase(0, fin_marque);
  }
  // 3. Guillemets droits, courbes et français.
  std::erase_if(
      t, [](char32_t c) { return c == '"' || c == U'“' || c == U'”' || c == U'«' || c == U'»'; });
  // 4. Guillemets, apostrophes droites et blancs des deux bouts.
  auto debut_a_retirer = [](char32_t c) {
    return c == '"' || c == U'“' || c == U'”' || c == U'«' || c == '\'' || blanc(c);
  };
  auto fin_a_retirer = [](char32_t c) {
    return c == '"' || c == U'“' || c == U'”' || c == U'»' || c == '\'' || blanc(c);
  };
  // Only the ends are trimmed, so the apostrophe inside "l'eau" stays. A line with nothing else in
  // it ends with d equal to f and gives an empty string.
  std::size_t d = 0, f = t.size();
  while (d < f && debut_a_retirer(t[d])) ++d;
  while (f > d && fin_a_retirer(t[f - 1])) --f;
  // 5. Blancs répétés -> une espace.
  std::u32string r;
  r.reserve(f - d);
  for (std::size_t p = d; p < f;) {
    if (!blanc(t[p])) {
      r.push_back(t[p++]);
      continue;
    }
    std::size_t q = p;
    while (q < f && blanc(t[q])) ++q;
    // A lone blank is copied as it is, which preserves the no-break space French puts before some
    // punctuation; only runs of two or more become an ordinary space.
    if (q - p >= 2)
      r.push_back(' ');
    else
      r.push_back(t[p]);
    p = q;
  }
  return std::string(sans_blancs_autour(encoder(r)));
}

// Removes bare numbers ("1 Texte") only when together they look like a list, because a single line
// such as "3 plats prets en dix minutes" needs its number. Lines without a number may sit in
// between and do not break the sequence.
std::vector<std::string> sans_numerotation(std::vector<std::string> lignes) {
  std::vector<std::size_t> numerotees;
  std::vector<int> numeros;
  for (std::size_t i = 0; i < lignes.size(); ++i) {
    std::size_t suite = 0;
    const int n = numero_nu(decoder(lignes[i]), suite);
    if (n < 0) continue;
    numerotees.push_back(i);
    numeros.push_back(n);
  }
  // One or two numbered lines prove nothing, so they are left alone.
  if (numeros.size() < 3) return lignes;
  for (std::size_t i = 1; i < numeros.size(); ++i)
    if (numeros[i] <= numeros[i - 1]) return lignes;
  // Strictly increasing integers whose span equals their count minus one are consecutive: 1, 2, 3,
  // 4 gives 4 - 1 = 3 and is stripped, while 3, 7, 24 gives 21 instead of 2 and is kept.
  if (numeros.back() - numeros.front() != static_cast<int>(numeros.size()) - 1) return lignes;
  for (std::size_t i : numerotees) {
    const std::u32string l = decoder(lignes[i]);
    std::size_t suite = 0;
    numero_nu(l, suite);
    lignes[i] = encoder(std::u32string_view(l).substr(suite));
  }
  return lignes;
}

std::vector<std::string> depouiller(std::string_view brut, std::string_view genre, int n,
                                    std::string_view mot_cle) {
  std::vector<std::string> lignes;
  // Cleaning comes first so that marks like "1." are gone and sans_numerotation sees only bare
  // numbers. Blank lines become empty here and fall to the minimum length below.
  for (const auto& l : couper_lignes(decoder(brut))) lignes.push_back(nettoyer(encoder(l)));
  lignes = sans_numerotation(std::move(lignes));

  const std::string_view mot = sans_blancs_autour(mot_cle);
  const std::string mot_forme = mot.empty() ? "" : forme(mot);
  const bool sms = genre == "sms";
  std::unordered_set<std::string> vues;
  std::vector<std::string> gardees;
  for (auto& ligne : lignes) {
    if (static_cast<int>(gardees.size()) >= n) break;
    // Under 12 characters a line is taken for a scrap rather than a proposal.
    if (caracteres(ligne) < 12 || preambule(ligne)) continue;
    if (sms) {
      // Accents go before the length is measured, because the replacement can lengthen the text:
      // one "…" becomes three characters.
      ligne = sans_accents(ligne);
      if (caracteres(ligne) > 160) continue;
    } else if (caracteres(ligne) > 400) {
      continue;
    }
    // Both sides are compared without accents or case, as a substring: "Café" is found in "cafes".
    if (!mot_forme.empty() && forme(ligne).find(mot_forme) == std::string::npos) continue;
    // Done last, so a rejected line never reserves its fingerprint. Lines that differ only in
    // case, accents, spacing or punctuation count as one, and the first is kept.
    if (!vues.insert(empreinte(ligne)).second) continue;
    gardees.push_back(std::move(ligne));
  }
  return gardees;
}

}  // namespace detail

bool disponible() { return detail::disponible(std::chrono::steady_clock::now()); }

std::vector<Proposition> generer_ia(const Fiche& fiche, const Demande& demande) {
  const Fiche f = completer(fiche, demande.societe);
  // Taken from the caller's sheet rather than the completed one, so proposals made from the
  // generic sheet carry an empty key.
  const std::string cle = detail::cle_fiche(fiche);
  const std::string genre(genre_valide(demande.genre));
  // Zero means the default of 12; otherwise a negative number becomes 1 and 100 becomes 40.
  const int nombre = demande.nombre == 0 ? 12 : std::clamp(demande.nombre, 1, 40);
  // Settled once, so that both passes use the same model and the proposals name the one really
  // requested.
  const std::string modele = demande.modele.empty() ? reglages().modele : demande.modele;
  const std::string produit = f.nom;

  std::vector<std::string> textes;
  // depouiller removes duplicates within one answer only; this set does so across the two passes.
  std::unordered_set<std::string> vues;
  // Le filtrage écarte des lignes : on en demande plus qu'il n'en faut, et une seconde fois
  // s'il en manque.
  auto passe = [&](int demandees) {
    // The token ceiling grows with the request: 16 proposals allow 900 + 90 * 16 = 2340.
    const std::string reponse =
        detail::appeler(detail::consigne(f, genre, demandees, demande.mot_cle, demande.tel), modele,
                        900 + 90 * demandees, demande.societe);
    for (auto& t : detail::depouiller(reponse, genre, demandees, demande.mot_cle))
      if (vues.insert(detail::empreinte(t)).second) textes.push_back(std::move(t));
  };
  // For 12 wanted, 16 are requested. If 9 survive, the second pass asks for 12 - 9 + 6 = 9 more.
  // There is no third pass, so the result may be shorter than requested.
  passe(nombre + 4);
  if (static_cast<int>(textes.size()) < nombre) passe(nombre - static_cast<int>(textes.size()) + 6);

  // The surplus is cut in order of arrival, before scoring; the final sort ranks only what
  // remains.
  if (textes.size() > static_cast<std::size_t>(nombre))
    textes.resize(static_cast<std::size_t>(nombre));
  std::vector<Proposition> propositions;
  for (auto& t : textes) {
    // Comes before the score and the counts, so that they describe the text actually delivered.
    if (demande.sans_accents) t = detail::sans_accents(t);
    Proposition p;
    p.note = noter(t, genre);
    p.genre = genre;
    p.produit = produit;
    p.cle = cle;
    p.caracteres = detail::caracteres(t);
    p.mots = static_cast<std::int64_t>(detail::mots(t).size());
    p.moteur = "ia";
    p.modele = modele;
    // The text is moved last, since the score and both counts above still read it.
    p.texte = std::move(t);
    propositions.push_back(std::move(p));
  }
  detail::trier(propositions);
  return propositions;
}

}  // namespace orva::slogans
