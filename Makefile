# Les deux commandes de tous les jours : `make run` et `make test`.
BUILD ?= build
JOBS ?= 2
PORT ?= 5025
CMAKE_OPTS ?=

.PHONY: run test bench fuzz installer construire construire-installee format clean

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

bench: construire
	./scripts/bancs.sh $(BUILD)

# Fuzzing des lecteurs de la collecte (clang-14, libFuzzer, ASan, UBSan) ; hors de `make test`.
# FUZZ_SECONDES : durée par cible (60 par défaut).
fuzz: installer
	./scripts/fuzz.sh build-fuzz

format:
	find core console collecte radar slogans tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD)
