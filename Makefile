# Entry points: `make demo` builds everything and walks through a leader's run;
# `make test` builds everything and runs every test; `make test-sanitize` does
# the same in a build with AddressSanitizer and UndefinedBehaviorSanitizer;
# `make fuzz` runs each fuzz target under libFuzzer for FUZZ_SECONDS.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 120
FUZZ_TARGETS ?= json cli flags markdown council mcp
JOBS ?= 2
# Warnings stop the build (WERROR=OFF lets a build with another compiler go on).
WERROR ?= ON

PREFIX ?= /usr/local
RELEASE ?= build-release

.PHONY: setup build demo test test-sanitize check-format fuzz bench clean install deb

setup:
	@bash scripts/setup.sh

build: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAGENT_WERROR=$(WERROR) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

demo: build
	@bash scripts/demo.sh $(BUILD)/bin

test: build
	@bash scripts/setup-tests.sh
	@cd $(BUILD) && ctest --output-on-failure --timeout 1200 -j $(JOBS)

# Any sanitizer finding stops the process that made it, which fails its test.
# The suites' second runs on PostgreSQL (label "postgres") are left to `make
# test`; the PostgreSQL engine's own tests run here too.
test-sanitize: setup
	@bash scripts/setup-tests.sh
	@cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DAGENT_STATIC_DEPS=OFF -DAGENT_SANITIZE=ON -DAGENT_WERROR=$(WERROR) >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	@cd $(SANITIZE_BUILD) && \
		ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure --timeout 1200 -j $(JOBS) -LE postgres

# The C++ sources against .clang-format (scripts/check-format.sh --fix rewrites them).
check-format:
	@bash scripts/setup.sh format
	@bash scripts/check-format.sh

fuzz:
	@bash scripts/setup.sh fuzz
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
		-DAGENT_STATIC_DEPS=OFF -DAGENT_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	@bash scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

bench: build
	@bash scripts/setup.sh bench
	@bash scripts/bench.sh $(BUILD)/bin
	@bash scripts/bench-scheduler.sh $(BUILD)/bin
	@bash scripts/bench-waiters.sh $(BUILD)/bin
	@bash scripts/bench-ready.sh $(BUILD)/bin
	@bash scripts/bench-startup.sh $(BUILD)/bin
	@bash scripts/bench-polls.sh $(BUILD)/bin
	@bash scripts/bench-search.sh $(BUILD)/bin
	@bash scripts/bench-search-pg.sh $(BUILD)/bin
	@bash scripts/bench-commands.sh $(BUILD)/bin
	@bash scripts/bench-wal.sh $(BUILD)/bin
	@bash scripts/bench-graph.sh $(BUILD)/bin
	@bash scripts/bench-integrate.sh $(BUILD)/bin
	@bash scripts/bench-wake.sh $(BUILD)/bin
	@bash scripts/bench-pg.sh $(BUILD)/bin
	@node scripts/bench-mcp.mjs $(BUILD)/bin 1000
	@bash scripts/bench-mcp-show.sh $(BUILD)/bin
	@node scripts/bench-dashboard.mjs $(BUILD)/bin

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(RELEASE)

# A stripped release build without the tests, installed under $(PREFIX)
# (programs, manual pages, bash/zsh/fish completions); `make deb` packages it.
install:
	@cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(RELEASE) -j $(JOBS)
	@cmake --install $(RELEASE) --prefix $(PREFIX) --strip

deb:
	@cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(RELEASE) -j $(JOBS)
	@cd $(RELEASE) && cpack -G DEB
