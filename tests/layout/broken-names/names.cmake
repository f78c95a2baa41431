# Sets the one variable the README and the resource script may name.
set(KRV_SET_HERE ${CMAKE_CURRENT_SOURCE_DIR}/res/Names.rc CACHE INTERNAL "")
