# krv_sim_generate(TARGET name BOARD file NAME board-name OUT folder)
# Generates the files of a simulated board (driver image, target configuration, krv.ini, example
# hex, the krvdatgen descriptions; sim/gen/README.md) into OUT when the board file or the
# generator changes. TARGET is a custom target that tests and benchmarks can depend on.
function(krv_sim_generate)
  cmake_parse_arguments(G "" "TARGET;BOARD;NAME;OUT" "" ${ARGN})
  get_filename_component(board ${G_BOARD} ABSOLUTE)
  set(outputs ${G_OUT}/sim/${G_NAME}.ini ${G_OUT}/Targets/${G_NAME}.cfg ${G_OUT}/krv.ini
              ${G_OUT}/examples/${G_NAME}-demo.hex ${G_OUT}/gen/${G_NAME}-types.txt
              ${G_OUT}/gen/${G_NAME}-flashdrv.txt)
  add_custom_command(OUTPUT ${outputs}
    COMMAND krvsimgen --board ${board} --name ${G_NAME} --out ${G_OUT}
    DEPENDS krvsimgen ${board}
    COMMENT "Generating the files of the simulated board ${G_NAME}")
  add_custom_target(${G_TARGET} ALL DEPENDS ${outputs})
endfunction()
