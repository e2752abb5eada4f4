// Générateur par gabarits : note, toilette française, accents, génération reproductible.
#include "slogans/slogans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "slogans/slogans_details.h"

namespace orva::slogans {
namespace {

using Json = nlohmann::ordered_json;

// The cast to unsigned char matters: where char is signed, bytes of accented letters are negative
// and would pass the "< 0x80" test. An empty string counts as ASCII.
bool ascii(const std::string& s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
// Byte-wise search, so case and accents must match exactly. An empty fragment is found in every
// string.
bool contient(const std::string& s, std::string_view morceau) {
  return s.find(morceau) != std::string::npos;
}

// Expected notes are exact, so changing any weight in noter breaks rows here. Many rows work in
// pairs that differ by one factor: "Oui oui non" gives 77 and the same text with " ?" gives 80, so
// the final sign is worth 3. Likewise "Une offre remarquable" gives 93 and "Une offre
// révolutionnaire" 79, so the weak word costs 14.
TEST(Slogans, Note) {
  struct Cas {
    std::string texte;
    std::string genre;
    int attendu;
  };
  // Lengths are picked on either side of the SMS limits: 89 and 100 around the lower one, 156 and
  // 161 around the upper ones. Parentheses are required: with braces, 100 and 'a' would be read as
  // two characters, not as a count and a fill letter.
  const std::string a100(100, 'a'), a89(89, 'a'), a156(156, 'a'), a161(161, 'a');
  std::string oe80;
  // "œ" takes two bytes in UTF-8, so the count-and-char constructor used above cannot repeat it;
  // the string is built by appending.
  for (int i = 0; i < 80; ++i) oe80 += "œ";
  const std::vector<Cas> cas = {
      // Exemples de référence.
      {"Votre entreprise. Un service rapide et soigné.", "slogan", 96},  // 55+22+6+10+3
      {"Fini les mauvaises surprises.", "slogan", 100},                  // +4 pour « fini »
      {"Le service de la", "slogan", 81},                                // finit sur « la »
      {"Prix prix prix", "slogan", 81},  // -12 répétitions, +10 allitérations
      {"Une solution innovante et performante pour le leader", "slogan", 70},
      // Aucun mot.
      {"", "slogan", 0},
      {"  ... !! ", "sms", 0},
      // Longueur d'un slogan en mots, puis en caractères.
      {"Bonjour", "slogan", 79},                                       // 1 mot : +8
      {"Un deux trois quatre cinq six sept huit neuf", "slogan", 79},  // 9 mots : +8
      {"Un deux trois quatre cinq six sept huit neuf dix onze douze", "slogan",
       41},  // -18, 59 car. : -6
      // SMS : longueur sans accents.
      {a100, "sms", 91},  // +20 +6
      {a89, "sms", 85},   // sous 90 : pas de +6
      {a156, "sms", 85},  // au-delà de 155 : pas de +6
      {a161, "sms", 35},  // -30
      {oe80, "sms", 85},  // 80 caractères, mais 160 une fois « œ » écrit « oe »
      // Autres genres : 12 à 60 mots.
      {"Un deux trois quatre cinq six sept huit neuf dix onze", "argument", 60},
      {"Un deux trois quatre cinq six sept huit neuf dix onze douze", "argument", 75},
      {"Un deux trois quatre cinq six sept huit neuf dix onze douze", "genre inconnu", 75},
      // Répétitions, ponctuation finale.
      {"Oui oui non", "slogan", 77},
      {"Oui oui non ?", "slogan", 80},
      // Mots forts et faibles, avec ou sans accent.
      {"Enfin la paix", "slogan", 97},
      {"Une offre remarquable", "slogan", 93},
      {"Une offre révolutionnaire", "slogan", 79},
      {"Une offre revolutionnaire", "slogan", 79},
      {"Une offre RÉVOLUTIONNAIRE", "slogan", 79},
      // Fin sur un mot vide, avec au plus un signe final.
      {"Le service de la.", "slogan", 84},
      {"Le service de la !", "slogan", 84},
      {"Le service de la..", "slogan", 96},  // deux signes : pas de malus
      {"Le service et", "slogan", 81},
      {"Un service à", "slogan", 81},
      {"Un service À", "slogan", 81},
      // Allitérations : le premier mot de la paire a plus de trois caractères.
      {"Beau bateau bleu", "pitch", 70},
      {"Bas bateau bleu", "pitch", 65},
      // Bornes.
      {"Ici, tout est gratuit.", "slogan", 100},  // 108 ramené à 100
      {"Solution leader solution leader synergie dynamique optimiser performant innovant "
       "solution leader solution",
       "slogan", 0},
  };
  for (const auto& c : cas)
    EXPECT_EQ(noter(c.texte, c.genre), c.attendu) << c.genre << " : " << c.texte;
}

// Each row isolates one rule of elider, and a few show rules chaining: in "Moins de l'tracas" the
// elision is first undone to give "de le tracas", and only then contracted to "du tracas".
// Swapping those two steps would leave "de le". The spacing rows follow French usage: no blank
// before a comma or full stop, one before ":", ";", "?" and "!".
TEST(Slogans, Elisions) {
  struct Cas {
    std::string entree;
    std::string attendu;
  };
  const std::vector<Cas> cas = {
      {"Vous méritez mieux qu'les promesses non tenues.",
       "Vous méritez mieux que les promesses non tenues."},
      {"Vous méritez mieux qu'l'attente interminable.",
       "Vous méritez mieux que l'attente interminable."},
      {"Parce qu'elle ment", "Parce qu'elle ment"},  // voyelle : l'élision reste
      {"Sans d'hésiter", "Sans de hésiter"},         // le h compte comme consonne
      {"Plein d'yeux", "Plein d'yeux"},              // pas le y
      {"presqu'les", "presqu'les"},                  // pas en début de mot
      {"Qu'les", "Qu'les"},                          // minuscules seulement
      {"éd'bois", "éd'bois"},                        // une lettre accentuée précède
      {"Moins de l'tracas", "Moins du tracas"},      // l' -> le, puis de le -> du
      {"marre de le travail", "marre du travail"},
      {"loin de les soucis", "loin des soucis"},
      {"de lettres, de lessive", "de lettres, de lessive"},  // mots entiers seulement
      {"Inde le", "Inde le"},
      {"Bonjour , vous .", "Bonjour, vous."},
      {"Bonjour \n, vous", "Bonjour, vous"},
      {"Infos:ici", "Infos :ici"},
      {"Quoi   ?", "Quoi ?"},
      {"Stop;", "Stop ;"},
      {"Vraiment ??", "Vraiment ?"},  // signes répétés : un seul
      {"Super!!!", "Super !"},
      {"Attendez...", "Attendez."},
      {"Quoi ?!", "Quoi ?!"},
      {"https://exemple.ci", "https://exemple.ci"},  // une adresse web reste entière
      {"Un  deux\t\ttrois", "Un deux trois"},
      {"Un\tdeux", "Un\tdeux"},                              // un blanc seul ne change pas
      {"Ligne un\n\nLigne deux", "Ligne un\n\nLigne deux"},  // lignes gardées
      {"Fin.  \n  Suite", "Fin. \n Suite"},
      {"  autour  ", "autour"},
      {"", ""},
  };
  // Streaming the input names the failing row, since all rows share this one assertion.
  for (const auto& c : cas) EXPECT_EQ(detail::elider(c.entree), c.attendu) << c.entree;
}

// Compatibility decomposition handles accented letters, the "fi" ligature and the no-break space,
// but it has no mapping for "œ", the curly apostrophe or the en dash, so those need explicit
// replacements. The result is therefore not guaranteed to be ASCII: "Œ", "æ", curly quotes, the em
// dash and emoji come through unchanged.
TEST(Slogans, SansAccents) {
  struct Cas {
    std::string entree;
    std::string attendu;
  };
  const std::vector<Cas> cas = {
      {"Élégance à côté, ça", "Elegance a cote, ca"},
      {"cœur", "coeur"},
      {"l’eau", "l'eau"},
      {"8h–18h", "8h-18h"},
      {"Et…", "Et..."},
      {"ﬁn", "fin"},        // ligature décomposée (NFKD)
      {"a\u00a0b", "a b"},  // espace insécable -> espace (NFKD)
      // Ce qui ne change pas ici (contrairement au retrait des accents des messages).
      {"Œuvre", "Œuvre"},
      {"ex æquo", "ex æquo"},
      {"“citation”", "“citation”"},
      {"— tiret", "— tiret"},
      {"{prenom} ✅ 📞", "{prenom} ✅ 📞"},
      {"\xff", "\uFFFD"},  // octet invalide
  };
  for (const auto& c : cas) EXPECT_EQ(detail::sans_accents(c.entree), c.attendu) << c.entree;
}

// appel_action takes the first non-empty value in the order call text, phone, site, then falls
// back to a fixed sentence without accents. contact instead joins phone and site with " | ", puts
// the emoji only before a phone, and uses an accented sentence when both are empty.
TEST(Slogans, AppelEtContact) {
  EXPECT_EQ(detail::appel_action("Passez nous voir", "0707", "x.ci"), "Passez nous voir");
  EXPECT_EQ(detail::appel_action("", "0707", "x.ci"), "Infos : 0707");
  EXPECT_EQ(detail::appel_action("", "", "x.ci"), "Infos : x.ci");
  EXPECT_EQ(detail::appel_action("", "", ""), "Repondez a ce SMS.");
  EXPECT_EQ(detail::contact("0707", "x.ci"), "📞 0707 | x.ci");
  EXPECT_EQ(detail::contact("0707", ""), "📞 0707");
  EXPECT_EQ(detail::contact("", "x.ci"), "x.ci");
  EXPECT_EQ(detail::contact("", ""), "Écrivez-nous en message privé.");
}

TEST(Slogans, MotsEtEmpreinte) {
  // Apostrophes and underscores stay inside a word, while the slash separates, so "24h/24" counts
  // as two words.
  EXPECT_EQ(detail::mots("L'eau, c'est_la vie ! 24h/24"),
            (std::vector<std::string>{"L'eau", "c'est_la", "vie", "24h", "24"}));
  // Counts code points, not bytes: three letters, a space and the emoji make 5, although the UTF-8
  // string is 9 bytes long.
  EXPECT_EQ(detail::caracteres("Été ✅"), 5);
  // Case, accents, blanks and punctuation all vanish from the fingerprint, so two texts that
  // differ only by those are duplicates. verifier_liste relies on this to detect them.
  EXPECT_EQ(detail::empreinte("Fini l'Attente, ÉNFIN !"), "finilattenteenfin");
}

// The fixed seed makes the counts identical on every run, so this cannot fail at random. With
// 70000 draws over 7 positions each one expects 10000; the standard deviation is about 93, so a
// margin of 500 is wide for a uniform draw yet still catches a marked bias.
TEST(Slogans, PositionsUniformes) {
  std::mt19937_64 alea(12345);
  EXPECT_EQ(detail::position(alea, 1), 0u);
  std::vector<int> comptes(7, 0);
  // at() throws for an index of 7 or more, so the loop also checks that position stays below its
  // bound.
  for (int i = 0; i < 70000; ++i) ++comptes.at(detail::position(alea, 7));
  for (int c : comptes) EXPECT_NEAR(c, 10000, 500);
}

// completer fills whatever is missing from FICHE_GENERIQUE. A blank text counts as missing, and
// the name has one more level: the sheet's own name, then the company passed as second argument,
// then the generic name.
TEST(Slogans, Completer) {
  const Fiche vide = completer(Fiche());
  EXPECT_EQ(vide, FICHE_GENERIQUE);

  Fiche f;
  f.id = 4;  // la fiche complétée n'a pas d'identifiant
  f.nom = "  ";
  f.quoi = " un pressing ";
  // Blank elements are dropped from a list, but the ones kept are not trimmed. A list with nothing
  // usable would otherwise need the generic one, as verbes shows below.
  f.preuves = {" livraison ", "", "  "};
  f.cible = {"étudiant"};
  const Fiche c = completer(f, " Boutique Awa ");
  EXPECT_EQ(c.id, std::nullopt);
  EXPECT_EQ(c.nom, "Boutique Awa");
  EXPECT_EQ(c.quoi, "un pressing");
  EXPECT_EQ(c.preuves, std::vector<std::string>{" livraison "});  // éléments non retouchés
  EXPECT_EQ(c.cible, std::vector<std::string>{"étudiant"});
  EXPECT_EQ(c.verbes, FICHE_GENERIQUE.verbes);
  // A real name on the sheet wins over the company name.
  f.nom = "Pressing Éclat";
  EXPECT_EQ(completer(f, "Boutique Awa").nom, "Pressing Éclat");
}

TEST(Slogans, Formules) {
  // These counts must be updated whenever a formula is added or removed.
  EXPECT_EQ(FORMULES_SLOGAN.size(), 16u);
  EXPECT_EQ(FORMULES_SMS.size(), 7u);
  EXPECT_EQ(formules("social").size(), 3u);
  // Comparing data() compares addresses: an unknown genre must give the slogan table itself, not
  // merely an equal one.
  EXPECT_EQ(formules("n'importe quoi").data(), FORMULES_SLOGAN.data());
  EXPECT_EQ(genre_valide("pitch"), "pitch");
  // Genre keys are case-sensitive; anything not recognised becomes "slogan".
  EXPECT_EQ(genre_valide("PITCH"), "slogan");
  for (const auto& g : GENRES) EXPECT_FALSE(formules(g.cle).empty()) << g.cle;
}

// Contrôles valables pour toute liste rendue par generer.
void verifier_liste(const std::vector<Proposition>& liste, const std::string& genre) {
  // Pass the genre actually produced, not the one requested: generer turns an unknown genre into
  // "slogan", and the comparison of p.genre would then fail.
  std::set<std::string> empreintes;
  for (std::size_t i = 0; i < liste.size(); ++i) {
    const auto& p = liste[i];
    EXPECT_EQ(p.genre, genre);
    // Note and counts are recomputed from the final text, so they must be taken after the last
    // rewriting of that text, not before.
    EXPECT_EQ(p.note, noter(p.texte, genre)) << p.texte;
    EXPECT_EQ(p.caracteres, detail::caracteres(p.texte)) << p.texte;
    EXPECT_EQ(p.mots, static_cast<std::int64_t>(detail::mots(p.texte).size())) << p.texte;
    // insert returns false in second when the fingerprint is already there, which flags a
    // duplicate even if case or punctuation differs.
    EXPECT_TRUE(empreintes.insert(detail::empreinte(p.texte)).second) << "doublon : " << p.texte;
    if (i > 0) {
      const auto& q = liste[i - 1];
      // Best note first, and at equal notes the shorter text first: 90 with 35 characters may
      // precede 90 with 40, not the reverse.
      EXPECT_TRUE(q.note > p.note || (q.note == p.note && q.caracteres <= p.caracteres))
          << q.texte << " / " << p.texte;
    }
  }
}

// Going through JSON lets whole lists be compared on every field written, and lets them be stored
// in a std::set, which needs an ordering.
std::vector<Json> en_json(const std::vector<Proposition>& liste) {
  std::vector<Json> r;
  for (const auto& p : liste) r.push_back(p.json());
  return r;
}

TEST(Slogans, MemeGraineMemeListe) {
  for (const auto& g : GENRES) {
    const Demande d{.genre = std::string(g.cle), .nombre = 20, .graine = 424242};
    const auto a = generer(Fiche(), d);
    EXPECT_EQ(en_json(a), en_json(generer(Fiche(), d))) << g.cle;
    EXPECT_EQ(a.size(), 20u) << g.cle;
    verifier_liste(a, std::string(g.cle));
  }
  // Le tirage ne dépend que de la graine : ces textes sont les mêmes sur toutes les
  // plates-formes (mt19937_64 et la correspondance tirage -> position sont fixés).
  const auto fixe = generer(Fiche(), {.nombre = 3, .graine = 7});
  // ASSERT rather than EXPECT, because the lines below index the list and must not run if it is
  // shorter.
  ASSERT_EQ(fixe.size(), 3u);
  // These literals depend on the formulas, the generic sheet and the order of the draws as well as
  // on the seed, so editing any of them can legitimately change the texts.
  EXPECT_EQ(fixe[0].texte, "Un service rapide et soigné, chaque jour.");
  EXPECT_EQ(fixe[1].texte, "Un travail bien fait du premier coup. Tout simplement.");
  EXPECT_EQ(fixe[2].texte, "Votre entreprise, une équipe à votre écoute.");

  std::set<std::vector<Json>> differentes;
  for (int graine = 1; graine <= 5; ++graine)
    differentes.insert(en_json(generer(Fiche(), {.nombre = 5, .graine = graine})));
  // Two different lists among the five seeds are enough; distinct seeds are not required to give
  // distinct lists.
  EXPECT_GT(differentes.size(), 1u);
  EXPECT_EQ(generer(Fiche(), {.nombre = 5}).size(), 5u);  // sans graine
}

TEST(Slogans, NomDuProduit) {
  for (const auto& g : GENRES) {
    for (const auto& p :
         generer(Fiche(), {.genre = std::string(g.cle), .nombre = 40, .graine = 1})) {
      EXPECT_EQ(p.produit, "Votre entreprise");
      EXPECT_EQ(p.cle, "");
    }
    // Not every text has to carry the name, so one occurrence among the proposals is enough,
    // whereas the generic name must appear in none of them.
    bool nomme = false;
    for (const auto& p : generer(
             Fiche(),
             {.genre = std::string(g.cle), .nombre = 40, .graine = 1, .societe = "Boutique Awa"})) {
      EXPECT_FALSE(contient(p.texte, "Votre entreprise")) << p.texte;
      nomme |= contient(p.texte, "Boutique Awa");
      EXPECT_EQ(p.produit, "Boutique Awa");
    }
    EXPECT_TRUE(nomme) << g.cle;
  }
  // With a named, stored sheet, the sheet's name replaces the company everywhere, and cle carries
  // the id as text.
  Fiche f;
  f.id = 7;
  f.nom = "Pressing Éclat";
  for (const auto& p :
       generer(f, {.genre = "pitch", .nombre = 10, .graine = 3, .societe = "Awa"})) {
    EXPECT_EQ(p.produit, "Pressing Éclat");
    EXPECT_EQ(p.cle, "7");
    EXPECT_FALSE(contient(p.texte, "Awa")) << p.texte;
  }
}

TEST(Slogans, UnePreuveSeule) {
  Fiche f;
  // With a single proof, {preuve2} reuses it rather than staying empty. The keyword filters the
  // finished texts, and repeats of the same text are discarded, so five are requested but only one
  // can come out.
  f.preuves = {"livraison offerte"};
  // Seule la formule « {Nom} : {preuve}, {preuve2}. » peut donner ce texte.
  const auto liste =
      generer(f, {.nombre = 5, .graine = 9, .mot_cle = "livraison offerte, livraison"});
  ASSERT_EQ(liste.size(), 1u);
  EXPECT_EQ(liste[0].texte, "Votre entreprise : livraison offerte, livraison offerte.");
}

TEST(Slogans, AccrochesSms) {
  const auto liste = generer(Fiche(), {.genre = "sms", .nombre = 40, .graine = 5});
  verifier_liste(liste, "sms");
  bool prenom = false;
  for (const auto& p : liste) {
    // SMS texts are stripped of accents without sans_accents being requested, and {prenom} stays
    // in the text as a literal placeholder.
    EXPECT_TRUE(ascii(p.texte)) << p.texte;
    EXPECT_FALSE(contient(p.texte, "\n")) << p.texte;
    prenom |= contient(p.texte, "{prenom}");
  }
  EXPECT_TRUE(prenom);

  // « marre de le travail bâclé » devient « marre du travail bacle ».
  const auto marre = generer(Fiche(), {.genre = "sms",
                                       .nombre = 40,
                                       .graine = 5,
                                       .mot_cle = "marre du travail bâclé",
                                       .tel = " 07 07 07 07 07 "});
  // Without this check an empty list would make the loop below pass without testing anything.
  ASSERT_FALSE(marre.empty());
  for (const auto& p : marre) {
    EXPECT_TRUE(
        p.texte.starts_with("Bonjour {prenom}, marre du travail bacle ? Votre entreprise : "))
        << p.texte;
    // The phone is trimmed before use, and since no call text is given, the ending comes from the
    // "Infos : " fallback of appel_action.
    EXPECT_TRUE(p.texte.ends_with(". Infos : 07 07 07 07 07")) << p.texte;
  }
}

TEST(Slogans, LignesSelonLeGenre) {
  Fiche f;
  // The line break inside the sheet is deliberate: other genres must flatten it to stay on one
  // line, while "social" uses blank lines to separate its blocks.
  f.quoi = "un service\nde nuit";
  const auto posts = generer(
      f,
      {.genre = "social", .nombre = 10, .graine = 2, .tel = "0707", .site = "https://exemple.ci"});
  ASSERT_FALSE(posts.empty());
  verifier_liste(posts, "social");
  for (const auto& p : posts) {
    EXPECT_TRUE(contient(p.texte, "\n\n")) << p.texte;
    // The contact line closes the post, and the colon of the web address must not receive the
    // French space that elider adds elsewhere.
    EXPECT_TRUE(p.texte.ends_with("\n\n📞 0707 | https://exemple.ci")) << p.texte;
  }
  for (std::string genre : {"slogan", "sms", "argument", "pitch"})
    for (const auto& p : generer(f, {.genre = genre, .nombre = 30, .graine = 2}))
      EXPECT_FALSE(contient(p.texte, "\n") || contient(p.texte, "\r")) << genre << " : " << p.texte;
}

TEST(Slogans, SansAccentsDemande) {
  // Applying sans_accents again must change nothing. That is the right check rather than ascii,
  // because some non-ASCII characters are kept on purpose.
  for (const auto& p :
       generer(Fiche(), {.genre = "argument", .nombre = 20, .graine = 4, .sans_accents = true}))
    EXPECT_EQ(detail::sans_accents(p.texte), p.texte);
  // Same request and seed without the option: at least one text must contain a non-ASCII
  // character, which proves the option has something to remove.
  bool accent = false;
  for (const auto& p : generer(Fiche(), {.genre = "argument", .nombre = 20, .graine = 4}))
    accent |= !ascii(p.texte);
  EXPECT_TRUE(accent);
}

TEST(Slogans, CasLimites) {
  // Zero or a negative number gives an empty list, not an error.
  EXPECT_TRUE(generer(Fiche(), {.nombre = 0, .graine = 1}).empty());
  EXPECT_TRUE(generer(Fiche(), {.nombre = -3, .graine = 1}).empty());
  // Un mot-clé qu'aucune formule ne produit : la boucle s'arrête à la limite des essais.
  EXPECT_TRUE(generer(Fiche(), {.nombre = 40, .graine = 1, .mot_cle = "zzzz"}).empty());
  // Accents, casse et blancs autour ignorés dans le mot-clé.
  const auto qualite = generer(Fiche(), {.nombre = 10, .graine = 1, .mot_cle = "QUALITÉ"});
  EXPECT_FALSE(qualite.empty());
  // Keyword and text are compared in normalised form, so the check uses forme too; searching the
  // raw text would miss "qualité".
  for (const auto& p : qualite) EXPECT_TRUE(contient(detail::forme(p.texte), "qualite")) << p.texte;
  // Same seed and same keyword once normalised, hence exactly the same list.
  EXPECT_EQ(en_json(generer(Fiche(), {.nombre = 10, .graine = 1, .mot_cle = "  qualite\t"})),
            en_json(qualite));
  // A blank keyword means no filter, so the full ten proposals come back.
  EXPECT_EQ(generer(Fiche(), {.nombre = 10, .graine = 1, .mot_cle = "   "}).size(), 10u);
  // Genre inconnu : des slogans.
  for (const auto& p : generer(Fiche(), {.genre = "poeme", .nombre = 3, .graine = 1}))
    EXPECT_EQ(p.genre, "slogan");

  // Une liste de dix mille éléments.
  Fiche f;
  for (int i = 0; i < 10000; ++i) f.benefices.push_back("bénéfice numéro " + std::to_string(i));
  const auto grande = generer(f, {.genre = "pitch", .nombre = 40, .graine = 1});
  EXPECT_EQ(grande.size(), 40u);
  verifier_liste(grande, "pitch");
}

// moteur and modele are left unset here, and json() must then omit them instead of writing empty
// values.
TEST(Slogans, PropositionEnJson) {
  Proposition p{.texte = "Fini.",
                .note = 90,
                .genre = "slogan",
                .produit = "P",
                .cle = "3",
                .caracteres = 5,
                .mots = 1};
  std::vector<std::string> cles;
  // The object is kept in a named variable because items() only refers to it; iterating over a
  // temporary could leave the loop with a dangling reference.
  const Json j = p.json();
  for (const auto& [cle, valeur] : j.items()) cles.push_back(cle);
  // Key order is part of the expectation, which works because ordered_json keeps insertion order.
  EXPECT_EQ(cles, (std::vector<std::string>{"texte", "note", "genre", "produit", "cle",
                                            "caracteres", "mots"}));
  p.moteur = "ia";
  p.modele = "m";
  // Once set, the two optional fields bring the size from 7 to 9, with modele written last.
  EXPECT_EQ(p.json().back(), "m");
  EXPECT_EQ(p.json().size(), 9u);
}

}  // namespace
}  // namespace orva::slogans
