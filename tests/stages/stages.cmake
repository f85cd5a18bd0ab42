# SPDX-License-Identifier: GPL-2.0-or-later
# The test stages beyond the suites, as ctest tests labelled "stage", in
# the order tools/check runs them (ctest --preset stages). The presets'
# ordinary suite runs leave them out: they take minutes, boot kernels and
# make Debian roots. A stage that cannot run here at all (the Debian 13
# root as an ordinary user) ends with status 77, which ctest counts as
# skipped. Only the native build registers them (W83627HF_STAGES), never a
# package build, whose ctest runs everything it finds.
option(W83627HF_STAGES "Register the test stages with ctest (label stage)" OFF)
if(NOT W83627HF_STAGES)
  return()
endif()

function(project_stage name timeout)
  add_test(NAME stage.${name} COMMAND ${ARGN} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(stage.${name} PROPERTIES
    LABELS "stage;${name}" TIMEOUT ${timeout} SKIP_RETURN_CODE 77 ENVIRONMENT STAGE_SKIP_STATUS=77)
endfunction()

# Debian's amd64 and 686 kernels under QEMU, with both widths' static programs.
if(W83627HF_I686_BUILD)
  project_stage(kernel 900 tests/stages/kernel/run-kernel-tests.sh
    --x86-64 ${CMAKE_BINARY_DIR} --i686 ${W83627HF_I686_BUILD} --cache build-kernel-cache)
endif()
# The same kernels with the chip present: a QEMU of our own build hands the
# chip's ports to chip-server; the programs on the sample board and every
# dump, Debian's w83627hf driver and lm-sensors beside them.
if(W83627HF_I686_BUILD)
  project_stage(present-chip 1800 tests/stages/present-chip/run-present-chip-tests.sh
    --x86-64 ${CMAKE_BINARY_DIR} --i686 ${W83627HF_I686_BUILD} --cache build-present-chip-cache
    --kernel-cache build-kernel-cache)
endif()
project_stage(sanitize 3600 tools/preset-suite sanitize)
# The Release build a user's plain cmake makes (-O3, whose optimiser warns
# where the presets' -O2 does not), with GCC and with clang, each with its
# suite; warnings are errors, as in every preset.
project_stage(release 1800 tools/preset-suite release)
project_stage(clang-release 1800 tools/preset-suite clang-release)
project_stage(static-analysis 3600 tools/static-analysis.sh ${CMAKE_BINARY_DIR})
project_stage(fuzz 3600 sh -c "exec fuzz/run.sh \"\${FUZZ_SECONDS:-60}\"")
# The Debian packages: the source and both binary packages built, lintian,
# each one's program under the native build's port harness, autopkgtest and
# piuparts on Debian 12 and 13, the setuid fallback and a statoverride in
# Debian 12 roots, and the i386 package's program in the 686 kernel guest.
project_stage(packages 7200 tests/stages/packages/run-package-tests.sh
  --cache build-package-cache --kernel-cache build-kernel-cache
  --harness $<TARGET_FILE:port-harness> --stage-tool $<TARGET_FILE:kernel-stage-tool>)
# The suite on Debian 13 whatever this machine runs: i686, native and
# sanitize, static analysis with its clang-tidy and cppcheck, the fuzzer,
# as root in a plain chroot and as an ordinary user.
project_stage(debian13 7200 tests/stages/debian13/run-debian13-tests.sh --cache build-debian13-cache)
