# Thin wrapper: every target installs what is missing, configures and builds into build/.
JOBS ?= $(shell nproc)
export JOBS  # scripts/cross-deps builds its libraries with as many
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
TSAN_BUILD ?= build-tsan
WINDOWS_BUILD ?= build-windows
WEB_BUILD ?= build-wasm
WEB_SITE ?= build-web
WEB_PORT ?= 8000
# Debian's interpreter, which sees the python3-pil, -xlib and -numpy the harnesses use.
PYTHON ?= $(firstword $(wildcard /usr/bin/python3) python3)
CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps build host-assets run test test-sanitize test-tsan bench screenshots install deb clean

all: build

deps:
	@scripts/install-deps

build: deps
	$(CONFIGURE)
	cmake --build $(BUILD) -j$(JOBS)

# What a cross build takes from the native one: the pictures, sounds and icons, and the
# replay tool that its tests' stand-in boards check the runs they are sent with.
host-assets: deps
	$(CONFIGURE)
	cmake --build $(BUILD) --target art sound zorvan-replay -j$(JOBS)

# Through the installed launcher's own steps, so time.txt is kept in the player's data folder;
# times an older `make run` left in the build folder move there first.
run: build
	scripts/move-records $(BUILD)
	$(BUILD)/run/bin/zorvan

# The tests build only here: `make build` and `make run` make just the game and its assets.
test: build
	cmake --build $(BUILD) --target tests -j$(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer; any report fails.
test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZORVAN_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) --target all tests -j$(JOBS)
	cd $(SANITIZE_BUILD) && \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  ctest --output-on-failure -j$(JOBS)

# What runs on more than one thread, under ThreadSanitizer: the corpus re-run on eight
# threads at once. Any report fails.
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVAN_TSAN=ON -DZORVAN_ASSETS=OFF
	cmake --build $(TSAN_BUILD) --target replay_threads -j$(JOBS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure -R 'ReplayThreadsTest' -j$(JOBS)

bench: build
	cmake --build $(BUILD) --target benchmarks -j$(JOBS)
	cd $(BUILD) && ./bench/zorvan_bench

# zorvan-board's submissions a second against the ideal, and its board reads under wrk, on
# SQLite and on PostgreSQL (a cluster of its own): a measured run, not a test.
.PHONY: bench-board
bench-board: build
	$(PYTHON) bench/board_bench.py $(BUILD)

screenshots: build
	$(PYTHON) tools/screenshots $(BUILD)

install: build
	cmake --install $(BUILD)

# The Debian package: dist/zorvan_<version>_<architecture>.deb.
deb: build
	cmake --build $(BUILD) --target deb -j$(JOBS)
	cp $(BUILD)/deb/*.deb dist/

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(TSAN_BUILD) $(WEB_BUILD) $(WEB_SITE) $(WINDOWS_BUILD)

# CPU per frame, peak memory and start-up of the real game against a plain SDL2 program
# drawing the same frames, under a private Xvfb: a measured run, not a test.
.PHONY: bench-frame
bench-frame: build
	cmake --build $(BUILD) --target frame_plain zorvan -j$(JOBS)
	$(PYTHON) bench/frame_bench.py $(BUILD)

# The browser build: the page in build-web/ (index.html, zorvan.js, .wasm and .data), for any
# static host; CMake's own files in build-wasm/. The pictures and sounds come from the native
# build's generators, SDL2 and its companions from scripts/cross-deps' cache.
# emcc's JavaScript tools need Debian's node modules.
EMENV = NODE_PATH=/usr/share/nodejs

.PHONY: web serve-web test-web
web: host-assets
	@scripts/install-deps web
	prefix="$$(scripts/cross-deps web)" && \
	  $(EMENV) emcmake cmake -S . -B $(WEB_BUILD) -C "$$prefix/deps.cmake" -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_CROSSCOMPILING_EMULATOR="$$(command -v node)" \
	    -DZORVAN_HOST_BUILD="$(CURDIR)/$(BUILD)" -DZORVAN_WEB_SITE="$(CURDIR)/$(WEB_SITE)"
	$(EMENV) cmake --build $(WEB_BUILD) --target web_page -j$(JOBS)

serve-web: web
	@echo "Zorvan: http://127.0.0.1:$(WEB_PORT)/ (Ctrl+C stops the server)"
	python3 -m http.server $(WEB_PORT) --bind 127.0.0.1 --directory $(WEB_SITE)

# The board on http://127.0.0.1:$(BOARD_PORT)/ with the game's page at / and the board at
# /board, its SQLite file in the player's data folder (zorvan-board's default).
BOARD_PORT ?= 8080
.PHONY: serve-board
serve-board: web build
	@echo "Zorvan board: http://127.0.0.1:$(BOARD_PORT)/board, the game at http://127.0.0.1:$(BOARD_PORT)/ (Ctrl+C stops it)"
	$(BUILD)/zorvan-board --listen 127.0.0.1:$(BOARD_PORT) --site $(WEB_SITE)

# The unit suite under node and the page in headless Chromium (label web), the page also as
# the native build's zorvan-board serves it.
test-web: web
	cmake --build $(BUILD) --target zorvan-board -j$(JOBS)
	$(EMENV) cmake --build $(WEB_BUILD) --target tests -j$(JOBS)
	cd $(WEB_BUILD) && ctest -L web --output-on-failure -j$(JOBS)

# Chromium's CPU per frame and the frame rate of the page, with each of SDL's renderers in the
# browser (FRAME_SECONDS of a race, FRAME_ROUNDS rounds); then how soon the title shows, cold and
# warm (STARTUP_ROUNDS rounds), and the race clock in a phone's viewport with the CPU slowed four
# times (PHONE_SECONDS of a race): measured runs, not tests.
FRAME_SECONDS ?= 20
FRAME_ROUNDS ?= 3
STARTUP_ROUNDS ?= 5
PHONE_SECONDS ?= 20
.PHONY: bench-web
bench-web: web
	$(EMENV) cmake --build $(WEB_BUILD) --target web_test_packages -j$(JOBS)
	NODE_PATH=$(WEB_BUILD)/tests/web/node_modules node tests/web/frame_cost.js $(WEB_SITE) $(BUILD) \
	  $(FRAME_SECONDS) $(FRAME_ROUNDS)
	NODE_PATH=$(WEB_BUILD)/tests/web/node_modules node tests/web/page_bench.js $(WEB_SITE) $(BUILD) \
	  $(STARTUP_ROUNDS) $(PHONE_SECONDS)

# The Windows release, cross-built with MinGW-w64: dist/zorvan-windows-x64.zip. Its pictures,
# sounds and icon come from the native build; SDL2 and its companions from scripts/cross-deps.
.PHONY: windows test-windows
windows: host-assets
	@scripts/install-deps windows
	prefix="$$(scripts/cross-deps windows)" && \
	  cmake -S . -B $(WINDOWS_BUILD) -C "$$prefix/deps.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DZORVAN_HOST_BUILD=$(abspath $(BUILD))
	cmake --build $(WINDOWS_BUILD) -j$(JOBS)
	cp $(WINDOWS_BUILD)/zorvan-windows-x64.zip dist/

# The unit suite and the release under Wine (CTest label windows).
test-windows: windows
	cmake --build $(WINDOWS_BUILD) --target tests -j$(JOBS)
	cd $(WINDOWS_BUILD) && ctest --output-on-failure -L windows -j$(JOBS)
