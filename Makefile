# The two commands of the README:
#   make run    builds the program and starts it
#   make test   builds everything and runs every test
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test build setup asan clean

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

setup:
	@./scripts/setup

clean:
	rm -rf build
