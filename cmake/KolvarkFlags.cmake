# Floating-point and warning settings shared by every target.
#
# The benchmark digest and the replay of recorded parts depend on every bit of
# the simulation, so floats must be plain IEEE single precision on SSE2 with no
# contraction into fused multiply-adds and no value-changing optimisations.

add_library(kolvark_flags INTERFACE)
target_compile_options(kolvark_flags INTERFACE
  -ffp-contract=off
  -fno-fast-math
  -msse2
  -mfpmath=sse
  -Wall
  -Wextra)

# Extra warnings for code whose arithmetic reaches the simulation state: a
# silent promotion to double or a narrowing conversion changes results.
add_library(kolvark_sim_flags INTERFACE)
target_link_libraries(kolvark_sim_flags INTERFACE kolvark_flags)
target_compile_options(kolvark_sim_flags INTERFACE -Wdouble-promotion -Wfloat-conversion)

# Collects the sources of a subsystem folder into one static library (an
# interface library while the folder has no sources yet).
#   kolvark_subsystem_library(<name> [SIM] [DEPENDS <lib>...] [EXCLUDE <regex>...])
# SIM adds the warnings for simulation code.
function(kolvark_subsystem_library name)
  cmake_parse_arguments(ARG "SIM" "" "EXCLUDE;DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR})
  if(ARG_SIM)
    target_link_libraries(${name} ${scope} kolvark_sim_flags)
  else()
    target_link_libraries(${name} ${scope} kolvark_flags)
  endif()
  if(ARG_DEPENDS)
    target_link_libraries(${name} ${scope} ${ARG_DEPENDS})
  endif()
endfunction()

# Sanitizer builds for the tests: KOLVARK_SANITIZE=address,undefined gives
# AddressSanitizer (with LeakSanitizer) and UndefinedBehaviorSanitizer,
# KOLVARK_SANITIZE=thread gives ThreadSanitizer. Every target built from this
# tree is instrumented; the float settings above stay as they are, so a
# sanitized program computes the same bits.
set(KOLVARK_SANITIZE "" CACHE STRING "Sanitizers to build with: empty, address,undefined, or thread")
set(sanitizer_choices "address,undefined" "thread")
set_property(CACHE KOLVARK_SANITIZE PROPERTY STRINGS "" ${sanitizer_choices})
if(KOLVARK_SANITIZE)
  if(NOT KOLVARK_SANITIZE IN_LIST sanitizer_choices)
    message(FATAL_ERROR "KOLVARK_SANITIZE must be empty, address,undefined or thread, not '${KOLVARK_SANITIZE}'")
  endif()
  if(WIN32)
    message(FATAL_ERROR "KOLVARK_SANITIZE needs a Linux build")
  endif()
  set(sanitize_options -fsanitize=${KOLVARK_SANITIZE} -fno-omit-frame-pointer)
  target_compile_options(kolvark_flags INTERFACE ${sanitize_options})
  target_link_options(kolvark_flags INTERFACE ${sanitize_options})
endif()
