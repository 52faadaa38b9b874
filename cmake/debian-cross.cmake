# What a cross build for one of Debian's architectures takes, once the
# toolchain file has named it (triple, CMAKE_SYSTEM_PROCESSOR,
# LORVENTI_DEB_ARCH): its cross compiler, and the libraries of that
# architecture that multiarch installs beside this machine's.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${triple})
# pkg-config finds the target's .pc files only; wayland-scanner's names the
# build machine's /usr/bin/wayland-scanner, which is what runs.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${triple}/pkgconfig:/usr/share/pkgconfig)
