# The two commands of the README:
#   make run    builds the program and starts it
#   make test   builds everything and runs every test
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

.PHONY: run test build install package screenshots bench bench-web asan fuzz test-cross web test-web clean

# A run that ends the program's own way (a report, the break, a signal from outside) is
# still a run that worked: its status is said in words and make succeeds. Any other
# status (a crash) fails make with it.
run: build
	@./build/program/src/veskamorlin; status=$$?; \
	case $$status in \
	0) ;; \
	1) echo "veskamorlin ended with status 1 (a report)" ;; \
	130) echo "veskamorlin ended with status 130 (the break)" ;; \
	141) echo "veskamorlin ended with status 141 (standard output went away)" ;; \
	129|131|143) echo "veskamorlin ended with status $$status (signal $$((status - 128)) from outside)" ;; \
	*) echo "veskamorlin ended with status $$status"; exit $$status ;; \
	esac

# The program alone: a C++ compiler, CMake and the terminfo library's header.
build:
	@./scripts/setup
	cmake --preset program
	cmake --build --preset program -j $(JOBS)

test:
	@./scripts/setup test
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	ctest --preset release -j $(JOBS)
	$(MAKE) test-web

# Into PREFIX (/usr/local unless given); DESTDIR, where set, is put before it.
install: build
	cmake --install build/program --prefix $(PREFIX)

# The Debian package, as build/program/veskamorlin_<version>-1_<architecture>.deb.
package:
	@./scripts/setup package
	cmake --preset program
	cmake --build --preset program -j $(JOBS)
	cd build/program && cpack -G DEB

# The pictures in docs/screens/, taken from the real program in a pseudo-terminal.
screenshots:
	@./scripts/setup test
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target veskamorlin veskamorlin_screens
	./build/release/tools/screenshots/veskamorlin_screens docs/screens

# Every benchmark as one Markdown document (bench/README.md holds the last one), also in
# build/release/bench/results.md.
bench:
	@./scripts/setup test
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target bench_run

asan:
	@./scripts/setup test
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

# The program and its tests built for arm64 (char unsigned) and s390x (big-endian) with
# Debian's cross compilers, the tests run under qemu-user.
test-cross:
	@./scripts/setup cross
	cmake --preset cross-arm64
	cmake --build --preset cross-arm64 -j $(JOBS)
	ctest --preset cross-arm64 -j $(JOBS)
	cmake --preset cross-s390x
	cmake --build --preset cross-s390x -j $(JOBS)
	ctest --preset cross-s390x -j $(JOBS)

# The program for a web page, in build/web/: index.html, the program as one script with
# its WebAssembly inside, xterm.js and its CSS. Opened straight from disk, it runs.
WEB_OUT := build/web
web:
	@./scripts/setup web
	NODE_PATH=/usr/share/nodejs cmake --preset web-build
	NODE_PATH=/usr/share/nodejs cmake --build --preset web-build -j $(JOBS)
	cd web && npm ci --no-audit --no-fund --loglevel=error
	mkdir -p $(WEB_OUT)
	cp web/index.html build/web-build/src/web/veskamorlin.js $(WEB_OUT)/
	cp web/node_modules/@xterm/xterm/lib/xterm.js web/node_modules/@xterm/xterm/css/xterm.css $(WEB_OUT)/

# The console's and the dialogue's unit tests built for WebAssembly and run under node;
# the page's program under node, its screen in xterm.js's headless terminal; the page
# itself in Debian's chromium, headless, typed with real key events; and the page's
# program against the native one, screen for screen, through horses A and C.
test-web: web
	NODE_PATH=/usr/share/nodejs cmake --preset web-tests
	NODE_PATH=/usr/share/nodejs cmake --build --preset web-tests -j $(JOBS)
	ctest --preset web-tests -j $(JOBS)
	node tests/web/page_in_node.js $(WEB_OUT)/veskamorlin.js web/node_modules
	node tests/web/page_in_browser.js $(WEB_OUT)/index.html web/node_modules
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target veskamorlin
	node tests/web/same_as_native.js build/release/src/veskamorlin $(WEB_OUT)/veskamorlin.js web/node_modules

# The page's figures: its size, the time from the load to the title, the CPU of a key.
bench-web: web
	node bench/page_bench.js $(WEB_OUT) web/node_modules

clean:
	rm -rf build
