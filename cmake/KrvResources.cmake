# krv_add_resources(TARGET [FOLDER folder] [SCRIPTS script.rc ...]): compiles the resource scripts
# (*.rc) of the folder (default: res/ beside the CMakeLists.txt) into TARGET, a module or a
# program. Lookups through the module's handle (LoadString, FindResource, the version calls) then find them. The script
# language is described in platform/resources/README.md; every file in the folder counts as an
# input, so a changed bitmap or header rebuilds the resources.
function(krv_add_resources target)
  # Test programs do not exist in builds without tests (fuzz, benchmarks).
  if(NOT TARGET ${target} AND NOT KRV_TESTS)
    return()
  endif()
  # SCRIPTS: further resource scripts of elsewhere (a library's own, which every module linking
  # it compiles in), with the files beside them.
  cmake_parse_arguments(R "" "FOLDER" "SCRIPTS" ${ARGN})
  if(NOT R_FOLDER)
    set(R_FOLDER res)
  endif()
  get_filename_component(folder ${R_FOLDER} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB scripts CONFIGURE_DEPENDS ${folder}/*.rc)
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${folder}/*)
  if(NOT scripts)
    message(FATAL_ERROR "krv_add_resources(${target}): no *.rc script in ${folder}")
  endif()
  foreach(script IN LISTS R_SCRIPTS)
    get_filename_component(script ${script} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(beside ${script} DIRECTORY)
    file(GLOB besides CONFIGURE_DEPENDS ${beside}/*)
    list(APPEND scripts ${script})
    list(APPEND inputs ${besides})
  endforeach()
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND krvrc -o ${output} ${scripts}
    DEPENDS krvrc ${inputs}
    COMMENT "Compiling the resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
