// Code PIN de la console : seule une empreinte salée et lente est stockée
// ("pbkdf2_sha256$<itérations>$<sel hex>$<empreinte hex>").
#pragma once

#include <string>

namespace orva {

std::string hacher_pin(const std::string& pin);
bool verifier_pin(const std::string& candidat, const std::string& stocke);
// Enregistre le PIN saisi sur la page des réglages : rogné ; vide = plus de PIN.
void enregistrer_pin(const std::string& saisi);

}  // namespace orva
