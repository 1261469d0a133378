# From a clone: the core library alone (no Python module, no tests),
# installed under $PREFIX.
cmake -S . -B build/core-only -DQUORVANT_BUILD_PYTHON=OFF -DQUORVANT_BUILD_TESTS=OFF
cmake --build build/core-only
cmake --install build/core-only --prefix "$PREFIX"

# A program of yours on the installed library, through pkg-config:
export PKG_CONFIG_PATH="$PREFIX/lib/pkgconfig"
c++ -std=c++17 docs/examples/cpp/first_calls.cpp -o first_calls \
  $(pkg-config --cflags --libs quorvant)
./first_calls
