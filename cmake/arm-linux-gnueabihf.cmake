# Cross-building for Debian's armhf.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(triple arm-linux-gnueabihf)
# Debian's name for the architecture: the package's, and dpkg-buildflags'.
set(LORVENTI_DEB_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
