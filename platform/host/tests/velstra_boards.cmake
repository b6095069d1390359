# velstra boards against the built plug-in bundle on software boards: the listing, the boards the manager
# opens and closes, its report, and failing runs.
set(boards_file ${WORK_DIR}/velstra_boards.sv)
file(WRITE ${boards_file} "boards 3\nboard 1\nin-use yes\nboard 2\nfirmware 1.1.15.9\nbus 4\n")

function(run_boards expect_code)
  execute_process(COMMAND ${VELSTRA} boards --sv ${boards_file} ${ARGN} RESULT_VARIABLE code
    OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL expect_code)
    message(FATAL_ERROR "velstra boards ${ARGN} exited ${code}:\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect_lines what)
  foreach(line ${ARGN})
    string(FIND "${out}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "velstra boards ${what}: missing\n${line}\nin\n${out}")
    endif()
  endforeach()
endfunction()

set(listing
  "boards: 3\nboard 0: driver 1.4.19.0 firmware 1.1.16.5 bus 8 (full speed), free\nboard 1: in use by another program\nboard 2: driver 1.4.19.0 firmware 1.1.15.9 bus 4 (below full speed), free\n")
run_boards(0 --all)
expect_lines("--all" "${listing}"
  "boards opened by the plug-in: 0\n"
  "error reports: 1\n  kind 3: Ruvoza Initialization Failure: Unable to initialize the DOZRuvoza(s). 3 requested, 1 initialized. The SDK reports 3 should be available.\nDevice 1 returned status: Resource in use by another application.\nDevice 2 returned status: Old driver or firmware, driver available: 1.4.19.0 (1.4.19.0 required), firmware available: 1.1.15.9 (1.1.16.5 required).\n"
  "boards closed at shut-down: 0\n")
run_boards(0 --use 1)
expect_lines("--use 1" "boards opened by the plug-in: 0\n" "error reports: 0\n")
run_boards(0 --use 2 --disabled)
expect_lines("--disabled" "${listing}" "boards opened by the plug-in: none\n" "error reports: 0\n")
run_boards(0)
expect_lines("without a choice" "boards opened by the plug-in: none\n" "error reports: 0\n")

foreach(args "--use;-1" "--use" "--sv;/nonexistent/boards.sv" "extra")
  execute_process(COMMAND ${VELSTRA} boards ${args} RESULT_VARIABLE code OUTPUT_QUIET ERROR_QUIET)
  if(code EQUAL 0)
    message(FATAL_ERROR "velstra boards ${args} succeeded")
  endif()
endforeach()

# A clip's frames with the boards in use: each frame's road, the pictures, and with --compare the same frames
# from the clip servers and their differences; a blend of two board jobs; frames the boards fail.
set(work ${WORK_DIR}/velstra-boards)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
foreach(args "--out;${work}/clip;--size;256x144;--frames;2;--audio;0"
             "--out;${work}/hdrx;--size;256x144;--frames;1;--tracks;2;--version;5.9;--audio;0")
  execute_process(COMMAND ${GEN} ${args} --quiet RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "v3a-gen ${args} exited ${code}")
  endif()
endforeach()
set(clip ${work}/clip/A001_C001_0315AB_001.V3A)
set(hdrx ${work}/hdrx/A001_C001_0315AB_001.V3A)
file(WRITE ${boards_file} "boards 2\n")

run_boards(0 ${clip} --frames all --out ${work}/frames --format BGrx --size 128x72 --compare --cpus 2)
expect_lines("${clip}" "boards opened by the plug-in: 0 1\n" "frame 0: track 1 from the boards\n"
  "frame 1: track 1 from the boards\n" "boards closed at shut-down: 0 1\n" "again with the boards disabled\n"
  "frame 1: boards against servers, mean difference R G B in 8-bit codes (largest):\n  patch 0,0 " "\n  frame ")
foreach(frame 000000 000001)
  foreach(road boards servers)
    if(NOT EXISTS ${work}/frames/A001_C001_0315AB_001_${frame}_128x72_${road}.png)
      message(FATAL_ERROR "velstra boards wrote no picture of frame ${frame} from the ${road}")
    endif()
  endforeach()
endforeach()

run_boards(0 ${hdrx} --frames 0 --out ${work}/blend --blend 0 --size 128x72 --use 1)
expect_lines("blend" "frame 0: track 2 from the boards track 1 from the boards\n" "boards closed at shut-down: 0\n")

file(WRITE ${boards_file} "boards 1\nboard 0\nanswer sv_render_issue 150 *\n")
run_boards(0 ${clip} --frames 0 --out ${work}/failed --size 64x36)
expect_lines("failing boards" "frame 0: track 1 from the servers\n")

foreach(args "${clip};--compare;--blend;0;--track;1" "--compare" "${clip};${clip}" "${clip};--format;RGB")
  execute_process(COMMAND ${VELSTRA} boards --sv ${boards_file} ${args} RESULT_VARIABLE code OUTPUT_QUIET ERROR_QUIET)
  if(code EQUAL 0)
    message(FATAL_ERROR "velstra boards ${args} succeeded")
  endif()
endforeach()
