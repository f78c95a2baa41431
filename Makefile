# The project's commands: `make test`, `make run`, `make run-ui`, `make deps`.
SHELL := /bin/bash
BUILD ?= build
# `make run` and `make run-ui` build only what a run needs, optimised, in a folder of their own.
RUN_BUILD ?= build-run
JOBS  ?= $(shell nproc)
# Test programs run side by side: a couple more than the cores, as the programs spend part of
# their time waiting on the servers and boards they start.
TEST_JOBS ?= $(shell echo $$(( $$(nproc) + 2 )))

# Debian packages the build, the tests and the interop checks need.
PACKAGES := cmake ninja-build g++ ccache lld libgtest-dev libgmock-dev libbenchmark-dev \
            libxml2-dev zlib1g-dev libjpeg-dev libtiff-dev qt6-base-dev fonts-dejavu-core fonts-dejavu-extra libfltk1.3-dev libftdi1-dev \
            libusb-1.0-0-dev libudev-dev xvfb binutils srecord python3-olefile libgsf-bin \
            libxml2-utils libminizip-dev zip unzip libpcre2-dev bison umockdev libumockdev-dev poppler-utils \
            clang-16 libclang-rt-16-dev llvm-16 \
            python3-crcmod openbox libxtst-dev
# python3-crcmod: the simulated link's CRC is checked against that library's (sim tests).
# openbox: the plain window manager the desktop tests run on Xvfb (title bars, borders, close
# boxes as a user sees them); libxtst-dev: the X test extension those tests give their mouse and
# keys through (with libX11's headers).

SUDO := $(if $(filter 0,$(shell id -u)),,sudo)

# $(call install_missing,PACKAGES): installs those of the Debian packages that are not installed.
define install_missing
@missing=""; \
for p in $(1); do \
  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "ok installed" || missing="$$missing $$p"; \
done; \
if [ -n "$$missing" ]; then \
  echo "installing:$$missing"; \
  $(SUDO) apt-get update -qq && \
  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
fi
endef

.PHONY: deps configure build test run-build run run-ui clean fuzz bench build-report

deps:
	$(call install_missing,$(PACKAGES))

# The test build compiles with clang 16 (Debian's clang-16, its sanitizer runtimes, and llvm-16 for
# the symbolizer that names functions in the sanitizers' reports): with both sanitizers it compiles
# the tree in a little over half of g++'s time. `make bench` builds with the system's g++.
configure: deps
	CC=clang-16 CXX=clang++-16 cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKRV_TESTS=ON -DKRV_SANITIZE=ON

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The outside tools of the cross-checks are installed above: a case that still misses one fails
# naming it (without this, a local ctest lists such programs as skipped).
test: build
	cd $(BUILD) && KRV_REQUIRE_OUTSIDE_TOOLS=1 ctest --output-on-failure -j $(TEST_JOBS)

# What a run needs and nothing more: the programs, the modules and the generated boards, optimised
# and without sanitizers; no test program or test module (KRV_TESTS=OFF). clang 16 as in the test
# build, for its shorter compile times.
run-build: deps
	CC=clang-16 CXX=clang++-16 cmake -S . -B $(RUN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKRV_TESTS=OFF
	cmake --build $(RUN_BUILD) -j $(JOBS)

# BOARD=NAME: one of the generated boards (README, "The simulated boards"); default cm-sim.
run: run-build
	scripts/run-main-job $(RUN_BUILD) $(if $(BOARD),--board $(BOARD))

# The flash tool's main window on the simulated board, on the user's display: the example image
# loaded, the window's settings in a workspace of the run folder.
run-ui: run-build
	scripts/run-main-job $(RUN_BUILD) --ui main $(RUN_BUILD)/share/examples/cm-sim-demo.hex --workspace $(RUN_BUILD)/run-ui/workspace.ini

# libFuzzer targets, built with clang in their own folder; run them by hand, e.g.
#   build-fuzz/fuzz/NAME -max_total_time=600 path/to/corpus
# clang 16 (Debian's clang-16 with its libFuzzer runtime) accepts the C++20 that g++ 12 accepts
# (lambdas capturing structured bindings among it); the machine's default clang 14 does not.
fuzz: deps
	CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKRV_TESTS=OFF -DKRV_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS)

# Benchmarks, optimised and without sanitizers; they never run in `make test`.
bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKRV_TESTS=OFF -DKRV_BENCH=ON
	cmake --build build-bench -j $(JOBS)

# What the last build of $(BUILD) cost: compile time per folder, the slowest steps and links.
build-report:
	scripts/build-report $(BUILD)

clean:
	rm -rf $(BUILD) $(RUN_BUILD) build-fuzz build-bench
