# Builds each private-header probe on its own (cmake -P, with BUILD_DIR and PROBES, entries
# "target@header" separated by "|") and fails unless every build fails with the message that
# names the public header.
string(REPLACE "|" ";" probes "${PROBES}")
list(LENGTH probes count)
if(count EQUAL 0)
  message(FATAL_ERROR "no private header to probe: the driver's family folders hold none")
endif()
foreach(probe IN LISTS probes)
  string(REPLACE "@" ";" parts "${probe}")
  list(GET parts 0 target)
  list(GET parts 1 header)
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target "${target}"
    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
  if(result EQUAL 0)
    message(FATAL_ERROR "${header} compiled outside the driver: give it the private-header guard")
  endif()
  # The message must come from the header itself, not from one it includes.
  string(REPLACE "." "\\." pattern "${header}")
  if(NOT output MATCHES "${pattern}:[0-9]+:[0-9]+: error: [^\n]*a header private to brx2com")
    message(FATAL_ERROR "${header} did not refuse a consumer outside the driver with the "
      "private-header message itself:\n${output}")
  endif()
  message(STATUS "refused outside the driver: ${header}")
endforeach()
message(STATUS "${count} private headers refused")
