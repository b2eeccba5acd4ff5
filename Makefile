# The README's two commands: `make run ARGS="folder ..."` and `make test`; the others are in its
# "Other commands" table. CI (.ci/run) calls format-check, test, asan, tsan and fuzz.
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja

# The tests whose code runs on more than one thread: the ZIP writer's packs and TAR32.DLL's gzip
# (deflate thread pool), the PNG reader's inflate thread and the window's pack thread.
TSAN_TESTS   ?= ^((Levels/)?PackTest|PackNamesTest|BackgroundWriterTest|FilterFixture|UnreadableFileTest|DiskFullTest|PngPipeline|TarTest|PacedPack|ByButtonOrEscape/StoppedPack)\.
TSAN_TARGETS := dlls_tests dlls_libarchive_tests archiver_tests png_tests app_window_tests
# Any report fails the test that caused it. Qt and GLib are not built for the race checker; the
# suppressions keep to races inside them, and the window's tests run on the offscreen platform
# there, which leaves the X libraries out.
TSAN_RUN_OPTIONS := halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan-qt.supp

PREFIX     ?= /usr/local

.PHONY: all deps build install run test asan tsan bench fuzz format format-check clean

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The program, its libraries, desktop entry and icons under $(PREFIX) (bin, lib/mupak, share).
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

run: build
	@if [ ! -x $(BUILD)/mupak ]; then \
	  echo "make run: the packer (mupak) is not built yet; nothing was packed." >&2; exit 1; \
	fi
	$(BUILD)/mupak $(ARGS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

$(ASAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DMUPAK_SANITIZE=ON

asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

$(TSAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(TSAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMUPAK_TSAN=ON

tsan: deps $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) --target $(TSAN_TARGETS) -j $(JOBS)
	TSAN_OPTIONS="$(TSAN_RUN_OPTIONS) $$TSAN_OPTIONS" MUPAK_TEST_PLATFORM=offscreen \
	  ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) --no-tests=error -R '$(TSAN_TESTS)'

bench: build
	cmake --build $(BUILD) --target benchmarks -j $(JOBS)
	bench/run.sh $(BUILD)

$(FUZZ_BUILD)/build.ninja: | deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DMUPAK_FUZZ=ON -DBUILD_TESTING=OFF

fuzz: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) --target fuzzers -j $(JOBS)
	scripts/run-fuzzers.sh $(FUZZ_BUILD) $(or $(FUZZ_SECONDS),60)

# The tracked C++ sources, in .clang-format's style.
format: deps
	scripts/format.sh fix

format-check: deps
	scripts/format.sh check

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
