# Entry points: `make demo` builds everything and walks through a leader's run;
# `make test` builds everything and runs every test.
BUILD ?= build
JOBS ?= 2

PREFIX ?= /usr/local
RELEASE ?= build-release

.PHONY: setup build demo test bench clean install deb

setup:
	@bash scripts/setup.sh

build: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

demo: build
	@bash scripts/demo.sh $(BUILD)/bin

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	@bash scripts/bench.sh $(BUILD)/bin
	@bash scripts/bench-scheduler.sh $(BUILD)/bin

clean:
	rm -rf $(BUILD) $(RELEASE)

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
