# Quick start: `make run` builds Kestrel and starts it on a bundled example; `make test` builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
EXAMPLE ?= examples/lookup_table.cod

.PHONY: build run test bench sanitize fuzz clean

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/kestrel $(EXAMPLE)

test: build
	ctest --test-dir $(BUILD) --output-on-failure

bench: build
	$(BUILD)/kestrel_bench

# The tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKESTREL_SANITIZE=ON -DKESTREL_BENCH=OFF >/dev/null
	cmake --build build-asan -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure

# Every libFuzzer target in fuzz/ for FUZZ_SECONDS (default 20) seconds; needs clang.
fuzz:
	$(MAKE) -f fuzz/Makefile run -j $(JOBS)

clean:
	rm -rf $(BUILD) build-asan build-fuzz
