// Sockets de la boucle locale pour les tests et les bancs : un port libre, une connexion brute
// depuis une adresse choisie, des octets envoyés tels quels et la réponse lue jusqu'au bout.
#pragma once

#include <string>
#include <vector>

namespace orva::test {

// Port TCP libre sur la boucle locale, au moment de l'appel (tests des options de démarrage).
int port_libre();

// Socket connectée à 127.0.0.1:port depuis l'adresse locale `depuis` (127.0.0.2 : un autre pair
// que la boucle locale habituelle), pour écrire une requête à la main ; -1 en cas d'échec.
int connexion_brute(int port, const std::string& depuis = "");

// Envoie ces octets tels quels sur une connexion neuve (un corps promis peut n'y être qu'en
// partie), chaque envoi dès que la réponse au précédent commence d'arriver, puis lit tout ce que
// la console répond jusqu'à ce qu'elle ferme la connexion. Au bout de 20 s sans fermeture,
// « [connexion restée ouverte] » termine ce qui a été lu.
std::string envoyer_brut(int port, const std::vector<std::string>& envois);

}  // namespace orva::test
