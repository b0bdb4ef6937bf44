# Installs the build into a scratch prefix and checks that the VST3 bundle
# lands in the VST3 folder that Linux hosts search (lib/vst3 below the
# prefix, so /usr/lib/vst3 or /usr/local/lib/vst3 for the usual prefixes) and
# the standalone app in bin. Run by ctest:
#
#   cmake -DQUALEN_BUILD_DIR=... -DQUALEN_PREFIX=... -DQUALEN_VST3_INSTALL_DIR=...
#         -DQUALEN_CONFIG=... -P tests/CheckInstall.cmake

foreach (variable QUALEN_BUILD_DIR QUALEN_PREFIX QUALEN_VST3_INSTALL_DIR)
    if (NOT DEFINED ${variable})
        message (FATAL_ERROR "${variable} is not set")
    endif()
endforeach()

file (REMOVE_RECURSE "${QUALEN_PREFIX}")

set (config_args)
if (QUALEN_CONFIG)
    set (config_args --config "${QUALEN_CONFIG}")
endif()

execute_process (COMMAND "${CMAKE_COMMAND}" --install "${QUALEN_BUILD_DIR}" --prefix "${QUALEN_PREFIX}" ${config_args}
                 RESULT_VARIABLE result
                 OUTPUT_VARIABLE output
                 ERROR_VARIABLE output)
if (NOT result EQUAL 0)
    message (FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()

set (bundle "${QUALEN_PREFIX}/${QUALEN_VST3_INSTALL_DIR}/Qualen.vst3")

# A Linux VST3 bundle: the module in Contents/<architecture>-linux, named
# after the bundle, and the module description in Contents/Resources.
file (GLOB modules "${bundle}/Contents/*-linux/Qualen.so")
list (LENGTH modules count)
if (NOT count EQUAL 1)
    message (FATAL_ERROR "expected one Qualen.so in ${bundle}/Contents/<architecture>-linux, found ${count}:\n${output}")
endif()

file (READ "${bundle}/Contents/Resources/moduleinfo.json" moduleinfo)
if (NOT moduleinfo MATCHES "\"Qualen\"")
    message (FATAL_ERROR "the installed moduleinfo.json does not name Qualen")
endif()

foreach (program "${QUALEN_PREFIX}/bin/Qualen" ${modules})
    execute_process (COMMAND test -x "${program}" RESULT_VARIABLE not_executable)
    if (NOT not_executable EQUAL 0)
        message (FATAL_ERROR "${program} is missing or not executable")
    endif()
endforeach()

file (REMOVE_RECURSE "${QUALEN_PREFIX}")
message (STATUS "installed ${bundle} and ${QUALEN_PREFIX}/bin/Qualen")
