# velstra formats against the built plug-in bundle: the whole report, and failing runs.
execute_process(COMMAND ${VELSTRA} formats --cpus 2 --debug SomeKey=1 RESULT_VARIABLE code
  OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "velstra formats exited ${code}:\n${out}${err}")
endif()
set(expected
  "startup: 400"
  "info word 8: 1\ninfo word 12: 1\ninfo word 16: 0\ninfo word 20: 0\ninfo word 24: 0\ninfo word 28: 0\ninfo word 32: 0\ninfo word 36: 1\ninfo word 40: 1\ninfo word 44: 0\ninfo word 48: 0\ninfo word 52: 10\ninfo word 56: 0\ninfo word 60: 0\ninfo word 64: 0\ninfo word 68: 0\ninfo word 72: 0\ninfo word 80: 1\ninfo word 88: 1\nformat 0"
  "format 0: type 'V3A ' flags 0xE008 name \"DOZ V3A Raw File\" short name \"DOZ V3A Raw File\" extensions \"v3a\"\nformat 1: 301\n"
  "pixel format 0: \"BGrx\" (0x78724742)\npixel format 1: \"bgrx\" (0x78726762)\npixel format 2: 301\n"
  "shutdown: 0\nerror reports: 0\n")
foreach(line ${expected})
  string(FIND "${out}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "velstra formats: missing\n${line}\nin\n${out}")
  endif()
endforeach()
string(FIND "${out}" "left held" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "velstra formats left something held:\n${out}")
endif()

# A bundle that is not there, and bad options, fail.
foreach(args "--bundle;/nonexistent/DOZImporter.bundle" "--cpus;0" "--app;Velstra" "--debug;=1" "extra")
  execute_process(COMMAND ${VELSTRA} formats ${args} RESULT_VARIABLE code OUTPUT_QUIET ERROR_QUIET)
  if(code EQUAL 0)
    message(FATAL_ERROR "velstra formats ${args} succeeded")
  endif()
endforeach()
# Any host identity starts the plug-in.
foreach(app KWMP none)
  execute_process(COMMAND ${VELSTRA} formats --app ${app} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "velstra formats --app ${app} exited ${code}:\n${out}${err}")
  endif()
endforeach()
