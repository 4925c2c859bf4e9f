# The two commands of the README: `make test` and `make run`.
BUILD_DIR ?= build
CMAKE_ARGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
ifeq ($(CI),true)
  CMAKE_ARGS += -DSTRANDORA_WARNINGS_AS_ERRORS=ON
endif

.PHONY: test run deps configure build

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

run: build
	$(BUILD_DIR)/viewer/strandora

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)
