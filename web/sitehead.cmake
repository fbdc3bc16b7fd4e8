# Writes the site's index.html: the page as it stands, plus link-preview tags when the site's public
# address is given (og:url, og:title, og:description and, when the native capture is built, og:image
# with a still of the show made by it).
#   cmake -DIN=index.html -DOUT=site/index.html [-DURL=https://host/path/] [-DCAPTURE=zanthopia-capture] -P sitehead.cmake
file(READ "${IN}" page)
set(tags "")
get_filename_component(site "${OUT}" DIRECTORY)
file(REMOVE "${site}/preview.png") # made again below when it is wanted
if(URL)
    if(NOT URL MATCHES "/$")
        set(URL "${URL}/")
    endif()
    # Attribute text: the address comes from the builder, but & < > " would still break the tags.
    string(REPLACE "&" "&amp;" address "${URL}")
    string(REPLACE "<" "&lt;" address "${address}")
    string(REPLACE ">" "&gt;" address "${address}")
    string(REPLACE "\"" "&quot;" address "${address}")
    string(APPEND tags "<meta property=\"og:type\" content=\"website\">\n"
                       "<meta property=\"og:url\" content=\"${address}\">\n"
                       "<meta property=\"og:title\" content=\"zanthopia\">\n"
                       "<meta property=\"og:description\" content=\"A real-time audiovisual show in the browser, pictures and music generated as it plays.\">\n")
    if(CAPTURE AND EXISTS "${CAPTURE}")
        set(work "${site}/.preview")
        file(REMOVE_RECURSE "${work}")
        set(command "${CAPTURE}" --stills 30 --size 1200x630 --out "${work}" --quiet)
        if(NOT DEFINED ENV{DISPLAY})
            set(command xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ${command})
        endif()
        execute_process(COMMAND ${command} RESULT_VARIABLE made OUTPUT_QUIET ERROR_VARIABLE why)
        if(made EQUAL 0 AND EXISTS "${work}/frame_001800.png")
            file(COPY_FILE "${work}/frame_001800.png" "${site}/preview.png")
            string(APPEND tags "<meta property=\"og:image\" content=\"${address}preview.png\">\n"
                               "<meta property=\"og:image:width\" content=\"1200\">\n"
                               "<meta property=\"og:image:height\" content=\"630\">\n")
        else()
            message(WARNING "no preview still for the link previews (${CAPTURE}: ${why})")
        endif()
        file(REMOVE_RECURSE "${work}")
    endif()
endif()
string(REPLACE "<!-- link previews -->\n" "${tags}" page "${page}")
file(WRITE "${OUT}.new" "${page}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
