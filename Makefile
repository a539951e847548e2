# Entry points: `make demo` builds everything and walks through a leader's run;
# `make test` builds everything and runs every test.
BUILD ?= build
JOBS ?= 2

.PHONY: setup build demo test bench clean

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
	rm -rf $(BUILD)
