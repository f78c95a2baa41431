# krv_sim_generate(TARGET name BOARD file NAME board-name OUT folder)
# Generates the files of a simulated board (driver image, target configuration, krv.ini, example
# hex, the krvdatgen descriptions; sim/gen/README.md) into OUT when the board file or the
# generators change, and from the descriptions the data files OUT/Types_KRV.dat,
# OUT/FlashDrv_KRV.dat and OUT/Targets.dat that OUT/krv.ini names. TARGET is a custom target that tests and
# benchmarks can depend on.
function(krv_sim_generate)
  cmake_parse_arguments(G "SERIAL" "TARGET;BOARD;NAME;OUT" "" ${ARGN})
  get_filename_component(board ${G_BOARD} ABSOLUTE)
  set(outputs ${G_OUT}/sim/${G_NAME}.ini ${G_OUT}/Targets/${G_NAME}.cfg ${G_OUT}/krv.ini
              ${G_OUT}/examples/${G_NAME}-demo.hex ${G_OUT}/gen/${G_NAME}-types.txt
              ${G_OUT}/gen/${G_NAME}-flashdrv.txt ${G_OUT}/gen/${G_NAME}-targets.txt ${G_OUT}/Types_KRV.dat
              ${G_OUT}/FlashDrv_KRV.dat ${G_OUT}/Targets.dat)
  # SERIAL: a board with [serial] also gets its monitor library (OUT/skiffif_KRV.dat) and monitor hex.
  set(serial_commands)
  if(G_SERIAL)
    list(APPEND outputs ${G_OUT}/gen/${G_NAME}-skiffif.txt ${G_OUT}/examples/${G_NAME}-monitor.hex
                        ${G_OUT}/skiffif_KRV.dat)
    set(serial_commands COMMAND krvdatgen --in ${G_OUT}/gen/${G_NAME}-skiffif.txt --out ${G_OUT}/skiffif_KRV.dat)
  endif()
  add_custom_command(OUTPUT ${outputs}
    COMMAND krvsimgen --board ${board} --name ${G_NAME} --out ${G_OUT}
    COMMAND krvdatgen --in ${G_OUT}/gen/${G_NAME}-types.txt --out ${G_OUT}/Types_KRV.dat
    COMMAND krvdatgen --in ${G_OUT}/gen/${G_NAME}-flashdrv.txt --out ${G_OUT}/FlashDrv_KRV.dat
    COMMAND krvdatgen --in ${G_OUT}/gen/${G_NAME}-targets.txt --out ${G_OUT}/Targets.dat
    ${serial_commands}
    DEPENDS krvsimgen krvdatgen ${board}
    COMMENT "Generating the files of the simulated board ${G_NAME}")
  add_custom_target(${G_TARGET} ALL DEPENDS ${outputs})
endfunction()
