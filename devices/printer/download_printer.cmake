# The stand-in printer's download side: the protocol engine and the pseudo-terminal server of its
# ports, a library that the stand-in program and the download's tests drive.
zav_library(zav_download_printer SOURCES ${CMAKE_CURRENT_LIST_DIR}/download_printer.cpp
            ${CMAKE_CURRENT_LIST_DIR}/download_standin.cpp ${CMAKE_CURRENT_LIST_DIR}/download_options.cpp
            LIBS zav_platform zav_validator_common Threads::Threads)
