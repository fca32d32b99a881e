# The two everyday commands. Both install missing Debian packages first, then configure and build.
PRESET ?= release
BUILD  := build/$(PRESET)
JOBS   ?= $(shell nproc)
# CI builds treat warnings as errors; local builds only show them.
WERROR ?= $(if $(CI),ON,OFF)

.PHONY: run test build deps configure bench campaign tsan asan fuzz format clean

deps:
	@bash scripts/install-deps.sh

# Configures when the tree is new or was configured with another WERROR, so CI=true on a tree that
# was built locally still treats warnings as errors.
configure: deps
	@grep -qx 'ROADSIDE_WERROR:BOOL=$(WERROR)' $(BUILD)/CMakeCache.txt 2>/dev/null && [ -f $(BUILD)/build.ninja ] || \
	  cmake --preset $(PRESET) -DROADSIDE_WERROR=$(WERROR) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/app/roadside $(ARGS)

test: build
	@ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --timeout 300

bench: build
	@$(BUILD)/bench/roadside_bench $(ARGS)

# Every promise of the system over the whole scenario matrix (tools/campaign; ARGS="--slice ci" for
# CI's short slice).
campaign: build
	@tools/campaign --binary $(BUILD)/app/roadside $(ARGS)

tsan:
	@TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp" $(MAKE) --no-print-directory test PRESET=tsan

asan:
	@$(MAKE) --no-print-directory test PRESET=asan

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf build
