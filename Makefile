# Thin wrapper: everything real lives in CMake and scripts/.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test run clean

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@bash scripts/run-tests $(BUILD)

# Installs what is missing, builds, writes the sample recording and plays it.
run:
	@JOBS=$(JOBS) bash scripts/run-player $(BUILD)


clean:
	rm -rf $(BUILD)
