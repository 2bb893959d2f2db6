# 64-bit ARM Linux (the arm64-v8a processors) with g++-aarch64-linux-gnu; tests
# run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TARNEL_CROSS_TRIPLE aarch64-linux-gnu)
set(TARNEL_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
