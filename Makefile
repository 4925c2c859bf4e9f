# The commands of the README: `make test`, `make validate`, `make run`, `make python` and `make bench`.
BUILD_DIR ?= build
CMAKE_ARGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
ifeq ($(CI),true)
  CMAKE_ARGS += -DSTRANDORA_WARNINGS_AS_ERRORS=ON
endif

.PHONY: test validate run deps deps-viewer configure build test-sanitize bench fuzz python

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The physics proof: the direct solver against theory, one table; fails when a row does.
validate: build
	$(BUILD_DIR)/tools/strandora-validate

# The window alone: its own build folder with no tests and no tools, and only the packages it needs.
RUN_DIR ?= build-run
run: deps-viewer
	cmake -S . -B $(RUN_DIR) -DSTRANDORA_BUILD_TESTS=OFF -DSTRANDORA_BUILD_TOOLS=OFF $(CMAKE_ARGS)
	cmake --build $(RUN_DIR) -j $(JOBS) --target strandora
	$(RUN_DIR)/viewer/strandora

deps:
	@scripts/install-deps.sh

# The Python module for PYTHON (Debian's by default), built into $(BUILD_DIR)/python; a strandora.pth
# in that interpreter's user site-packages puts the folder on its path, so that a plain
# `import strandora` finds it (delete the file to undo; or set PYTHONPATH to the folder instead).
PYTHON ?= /usr/bin/python3
python: deps
	cmake -S . -B $(BUILD_DIR) -DSTRANDORA_PYTHON=$(PYTHON) -DSTRANDORA_BUILD_PYTHON=ON $(CMAKE_ARGS)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target _strandora
	@site=$$($(PYTHON) -m site --user-site) && mkdir -p "$$site" && \
		echo "$(abspath $(BUILD_DIR))/python" > "$$site/strandora.pth" && \
		echo "strandora for $(PYTHON): $$site/strandora.pth names $(abspath $(BUILD_DIR))/python" && \
		echo "(or, without the .pth: export PYTHONPATH=$(abspath $(BUILD_DIR))/python)"

deps-viewer:
	@scripts/install-deps.sh viewer

configure: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The sanitizers' reports name files and lines through llvm-symbolizer (Debian's llvm-14).
LLVM_SYMBOLIZER ?= $(firstword $(wildcard /usr/bin/llvm-symbolizer-14 /usr/bin/llvm-symbolizer))
SANITIZER_ENV = ASAN_SYMBOLIZER_PATH=$(LLVM_SYMBOLIZER) UBSAN_SYMBOLIZER_PATH=$(LLVM_SYMBOLIZER)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, in its own build folder.
SANITIZE_DIR ?= build-sanitize
test-sanitize: deps
	cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTRANDORA_SANITIZE=address,undefined $(CMAKE_ARGS)
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	cd $(SANITIZE_DIR) && $(SANITIZER_ENV) ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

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

# The fuzzers, built with clang under AddressSanitizer and UndefinedBehaviorSanitizer in their own
# build folder, each run for a bounded time from its committed seed corpus. Inputs they find go to
# the build folder, and a failing input is saved there as crash-*; the committed corpus and the
# regression inputs change only by hand.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_ARGUMENTS_SECONDS ?= 20
FUZZ_SCENE_SECONDS ?= 30
FUZZ_FLAGS = -close_fd_mask=1 -timeout=30 -print_final_stats=1
fuzz: deps
	cmake -S . -B $(FUZZ_DIR) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTRANDORA_BUILD_FUZZ=ON \
		-DSTRANDORA_BUILD_TESTS=OFF -DSTRANDORA_SANITIZE=address,undefined $(CMAKE_ARGS)
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target strandora_viewer_input_fuzzer strandora_batch_arguments_fuzzer \
		strandora_scene_file_fuzzer
	mkdir -p $(FUZZ_DIR)/found/viewer_input $(FUZZ_DIR)/found/batch_arguments $(FUZZ_DIR)/found/scene_file
	$(SANITIZER_ENV) $(FUZZ_DIR)/fuzz/strandora_viewer_input_fuzzer $(FUZZ_FLAGS) -max_len=2048 -max_total_time=$(FUZZ_SECONDS) \
		-dict=fuzz/viewer_input.dict -artifact_prefix=$(FUZZ_DIR)/found/viewer_input- $(FUZZ_DIR)/found/viewer_input fuzz/corpus/viewer_input
	$(SANITIZER_ENV) $(FUZZ_DIR)/fuzz/strandora_batch_arguments_fuzzer $(FUZZ_FLAGS) -max_total_time=$(FUZZ_ARGUMENTS_SECONDS) \
		-dict=fuzz/batch_arguments.dict -artifact_prefix=$(FUZZ_DIR)/found/batch_arguments- \
		$(FUZZ_DIR)/found/batch_arguments fuzz/corpus/batch_arguments
	$(SANITIZER_ENV) $(FUZZ_DIR)/fuzz/strandora_scene_file_fuzzer $(FUZZ_FLAGS) -max_len=8192 -max_total_time=$(FUZZ_SCENE_SECONDS) \
		-dict=fuzz/scene_file.dict -artifact_prefix=$(FUZZ_DIR)/found/scene_file- \
		$(FUZZ_DIR)/found/scene_file fuzz/corpus/scene_file
