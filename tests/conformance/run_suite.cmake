# Runs velmora-shadertest over the shading-language suite and compares the
# failing sections with the baseline. The suite is looked for in
# $VELMORA_CONFORMANCE_DIR, else in DEFAULT_DIR; when it is in neither, the
# case says so and CTest counts it as skipped.
#
# Called as: cmake -DRUNNER=... -DBASELINE=... -DDEFAULT_DIR=... -P run_suite.cmake
if(NOT "$ENV{VELMORA_CONFORMANCE_DIR}" STREQUAL "")
  set(suite "$ENV{VELMORA_CONFORMANCE_DIR}")
else()
  set(suite "${DEFAULT_DIR}")
endif()

if(NOT IS_DIRECTORY "${suite}")
  message("conformance suite not found at ${suite}: skipped")
  return()
endif()

execute_process(
  COMMAND "${RUNNER}" --baseline "${BASELINE}" --jobs 4 "${suite}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR
    "the conformance results differ from ${BASELINE} (see above); when the change is an "
    "improvement, regenerate it with: ${RUNNER} --write-baseline ${BASELINE} ${suite}")
endif()
