# make run: install what is missing, build, start the window.
# make test: install what is missing, build, run every test.
.PHONY: all deps build run test bench sanitize clean

all: build

deps:
	@./tools/install-deps.sh

build: deps
	cmake --preset default
	cmake --build --preset default

run: build
	./build/rect2polar-bench

test: build
	ctest --preset default

bench: build
	python3 tools/bench-table.py build

sanitize: deps
	cmake --preset sanitize
	cmake --build --preset sanitize
	ctest --preset sanitize

clean:
	rm -rf build build-sanitize
