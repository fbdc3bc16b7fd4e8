# Project-wide helpers: warnings, sanitizers, embedded files, tests.

include(release)

# Warnings on our own code (system libraries are untouched), as errors unless the build is
# configured with -DCMAKE_COMPILE_WARNING_AS_ERROR=OFF (or cmake --compile-no-warning-as-error),
# as a distribution building with a newer compiler may want.
if(NOT DEFINED CMAKE_COMPILE_WARNING_AS_ERROR)
    set(CMAKE_COMPILE_WARNING_AS_ERROR ON)
endif()
add_library(zt_warnings INTERFACE)
target_compile_options(zt_warnings INTERFACE -Wall -Wextra
    # g++ 12 reports -Wrestrict falsely inside std::string's operator+ once it is inlined at -O2/-O3.
    $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
# Every target sees the two include roots: system code and the platform stand-ins.
target_include_directories(zt_warnings INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/platform)

# <zt_version.h>: ZT_VERSION, ZT_COMMIT and ZT_COMMIT_DATE for the programs' --version (looked up
# at every build, so it follows new commits; cmake/version.cmake).
set(zt_version_header ${CMAKE_BINARY_DIR}/generated/zt_version.h)
add_custom_target(zt_version_header
    COMMAND ${CMAKE_COMMAND} -DOUT=${zt_version_header} -DVERSION=${PROJECT_VERSION}
            -DSOURCE=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/version.cmake
    BYPRODUCTS ${zt_version_header}
    COMMENT "" VERBATIM)
add_library(zt_version INTERFACE)
target_include_directories(zt_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
add_dependencies(zt_version zt_version_header)

# Supported compilers: GCC 12 or later (Debian 12's g++); clang 15 or later is expected to work but
# is untried. clang 14 lacks std::source_location over libstdc++ 12 (it has no
# __builtin_source_location); say so at once.
# A fuzz build goes on with a warning, since its own targets may not need it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 15 AND NOT EMSCRIPTEN)
    if(ZANTHOPIA_FUZZ)
        set(zt_level WARNING)
    else()
        set(zt_level FATAL_ERROR)
    endif()
    message(${zt_level} "clang ${CMAKE_CXX_COMPILER_VERSION} cannot build the show (std::source_location "
                        "needs clang 15 or later); use GCC 12 or later: CC=gcc CXX=g++ cmake ...")
endif()

# The same sources give the same programs in any folder: paths compiled in (std::source_location,
# __FILE__, debug information) are written relative to the source and build folders.
if(NOT MSVC)
    add_compile_options("-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=" "-ffile-prefix-map=${CMAKE_BINARY_DIR}/=")
endif()

# Hardening as Debian builds its packages: stack protector, fortified libc calls, stack-clash
# protection, position-independent executables, read-only relocations bound at start-up. Not in
# sanitizer builds (which replace the same checks) nor in the browser and Windows builds. No
# -fcf-protection: Debian 12's C runtime and static libraries carry no CET marking, so the programs
# could not be marked either. -DZANTHOPIA_DPKG_BUILDFLAGS=ON adds what dpkg-buildflags gives (with
# every hardening feature), as when the Debian package is built.
if(ZANTHOPIA_SANITIZE STREQUAL "" AND NOT EMSCRIPTEN AND NOT WIN32)
    set(zt_hardening_default ON)
else()
    set(zt_hardening_default OFF)
endif()
option(ZANTHOPIA_HARDENING "build with Debian's hardening flags" ${zt_hardening_default})
option(ZANTHOPIA_DPKG_BUILDFLAGS "add the compiler and linker flags dpkg-buildflags gives" OFF)
if(ZANTHOPIA_HARDENING)
    include(CheckPIESupported)
    check_pie_supported()
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    add_compile_options(-fstack-protector-strong -fstack-clash-protection
                        $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
    add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
if(ZANTHOPIA_DPKG_BUILDFLAGS)
    find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
    foreach(pair IN ITEMS "CPPFLAGS;C" "CPPFLAGS;CXX" "CFLAGS;C" "CXXFLAGS;CXX" "LDFLAGS;EXE_LINKER")
        list(GET pair 0 flags)
        list(GET pair 1 lang)
        execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                                ${DPKG_BUILDFLAGS} --get ${flags}
                        OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        # dpkg's own prefix map names the folder cmake runs in; ours above covers both folders.
        string(REGEX REPLACE "-ffile-prefix-map=[^ ]*" "" value "${value}")
        string(APPEND CMAKE_${lang}_FLAGS " ${value}")
    endforeach()
endif()

if(ZANTHOPIA_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(ZANTHOPIA_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT ZANTHOPIA_SANITIZE STREQUAL "")
    message(FATAL_ERROR "ZANTHOPIA_SANITIZE must be '', 'address' or 'thread'")
endif()

# zt_embed(<target> <symbol> <file> [DEPENDS <targets>...])
# Links <file> into <target> as `extern "C" const unsigned char <symbol>[]` and
# `extern "C" const std::size_t <symbol>_size`, declared in <embedded/<symbol>.h>.
# The bytes are pulled in by the assembler (.incbin), so large files cost nothing to compile.
function(zt_embed target symbol file)
    cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
    get_filename_component(file "${file}" ABSOLUTE)
    set(include_dir "${CMAKE_BINARY_DIR}/embedded/include")
    set(header "${include_dir}/embedded/${symbol}.h")
    set(source "${CMAKE_BINARY_DIR}/embedded/${symbol}.cpp")
    file(WRITE "${header}.in"
"// Generated by zt_embed: the bytes of ${file}
#pragma once
#include <cstddef>
extern \"C\" const unsigned char ${symbol}[];
extern \"C\" const std::size_t ${symbol}_size;
")
    configure_file("${header}.in" "${header}" COPYONLY)
    if(EMSCRIPTEN OR WIN32)
        # WebAssembly objects take no .incbin, and the ELF directives below are not COFF's (Windows):
        # the bytes become an array at build time.
        add_custom_command(OUTPUT "${source}"
            COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${source} -DSYMBOL=${symbol}
                    -P ${CMAKE_SOURCE_DIR}/cmake/embed_array.cmake
            DEPENDS "${file}" ${CMAKE_SOURCE_DIR}/cmake/embed_array.cmake
            VERBATIM)
        target_sources(${target} PRIVATE "${source}")
        target_include_directories(${target} PUBLIC "${include_dir}")
        if(ARG_DEPENDS)
            add_dependencies(${target} ${ARG_DEPENDS})
        endif()
        return()
    endif()
    file(WRITE "${source}.in"
"// Generated by zt_embed: the bytes of ${file}
#include \"embedded/${symbol}.h\"
__asm__(\".section .rodata\\n\"
        \".global ${symbol}\\n.type ${symbol}, @object\\n.balign 16\\n${symbol}:\\n\"
        \".incbin \\\"${file}\\\"\\n${symbol}_end:\\n.byte 0\\n\"
        \".global ${symbol}_size\\n.type ${symbol}_size, @object\\n.balign 8\\n${symbol}_size:\\n\"
        \".quad ${symbol}_end - ${symbol}\\n.previous\\n\");
")
    configure_file("${source}.in" "${source}" COPYONLY)
    target_sources(${target} PRIVATE "${source}")
    set_source_files_properties("${source}" PROPERTIES OBJECT_DEPENDS "${file}")
    target_include_directories(${target} PUBLIC "${include_dir}")
    if(ARG_DEPENDS)
        add_dependencies(${target} ${ARG_DEPENDS})
    endif()
endfunction()

# zt_skipped_test(<name> <reason>): stands in for a test this build cannot make because a library
# or tool it needs was not found; CTest reports it as skipped (never as passed), with the reason.
function(zt_skipped_test name reason)
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "${name} not built: ${reason}")
    set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "not built: ")
endfunction()

# A target that builds every test labelled `threads`, for the ThreadSanitizer configuration.
add_custom_target(threads_tests)

# zt_add_test(<name> SOURCES <files>... [LIBS <targets>...] [LABELS <labels>...])
# One GoogleTest executable, registered with CTest as one test. Label `gl` for tests that need
# a display (they run under Xvfb), `threads` for tests that belong in the ThreadSanitizer run.
# A `gl` test is registered a second time as <name>_es3, labelled `gles` instead, with
# ZANTHOPIA_GL=es3: the same test on the OpenGL ES 3.0 profile (`ctest -L '^gl$'` runs one profile).
# A program in which a test called GTEST_SKIP() (missing data, tool or display) and none failed
# is reported by CTest as skipped, not passed (tests/support/testmain).
function(zt_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE zt_warnings ${ARG_LIBS} GTest::gtest GTest::gmock zt_test_main)
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77)
    if(ARG_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
        if("threads" IN_LIST ARG_LABELS)
            add_dependencies(threads_tests ${name})
        endif()
        if("gl" IN_LIST ARG_LABELS)
            set(es_labels ${ARG_LABELS})
            list(TRANSFORM es_labels REPLACE "^gl$" "gles")
            # A directory of its own, so that files a test writes do not meet those of its twin.
            file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/es3)
            add_test(NAME ${name}_es3 COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/es3)
            set_tests_properties(${name}_es3 PROPERTIES TIMEOUT 900 LABELS "${es_labels}"
                                 ENVIRONMENT "ZANTHOPIA_GL=es3")
        endif()
    endif()
endfunction()

if(EMSCRIPTEN)
    # The browser build: C++ exceptions everywhere (the failure model), WebAssembly SIMD (the
    # volume loops vectorise as natively; IEEE results unchanged), no threads (the platform's
    # cooperative threads stand in), and none of the system libraries below.
    add_compile_options(-fexceptions -msimd128)
    # C++20 library pieces the toolchain's library lacks (std::source_location, std::bit_cast).
    include_directories(BEFORE SYSTEM ${CMAKE_SOURCE_DIR}/web/compat)
    add_link_options(-fexceptions)
    add_library(Threads::Threads INTERFACE IMPORTED)
    return()
endif()

if(WIN32)
    # The Windows build (./run windows): its platform headers (platform/windows/include) take the
    # place of the stand-ins'. Small: size-optimised, unused sections dropped, symbols stripped; one
    # self-contained executable with the C++ runtime and winpthreads linked in.
    target_include_directories(zt_warnings BEFORE INTERFACE ${CMAKE_SOURCE_DIR}/platform/windows/include)
    add_compile_options(-Os -ffunction-sections -fdata-sections)
    # No link time in the header, so that the same sources give the same executable.
    add_link_options(-s -Wl,--gc-sections -Wl,--no-insert-timestamp -static -static-libgcc -static-libstdc++)
    find_package(Threads REQUIRED)
    return()
endif()

if(ZANTHOPIA_TESTS)
    find_package(GTest REQUIRED)
    add_library(zt_test_main STATIC ${CMAKE_SOURCE_DIR}/tests/support/testmain/testmain.cpp)
    target_link_libraries(zt_test_main PRIVATE zt_warnings GTest::gtest)
endif()
find_package(PkgConfig REQUIRED)

# System libraries, as imported targets: PkgConfig::sdl2, ::epoxy, ::imgui, ::freetype, ::png,
# and for tests and benchmarks only ::openmpt (and ::xmp where installed).
pkg_check_modules(sdl2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(epoxy REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(imgui REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(freetype REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(png REQUIRED IMPORTED_TARGET libpng)
if(ZANTHOPIA_TESTS)
    pkg_check_modules(openmpt IMPORTED_TARGET libopenmpt)
    pkg_check_modules(xmp IMPORTED_TARGET libxmp)
endif()
find_package(Threads REQUIRED)
if(ZANTHOPIA_BENCH)
    find_package(benchmark REQUIRED)
endif()
