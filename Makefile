# Quillmere: the two commands a sysop needs are `make run` and `make test`.
#
#   make deps    install the Debian packages the build and the tests need
#   make build   optimised build in build/release
#   make run     build, create ./var on first run, serve on 127.0.0.1:2323
#   make test    sanitizer build in build/test, then every test
#   make crash-test  the crash test alone, KILLS kills of the server (200)
#   make bench   optimised benchmarks, table in bench/results/latest.json
#   make fuzz    libFuzzer targets (clang) in build/fuzz, FUZZ_SECONDS each
#   make format  clang-format every C++ file
#   make screenshot  the board in the web terminal's page, docs/web-terminal.png

SHELL := /bin/bash
JOBS  ?= $(shell nproc)
HOME_DIR ?= var

# Packages, with the reason for each in README.md.
PACKAGES := build-essential cmake pkg-config clang-format \
            libsqlite3-dev sqlite3 libboost-dev libfmt-dev libtomlplusplus-dev \
            libtelnet-dev libsodium-dev libspdlog-dev libcli11-dev \
            nlohmann-json3-dev \
            libgtest-dev libgmock-dev libbenchmark-dev \
            libssh-dev telnet expect openssh-client fail2ban clang libclang-rt-14-dev \
            libssl-dev openssl nodejs chromium

.PHONY: deps build run test crash-test bench fuzz format clean screenshot

# The Debian packages, then the web page's npm packages (xterm.js, and
# puppeteer-core for the browser tests) from the committed lock, where
# web/node_modules is missing or older than the lock. (Debian's nodejs
# brings npm as a package of its own; some nodejs builds include it.)
deps: deps-debian web/node_modules/.package-lock.json

web/node_modules/.package-lock.json: web/package-lock.json | deps-debian
	cd web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund

.PHONY: deps-debian
deps-debian:
	@missing=$$(for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; \
	  done); \
	command -v npm >/dev/null || missing="$$missing npm"; \
	if [ -z "$$missing" ]; then exit 0; fi; \
	if [ "$$(id -u)" = 0 ]; then \
	  echo "Installing:" $$missing; \
	  DEBIAN_FRONTEND=noninteractive apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing; \
	else \
	  echo "Missing packages. Run as root:"; \
	  echo "  sudo apt-get install -y" $$missing; exit 1; \
	fi

build/release/CMakeCache.txt: | deps
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMERE_TESTS=OFF

build: deps build/release/CMakeCache.txt
	cmake --build build/release -j $(JOBS)

# The picture of the board in the README, taken by the browser test's own
# script on the optimised build.
screenshot: build
	node tests/browser/web_terminal.mjs --program build/release/bin/quillmere \
	  screenshot --out docs/web-terminal.png

run: build
	@if [ ! -f $(HOME_DIR)/quillmere.toml ]; then \
	  build/release/bin/quillmere init --home $(HOME_DIR); fi
	build/release/bin/quillmere serve --home $(HOME_DIR)

build/test/CMakeCache.txt: | deps
	cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DQUILLMERE_SANITIZE=ON

test: deps build/test/CMakeCache.txt
	cmake --build build/test -j $(JOBS)
	cd build/test && ctest --output-on-failure -j $(JOBS)

# The crash test alone, with as many kills of the server as asked
# (`make test` runs it with 20).
KILLS ?= 200
crash-test: deps build/test/CMakeCache.txt
	cmake --build build/test -j $(JOBS)
	QUILLMERE_CRASH_KILLS=$(KILLS) build/test/bin/e2e_test --gtest_filter='Crash.*'

# The benchmarks measure what `make build` ships: -O2 with debug symbols
# (kept for profiles), asserts off. (-O3 is not used: GCC 12 gives false
# warnings there that -Werror turns into errors.)
build/bench/CMakeCache.txt: | deps
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release \
	  "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -g -DNDEBUG" \
	  -DQUILLMERE_TESTS=OFF -DQUILLMERE_BENCH=ON

bench: deps build/bench/CMakeCache.txt
	cmake --build build/bench -j $(JOBS)
	bench/run build/bench

# The fuzz targets (tests/fuzz/*/*/) under clang with libFuzzer, ASan and
# UBSan, -O1 with asserts on. Each runs FUZZ_SECONDS from its seed corpus;
# FUZZ_TARGETS picks some (e.g. FUZZ_TARGETS="net_telnet_session").
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
build/fuzz/CMakeCache.txt: | deps
	CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=Debug \
	  "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g" \
	  -DQUILLMERE_TESTS=OFF -DQUILLMERE_FUZZ=ON

fuzz: deps build/fuzz/CMakeCache.txt
	cmake --build build/fuzz -j $(JOBS) --target fuzz
	tests/fuzz/run build/fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

format:
	git ls-files '*.cc' '*.h' | xargs clang-format -i

clean:
	rm -rf build
