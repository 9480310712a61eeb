# Cross-build the plugins for macOS on Linux, one architecture per build tree: Zig's clang
# compiles against its macOS libc headers, LLVM's ld64.lld links each plugin with Zig's
# prebuilt libc++ and its libSystem stub (Zig's own Mach-O linker takes no export list).
# scripts/macos.sh fetches the toolchain, fills these in and joins the two trees into
# universal bundles.
#
#   FX_ZIG         the zig executable
#   FX_ZIG_CACHE   Zig's global cache folder (its prebuilt libc++ lives there)
#   FX_MAC_ARCH    arm64 or x86_64
#   FX_MAC_RUNTIME Zig's prebuilt libc++.a, libc++abi.a and libcompiler_rt.a for that
#                  architecture (scripts/macos.sh reads them off a probe link)
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_VERSION 20) # Darwin 20: macOS 11
set(CMAKE_SYSTEM_PROCESSOR ${FX_MAC_ARCH})
set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "" FORCE)
set(CMAKE_OSX_SYSROOT "" CACHE STRING "" FORCE)
set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "" FORCE)
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES FX_ZIG FX_ZIG_CACHE FX_MAC_ARCH FX_MAC_RUNTIME)
# Configure checks compile only: linking a test program would need the whole libc++.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(FX_MAC_MIN 11.0)
if(FX_MAC_ARCH STREQUAL "arm64")
  set(zig_arch aarch64)
elseif(FX_MAC_ARCH STREQUAL "x86_64")
  set(zig_arch x86_64)
else()
  message(FATAL_ERROR "FX_MAC_ARCH must be arm64 or x86_64, not '${FX_MAC_ARCH}'")
endif()

# One compiler command per language and architecture: a small script beside zig, rewritten
# only when its text changes so ccache's compiler check stays valid. -O2 comes first (the
# build type's flags follow it; -g0 likewise) so that every link Zig makes, CMake's compiler probe
# included, shares one optimised libc++ in the cache instead of building a debug one.
get_filename_component(zig_dir ${FX_ZIG} DIRECTORY)
set(FX_ZIG_LIB ${zig_dir}/lib)
foreach(lang cc c++)
  set(wrapper ${zig_dir}/orv-${lang}-${zig_arch}-macos)
  set(text "#!/bin/sh\nexport ZIG_GLOBAL_CACHE_DIR='${FX_ZIG_CACHE}' ZIG_LOCAL_CACHE_DIR='${FX_ZIG_CACHE}'\nexec '${FX_ZIG}' ${lang} -target ${zig_arch}-macos.${FX_MAC_MIN} -O2 -g0 \"$@\"\n")
  set(old "")
  if(EXISTS ${wrapper})
    file(READ ${wrapper} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${wrapper} "${text}")
    file(CHMOD ${wrapper} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
set(CMAKE_C_COMPILER ${zig_dir}/orv-cc-${zig_arch}-macos)
set(CMAKE_CXX_COMPILER ${zig_dir}/orv-c++-${zig_arch}-macos)

find_program(FX_LD64 ld64.lld-14 REQUIRED)
find_program(FX_LLVM_AR NAMES llvm-ar-14 llvm-ar REQUIRED)
find_program(FX_LLVM_RANLIB NAMES llvm-ranlib-14 llvm-ranlib REQUIRED)
find_program(FX_LLVM_STRIP NAMES llvm-strip-14 llvm-strip REQUIRED)
set(CMAKE_AR ${FX_LLVM_AR} CACHE FILEPATH "" FORCE)
set(CMAKE_RANLIB ${FX_LLVM_RANLIB} CACHE FILEPATH "" FORCE)
set(CMAKE_LINKER ${FX_LD64} CACHE FILEPATH "" FORCE)

# The Khronos GL headers the loader's table is declared from, taken from the build machine
# (Debian's libgl-dev) without the rest of its /usr/include.
set(fx_khronos ${CMAKE_BINARY_DIR}/khronos)
foreach(header GL/glcorearb.h KHR/khrplatform.h)
  if(NOT EXISTS /usr/include/${header})
    message(FATAL_ERROR "/usr/include/${header} missing (Debian package libgl-dev)")
  endif()
  get_filename_component(dir ${fx_khronos}/${header} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  if(NOT EXISTS ${fx_khronos}/${header})
    file(CREATE_LINK /usr/include/${header} ${fx_khronos}/${header} SYMBOLIC)
  endif()
endforeach()
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${fx_khronos})
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${fx_khronos})

# Nothing of the build machine in the binary: no debug information, sources named relative
# to the tree.
get_filename_component(fx_source_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(CMAKE_C_FLAGS_INIT "-ffile-prefix-map=${fx_source_root}/=")
set(CMAKE_CXX_FLAGS_INIT "-ffile-prefix-map=${fx_source_root}/=")
set(CMAKE_C_FLAGS_RELEASE_INIT "-O2 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-O2 -DNDEBUG")

# The link rule replaces the compiler's own once CMake has loaded its Darwin defaults.
set(CMAKE_USER_MAKE_RULES_OVERRIDE_CXX ${CMAKE_CURRENT_LIST_DIR}/zig-macos-link.cmake)
