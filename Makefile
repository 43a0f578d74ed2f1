# make run: install what is missing, build, start the window.
# make test: install what is missing, build, run every test.
# make test-fast: build, run the quick unit tests only (the edit loop).
.PHONY: all deps build run display test test-fast bench sanitize package install clean

# WERROR=ON makes warnings in the programs' own code errors.
WERROR ?= OFF

all: build

deps:
	@./tools/install-deps.sh

build: deps
	cmake --preset default -DR2P_WERROR=$(WERROR)
	cmake --build --preset default

# The window needs a display: without one Qt would abort at start.
display:
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY$$QT_QPA_PLATFORM" ]; then \
	  echo "make run: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): run it in a desktop session, under 'xvfb-run make run', or set QT_QPA_PLATFORM" >&2; \
	  exit 1; \
	fi

run: display build
	./build/rect2polar-bench

test: build
	ctest --preset default

# The tests labelled unit: well under a minute. Other labels: battery,
# window, package, slow (ctest --preset default -L LABEL).
test-fast: build
	ctest --preset default -L unit

bench: build
	python3 tools/bench-table.py build

# The Debian package, in build/.
package: build
	cmake --build --preset default --target package

# Both programs, the manual page, the desktop entry and the icon under
# PREFIX (default /usr/local).
PREFIX ?= /usr/local
install: build
	cmake --install build --prefix $(PREFIX)

sanitize: deps
	cmake --preset sanitize -DR2P_WERROR=$(WERROR)
	cmake --build --preset sanitize
	ctest --preset sanitize

clean:
	rm -rf build build-sanitize
