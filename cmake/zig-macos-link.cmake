# Link rule of the macOS cross build (cmake/zig-macos.cmake): each plugin is linked by
# ld64.lld itself, after CMake's Darwin defaults that would hand it to Zig's linker.
# Linker flags go straight to ld64.lld: LINKER: options take no -Wl, prefix.
set(CMAKE_C_LINKER_WRAPPER_FLAG "")
set(CMAKE_CXX_LINKER_WRAPPER_FLAG "")
string(REPLACE ";" " " fx_mac_runtime "${FX_MAC_RUNTIME}")
set(fx_mac_runtime "${fx_mac_runtime} ${FX_ZIG_LIB}/libc/darwin/libSystem.11.tbd")
# A loadable bundle (MH_BUNDLE), dead code stripped, without debug notes. Apple silicon runs
# no unsigned code: the arm64 slice carries an ad-hoc signature. ld64.lld 14 does not strip
# local symbols (-x), so llvm-strip does it after the link; it signs the result again.
set(fx_mac_sign "")
if(FX_MAC_ARCH STREQUAL "arm64")
  set(fx_mac_sign -adhoc_codesign)
endif()
set(CMAKE_CXX_CREATE_SHARED_LIBRARY
    "<CMAKE_LINKER> -bundle -arch ${FX_MAC_ARCH} -platform_version macos ${FX_MAC_MIN} ${FX_MAC_MIN} -dead_strip -S ${fx_mac_sign} <LINK_FLAGS> -o <TARGET> <OBJECTS> <LINK_LIBRARIES> ${fx_mac_runtime}"
    "${FX_LLVM_STRIP} -x <TARGET>")
