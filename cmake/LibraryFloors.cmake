# Lowest upstream versions of the libraries built into the programs. Below them they lack security fixes that
# Debian's stable updates carry (README.md, "Built-in libraries"): ./run fetches nothing older, and the libraries'
# CMake files refuse older sources.
set(OT_EXPAT_FLOOR 2.8.3)
set(OT_ZLIB_FLOOR 1.3.2)
