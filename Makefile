# The two commands of the README:
#   make preview   installs what is missing, builds, renders the plasma to preview.gif
#   make test      installs what is missing, builds and runs every test in the
#                  release builds (clang++ and g++) and the ASan+UBSan and
#                  TSan builds (clang++), a few seconds of each fuzz target,
#                  and the arm64 build's exactness tests under qemu
JOBS ?= $(shell nproc)
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)
export CTEST_PARALLEL_LEVEL := $(JOBS)

.PHONY: all deps build test preview bench plot fuzz wiring-picture clean studio

all: build

deps:
	@scripts/install-deps

build: deps
	cmake --preset release
	cmake --build --preset release
	@ln -sfn release/plasma.so build/plasma.so
	@ln -sfn release/modehost build/modehost

test: deps
	cmake --workflow --preset release
	cmake --workflow --preset release-gcc
	cmake --workflow --preset asan
	cmake --workflow --preset tsan
	cmake --workflow --preset fuzz
	$(MAKE) test-arm64-exactness

preview: build
	build/modehost render build/plasma.so --out preview.gif

# The live studio on the default wall: open the printed address in a browser.
studio: build
	build/modehost serve build/plasma.so

bench: build
	scripts/run-benchmarks

fuzz: deps
	scripts/run-fuzzers

# The wiring picture of the README's layout section.
wiring-picture: build
	build/modehost layout 'grid:16x8@30:snake,from=bottom-left' --out docs/wiring.png --size 640

plot:
	scripts/plot-benchmarks build/bench.json docs/ns-per-pixel.png

clean:
	rm -rf build

# Debian packages (docs/packages.md): modehost and libplasma-framework-dev
# for this machine, and cross-built for arm64; the arm64 suite under qemu;
# the packages installed into a fresh Debian root and used there.
.PHONY: package package-arm64 build-arm64 test-arm64 test-arm64-exactness install-test install-test-arm64

package:
	@scripts/install-deps --packaging
	cmake --preset package
	cmake --build --preset package
	cd build/package && cpack
	@ls build/package/packages/*.deb

build-arm64:
	@scripts/install-deps --arm64
	cmake --preset arm64
	cmake --build --preset arm64

package-arm64:
	@scripts/install-deps --arm64 --packaging
	cmake --preset package-arm64
	cmake --build --preset package-arm64
	cd build/package-arm64 && cpack
	@ls build/package-arm64/packages/*.deb

test-arm64: build-arm64
	ctest --preset arm64

# What CI runs of arm64: only what the exactness tests need is built.
test-arm64-exactness:
	@scripts/install-deps --arm64
	cmake --preset arm64
	cmake --build --preset arm64 --target exactness_test plasma
	ctest --preset arm64 -R '^(SameBytes\.|exactness_)'

install-test: package
	scripts/install-test amd64 build/package/packages

install-test-arm64: package-arm64
	scripts/install-test arm64 build/package-arm64/packages
