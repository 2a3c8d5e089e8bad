#!/bin/sh
# Builds the consumer programs against an installed tree with nothing but pkg-config, as a
# Makefile would, and runs them: shared library, static library (pkg-config --static), and C++.
#   pkgconfig_consumer.sh PKGCONFIG_DIR SOURCE_DIR WORK_DIR
# CC, CXX, CFLAGS, CXXFLAGS and LDFLAGS come from the environment.
set -eu
pc_dir=$1 source_dir=$2 work_dir=$3
export PKG_CONFIG_PATH="$pc_dir"
mkdir -p "$work_dir"
cd "$work_dir"

version=$(pkg-config --modversion brev)
cflags=$(pkg-config --cflags brev)
libs=$(pkg-config --libs brev)
libdir=$(pkg-config --variable=libdir brev)
# The static library alone: -l:libbrev.a instead of -lbrev, which would pick the shared one.
static_libs=$(pkg-config --static --libs brev | sed 's/-lbrev\( \|$\)/-l:libbrev.a\1/')
echo "brev $version: cflags '$cflags', libs '$libs', static libs '$static_libs'"

set -x
${CC:-cc} ${CFLAGS:-} $cflags "$source_dir/brev_consumer.c" -o consumer_shared ${LDFLAGS:-} $libs
LD_LIBRARY_PATH="$libdir" ./consumer_shared "$version"

${CC:-cc} ${CFLAGS:-} $cflags "$source_dir/brev_consumer.c" -o consumer_static ${LDFLAGS:-} \
  $static_libs
./consumer_static "$version"

${CXX:-c++} ${CXXFLAGS:-} $cflags "$source_dir/brev_consumer.cc" -o consumer_cxx ${LDFLAGS:-} \
  $libs
LD_LIBRARY_PATH="$libdir" ./consumer_cxx
