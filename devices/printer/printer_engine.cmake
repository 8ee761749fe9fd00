# The stand-in printer's protocol engine, a library that the stand-in program and the download's
# tests drive.
zav_library(zav_printer_engine SOURCES ${CMAKE_CURRENT_LIST_DIR}/printer_engine.cpp
            LIBS zav_platform zav_validator_common)
