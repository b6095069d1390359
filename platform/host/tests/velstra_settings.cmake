# velstra settings against the built plug-in and clip server: the dialog runs a script (a Kelvin
# drag, a preset saved, OK), its options come back in options.bin, frames decode with them; the host's
# outputs get full-size frames; a cancelled run and a request for the defaults alone answer as they
# should.
set(work ${WORK})
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
set(ENV{XDG_DATA_HOME} ${work}/data)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "${ARGN} exited ${code}:\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect text)
  string(FIND "${out}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing\n${text}\nin\n${out}")
  endif()
endfunction()

function(expect_file path)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "no ${path}:\n${out}")
  endif()
endfunction()

run(${GEN} --out ${work}/clip --size 256x144 --frames 3 --audio 0 --quiet)
set(clip ${work}/clip/A001_C001_0315AB_001.V3A)
set(host --cpus 2)

file(WRITE ${work}/edit.script "monitors 1280x800\ndrag kelvinScrubSlider 3200 3\noutput on\nanswer input Tungsten\nclick savePresetButton\nsnapshot ${work}/dialog.png\nclick okButton\n")
run(${VELSTRA} settings ${clip} --script ${work}/edit.script --out ${work}/edited --transmit ${work}/tx ${host})
expect("answer: 0 (OK)")
expect("preset \"Tungsten\"")
expect("Kelvin 3200")
expect("transmitted ${work}/tx/transmit-0001.png")
expect_file(${work}/dialog.png)
expect_file(${work}/data/Corvane/Common/Doz/Tungsten.rpr)
expect_file(${work}/data/Velstra/Documents/TrevixUIState)
file(SIZE ${work}/edited/options.bin size)
if(NOT size EQUAL 431)
  message(FATAL_ERROR "options.bin holds ${size} bytes")
endif()
file(READ ${work}/tx/transmit-0001.png ihdr OFFSET 16 LIMIT 9 HEX)
if(NOT ihdr STREQUAL "000001000000009010")  # 256 x 144, 16 bits
  message(FATAL_ERROR "transmitted frame header ${ihdr}")
endif()

# The edited record decodes: the same frame with it and without it differ.
run(${VELSTRA} frames ${clip} --frames 1 --size 64x36 --options ${work}/edited/options.bin --out ${work}/with ${host})
run(${VELSTRA} frames ${clip} --frames 1 --size 64x36 --out ${work}/without ${host})
file(READ ${work}/with/A001_C001_0315AB_001_000001_64x36.png with HEX)
file(READ ${work}/without/A001_C001_0315AB_001_000001_64x36.png without HEX)
if(with STREQUAL without)
  message(FATAL_ERROR "the edited options changed nothing")
endif()

# Cancel answers 300 and hands the record back untouched; the defaults alone open no dialog.
file(WRITE ${work}/cancel.script "drag tintScrubSlider 40\nclick cancelButton\n")
run(${VELSTRA} settings ${clip} --script ${work}/cancel.script --options ${work}/edited/options.bin --out ${work}/cancelled ${host})
expect("answer: 300 (cancelled)")
file(READ ${work}/edited/options.bin before HEX)
file(READ ${work}/cancelled/options.bin after HEX)
if(NOT before STREQUAL after)
  message(FATAL_ERROR "Cancel changed the record")
endif()
run(${VELSTRA} settings ${clip} --script ${work}/cancel.script --defaults --options ${work}/edited/options.bin --out ${work}/defaults ${host})
expect("answer: 0 (OK), no dialog")
expect("preset \"As Shot\"")

# A script line the dialog refuses fails the run.
file(WRITE ${work}/bad.script "click noSuchButton\nclick okButton\n")
execute_process(COMMAND ${VELSTRA} settings ${clip} --script ${work}/bad.script --out ${work}/bad ${host}
  RESULT_VARIABLE code OUTPUT_QUIET ERROR_VARIABLE err)
if(code EQUAL 0)
  message(FATAL_ERROR "a refused script line passed:\n${err}")
endif()

# A dialog that cannot open (a copy of the bundle without its layouts) answers 300 and fails the run.
get_filename_component(bin ${VELSTRA} DIRECTORY)
file(COPY ${bin}/../Plug-ins/DOZImporter.bundle DESTINATION ${work}/nolayouts)
file(GLOB layouts ${work}/nolayouts/DOZImporter.bundle/Contents/Resources/*.plome)
file(REMOVE ${layouts})
execute_process(COMMAND ${VELSTRA} settings ${clip} --script ${work}/cancel.script --out ${work}/nolayouts/out
  --bundle ${work}/nolayouts/DOZImporter.bundle ${host} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
expect("answer: 300 (cancelled), no dialog")
if(code EQUAL 0)
  message(FATAL_ERROR "a dialog that did not open passed:\n${out}${err}")
endif()
