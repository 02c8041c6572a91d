# SPDX-License-Identifier: MIT
# Hardening and sanitizers for every target of the project.

option(TESMO_HARDEN "Harden the binaries: PIE, full RELRO, stack protector, _FORTIFY_SOURCE" ON)
option(TESMO_SANITIZE "Build with AddressSanitizer (with LeakSanitizer) and UndefinedBehaviorSanitizer" OFF)

if(TESMO_HARDEN)
    include(CheckPIESupported)
    check_pie_supported()
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection)
    # _FORTIFY_SOURCE needs the optimiser, and AddressSanitizer checks the
    # same calls more thoroughly with its own interceptors.
    if(NOT TESMO_SANITIZE)
        add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
    endif()
    add_link_options(LINKER:-z,relro LINKER:-z,now LINKER:-z,noexecstack)
endif()

if(TESMO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=address,undefined)
endif()
