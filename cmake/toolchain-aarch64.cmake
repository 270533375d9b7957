# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu. There long double has
# a 113-bit significand, so the build uses the portable extended type. Programs and tests run
# under qemu-aarch64 (Debian's qemu-user) with the target's C and C++ libraries from
# /usr/aarch64-linux-gnu; libpng, GoogleTest and MPFR come from Debian's arm64 packages
# (multiarch), which the cross compiler finds in /usr/lib/aarch64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
