# What this source tree is: the commit it was built from, that commit's date, and the package
# version naming them. From git in a checkout; from the .release file that packaging/release.sh
# writes into a release tarball otherwise (a tree with neither has a version without a commit).
#   ZT_RELEASE_COMMIT       full commit id, or empty
#   ZT_RELEASE_DATE         the commit's time in seconds since 1970 (SOURCE_DATE_EPOCH), or empty
#   ZT_RELEASE_AUTHOR       the commit's author, "Name <address>", or empty
#   ZT_RELEASE_MODIFIED     TRUE when a checkout has uncommitted changes to tracked files
#   ZT_PACKAGE_VERSION      PROJECT_VERSION at its release tag v<version>; elsewhere
#                           <version>+git<yyyymmdd>.<commit> after that tag, <version>~git...
#                           before it (so that it sorts before the release), .modified added for
#                           uncommitted changes
set(ZT_RELEASE_COMMIT "")
set(ZT_RELEASE_DATE "")
set(ZT_RELEASE_AUTHOR "")
set(ZT_RELEASE_MODIFIED FALSE)
set(zt_release_tag "")
set(zt_release_version "")
set(zt_untagged 1)
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${CMAKE_SOURCE_DIR}/.git")
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${CMAKE_SOURCE_DIR}" log -1 "--format=%H%n%ct%n%an <%ae>"
                    OUTPUT_VARIABLE zt_git_head OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                    RESULT_VARIABLE zt_git_failed)
    if(NOT zt_git_failed AND zt_git_head MATCHES "^([0-9a-f]+)\n([0-9]+)\n([^\n]*)$")
        set(ZT_RELEASE_COMMIT ${CMAKE_MATCH_1})
        set(ZT_RELEASE_DATE ${CMAKE_MATCH_2})
        set(ZT_RELEASE_AUTHOR ${CMAKE_MATCH_3})
        execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${CMAKE_SOURCE_DIR}" status --porcelain --untracked-files=no
                        OUTPUT_VARIABLE zt_git_changes OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(zt_git_changes)
            set(ZT_RELEASE_MODIFIED TRUE)
        endif()
        execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${CMAKE_SOURCE_DIR}" rev-parse -q --verify refs/tags/v${PROJECT_VERSION}
                        RESULT_VARIABLE zt_untagged OUTPUT_QUIET ERROR_QUIET)
        execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${CMAKE_SOURCE_DIR}" tag --points-at HEAD
                        OUTPUT_VARIABLE zt_release_tag OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        # Configure again when HEAD moves (its reflog grows with every commit and checkout).
        execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${CMAKE_SOURCE_DIR}" rev-parse --absolute-git-dir
                        OUTPUT_VARIABLE zt_git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(EXISTS "${zt_git_dir}/logs/HEAD")
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${zt_git_dir}/logs/HEAD")
        endif()
    endif()
elseif(EXISTS "${CMAKE_SOURCE_DIR}/.release")
    file(STRINGS "${CMAKE_SOURCE_DIR}/.release" zt_release_lines)
    foreach(line IN LISTS zt_release_lines)
        if(line MATCHES "^commit=([0-9a-f]+)$")
            set(ZT_RELEASE_COMMIT ${CMAKE_MATCH_1})
        elseif(line MATCHES "^date=([0-9]+)$")
            set(ZT_RELEASE_DATE ${CMAKE_MATCH_1})
        elseif(line MATCHES "^author=(.+)$")
            set(ZT_RELEASE_AUTHOR ${CMAKE_MATCH_1})
        elseif(line MATCHES "^version=(.+)$")
            set(zt_release_version ${CMAKE_MATCH_1})
        endif()
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/.release")
endif()

string(REPLACE "\n" ";" zt_release_tags "${zt_release_tag}")
if(zt_release_version)
    set(ZT_PACKAGE_VERSION ${zt_release_version}) # written by packaging/release.sh
elseif("v${PROJECT_VERSION}" IN_LIST zt_release_tags AND NOT ZT_RELEASE_MODIFIED)
    set(ZT_PACKAGE_VERSION ${PROJECT_VERSION})
elseif(ZT_RELEASE_COMMIT)
    set(zt_day "")
    if(ZT_RELEASE_DATE)
        # string(TIMESTAMP) formats the current time only, and honours SOURCE_DATE_EPOCH for it.
        set(zt_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
        set(ENV{SOURCE_DATE_EPOCH} ${ZT_RELEASE_DATE})
        string(TIMESTAMP zt_day "%Y%m%d" UTC)
        set(ENV{SOURCE_DATE_EPOCH} "${zt_saved_epoch}")
    endif()
    string(SUBSTRING ${ZT_RELEASE_COMMIT} 0 12 zt_short)
    if(zt_untagged)
        set(ZT_PACKAGE_VERSION "${PROJECT_VERSION}~git${zt_day}.${zt_short}")
    else()
        set(ZT_PACKAGE_VERSION "${PROJECT_VERSION}+git${zt_day}.${zt_short}")
    endif()
    if(ZT_RELEASE_MODIFIED)
        string(APPEND ZT_PACKAGE_VERSION ".modified")
    endif()
else()
    set(ZT_PACKAGE_VERSION ${PROJECT_VERSION})
endif()
message(STATUS "zanthopia ${ZT_PACKAGE_VERSION}")
