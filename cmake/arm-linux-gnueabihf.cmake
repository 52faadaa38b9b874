# Cross-building for Debian's armhf with its cross compiler, against the armhf
# libraries that multiarch installs beside this machine's.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(triple arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${triple})
# pkg-config finds the target's .pc files only; wayland-scanner's names the
# build machine's /usr/bin/wayland-scanner, which is what runs.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${triple}/pkgconfig:/usr/share/pkgconfig)
# Debian's name for the architecture: the package's, and dpkg-buildflags'.
set(LORVENTI_DEB_ARCH armhf)
