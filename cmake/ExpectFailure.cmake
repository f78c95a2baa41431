# cmake -DCOMMAND=program;arg;... -DEXPECT=regex -P ExpectFailure.cmake
# Passes when COMMAND fails and its output (standard output and error) matches EXPECT: a test of
# a checker's verdict on input broken on purpose.
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(result EQUAL 0)
  message(FATAL_ERROR "expected a failure, but the command succeeded: ${COMMAND}")
endif()
if(NOT output MATCHES "${EXPECT}")
  message(FATAL_ERROR "the command failed, but its output does not match: ${EXPECT}")
endif()
