# Cross-building for Debian's arm64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(triple aarch64-linux-gnu)
# Debian's name for the architecture: the package's, and dpkg-buildflags'.
set(LORVENTI_DEB_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
