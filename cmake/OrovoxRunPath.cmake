# The host loads liborovox.so.0 with dlopen, which searches the run path of
# the program it is linked into. Programs in the build tree find the build's
# library; installed programs the one in ../lib beside them, wherever the
# prefix is moved, and never the build tree.
list(APPEND CMAKE_BUILD_RPATH ${PROJECT_BINARY_DIR})
set(CMAKE_INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
