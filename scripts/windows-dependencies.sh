#!/usr/bin/env bash
# Cross-builds SQLite and libjpeg-turbo for 64-bit Windows (MinGW-w64) from Debian's own source
# packages, the same versions the Linux build links, and installs their static libraries and
# headers into <folder>/prefix. Debian ships no MinGW build of either.
#   windows-dependencies.sh <folder> [jobs]
# The sources come through apt-get source with a deb-src entry for each Debian archive the
# machine's apt already uses, in an apt state of the folder's own (the machine's stays as it
# is). A finished prefix for the same source versions is kept.
set -euo pipefail
folder=$(mkdir -p "$1" && cd "$1" && pwd)
jobs=${2:-4}
top=$(cd "$(dirname "$0")/.." && pwd)
prefix=$folder/prefix
apt_state=$folder/apt

# The Debian archives of the machine's sources, as deb-src entries.
mkdir -p "$apt_state/parts" "$apt_state/lists/partial" "$apt_state/cache/archives/partial"
: >"$apt_state/empty.list"
sources=$apt_state/parts/debian-src.sources
: >"$sources"
for file in /etc/apt/sources.list.d/*.sources; do
    [ -e "$file" ] || continue
    grep -q 'deb.debian.org\|/debian' "$file" || continue
    sed -e 's/^Types:.*/Types: deb-src/' "$file" >>"$sources"
    echo >>"$sources"
done
if [ -e /etc/apt/sources.list ]; then
    sed -n -e 's/^deb \(.*debian.*\)/deb-src \1/p' /etc/apt/sources.list >"$apt_state/parts/debian-src.list"
fi
apt_options=(-o "Dir::Etc::SourceList=$apt_state/empty.list" -o "Dir::Etc::SourceParts=$apt_state/parts"
    -o "Dir::State::Lists=$apt_state/lists" -o "Dir::Cache=$apt_state/cache" -o "APT::Sandbox::User=root")
if ! apt-get "${apt_options[@]}" -q update >"$folder/apt-update.log" 2>&1; then
    # Without the archive, a prefix built before serves as it is.
    if [ -e "$prefix/versions" ]; then
        echo "The Debian archive cannot be reached; keeping $(cat "$prefix/versions")" >&2
        exit 0
    fi
    cat "$folder/apt-update.log" >&2
    exit 1
fi

# The source versions the archive offers now; a prefix built from the same ones is kept.
version_of() { apt-cache "${apt_options[@]}" showsrc "$1" | sed -n 's/^Version: //p' | sort -V | tail -n 1; }
versions="sqlite3 $(version_of sqlite3); libjpeg-turbo $(version_of libjpeg-turbo)"
if [ -e "$prefix/versions" ] && [ "$(cat "$prefix/versions")" = "$versions" ]; then
    exit 0
fi
echo "Cross-building for Windows: $versions"
rm -rf "$prefix" "$folder/src"
mkdir -p "$folder/src" "$prefix/include" "$prefix/lib"
(cd "$folder/src" && apt-get "${apt_options[@]}" -q source sqlite3 libjpeg-turbo >"$folder/apt-source.log" 2>&1) \
    || { cat "$folder/apt-source.log" >&2; exit 1; }

# SQLite: the amalgamation is generated from the tree (a native build of its tools, with tclsh),
# then compiled alone with the cross compiler.
sqlite_tree=$(find "$folder/src" -maxdepth 1 -type d -name 'sqlite3-*' | head -n 1)
mkdir -p "$folder/sqlite-native"
(cd "$folder/sqlite-native" && "$sqlite_tree/configure" --disable-tcl >configure.log 2>&1 && make -j"$jobs" sqlite3.c >make.log 2>&1) \
    || { tail -n 40 "$folder/sqlite-native/"*.log >&2; exit 1; }
# The options of Debian's own libsqlite3 that the journal relies on.
x86_64-w64-mingw32-gcc-posix -O2 -c "$folder/sqlite-native/sqlite3.c" -o "$folder/sqlite-native/sqlite3.o" \
    -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_MATH_FUNCTIONS \
    -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_USE_URI=1
x86_64-w64-mingw32-ar rcs "$prefix/lib/libsqlite3.a" "$folder/sqlite-native/sqlite3.o"
cp "$folder/sqlite-native/sqlite3.h" "$folder/sqlite-native/sqlite3ext.h" "$prefix/include/"

# libjpeg-turbo with its TurboJPEG interface, static, without the SIMD code (it needs nasm):
# the C code gives the same bytes.
jpeg_tree=$(find "$folder/src" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n 1)
cmake -S "$jpeg_tree" -B "$folder/jpeg-build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" \
    -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=ON -DWITH_JAVA=OFF \
    >"$folder/jpeg-configure.log" 2>&1 || { tail -n 40 "$folder/jpeg-configure.log" >&2; exit 1; }
cmake --build "$folder/jpeg-build" -j"$jobs" --target turbojpeg-static >"$folder/jpeg-build.log" 2>&1 \
    || { tail -n 40 "$folder/jpeg-build.log" >&2; exit 1; }
cp "$folder/jpeg-build/libturbojpeg.a" "$prefix/lib/"
cp "$jpeg_tree/turbojpeg.h" "$prefix/include/"
echo "$versions" >"$prefix/versions"
