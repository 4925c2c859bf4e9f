# The commands of the README: `make test`, `make run` and `make bench`.
BUILD_DIR ?= build
CMAKE_ARGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
ifeq ($(CI),true)
  CMAKE_ARGS += -DSTRANDORA_WARNINGS_AS_ERRORS=ON
endif

.PHONY: test run deps configure build bench

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

run: build
	@if [ -x $(BUILD_DIR)/viewer/strandora ]; then $(BUILD_DIR)/viewer/strandora; \
	else echo "The viewer is not built yet."; fi

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Benchmarks: a Release build of its own (no tests, viewer or tools), then the run with medians of
# BENCH_REPETITIONS repetitions and the step's targets checked at the end.
BENCH_DIR ?= build-bench
BENCH_REPETITIONS ?= 5
BENCH_ARGS ?=

bench: deps
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DSTRANDORA_BUILD_BENCH=ON -DSTRANDORA_BUILD_TESTS=OFF \
		-DSTRANDORA_BUILD_VIEWER=OFF -DSTRANDORA_BUILD_TOOLS=OFF $(CMAKE_ARGS)
	cmake --build $(BENCH_DIR) -j $(JOBS) --target strandora_bench
	$(BENCH_DIR)/bench/strandora_bench --benchmark_repetitions=$(BENCH_REPETITIONS) \
		--benchmark_report_aggregates_only=true $(BENCH_ARGS)
