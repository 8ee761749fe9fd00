# The stand-in printer's protocol engine, a library that the stand-in program and the download's
# tests drive.
zav_library(zav_download_printer SOURCES ${CMAKE_CURRENT_LIST_DIR}/download_printer.cpp
            LIBS zav_platform zav_validator_common)
