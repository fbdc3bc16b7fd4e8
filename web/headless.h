// The page's frames without a dialog or sound: the show in virtual time from a whole wrap of the
// tick count (as the capture runs it), on the null audio device, until its host throws `finished`.
#pragma once

#include "kernel/kernel.h"
#include "shell/exception.h"
#include "show/showdriver.h"
#include "win/window.h"
#include "winmm/winmm.h"

#include <string>

template <typename finished> bool runHeadlessShow(showHost& host, std::string& error) {
    kernel::useVirtualTimeFromTickWrap();
    win::setHeadless(true);
    winmm::disableAudioDevice();
    try {
        runShow(host);
    } catch (const finished&) {
        return true;
    } catch (const vok_d3d::quitException&) {
        error = "the show was ended early";
    } catch (const vok_d3d::exception&) {
        error = std::string("the show failed: ") + errorRecord.message + " (" + errorRecord.file + ", line " +
                std::to_string(errorRecord.line) + ")";
    }
    return false;
}
