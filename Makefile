# The two commands of the README:
#   make preview   installs what is missing, builds, renders the plasma to preview.gif
#   make test      installs what is missing, builds and runs every test in the
#                  release builds (clang++ and g++) and the ASan+UBSan and
#                  TSan builds (clang++), and a few seconds of each fuzz target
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
