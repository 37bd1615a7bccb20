# Two entry points on a fresh Debian 12 machine (as root): `make demo` and `make test`.
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
BENCH_BUILD ?= build-release
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

export BUILD ASAN_BUILD TSAN_BUILD BENCH_BUILD FUZZ_BUILD FUZZ_SECONDS JOBS CMAKE_FLAGS

.PHONY: setup build test format fuzz bench demo clean

setup:
	bash scripts/setup

build: setup
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# Checks the formatting, builds, starts PostgreSQL, runs every test, the unit tests under
# ASan+UBSan, the threaded parts' tests under TSan, then the fuzzers.
test:
	bash scripts/run-tests

# Formats the C++ files as .clang-format says (what `make test` checks).
format: setup
	bash scripts/check-format --fix

fuzz: setup
	bash scripts/run-fuzz

# Benchmarks measure a Release tree of their own (BENCH_BUILD), the shipped binary's build.
bench: setup
	bash scripts/run-bench

# The demo runs the program only: it builds that target, not the tests and benchmarks.
demo: setup
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target vellumark
	bash scripts/demo $(BUILD)/vellumark

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)
