# The two set-up commands of the README: `make run` and `make test`. Both install what is missing first:
# `make run` only what building and running the programs need, into build-run/ (no tests); `make test`
# the test toolchain too, into build/ (programs and tests), then the sanitizer builds and the fuzzers.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWENDLOW_WERROR=ON
FUZZ_SECONDS ?= 60

.PHONY: all deps deps-run build build-tests run test test-plain test-asan test-tsan fuzz bench install clean

all: build

deps-run:
	@scripts/install-deps run

deps:
	@scripts/install-deps test

# The programs alone.
build: deps-run
	cmake -S . -B build-run $(CMAKE_FLAGS) -DWENDLOW_TESTS=OFF
	cmake --build build-run -j$(JOBS)

# The programs and the suite.
build-tests: deps
	cmake -S . -B build $(CMAKE_FLAGS)
	cmake --build build -j$(JOBS)

run: build
	@WENDLOW_BUILD=$(CURDIR)/build-run scripts/run

test: deps test-plain test-asan test-tsan fuzz

test-plain: build-tests
	ctest --test-dir build --output-on-failure -j$(JOBS)

test-asan: deps
	cmake -S . -B build-asan $(CMAKE_FLAGS) -DWENDLOW_SANITIZE=address,undefined
	cmake --build build-asan -j$(JOBS)
	ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --test-dir build-asan --output-on-failure -j$(JOBS)

test-tsan: deps
	cmake -S . -B build-tsan $(CMAKE_FLAGS) -DWENDLOW_SANITIZE=thread
	cmake --build build-tsan -j$(JOBS)
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" \
		ctest --test-dir build-tsan --output-on-failure -j$(JOBS)

fuzz: deps
	@JOBS=$(JOBS) scripts/run-fuzz $(FUZZ_SECONDS)

bench: build-tests
	@JOBS=$(JOBS) scripts/run-bench

install: build
	cmake --install build-run $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf build build-run build-asan build-tsan build-fuzz
