# The two commands of the README:
#   make run    builds the program and starts it
#   make test   builds everything and runs every test
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test build setup asan fuzz clean

run: build
	./build/release/src/veskamorlin

test: setup
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	ctest --preset release -j $(JOBS)

build: setup
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target veskamorlin

asan: setup
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

# Every fuzz target for a fixed number of runs (FUZZ_RUNS, 200000 unless given).
FUZZ_RUNS ?= 200000
fuzz:
	@./scripts/setup fuzz
	cmake --preset fuzz -DVESKAMORLIN_FUZZ_RUNS=$(FUZZ_RUNS)
	cmake --build --preset fuzz -j $(JOBS)
	cmake --build --preset fuzz --target fuzz_run

setup:
	@./scripts/setup

clean:
	rm -rf build
