# Les deux commandes de tous les jours : `make run` et `make test`.
BUILD ?= build
BUILD_ASAN ?= build-asan
BUILD_LINT ?= build-lint
JOBS ?= 2
PORT ?= 5025
CMAKE_OPTS ?=

.PHONY: run test test-asan lint bench fuzz installer construire construire-installee format clean

installer:
	./scripts/installer.sh

construire: installer
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVA_INSTALLEE=OFF $(CMAKE_OPTS)
	cmake --build $(BUILD) -j$(JOBS)

# `make run` : la version « installée », qui garde les données dans le dossier de l'utilisateur.
run: installer
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVA_INSTALLEE=ON $(CMAKE_OPTS)
	cmake --build $(BUILD) -j$(JOBS) --target orva_sms telephone_simule
	./$(BUILD)/orva_sms --port $(PORT)

test: construire
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# `make test-asan` : tous les tests, construits avec AddressSanitizer et UndefinedBehaviorSanitizer
# dans leur propre dossier ; sans les bancs d'essai, et sans le parcours de navigateur, trop lent
# sous les sanitiseurs et qui n'exerce que le même programme.
test-asan: installer
	cmake -S . -B $(BUILD_ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVA_INSTALLEE=OFF \
	  -DORVA_SANITISEURS=ON -DORVA_BENCH=OFF $(CMAKE_OPTS)
	cmake --build $(BUILD_ASAN) -j$(JOBS)
	cd $(BUILD_ASAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j$(JOBS) -E '^navigateur$$'

# `make lint` : tout le code construit par clang-14 dans son propre dossier, avec l'analyse des
# verrous en erreur (-Wthread-safety). Clang est installé à la demande, comme pour le fuzzing.
lint: installer
	./scripts/lint.sh $(BUILD_LINT)

bench: construire
	./scripts/bancs.sh $(BUILD)

# Fuzzing des lecteurs de la collecte (clang-14, libFuzzer, ASan, UBSan) ; hors de `make test`.
# FUZZ_SECONDES : durée par cible (60 par défaut).
fuzz: installer
	./scripts/fuzz.sh build-fuzz

format:
	./scripts/verifier_format.sh --appliquer

clean:
	rm -rf $(BUILD)
