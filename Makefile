# The two commands of the README, and a few helpers around them.
#   make run    install what is missing, build, start the program
#   make test   install what is missing, build, run every test (windows under Xvfb)

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

.PHONY: all deps build run test asan-test fuzz bench package screenshot clean

all: build

deps:
	bash scripts/install-deps.sh

build: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

run: build
	bash scripts/run-app.sh build/default/app/icon-extractor

test: build
	bash scripts/with-xvfb.sh ctest --preset default -j $(JOBS)

asan-test: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	bash scripts/with-xvfb.sh ctest --preset asan -j $(JOBS)

fuzz: deps
	JOBS=$(JOBS) bash scripts/run-fuzz.sh $(FUZZ_SECONDS)

bench: build
	build/default/bench/iconconv_bench
	/usr/bin/python3 bench/palette_quality.py build/default/bench/palette_quality_tool
	build/default/bench/iconread_bench
	bash scripts/with-xvfb.sh env QT_QPA_PLATFORM=xcb build/default/bench/ui_timing
	build/default/bench/file_icon_bench
	bash scripts/with-xvfb.sh env QT_QPA_PLATFORM=xcb build/default/bench/icons_window_bench
	bash scripts/with-xvfb.sh env QT_QPA_PLATFORM=xcb build/default/bench/folder_window_bench
	bash bench/startup_time.sh build/default/app/icon-extractor
	/usr/bin/python3 bench/extract_throughput.py build/default/app/icon-extractor --work build/default
	/usr/bin/python3 bench/group_extraction.py build/default/app/icon-extractor build/default/tests/iconread/write_group_fixtures
	/usr/bin/python3 bench/thumbnail_speed.py build/default/app/icon-extractor-thumbnailer \
		--extractor build/default/app/icon-extractor --work build/default

package: build
	cd build/default && cpack -G DEB

screenshot: build
	bash scripts/make-screenshot.sh build/default/app/icon-extractor docs/screenshot.png

clean:
	rm -rf build
