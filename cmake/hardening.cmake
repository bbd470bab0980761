# Debian's standard hardening, as the platform builds its own packages: the flags that
# dpkg-buildflags gives with every hardening feature on (fortified C library calls, a strong
# stack protector, format checks, relocations read-only and bound at start). For every target
# of an optimised build, so the tests run the code as the package ships it; not for sanitizer
# and fuzz builds, whose instrumentation replaces those checks, nor for unoptimised builds,
# where _FORTIFY_SOURCE only warns.
if(VK_SANITIZE OR VK_BUILD_FUZZ)
  return()
endif()
find_program(VK_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT VK_DPKG_BUILDFLAGS)
  message(WARNING "dpkg-buildflags not found (dpkg-dev; scripts/setup.sh installs it): "
                  "the build is not hardened")
  return()
endif()

# vk_debian_flags(<variable> <flag set>): the flag set dpkg-buildflags gives, without the
# optimisation and debug levels, which are the build type's.
function(vk_debian_flags variable set)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-all"
            ${VK_DPKG_BUILDFLAGS} --get ${set}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(g|O).*")
  set(${variable} ${flags} PARENT_SCOPE)
endfunction()
vk_debian_flags(cppflags CPPFLAGS)
vk_debian_flags(cflags CFLAGS)
vk_debian_flags(cxxflags CXXFLAGS)
vk_debian_flags(ldflags LDFLAGS)
list(JOIN cppflags " " shown)
list(JOIN cxxflags " " shown_cxx)
list(JOIN ldflags " " shown_ld)
message(STATUS "Hardening of optimised builds: ${shown} ${shown_cxx} ${shown_ld}")

set(optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
add_compile_options("$<${optimised}:${cppflags}>"
                    "$<$<AND:${optimised},$<COMPILE_LANGUAGE:C>>:${cflags}>"
                    "$<$<AND:${optimised},$<COMPILE_LANGUAGE:CXX>>:${cxxflags}>")
add_link_options("$<${optimised}:${ldflags}>")
