add_library(orva_avertissements INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(orva_avertissements INTERFACE -Wall -Wextra)
elseif(MSVC)
  target_compile_options(orva_avertissements INTERFACE /W4 /utf-8)
endif()

# `make lint` : construit tout avec Clang et son analyse des verrous ; un champ GUARDED_BY lu
# sans son verrou arrête la construction (voir core/socle/fils.h).
option(ORVA_LINT "Analyse des verrous de Clang (-Wthread-safety) en erreur" OFF)
if(ORVA_LINT)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ORVA_LINT demande Clang (CMAKE_CXX_COMPILER=clang++-14)")
  endif()
  target_compile_options(orva_avertissements INTERFACE -Wthread-safety -Werror=thread-safety)
endif()
