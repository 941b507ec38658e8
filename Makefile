# Set-up, build and run on Debian 12. `make run` and `make test` install what is missing first.
BUILD      ?= build
BUILD_TYPE ?= Release
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

PACKAGES := cmake make g++ dpkg-dev pkg-config qt6-base-dev qt6-base-dev-tools qt6-wayland libgl-dev libgtest-dev \
            libgmock-dev xvfb xauth libxcb-xtest0-dev sway wayvnc libtango-dev python3-tango \
            mariadb-server-core mariadb-client-core qt6-tools-dev qt6-l10n-tools

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Installs those of the Debian packages $(1) that are not installed yet; one removed with its
# configuration files left still has a status, so only "installed" counts.
define install_missing
	@missing=""; for p in $(1); do \
	    dpkg-query -W -f='$${db:Status-Status}' $$p 2>/dev/null | grep -qx installed || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	    echo "Installing:$$missing"; \
	    $(SUDO) apt-get update && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y $$missing; \
	fi
endef

.PHONY: all deps build run test test-asan clean package screenshot fuzz bench lint

all: build

deps:
	$(call install_missing,$(PACKAGES))

# Configured once, and again when BUILD_TYPE is not the type the folder was configured for.
ifneq ($(BUILD_TYPE),$(shell sed -n 's/^CMAKE_BUILD_TYPE:[^=]*=//p' $(BUILD)/CMakeCache.txt 2>/dev/null))
.PHONY: $(BUILD)/CMakeCache.txt
endif
$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/ui/velkcontrol-sim

# Tango's database server, for the tests and pictures that run a database of their own, unpacked
# from Debian's tango-db into the build folder: installing the package would set up and start a
# system-wide service. Without it those tests are skipped and say why.
TANGO_DB := $(BUILD)/tango-db/usr/lib/tango/DataBaseds

$(TANGO_DB):
	@rm -rf $(BUILD)/tango-db && mkdir -p $(BUILD)/tango-db
	cd $(BUILD)/tango-db && apt-get download tango-db && dpkg-deb -x tango-db_*.deb . && rm -f tango-db_*.deb \
	    || echo "tango-db could not be unpacked: the tests with a Tango database of their own are skipped"

test: build $(TANGO_DB)
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer, in a build folder of their own.
test-asan:
	$(MAKE) test BUILD=build-asan BUILD_TYPE=Debug CMAKE_ARGS=-DVELK_SANITIZE=ON

clean:
	rm -rf $(BUILD) build-asan $(BENCH_BUILD) $(FUZZ_BUILD)

# The Debian packages, built from debian/ in a copy of the tracked files, $(PACKAGE_SOURCE), so that
# their outputs land in $(BUILD): the source package (velkcontrol_<version>.dsc) and, by
# dpkg-buildpackage, velkcontrol, the panel, and velkcontrol-tango, the Tango device server, with
# their -dbgsym packages and the .changes file. The tests are `make test`'s: the package build
# skips them (nocheck). The tools packaging/check-install.sh uses come along.
PACKAGE_DEPS    := dpkg-dev debhelper git lintian autopkgtest desktop-file-utils appstream file man-db \
                   groff-base binutils
PACKAGE_VERSION := $(shell sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p' debian/changelog)
PACKAGE_SOURCE  := $(BUILD)/velkcontrol-$(PACKAGE_VERSION)

package:
	$(call install_missing,$(PACKAGE_DEPS))
	@dpkg-checkbuilddeps -Pnocheck 2>/dev/null || { $(SUDO) apt-get update && \
	    DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get build-dep -y -Pnocheck ./; }
	rm -rf $(PACKAGE_SOURCE) $(BUILD)/velkcontrol*_*.deb $(BUILD)/velkcontrol_*.changes \
	    $(BUILD)/velkcontrol_*.buildinfo $(BUILD)/velkcontrol_*.dsc $(BUILD)/velkcontrol_*.tar.xz
	mkdir -p $(PACKAGE_SOURCE)
	git ls-files -z | xargs -0 sh -c 'for f; do [ ! -e "$$f" ] || printf "%s\0" "$$f"; done' sh \
	    | tar --null -T - -cf - | tar -xf - -C $(PACKAGE_SOURCE)
	cd $(BUILD) && dpkg-source --build $(notdir $(PACKAGE_SOURCE))
	cd $(PACKAGE_SOURCE) && DEB_BUILD_OPTIONS="nocheck $(DEB_BUILD_OPTIONS)" dpkg-buildpackage -us -uc -b -Pnocheck -j$(JOBS)
	@ls -1 $(BUILD)/velkcontrol_*.dsc $(BUILD)/velkcontrol_*.deb $(BUILD)/velkcontrol-tango_*.deb

# Pictures of the panel idle, of the panel and the simulated stage window at one moment of a step
# move, and of a Taurus form of the Tango server on a database of its own, taken on a virtual
# display into docs/. openbox only adds the title bars.
SCREENSHOT_DEPS := xvfb xdotool x11-utils imagemagick openbox python3-taurus

screenshot: build $(TANGO_DB)
	$(call install_missing,$(SCREENSHOT_DEPS))
	sh docs/screenshots.sh $(BUILD)/ui/velkcontrol-sim docs
	sh docs/taurus-screenshot.sh $(BUILD)/tango/velkcontrol-tango $(BUILD)/tango-db docs

# The libFuzzer targets (fuzz/), built with clang in a build folder of their own and run for
# FUZZ_SECONDS each; fails on a finding. New inputs stay in $(FUZZ_BUILD)/fuzz-run.
FUZZ_BUILD    ?= build-fuzz
FUZZ_SECONDS  ?= 60
FUZZ_PACKAGES := cmake make clang libclang-rt-14-dev

fuzz:
	$(call install_missing,$(FUZZ_PACKAGES))
	cmake -S fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	bash fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The benchmarks, each figure of the panel beside its floor, from a Release build of their own;
# RECORD=1 also writes the table to bench/results.md. callgrind counts the refresh's instructions;
# the rows under X run on an Xvfb that the benchmark starts on a free display of its own.
BENCH_BUILD ?= build-bench
BENCH_DEPS  := valgrind libbenchmark-dev xvfb

bench: deps
	$(call install_missing,$(BENCH_DEPS))
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DVELK_BENCH=ON $(CMAKE_ARGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target velk_bench
	$(BENCH_BUILD)/bench/velk_bench $(if $(RECORD),--record $(CURDIR)/bench/results.md)

# clang-format and clang-tidy over the tree; clean means no output and exit 0. bench/ is checked
# too, so Google Benchmark comes along and the build folder is configured again to take it in.
# Only findings are shown: the build's log when it fails, its warnings when it does not, and of
# clang-tidy's output neither the command line run-clang-tidy prints for each file nor clang's
# count of the warnings that the header filter kept out.
LINT_PACKAGES := clang-format clang-tidy libbenchmark-dev
LINT_SOURCES   = $(shell git ls-files '*.cpp' '*.h')

lint: deps
	$(call install_missing,$(LINT_PACKAGES))
	@mkdir -p $(BUILD)
	@{ cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS) && cmake --build $(BUILD) -j $(JOBS); } \
	    >$(BUILD)/lint-build.log 2>&1 || { cat $(BUILD)/lint-build.log; exit 1; }
	@grep -E 'warning:|CMake Warning' $(BUILD)/lint-build.log || true
	@clang-format --dry-run -Werror $(LINT_SOURCES)
	@run-clang-tidy -p $(BUILD) -quiet -j $(JOBS) '^$(CURDIR)/(link|protocol|stage|sim|simview|ui|tango|cli|tests|bench)/.*\.cpp$$' \
	    >$(BUILD)/lint-tidy.log 2>&1; iStatus=$$?; \
	    sed -E -e '/^([^ ]*\/)?clang-tidy(-[0-9]+)? /d' -e 's/[0-9]+ warnings? generated\.$$//' -e '/^$$/d' \
	        $(BUILD)/lint-tidy.log; exit $$iStatus
