// Canal agrégateur : envoi des campagnes du canal `api` par un agrégateur SMS HTTP.
#pragma once

namespace orva {

// Une passe du canal agrégateur pour chaque campagne active du canal `api`.
void _pousser_canal_api();

}  // namespace orva
